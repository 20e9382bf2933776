#include "install/install_worker.h"

#include <shlwapi.h>

#include <cstring>

#include "framework/codepage.h"
#include "framework/fixed_text.h"
#include "install/child_process.h"
#include "install/file_ops.h"
#include "install/folder_rules.h"
#include "install/install_log.h"
#include "startup/installer_config.h"

namespace velora {

namespace {

constexpr DWORD kPauseBeforeExtractionMs = 1000;

// Joins the folder and a table entry into a wide path; an overlong path is logged and
// skipped instead of being cut into another path.
bool FormWidePath(wchar_t (&wide)[kPathBytes], const char* base, const char* entry, bool skipLeadingSlash) {
    char narrow[kPathBytes];
    if (JoinPath(narrow, base, entry, skipLeadingSlash) && NarrowToWide(narrow, wide))
        return true;
    AppendLogLine("path too long, skipped: ", entry);
    return false;
}

void DeleteLeftovers() {
    const auto& list = installerConfig.preInstallDeletions;
    for (int i = 0; i < list.count; ++i) {
        const char* entry = list.entries[i];
        wchar_t path[kPathBytes];
        if (!FormWidePath(path, installOptions.installDir, entry, true))
            continue;
        size_t length = std::strlen(entry);
        if (length > 0 && entry[length - 1] == '/') {
            if (PathFileExistsW(path))
                RemoveTree(path);
        } else {
            DeleteFileW(path);
        }
    }
}

void ExtractPayload() {
    const auto& payload = installerConfig.payload;
    for (int j = 0; j < payload.count; ++j) {
        wchar_t path[kPathBytes];
        if (!FormWidePath(path, installOptions.installDir, payload.entries[j], false))
            continue;
        CreateParentFolders(path);
        ExtractResource(static_cast<unsigned short>(PayloadResourceId(j)), L"IVL", path);
    }
}

}  // namespace

DWORD WINAPI InstallWorker(LPVOID argument) {
    int iconsRequested = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    char nativeDir[kPathBytes] = {};
    wchar_t wideDir[kPathBytes] = {};

    TrimTrailingBlanks(installOptions.installDir);
    NormaliseSeparators(installOptions.installDir, nativeDir);
    EnsureTrailingSlash(installOptions.installDir);
    NarrowToWide(nativeDir, wideDir);

    DeleteLeftovers();
    // Lets the system finish with the deleted files before their names are written again.
    Sleep(kPauseBeforeExtractionMs);
    EnsureTrailingSlash(installOptions.installDir);
    ExtractPayload();

    SlashesToBackslashes(installOptions.installDir);
    StripTrailingBackslash(installOptions.installDir);

    if (installOptions.createIcons && iconsRequested != 0)
        StartIconAnimation();

    installOptions.installDone.store(1, std::memory_order_release);
    return 0;
}

bool StartInstallWorker(int iconsRequested) {
    HANDLE thread = CreateThread(nullptr, 0, InstallWorker, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(iconsRequested)),
                                 0, nullptr);
    if (!thread)
        return false;
    CloseHandle(thread);
    return true;
}

}  // namespace velora
