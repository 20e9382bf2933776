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

bool OpenManifestFile(const wchar_t* folder, const wchar_t* fileName, UniqueFile* file) {
    wchar_t path[kPathBytes];
    if (!CopyText(path, folder) || !AppendText(path, L"\\") || !AppendText(path, fileName))
        return false;
    file->reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file->valid();
}

// The header of the folder's manifest; false when the folder has none. The Inno Setup log
// wins when both files are there.
bool ReadPreviousHeader(const wchar_t* folder, WideHeader* header) {
    *header = {};
    UniqueFile file;
    if (!OpenManifestFile(folder, L"unins000.dat", &file) && !OpenManifestFile(folder, L"uninstall.dat", &file))
        return false;
    char bytes[kManifestHeaderBytes] = {};
    DWORD total = 0;
    while (total < sizeof bytes) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes + total, static_cast<DWORD>(sizeof bytes - total), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    ManifestHeader narrow = ReadManifestHeader(bytes, total);
    if (!NarrowToWide(narrow.link, header->link))
        header->link[0] = 0;
    if (!NarrowToWide(narrow.name, header->name))
        header->name[0] = 0;
    return true;
}

void DeleteUninstallKey(const wchar_t* name, const wchar_t* suffix) {
    wchar_t key[kPathBytes * 2];
    if (CopyText(key, kUninstallKeyPrefix) && AppendText(key, name) && AppendText(key, suffix))
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
}

void DeleteDesktopFile(const wchar_t* desktop, const wchar_t* name, const wchar_t* suffix) {
    wchar_t path[kPathBytes];
    if (CopyText(path, desktop) && AppendText(path, L"\\") && AppendText(path, name) && AppendText(path, suffix))
        DeleteFileW(path);
}

}  // namespace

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
    wchar_t folder[kPathBytes];
    WideHeader header;
    if (!NarrowToWide(installOptions.installDir, folder) || !ReadPreviousHeader(folder, &header))
        return;
    wchar_t desktop[kPathBytes];
    if (!SpecialFolderPath(kCsidlCommonDesktop, desktop) || !desktop[0])
        return;
    // Both names come from a file in the target folder: only a plain file name keeps the
    // deletion inside the desktop folder.
    if (wcsncmp(header.link, L"Inno", 4) != 0 && IsPlainFileName(header.link))
        DeleteDesktopFile(desktop, header.link, L"");
    if (IsPlainFileName(header.name))
        DeleteDesktopFile(desktop, header.name, L".lnk");
}

}  // namespace velora
