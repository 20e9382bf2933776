#include "common/manifest_layout.h"

#include <cstring>

#include "common/fixed_text.h"

namespace velora {

namespace {

bool AppendField(std::string* out, const char* text, size_t width) {
    size_t length = BoundedLength(text, width);
    if (length >= width)
        return false;
    out->append(text, length);
    out->append(width - length, '\0');
    return true;
}

}  // namespace

bool FormUninstallManifest(const char* fullName,
                           const char* shortName,
                           const char* const* entries,
                           size_t count,
                           std::string* out) {
    out->clear();
    std::string link = std::string(fullName) + kManifestLinkSuffix;
    bool ok = AppendField(out, link.c_str(), kManifestLinkBytes) && AppendField(out, shortName, kManifestNameBytes);
    for (size_t i = 0; ok && i < count; ++i)
        ok = AppendField(out, entries[i], kManifestRecordBytes);
    if (!ok)
        out->clear();
    return ok;
}

ManifestHeader ReadManifestHeader(const char* bytes, size_t size) {
    ManifestHeader header = {};
    size_t linkBytes = size < kManifestLinkBytes ? size : kManifestLinkBytes;
    std::memcpy(header.link, bytes, linkBytes);
    if (size > kManifestLinkBytes) {
        size_t nameBytes = size - kManifestLinkBytes;
        if (nameBytes > kManifestNameBytes)
            nameBytes = kManifestNameBytes;
        std::memcpy(header.name, bytes + kManifestLinkBytes, nameBytes);
    }
    return header;
}

bool IsInnoLogHeader(const char* link) {
    return std::strncmp(link, "Inno", 4) == 0;
}

}  // namespace velora
