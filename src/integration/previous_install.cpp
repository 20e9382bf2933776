#include "integration/previous_install.h"

#include <windows.h>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/installer_config.h"
#include "common/manifest_layout.h"
#include "integration/integration_rules.h"
#include "integration/registry.h"
#include "integration/shortcuts.h"

namespace velora {

namespace {

struct WideHeader {
    wchar_t link[kManifestLinkBytes * 2 + 1];
    wchar_t name[kManifestNameBytes * 2 + 1];
};

// The header of the folder's manifest; false when the folder has none. The Inno Setup log
// wins when both files are there.
bool ReadPreviousHeader(const wchar_t* folder, WideHeader* header) {
    *header = {};
    std::string bytes;
    if (!ReadManifestStart(folder, L"unins000.dat", kManifestHeaderBytes, &bytes) &&
        !ReadManifestStart(folder, L"uninstall.dat", kManifestHeaderBytes, &bytes))
        return false;
    ManifestHeader narrow = ReadManifestHeader(bytes.data(), bytes.size());
    if (!NarrowToWide(narrow.link, header->link))
        header->link[0] = 0;
    if (!NarrowToWide(narrow.name, header->name))
        header->name[0] = 0;
    return true;
}

bool IsPlainFileIn(const wchar_t* folder, const wchar_t* name) {
    wchar_t path[kPathBytes];
    if (!CopyText(path, folder))
        return false;
    size_t length = BoundedLength(path, kPathBytes);
    if (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/' && !AppendText(path, L"\\"))
        return false;
    if (!AppendText(path, name))
        return false;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

void DeleteUninstallKey(const wchar_t* name, const wchar_t* suffix) {
    wchar_t key[kPathBytes * 2];
    if (CopyText(key, kUninstallKeyPrefix) && AppendText(key, name) && AppendText(key, suffix))
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
}

// desktop\name suffix in `path`; false when the name is not a plain file name (it comes from
// a file in the target folder, and only a plain one stays inside the desktop folder) or the
// path does not fit.
bool DesktopFilePath(wchar_t (&path)[kPathBytes], const wchar_t* desktop, const wchar_t* name, const wchar_t* suffix) {
    return IsPlainFileName(name) && CopyText(path, desktop) && AppendText(path, L"\\") && AppendText(path, name) &&
           AppendText(path, suffix);
}

// The all-users desktop shortcuts that the manifest in installDir names; returns how many.
int NamedDesktopShortcuts(wchar_t (&paths)[2][kPathBytes]) {
    wchar_t folder[kPathBytes];
    WideHeader header;
    if (!NarrowToWide(installOptions.installDir, folder) || !ReadPreviousHeader(folder, &header))
        return 0;
    wchar_t desktop[kPathBytes];
    if (!SpecialFolderPath(kCsidlCommonDesktop, desktop) || !desktop[0])
        return 0;
    int count = 0;
    if (wcsncmp(header.link, L"Inno", 4) != 0 && DesktopFilePath(paths[count], desktop, header.link, L""))
        ++count;
    if (DesktopFilePath(paths[count], desktop, header.name, L".lnk"))
        ++count;
    return count;
}

}  // namespace

bool ReadManifestStart(const wchar_t* folder, const wchar_t* fileName, size_t maxBytes, std::string* bytes) {
    bytes->clear();
    wchar_t path[kPathBytes];
    if (!CopyText(path, folder) || !AppendText(path, L"\\") || !AppendText(path, fileName))
        return false;
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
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

bool HoldsEarlierInstallation(const wchar_t* folder) {
    return IsPlainFileIn(folder, L"uninstall.dat") || IsPlainFileIn(folder, L"velora.exe");
}

void RemovePreviousRegistration(const wchar_t* folder) {
    WideHeader header;
    if (!ReadPreviousHeader(folder, &header))
        return;
    // The name comes from a file in the target folder: it may only name an entry directly
    // below the uninstall key.
    if (!IsSafeUninstallKeyName(header.name))
        return;
    DeleteUninstallKey(header.name, L"");
    DeleteUninstallKey(header.name, L"_is1");
}

void RemovePreviousDesktopShortcuts() {
    wchar_t paths[2][kPathBytes];
    int count = NamedDesktopShortcuts(paths);
    for (int i = 0; i < count; ++i)
        DeleteFileW(paths[i]);
}

bool RemoveNamedDesktopShortcuts() {
    wchar_t paths[2][kPathBytes];
    int count = NamedDesktopShortcuts(paths);
    bool removed = true;
    for (int i = 0; i < count; ++i)
        removed = DeleteShortcut(paths[i]) && removed;
    return removed;
}

}  // namespace velora
