#include "integration/shortcuts.h"

#include <windows.h>

#include <lm.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/system_library.h"

namespace velora {

namespace {

const wchar_t kQuickLaunch[] = L"\\Microsoft\\Internet Explorer\\Quick Launch";

// Joins parts into a path; false when it does not fit, so no shortcut lands elsewhere.
bool Join(wchar_t (&out)[kPathBytes], std::initializer_list<const wchar_t*> parts) {
    out[0] = 0;
    for (const wchar_t* part : parts) {
        if (!AppendText(out, part))
            return false;
    }
    return true;
}

struct InstallTexts {
    wchar_t dir[kPathBytes];
    wchar_t shortName[kPathBytes];
    wchar_t fullName[kPathBytes];
    wchar_t mainProgram[kPathBytes];
};

bool ReadInstallTexts(InstallTexts* texts) {
    return NarrowToWide(installOptions.installDir, texts->dir) &&
           NarrowToWide(installerConfig.shortName, texts->shortName) &&
           NarrowToWide(installerConfig.fullName, texts->fullName) &&
           Join(texts->mainProgram, {texts->dir, L"\\velora.exe"});
}

void Unpin(const wchar_t* link) {
    ShellExecuteW(nullptr, L"taskbarunpin", link, nullptr, nullptr, SW_HIDE);
}

// Windows 10 and later take no pin requests from programs; older ones, or a system whose
// version cannot be read (NETAPI32, loaded from the system folder, missing), get one.
bool PinningWanted() {
    UniqueLibrary netapi(LoadSystemLibrary(L"netapi32.dll"));
    auto getInfo = SystemFunction<decltype(&NetWkstaGetInfo)>(netapi.get(), "NetWkstaGetInfo");
    auto freeBuffer = SystemFunction<decltype(&NetApiBufferFree)>(netapi.get(), "NetApiBufferFree");
    if (!getInfo || !freeBuffer)
        return true;
    WKSTA_INFO_100* info = nullptr;
    if (getInfo(nullptr, 100, reinterpret_cast<BYTE**>(&info)) != NERR_Success) {
        if (info)
            freeBuffer(info);
        return true;
    }
    bool wanted = info->wki100_ver_major < 10;
    freeBuffer(info);
    return wanted;
}

}  // namespace

bool SpecialFolderPath(int csidl, wchar_t* out, size_t outSize) {
    if (outSize == 0)
        return false;
    out[0] = 0;
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items)
        return false;
    wchar_t path[kPathBytes] = {};
    BOOL converted = SHGetPathFromIDListW(items, path);
    CoTaskMemFree(items);
    if (!converted || !CopyText(out, outSize, path))
        return false;
    if (csidl == kCsidlAppData && !AppendText(out, outSize, kQuickLaunch))
        return false;
    return true;
}

void CreateShellLink(const wchar_t* target, const wchar_t* linkPath, const wchar_t* arguments) {
    wchar_t workingDir[kPathBytes];
    if (!CopyText(workingDir, target))
        return;
    if (wchar_t* last = wcsrchr(workingDir, L'\\'))
        *last = 0;

    ScopedComInit com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())))
        return;
    link->SetPath(target);
    if (arguments)
        link->SetArguments(arguments);
    link->SetWorkingDirectory(workingDir);
    link->SetShowCmd(SW_SHOWNORMAL);
    file->Save(linkPath, TRUE);
}

void CreateStartMenuEntries() {
    InstallTexts texts;
    wchar_t programs[kPathBytes];
    // Without the shell's folder the paths would start at the root of the current drive.
    if (!ReadInstallTexts(&texts) || !SpecialFolderPath(kCsidlCommonPrograms, programs) || !programs[0])
        return;
    wchar_t folder[kPathBytes];
    if (!Join(folder, {programs, L"\\", texts.shortName}))
        return;
    CreateDirectoryW(folder, nullptr);

    wchar_t link[kPathBytes];
    wchar_t target[kPathBytes];
    if (Join(link, {folder, L"\\", texts.fullName, L".lnk"}))
        CreateShellLink(texts.mainProgram, link, L"-e=4");
    if (Join(link, {folder, L"\\\u7f51\u7edc\u4fee\u590d\u5de5\u5177.lnk"}) &&
        Join(target, {texts.dir, L"\\ResetNetWork.exe"}))
        CreateShellLink(target, link, nullptr);
    wchar_t uninstaller[kPathBytes];
    if (NarrowToWide(installerConfig.uninstallerName, uninstaller) &&
        Join(link, {folder, L"\\\u5378\u8f7d ", texts.shortName, L".lnk"}) &&
        Join(target, {texts.dir, L"\\", uninstaller}))
        CreateShellLink(target, link, nullptr);
}

void CreateDesktopAndTaskbarIcons() {
    InstallTexts texts;
    if (!ReadInstallTexts(&texts))
        return;
    {
        ScopedComInit com;
        wchar_t quickLaunch[kPathBytes];
        wchar_t quickLink[kPathBytes];
        wchar_t pinnedLink[kPathBytes];
        if (SpecialFolderPath(kCsidlAppData, quickLaunch) && quickLaunch[0] &&
            Join(quickLink, {quickLaunch, L"\\", texts.fullName, L".lnk"}) &&
            Join(pinnedLink, {quickLaunch, L"\\User Pinned\\TaskBar\\", texts.fullName, L".lnk"})) {
            // The pin of an earlier installation goes with its quick-launch shortcut.
            if (PathFileExistsW(quickLink)) {
                Unpin(quickLink);
                DeleteFileW(quickLink);
                if (PathFileExistsW(pinnedLink)) {
                    Unpin(pinnedLink);
                    DeleteFileW(pinnedLink);
                }
            }
            CreateShellLink(texts.mainProgram, quickLink, L"-e=5");
            if (PinningWanted())
                ShellExecuteW(nullptr, L"taskbarpin", quickLink, nullptr, nullptr, SW_HIDE);
            DeleteFileW(pinnedLink);
            CreateShellLink(texts.mainProgram, pinnedLink, L"-e=5");
        }
    }
    ScopedComInit com;
    wchar_t desktop[kPathBytes];
    wchar_t desktopLink[kPathBytes];
    if (SpecialFolderPath(kCsidlCommonDesktop, desktop) && desktop[0] &&
        Join(desktopLink, {desktop, L"\\", texts.fullName, L".lnk"})) {
        DeleteFileW(desktopLink);
        CreateShellLink(texts.mainProgram, desktopLink, L"-e=1");
    }
}

bool DeleteShortcut(const wchar_t* path) {
    if (DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return true;
    DWORD error = GetLastError();
    char narrow[kPathBytes * 2];
    if (!WideToNarrow(path, narrow))
        narrow[0] = 0;
    InstallLog log(InstallLog::Mode::Append);
    log.Line("could not delete shortcut: ", narrow);
    log.Line("error code   ", error);
    return false;
}

bool RemoveStartMenuEntries() {
    InstallTexts texts;
    wchar_t programs[kPathBytes];
    wchar_t folder[kPathBytes];
    if (!ReadInstallTexts(&texts) || !SpecialFolderPath(kCsidlCommonPrograms, programs) || !programs[0] ||
        !Join(folder, {programs, L"\\", texts.shortName}))
        return true;
    bool removed = true;
    wchar_t link[kPathBytes];
    if (Join(link, {folder, L"\\", texts.fullName, L".lnk"}))
        removed = DeleteShortcut(link) && removed;
    if (Join(link, {folder, L"\\\u7f51\u7edc\u4fee\u590d\u5de5\u5177.lnk"}))
        removed = DeleteShortcut(link) && removed;
    if (Join(link, {folder, L"\\\u5378\u8f7d ", texts.shortName, L".lnk"}))
        removed = DeleteShortcut(link) && removed;
    // Whatever else the user put into the folder keeps it.
    RemoveDirectoryW(folder);
    return removed;
}

bool RemoveQuickLaunchAndPin() {
    InstallTexts texts;
    wchar_t quickLaunch[kPathBytes];
    wchar_t quickLink[kPathBytes];
    wchar_t pinnedLink[kPathBytes];
    if (!ReadInstallTexts(&texts) || !SpecialFolderPath(kCsidlAppData, quickLaunch) || !quickLaunch[0] ||
        !Join(quickLink, {quickLaunch, L"\\", texts.fullName, L".lnk"}) ||
        !Join(pinnedLink, {quickLaunch, L"\\User Pinned\\TaskBar\\", texts.fullName, L".lnk"}))
        return true;
    ScopedComInit com;
    // Unpinned where the installer pinned: on systems that still take the request.
    bool unpin = PinningWanted();
    bool removed = true;
    for (const wchar_t* link : {quickLink, pinnedLink}) {
        if (!PathFileExistsW(link))
            continue;
        if (unpin)
            Unpin(link);
        removed = DeleteShortcut(link) && removed;
    }
    return removed;
}

}  // namespace velora
