#include "install/install_worker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/manifest_layout.h"
#include "common/threads.h"
#include "install/child_process.h"
#include "install/command_rules.h"
#include "install/earlier_install.h"
#include "install/file_ops.h"
#include "install/folder_rules.h"
#include "install/payload_failures.h"
#include "install/payload_store.h"
#include "install/staged_install.h"
#include "install/uninstall_manifest.h"
#include "install/uninstall_rules.h"
#include "integration/previous_install.h"
#include "integration/registry.h"
#include "integration/sales_channel.h"
#include "integration/shortcuts.h"

namespace velora {

namespace {

constexpr DWORD kPauseBeforeExtractionMs = 1000;
// Besides the files themselves: the journal, the folders, and what the file system keeps of
// each name.
constexpr unsigned long long kSpaceMarginBytes = 1024 * 1024;

// What this process installed, for the steps after the worker that start its programs. Set
// by the worker before `installDone`, read after it.
struct Installation {
    InstallFolder target;
    // The files this run wrote, by their path below the folder (lower case), with the
    // identity each had when written: only they are run from the folder.
    std::map<std::wstring, FileIdentity> written;
    std::string base;  // installDir with its trailing "\", for the product's command line
    bool inPlace = false;
};

// Made before the program's first line and never destroyed: a static local would need the run
// time's thread-safe guard, and the worker may still be using it while the process ends.
Installation* const madeInstallation = new Installation;

Installation& installation() {
    return *madeInstallation;
}

std::wstring Lower(std::wstring text) {
    if (!text.empty())
        CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// A payload or leftover entry as a path below the folder with "\"; false for one that could
// leave it.
bool RelativePath(const char* entry, std::wstring* relative, bool* isFolder = nullptr) {
    char path[kPathBytes];
    bool folder = false;
    wchar_t wide[kPathBytes];
    if (!EntryBelowFolder(entry, path, &folder) || !NarrowToWide(path, wide))
        return false;
    *relative = wide;
    if (isFolder)
        *isFolder = folder;
    return true;
}

// The folder and a table entry as the log names the entry's file.
std::wstring LoggedPath(const char* base, const char* entry) {
    char narrow[kPathBytes];
    wchar_t wide[kPathBytes];
    if (JoinPath(narrow, base, entry, false) && NarrowToWide(narrow, wide))
        return wide;
    return std::wstring();
}

ProgramFolder Programs(const std::string& base) {
    ProgramFolder programs;
    Installation& done = installation();
    programs.folder = &done.target.folder();
    programs.base = base;
    programs.mayRun = [](const wchar_t* relative, const FileFacts& facts) {
        const auto& written = installation().written;
        auto found = written.find(Lower(relative));
        // The very file this run wrote, under its one name: not a file put in its place, and
        // not one whose bytes another name can change.
        return found != written.end() && found->second == facts.identity && facts.links == 1;
    };
    return programs;
}

bool VendorKeyExists() {
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\morva", 0, KEY_READ | KEY_WOW64_32KEY, key.put()) ==
           ERROR_SUCCESS;
}

void RunCollectCommands(const ProgramFolder& programs) {
    const auto& list = VendorKeyExists() ? installerConfig.collectCommandsKnown : installerConfig.collectCommandsFresh;
    // Formed in a path's buffer: a command that does not fit is skipped, not cut.
    for (int i = 0; i < list.count; ++i)
        RunFromFolder(programs, list.entries[i], kWideWaitMs, kPathBytes);
}

// The channel file, written beside the payload under a new name and renamed over an old one.
void WriteSalesChannelFile(const ProgramFolder& programs) {
    char channel[kPathBytes];
    if (!InstallerChannel(channel))
        return;
    // The library is loaded from the folder: it must be the one this run wrote, held so
    // while it loads.
    UniqueFile held;
    if (HoldProgram(programs, L"js.dll", &held) != 0)
        return;
    std::wstring library = programs.folder->path() + L"\\js.dll";
    std::string text;
    if (!EncodeSalesChannel(library.c_str(), channel, &text))
        return;
    Folder config;
    if (OpenFolder(*programs.folder, L"config", true, &config) != 0)
        return;
    const wchar_t kNew[] = L"subSalesID.txt.new";
    if (RemoveTree(config, kNew) == 0 &&
        WriteNewFile(config, kNew, text.data(), static_cast<DWORD>(text.size())) == 0)
        RenameName(config, kNew, config, L"subSalesID.txt", true);
}

// Written before the worker thread starts, which orders it before the worker reads it.
IconQuestion iconQuestion = nullptr;

int AskForIcons() {
    return iconQuestion ? iconQuestion() : 7;
}

void MakeIcons(const ProgramFolder& programs, const wchar_t* wideDir) {
    RemovePreviousDesktopShortcuts(TrustedPreviousManifest(*programs.folder, wideDir));
    CreateDesktopAndTaskbarIcons();
    StartIconAnimation(programs);
}

// The outcome is in place before installDone says there is one to read.
DWORD Finish(InstallOutcome outcome) {
    installOptions.installOutcome = outcome;
    installOptions.installDone.store(1, std::memory_order_release);
    return 0;
}

DWORD NothingInstalled() {
    AppendPayloadFailures();
    return Finish(InstallOutcome::NothingInstalled);
}

// Room for every payload file, the manifest and the journal, cluster by cluster, before
// anything is changed: the new files are written beside the earlier ones, which stay until
// the new ones are in place.
bool EnoughSpace(const Folder& folder) {
    unsigned long long free = 0;
    unsigned long cluster = 0;
    if (!FreeSpace(folder, &free, &cluster))
        return true;  // unknown: the writes themselves will tell
    unsigned long long need = RequiredInstallBytes(cluster);
    if (free >= need)
        return true;
    char line[160];
    wsprintfA(line, "not enough free space, nothing installed: need %I64u bytes, %I64u free", need, free);
    AppendLogLine(line);
    return false;
}

// Writes the payload into the staging folder; `staged` gets the path of each file written.
// False when one could not be written; the log names each.
bool StagePayload(StagedInstall& staged, const char* base, std::vector<std::wstring>* placed) {
    const auto& payload = installerConfig.payload;
    Installation& done = installation();
    std::vector<std::wstring> relative(payload.count);
    std::vector<std::wstring> names(payload.count);
    std::vector<const Folder*> folders(payload.count, nullptr);
    std::map<std::wstring, Folder> opened;
    std::vector<bool> wanted(payload.count, false);
    std::vector<DWORD> errors(payload.count, 0);
    std::vector<FileIdentity> identities(payload.count);
    bool written = true;
    for (int j = 0; j < payload.count; ++j) {
        std::wstring path;
        if (!RelativePath(payload.entries[j], &path)) {
            AppendLogLine("path too long, skipped: ", payload.entries[j]);
            written = false;
            continue;
        }
        size_t slash = path.rfind(L'\\');
        std::wstring parent = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        names[j] = slash == std::wstring::npos ? path : path.substr(slash + 1);
        auto found = opened.find(Lower(parent));
        if (found == opened.end()) {
            Folder folder;
            errors[j] = staged.StagingFolder(parent, &folder);
            if (errors[j] != 0)
                continue;
            found = opened.emplace(Lower(parent), std::move(folder)).first;
        }
        folders[j] = &found->second;
        relative[j] = path;
        wanted[j] = true;
    }
    if (PayloadIsPacked()) {
        std::vector<DWORD> packed =
            WritePackedPayload(wanted, [&](uint32_t j, const void* bytes, DWORD size) {
                return WriteNewFile(*folders[j], names[j].c_str(), bytes, size, &identities[j]);
            });
        for (int j = 0; j < payload.count; ++j) {
            if (wanted[j])
                errors[j] = packed[j];
        }
    } else {
        for (int j = 0; j < payload.count; ++j) {
            if (wanted[j])
                errors[j] = ExtractResource(static_cast<unsigned short>(PayloadResourceId(j)), L"IVL", *folders[j],
                                            names[j].c_str(), &identities[j]);
        }
    }
    // Failures noted in payload order, whichever thread met them.
    for (int j = 0; j < payload.count; ++j) {
        if (errors[j] != 0) {
            NotePayloadFailure(LoggedPath(base, payload.entries[j]).c_str(), errors[j]);
            written = false;
        } else if (wanted[j]) {
            placed->push_back(relative[j]);
            done.written[Lower(relative[j])] = identities[j];
        }
    }
    return written;
}

std::vector<std::wstring> LeftoverPaths() {
    std::vector<std::wstring> paths;
    const auto& list = installerConfig.preInstallDeletions;
    for (int i = 0; i < list.count; ++i) {
        std::wstring path;
        if (RelativePath(list.entries[i], &path))
            paths.push_back(path);
    }
    return paths;
}

// The leftover list names folders as common as "data" and "config": in a folder that is not
// this product's registered installation they are someone else's, and stay with what they
// hold. The log names each that is there.
void NoteLeftoversKept(const Folder& folder, const char* base) {
    const auto& list = installerConfig.preInstallDeletions;
    for (int i = 0; i < list.count; ++i) {
        std::wstring path;
        if (!RelativePath(list.entries[i], &path))
            continue;
        size_t slash = path.rfind(L'\\');
        Folder holder;
        const Folder* parent = &folder;
        if (slash != std::wstring::npos) {
            if (OpenFolder(folder, path.substr(0, slash).c_str(), false, &holder) != 0)
                continue;
            parent = &holder;
        }
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        char narrow[kPathBytes];
        if (ProbeName(*parent, name.c_str()) != NameKind::Missing && JoinPath(narrow, base, list.entries[i], true))
            NoteLogLine("no earlier installation in the folder, not deleted: ", narrow);
    }
}

// The error first: the log's last line says what the exit code says.
void RefuseFolder(InstallFolder::Refusal why, DWORD error, const char* nativeDir) {
    InstallLog log(InstallLog::Mode::Append);
    log.Line("error code   ", error);
    std::string line = std::string("installation folder refused, nothing installed: ") + RefusalText(why) + ": ";
    log.Line(line.c_str(), nativeDir);
}

}  // namespace

FolderVerdict CheckInstallDir(const char* dir, bool relativeAllowed) {
    constexpr size_t kManifestName = sizeof "uninstall.dat" - 1;
    size_t longest = kLongestPayloadPath > kManifestName ? kLongestPayloadPath : kManifestName;
    return CheckInstallFolder(dir, kPathBytes, longest, relativeAllowed);
}

DWORD WINAPI InstallWorker(LPVOID argument) {
    Installation& done = installation();
    done.inPlace = false;
    done.written.clear();
    int iconsRequested = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    char nativeDir[kPathBytes] = {};
    wchar_t wideDir[kPathBytes] = {};

    TrimTrailingBlanks(installOptions.installDir);
    // Whatever supplied the folder, nothing is written or deleted outside a full path of a
    // folder that can hold every file: not at the root of a drive, not relative to whatever
    // the current folder is, not above a "..", not where the longer paths would fail after
    // the registration is written.
    FolderVerdict verdict = CheckInstallDir(installOptions.installDir);
    if (verdict != FolderVerdict::Usable) {
        AppendLogLine("installation folder unusable, nothing installed: ", FolderVerdictText(verdict));
        return Finish(InstallOutcome::NothingInstalled);
    }
    NormaliseSeparators(installOptions.installDir, nativeDir);
    if (!EnsureTrailingSlash(installOptions.installDir) || !NarrowToWide(nativeDir, wideDir)) {
        // No file fits below a folder that leaves no room for its separator.
        std::memcpy(installOptions.installDir, nativeDir, sizeof nativeDir);
        StripTrailingBackslash(installOptions.installDir);
        AppendLogLine("installation folder too long, nothing installed");
        return Finish(InstallOutcome::NothingInstalled);
    }
    char shownDir[kPathBytes];
    std::memcpy(shownDir, nativeDir, sizeof shownDir);
    StripTrailingBackslash(shownDir);
    // An interrupted run leaves this line last in the log; the log the manifest starts afresh
    // begins with it too, so that a run ended after that is still visible.
    AppendLogLine("installation started: ", shownDir);
    NoteLoggedLine("installation started: ", shownDir);

    // Every folder of the path opened from the drive's root without following links, the
    // missing ones made; the installation folder given its rights, and everything in it when
    // it was there before, before anything in it is deleted, written or run.
    InstallFolder& target = done.target;
    InstallFolder::Refusal why = InstallFolder::Refusal::None;
    DWORD error = target.Open(wideDir, true, true, &why);
    if (error == 0) {
        error = target.Secure(!target.madeHere());
        if (error != 0)
            why = InstallFolder::Refusal::RightsNotSet;
    }
    if (error != 0) {
        RefuseFolder(why, error, shownDir);
        target.RemoveMadeFolders();
        return NothingInstalled();
    }
    const Folder& folder = target.folder();
    RecoveryOutcome recovered = RecoverUnfinished(folder);
    if (recovered == RecoveryOutcome::LeftAsFound || recovered == RecoveryOutcome::Failed) {
        AppendLogLine("installation folder holds an unfinished installation, nothing installed: ", shownDir);
        return NothingInstalled();
    }
    // The fresh log that the manifest starts still says what this run found.
    if (recovered == RecoveryOutcome::Undone)
        NoteLoggedLine("unfinished installation undone: ", shownDir);
    else if (recovered == RecoveryOutcome::Completed)
        NoteLoggedLine("unfinished installation completed: ", shownDir);
    // Read before anything changes: the earlier manifest goes aside with the earlier files.
    bool earlier = HoldsEarlierInstallation(folder, wideDir);
    PreviousManifest previous = TrustedPreviousManifest(folder, wideDir);
    // A folder that holds the product, registered or not (its main program is there), is left
    // whole or not at all; into any other the new files go as far as they can.
    bool keepWhole = earlier || ProbeName(folder, L"velora.exe") == NameKind::File;
    if (!earlier)
        NoteLeftoversKept(folder, installOptions.installDir);
    if (!EnoughSpace(folder)) {
        target.RemoveMadeFolders();
        return NothingInstalled();
    }
    // Lets the system finish with what it was doing to the folder before the new files come.
    Sleep(kPauseBeforeExtractionMs);

    StagedInstall staged(folder);
    error = staged.Begin();
    if (error != 0) {
        AppendLogLine("error code   ", error);
        AppendLogLine("installation could not begin, nothing installed: ", shownDir);
        staged.Undo();
        target.RemoveMadeFolders();
        return NothingInstalled();
    }
    std::vector<std::wstring> placed;
    bool complete = StagePayload(staged, installOptions.installDir, &placed);
    Folder staging;
    FileIdentity manifestIdentity;
    std::wstring manifestPath = std::wstring(wideDir) + L"\\uninstall.dat";
    std::vector<std::wstring> leftovers = earlier ? LeftoverPaths() : std::vector<std::wstring>();
    // An earlier manifest that goes with the leftovers is not one the new one replaces.
    bool replacing = ProbeName(folder, L"uninstall.dat") != NameKind::Missing &&
                     std::none_of(leftovers.begin(), leftovers.end(),
                                  [](const std::wstring& path) { return lstrcmpiW(path.c_str(), L"uninstall.dat") == 0; });
    bool manifest = staged.StagingFolder(L"", &staging) == 0 &&
                    WriteUninstallManifest(staging, manifestPath.c_str(), replacing, &manifestIdentity);
    staging.Close();
    if (manifest) {
        placed.push_back(L"uninstall.dat");
        done.written[L"uninstall.dat"] = manifestIdentity;
    }
    complete = complete && manifest;
    if (!complete && keepWhole) {
        staged.Undo();
        AppendPayloadFailures();
        AppendLogLine("installation undone, the earlier installation is kept, nothing installed");
        return Finish(InstallOutcome::NothingInstalled);
    }
    std::wstring failed;
    std::vector<StagedInstall::SkippedFile> skipped;
    error = staged.Swap(leftovers, placed, keepWhole, &skipped, &failed);
    for (const StagedInstall::SkippedFile& file : skipped) {
        std::wstring logged = std::wstring(wideDir) + L"\\" + file.path;
        NotePayloadFailure(logged.c_str(), file.error);
        placed.erase(std::remove(placed.begin(), placed.end(), file.path), placed.end());
        complete = false;
    }
    if (error == 0) {
        error = staged.Commit();
        if (error != 0)
            staged.Undo();
    }
    if (error != 0) {
        std::wstring logged = std::wstring(wideDir) + L"\\" + failed;
        NotePayloadFailure(logged.c_str(), error);
        AppendPayloadFailures();
        AppendLogLine(keepWhole ? "installation undone, the earlier installation is kept, nothing installed"
                                : "installation undone, nothing installed");
        target.RemoveMadeFolders();
        return Finish(InstallOutcome::NothingInstalled);
    }
    done.inPlace = true;
    AppendPayloadFailures();

    // From here on the new installation is in place; what follows registers and starts it.
    std::string slashed = installOptions.installDir;  // "/" form with its trailing "/"
    SlashesToBackslashes(installOptions.installDir);
    StripTrailingBackslash(installOptions.installDir);
    done.base = std::string(installOptions.installDir) + "\\";

    RunCollectCommands(Programs(slashed));
    if (previous.found)
        RemovePreviousRegistration(previous);
    CreateStartMenuEntries();
    bool uninstallerInPlace =
        std::find_if(placed.begin(), placed.end(), [](const std::wstring& path) {
            wchar_t name[kPathBytes];
            return NarrowToWide(installerConfig.uninstallerName, name) && lstrcmpiW(path.c_str(), name) == 0;
        }) != placed.end();
    complete = WriteRegistryEntries(uninstallerInPlace) && complete;
    complete = WriteInstallFolderIdentity(IdentityText(folder.identity()).c_str()) && complete;
    ProgramFolder programs = Programs(done.base);
    WriteSalesChannelFile(programs);
    RunAdditionalSoftware(programs);

    if (installerConfig.silentByDefault && installerConfig.askIconsAfterInstall) {
        if (AskForIcons() == 6)
            MakeIcons(programs, wideDir);
    } else if (installOptions.createIcons && iconsRequested != 0) {
        MakeIcons(programs, wideDir);
    }

    // The earlier files go last; what cannot go yet (a program still running from its old
    // file) the next start finishes.
    if (staged.Finish() != 0)
        AppendLogLine("earlier files kept until the next start: ", shownDir);
    return Finish(complete ? InstallOutcome::Complete : InstallOutcome::Incomplete);
}

unsigned long long RequiredInstallBytes(unsigned long clusterBytes) {
    unsigned long long cluster = clusterBytes ? clusterBytes : 4096;
    unsigned long long total = 0;
    std::vector<uint32_t> sizes;
    PayloadBytes(&total, &sizes);
    unsigned long long need = kSpaceMarginBytes + cluster;  // the manifest
    for (uint32_t size : sizes)
        need += (size + cluster - 1) / cluster * cluster + cluster;
    return need;
}

bool PrepareInstallFolder(const char* dir) {
    char narrow[kPathBytes] = {};
    char nativeDir[kPathBytes] = {};
    wchar_t wide[kPathBytes];
    if (!CopyText(narrow, dir))
        return false;
    TrimTrailingBlanks(narrow);
    NormaliseSeparators(narrow, nativeDir);
    StripTrailingBackslash(nativeDir);
    if (!NarrowToWide(nativeDir, wide))
        return false;
    InstallFolder folder;
    InstallFolder::Refusal why = InstallFolder::Refusal::None;
    DWORD error = folder.Open(wide, true, false, &why);
    if (error == 0 && folder.exists()) {
        error = folder.Secure(false);
        if (error != 0)
            why = InstallFolder::Refusal::RightsNotSet;
    }
    if (error == 0)
        return true;
    RefuseFolder(why, error, nativeDir);
    return false;
}

bool StartInstalledProduct() {
    Installation& done = installation();
    if (!done.inPlace)
        return false;
    // A deployment tool's service runs as SYSTEM: the product would run in no one's session,
    // with the machine's rights.
    if (RunsAsLocalSystem()) {
        AppendLogLine("running as SYSTEM, the product is not started");
        return false;
    }
    return StartProduct(Programs(done.base), L"velora.exe");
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
