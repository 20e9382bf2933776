// The byte layout of "uninstall.dat" and the header that earlier installations' manifests
// share with it: a 64-byte link field, a 128-byte name field, then 128-byte records.
#pragma once

#include <cstddef>
#include <string>

namespace velora {

constexpr size_t kManifestLinkBytes = 64;
constexpr size_t kManifestNameBytes = 128;
constexpr size_t kManifestRecordBytes = 128;
constexpr size_t kManifestHeaderBytes = kManifestLinkBytes + kManifestNameBytes;
// The link field holds the full name with this suffix.
constexpr char kManifestLinkSuffix[] = ".lnk";

// True when `text` with `suffixBytes` more bytes after it leaves its terminating zero room in
// a field of `width` bytes: the limit FormUninstallManifest applies, usable at build time so
// that the configuration's texts are refused before an installer is made from them.
constexpr bool FitsManifestField(const char* text, size_t suffixBytes, size_t width) {
    size_t length = 0;
    while (text[length] != 0 && length + suffixBytes < width)
        ++length;
    return length + suffixBytes < width;
}

// The bytes of "uninstall.dat": fullName + ".lnk", shortName, then one record per entry,
// each NUL-padded to its field. False (and `out` empty) when a text would fill its field
// without a terminating zero: a cut name would name another shortcut or key.
bool FormUninstallManifest(const char* fullName,
                           const char* shortName,
                           const char* const* entries,
                           size_t count,
                           std::string* out);

// The two header fields as texts; a field that fills its whole size without a NUL is
// taken up to its last byte.
struct ManifestHeader {
    char link[kManifestLinkBytes + 1];
    char name[kManifestNameBytes + 1];
};

// Reads the header from the first `size` bytes of a manifest; missing bytes count as zero.
ManifestHeader ReadManifestHeader(const char* bytes, size_t size);

// True when the link field is an Inno Setup log's identification text, not a shortcut name.
bool IsInnoLogHeader(const char* link);

}  // namespace velora
