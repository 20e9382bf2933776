// Fuzzes the manifest layout from both sides. Read side: the header of a manifest an earlier
// installation left (any bytes, any length, Inno Setup's log or our own "uninstall.dat"),
// the Inno test, and the name checks the header's texts must pass before they name a registry
// key or a desktop file. Write side: what FormUninstallManifest writes reads back field by field.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/manifest_layout.h"
#include "fuzz_support.h"
#include "integration/integration_rules.h"

using namespace velora;
using velora::fuzz::InputReader;
using velora::fuzz::UpToNul;

namespace {

// One field of a header as the file holds it: the bytes present, missing ones as zero.
std::string FieldText(const std::string& file, size_t offset, size_t width) {
    if (offset >= file.size())
        return std::string();
    return UpToNul(file.substr(offset, width));
}

// What a name read from a file may reach once it is joined below a folder: a name passes
// only if it stays one entry directly below it.
void CheckNameRules(const std::wstring& name) {
    bool dotName = name == L"." || name == L"..";
    bool hasSeparator = name.find_first_of(L"\\/") != std::wstring::npos;
    bool hasColon = name.find(L':') != std::wstring::npos;
    FUZZ_CHECK(IsSafeUninstallKeyName(name.c_str()) == (!name.empty() && !hasSeparator && !dotName));
    FUZZ_CHECK(IsPlainFileName(name.c_str()) == (!name.empty() && !hasSeparator && !hasColon && !dotName));
    // A file name is never looser than a key name.
    FUZZ_CHECK(!IsPlainFileName(name.c_str()) || IsSafeUninstallKeyName(name.c_str()));
}

// The previous-installation code widens the header's code page 936 texts; byte for byte is
// enough here: every ASCII separator, dot and colon stays what it was.
std::wstring Widen(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p; ++p)
        wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

void CheckReadSide(const std::string& file) {
    // Exactly the file's bytes on the heap: reading a byte it does not have is reported.
    std::unique_ptr<char[]> bytes(new char[file.size()]);
    std::memcpy(bytes.get(), file.data(), file.size());
    ManifestHeader header = ReadManifestHeader(bytes.get(), file.size());

    FUZZ_CHECK(header.link[kManifestLinkBytes] == 0 && header.name[kManifestNameBytes] == 0);
    FUZZ_CHECK(std::string(header.link) == FieldText(file, 0, kManifestLinkBytes));
    FUZZ_CHECK(std::string(header.name) == FieldText(file, kManifestLinkBytes, kManifestNameBytes));
    FUZZ_CHECK(IsInnoLogHeader(header.link) == (std::string(header.link).compare(0, 4, "Inno") == 0));

    CheckNameRules(Widen(header.link));
    CheckNameRules(Widen(header.name));
}

void CheckWriteSide(InputReader& input) {
    // Texts separated by 0xFF: full name, short name, then the entries.
    std::string fullName = UpToNul(input.Text(0xFF));
    std::string shortName = UpToNul(input.Text(0xFF));
    std::vector<std::string> entries;
    while (!input.AtEnd() && entries.size() < 16)
        entries.push_back(UpToNul(input.Text(0xFF)));
    std::vector<const char*> pointers;
    for (const std::string& entry : entries)
        pointers.push_back(entry.c_str());

    bool fits = fullName.size() + 4 < kManifestLinkBytes && shortName.size() < kManifestNameBytes;
    for (const std::string& entry : entries)
        fits = fits && entry.size() < kManifestRecordBytes;
    // The build-time test of the configuration's texts draws the same line.
    bool fitsAtBuildTime = FitsManifestField(fullName.c_str(), sizeof kManifestLinkSuffix - 1, kManifestLinkBytes) &&
                           FitsManifestField(shortName.c_str(), 0, kManifestNameBytes);
    for (const std::string& entry : entries)
        fitsAtBuildTime = fitsAtBuildTime && FitsManifestField(entry.c_str(), 0, kManifestRecordBytes);
    FUZZ_CHECK(fitsAtBuildTime == fits);

    std::string out = "stale";
    bool formed = FormUninstallManifest(fullName.c_str(), shortName.c_str(), pointers.data(), pointers.size(), &out);
    FUZZ_CHECK(formed == fits);
    if (!formed) {
        FUZZ_CHECK(out.empty());
        return;
    }
    FUZZ_CHECK(out.size() == kManifestHeaderBytes + entries.size() * kManifestRecordBytes);

    ManifestHeader header = ReadManifestHeader(out.data(), out.size());
    FUZZ_CHECK(std::string(header.link) == fullName + ".lnk");
    FUZZ_CHECK(std::string(header.name) == shortName);
    FUZZ_CHECK(IsInnoLogHeader(header.link) == (fullName.compare(0, 4, "Inno") == 0));
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string record = out.substr(kManifestHeaderBytes + i * kManifestRecordBytes, kManifestRecordBytes);
        FUZZ_CHECK(UpToNul(record) == entries[i]);
        // Padding is zeros only: the uninstaller reads a record up to its first NUL.
        FUZZ_CHECK(record.find_first_not_of('\0', entries[i].size()) == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    if (input.Byte() & 1)
        CheckWriteSide(input);
    else
        CheckReadSide(input.Rest());
    return 0;
}
