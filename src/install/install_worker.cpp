#include "install/install_worker.h"

#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/threads.h"
#include "install/child_process.h"
#include "install/command_rules.h"
#include "install/file_ops.h"
#include "install/folder_rights.h"
#include "install/folder_rules.h"
#include "install/payload_failures.h"
#include "install/payload_store.h"
#include "install/uninstall_manifest.h"
#include "integration/previous_install.h"
#include "integration/registry.h"
#include "integration/sales_channel.h"
#include "integration/shortcuts.h"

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

// Set by the worker before `installDone`, read by the worker and after `installDone`.
bool folderSecured = false;

// Makes the installation folder if it is missing and gives it administrators' rights before
// anything is deleted, written or run there. False when the rights could not be set.
bool SecureInstallFolder(const wchar_t* wideDir, const char* nativeDir) {
    wchar_t folder[kPathBytes];
    if (!CopyText(folder, wideDir))
        return false;
    size_t length = BoundedLength(folder, kPathBytes);
    while (length > 1 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/'))
        folder[--length] = 0;
    wchar_t withSeparator[kPathBytes];
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    if (CopyText(withSeparator, folder) && AppendText(withSeparator, L"\\")) {
        CreateParentFolders(withSeparator);
        error = SetInstallFolderRights(folder);
    }
    if (error == ERROR_SUCCESS)
        return true;
    NoteLogLine("installation folder rights not set, nothing run or loaded from it: ", nativeDir);
    NoteLogLine("error code   ", error);
    return false;
}

void DeleteLeftovers() {
    wchar_t folder[kPathBytes];
    if (!NarrowToWide(installOptions.installDir, folder))
        return;
    // The list names folders as common as "data" and "config": in a folder that holds no
    // installation of this product they are someone else's, and stay with what they hold.
    bool earlier = HoldsEarlierInstallation(folder);
    size_t folderLength = BoundedLength(folder, kPathBytes);
    const auto& list = installerConfig.preInstallDeletions;
    for (int i = 0; i < list.count; ++i) {
        const char* entry = list.entries[i];
        wchar_t path[kPathBytes];
        if (!FormWidePath(path, installOptions.installDir, entry, true))
            continue;
        if (!earlier) {
            char narrow[kPathBytes];
            if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES &&
                JoinPath(narrow, installOptions.installDir, entry, true))
                NoteLogLine("no earlier installation in the folder, not deleted: ", narrow);
            continue;
        }
        if (PassesThroughLink(path, folderLength))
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

// False when a payload file was not written; the log names each one.
bool ExtractPayload() {
    const auto& payload = installerConfig.payload;
    wchar_t folder[kPathBytes];
    size_t folderLength = NarrowToWide(installOptions.installDir, folder) ? BoundedLength(folder, kPathBytes) : 0;
    // Stored entries are written one by one as their paths are formed. Packed ones need their
    // blocks decoded first: their paths and folders are made in the same order, the files
    // written as their blocks are decoded, and the failures noted in payload order again.
    bool packed = PayloadIsPacked();
    bool written = true;
    std::vector<std::wstring> paths(packed ? payload.count : 0);
    std::vector<std::wstring> throughLinks(packed ? payload.count : 0);
    for (int j = 0; j < payload.count; ++j) {
        wchar_t path[kPathBytes];
        if (!FormWidePath(path, installOptions.installDir, payload.entries[j], false)) {
            written = false;
            continue;
        }
        // A folder on the way that is a junction or symbolic link leads to someone else's
        // folder; nothing of the payload is written there.
        if (folderLength == 0 || PassesThroughLink(path, folderLength)) {
            if (packed)
                throughLinks[j] = path;
            else
                NotePayloadFailure(path, kErrorThroughLink);
            written = false;
            continue;
        }
        CreateParentFolders(path);
        if (packed) {
            paths[j] = path;
            continue;
        }
        // One file that cannot be written does not stop the others; the log names it.
        if (!ExtractResource(static_cast<unsigned short>(PayloadResourceId(j)), L"IVL", path)) {
            NotePayloadFailure(path, GetLastError());
            written = false;
        }
    }
    if (!packed)
        return written;
    std::vector<DWORD> errors = WritePackedPayload(paths);
    for (int j = 0; j < payload.count; ++j) {
        if (!throughLinks[j].empty()) {
            NotePayloadFailure(throughLinks[j].c_str(), kErrorThroughLink);
            written = false;
        } else if (errors[j] != 0) {
            NotePayloadFailure(paths[j].c_str(), errors[j]);
            written = false;
        }
    }
    return written;
}

bool VendorKeyExists() {
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\morva", 0, KEY_READ | KEY_WOW64_32KEY, key.put()) ==
           ERROR_SUCCESS;
}

void RunCollectCommands() {
    const auto& list = VendorKeyExists() ? installerConfig.collectCommandsKnown : installerConfig.collectCommandsFresh;
    for (int i = 0; i < list.count; ++i) {
        char command[kPathBytes];
        wchar_t wide[kPathBytes];
        if (!FormTableCommand(command, installOptions.installDir, list.entries[i]) || !NarrowToWide(command, wide)) {
            AppendLogLine("command too long, skipped: ", list.entries[i]);
            continue;
        }
        RunAndWait(wide);
    }
}

// Written before the worker thread starts, which orders it before the worker reads it.
IconQuestion iconQuestion = nullptr;

int AskForIcons() {
    return iconQuestion ? iconQuestion() : 7;
}

void MakeIcons() {
    RemovePreviousDesktopShortcuts();
    CreateDesktopAndTaskbarIcons();
    if (folderSecured)
        StartIconAnimation();
}

// The outcome is in place before installDone says there is one to read.
DWORD Finish(InstallOutcome outcome) {
    installOptions.installOutcome = outcome;
    installOptions.installDone.store(1, std::memory_order_release);
    return 0;
}

}  // namespace

FolderVerdict CheckInstallDir(const char* dir, bool relativeAllowed) {
    constexpr size_t kManifestName = sizeof "uninstall.dat" - 1;
    size_t longest = kLongestPayloadPath > kManifestName ? kLongestPayloadPath : kManifestName;
    return CheckInstallFolder(dir, kPathBytes, longest, relativeAllowed);
}

bool InstallFolderSecured() {
    return folderSecured;
}

DWORD WINAPI InstallWorker(LPVOID argument) {
    folderSecured = false;
    int iconsRequested = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    char nativeDir[kPathBytes] = {};
    wchar_t wideDir[kPathBytes] = {};

    TrimTrailingBlanks(installOptions.installDir);
    // Whatever supplied the folder, nothing is written or deleted outside a folder that can
    // hold every file: not at the root of a drive or of the current drive, not above a "..",
    // not where the longer paths would fail after the registration is written. A relative
    // folder from the command line stays relative to the current folder.
    FolderVerdict verdict = CheckInstallDir(installOptions.installDir, true);
    if (verdict != FolderVerdict::Usable) {
        AppendLogLine("installation folder unusable, nothing installed: ", FolderVerdictText(verdict));
        return Finish(InstallOutcome::NothingInstalled);
    }
    NormaliseSeparators(installOptions.installDir, nativeDir);
    if (!EnsureTrailingSlash(installOptions.installDir) || !NarrowToWide(nativeDir, wideDir)) {
        // No file fits below a folder that leaves no room for its separator; going on would
        // put everything relative to the current directory instead.
        std::memcpy(installOptions.installDir, nativeDir, sizeof nativeDir);
        StripTrailingBackslash(installOptions.installDir);
        AppendLogLine("installation folder too long, nothing installed");
        return Finish(InstallOutcome::NothingInstalled);
    }

    folderSecured = SecureInstallFolder(wideDir, nativeDir);
    RemovePreviousRegistration(wideDir);
    DeleteLeftovers();
    // Lets the system finish with the deleted files before their names are written again.
    Sleep(kPauseBeforeExtractionMs);
    EnsureTrailingSlash(installOptions.installDir);
    // No failure stops the steps that follow; the ones whose failures the log records are
    // noted, so that the caller can tell an incomplete installation from a complete one. A
    // folder whose rights could not be set is one: nothing was run or loaded from it.
    bool complete = ExtractPayload() && folderSecured;
    if (folderSecured)
        RunCollectCommands();

    SlashesToBackslashes(installOptions.installDir);
    StripTrailingBackslash(installOptions.installDir);

    complete = WriteUninstallManifest(wideDir) && complete;
    CreateStartMenuEntries();
    complete = WriteRegistryEntries() && complete;
    // The channel library and the additional software are loaded and run from the folder.
    if (folderSecured) {
        WriteSalesChannelFile(wideDir);
        RunAdditionalSoftware();
    }

    if (installerConfig.silentByDefault && installerConfig.askIconsAfterInstall) {
        if (AskForIcons() == 6)
            MakeIcons();
    } else if (installOptions.createIcons && iconsRequested != 0) {
        MakeIcons();
    }

    return Finish(complete ? InstallOutcome::Complete : InstallOutcome::Incomplete);
}

bool StartInstallWorker(int iconsRequested, IconQuestion askIcons) {
    iconQuestion = askIcons;
    HANDLE thread = StartThread(InstallWorker, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(iconsRequested)));
    if (!thread)
        return false;
    CloseHandle(thread);
    return true;
}

}  // namespace velora
