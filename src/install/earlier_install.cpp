#include "install/earlier_install.h"

#include "common/fixed_text.h"
#include "common/manifest_layout.h"
#include "integration/registry.h"

namespace velora {

bool ReadFileStart(const Folder& folder, const wchar_t* name, size_t maxBytes, std::string* bytes) {
    bytes->clear();
    UniqueFile file;
    if (OpenFile(folder, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &file) != 0)
        return false;
    bytes->resize(maxBytes);
    size_t total = 0;
    while (total < maxBytes) {
        DWORD got = 0;
        if (!ReadFile(file.get(), &(*bytes)[total], static_cast<DWORD>(maxBytes - total), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    bytes->resize(total);
    return true;
}

PreviousManifest TrustedPreviousManifest(const Folder& folder, const wchar_t* path) {
    std::string bytes;
    PreviousManifest manifest;
    // The Inno Setup log wins when both are there.
    if (ReadFileStart(folder, L"unins000.dat", kManifestHeaderBytes, &bytes))
        manifest = ParsePreviousManifest(bytes, true);
    else if (ReadFileStart(folder, L"uninstall.dat", kManifestHeaderBytes, &bytes))
        manifest = ParsePreviousManifest(bytes, false);
    if (manifest.found && !RegistrationRecordsFolder(manifest, path))
        return PreviousManifest();
    return manifest;
}

std::wstring IdentityText(const FileIdentity& identity) {
    wchar_t volume[kNumberTextSize];
    wchar_t index[kNumberTextSize];
    HexText(identity.volume, 8, volume);
    HexText(identity.index, 16, index);
    return std::wstring(volume) + L"-" + index;
}

bool HoldsEarlierInstallation(const Folder& folder, const wchar_t* path) {
    if (IsRegisteredInstallLocation(path)) {
        wchar_t recorded[64];
        // Releases before the identity was kept have none; one that is kept must match.
        if (!ReadInstallFolderIdentity(recorded) || IdentityText(folder.identity()) == recorded)
            return true;
    }
    return TrustedPreviousManifest(folder, path).found;
}

}  // namespace velora
