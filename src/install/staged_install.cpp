#include "install/staged_install.h"

#include <algorithm>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/install_log.h"
#include "common/path_size.h"

namespace velora {

namespace {

const wchar_t kStaging[] = L"~install.new";
const wchar_t kBackup[] = L"~install.old";
const wchar_t kJournal[] = L"~install.journal";
const wchar_t kJournalNew[] = L"~install.journal.tmp";
// A journal of the largest plan is a few hundred kilobytes; anything beyond this is not one.
constexpr DWORD kMaxJournalBytes = 4 * 1024 * 1024;

std::wstring Wide(const std::string& narrow) {
    wchar_t wide[kPathBytes];
    return NarrowToWide(narrow.c_str(), wide) ? std::wstring(wide) : std::wstring();
}

bool Narrow(const std::wstring& wide, std::string* narrow) {
    char buffer[kPathBytes];
    bool exact = false;
    if (!WideToNarrow(wide.c_str(), buffer, &exact) || !exact)
        return false;
    *narrow = buffer;
    return true;
}

void LogFolderLine(const char* text, const Folder& folder) {
    char narrow[kPathBytes * 2];
    if (!WideToNarrow(folder.path().c_str(), narrow))
        narrow[0] = 0;
    AppendLogLine(text, narrow);
}

// The folder holding `relative` below `base`, and its last name. `holder` keeps a folder
// opened for it.
DWORD OpenParent(const Folder& base, const std::wstring& relative, bool create, Folder* holder, const Folder** parent,
                 std::wstring* leaf) {
    size_t slash = relative.rfind(L'\\');
    if (slash == std::wstring::npos) {
        *parent = &base;
        *leaf = relative;
        return 0;
    }
    *leaf = relative.substr(slash + 1);
    DWORD error = OpenFolder(base, relative.substr(0, slash).c_str(), create, holder);
    *parent = holder;
    return error;
}

// What stands at `relative` below `base`; a link on the way counts as a link.
NameKind Probe(const Folder& base, const std::wstring& relative) {
    Folder holder;
    const Folder* parent = nullptr;
    std::wstring leaf;
    DWORD error = OpenParent(base, relative, false, &holder, &parent, &leaf);
    if (error == kErrorThroughLink)
        return NameKind::Link;
    if (error != 0)
        return NameKind::Missing;
    return ProbeName(*parent, leaf.c_str());
}

bool Present(const Folder& base, const std::wstring& relative) {
    return base.valid() && Probe(base, relative) != NameKind::Missing;
}

// The place of plan entry `index` in the backup: one name per entry, so that what the backup
// holds for an entry is never taken for a folder made on the way to another one.
std::wstring BackupSlot(size_t index) {
    wchar_t digits[kNumberTextSize];
    DecimalText(index, digits);
    return digits;
}

// Renames `relative` below `from` to `slot`, a name in `to`.
DWORD MoveAside(const Folder& from, const std::wstring& relative, const Folder& to, const std::wstring& slot) {
    Folder holder;
    const Folder* parent = nullptr;
    std::wstring leaf;
    DWORD error = OpenParent(from, relative, false, &holder, &parent, &leaf);
    if (error == 0)
        error = RenameName(*parent, leaf.c_str(), to, slot.c_str(), false);
    return error;
}

// Renames `slot` of `from` back to `relative` below `to`, making the folders it needs.
DWORD MoveBack(const Folder& from, const std::wstring& slot, const Folder& to, const std::wstring& relative) {
    Folder holder;
    const Folder* parent = nullptr;
    std::wstring leaf;
    DWORD error = OpenParent(to, relative, true, &holder, &parent, &leaf);
    if (error == 0)
        error = RenameName(from, slot.c_str(), *parent, leaf.c_str(), false);
    return error;
}

// Renames `relative` below `from` to the same path below `to`, making the folders it needs there.
DWORD Move(const Folder& from, const std::wstring& relative, const Folder& to) {
    Folder fromHolder, toHolder;
    const Folder* fromParent = nullptr;
    const Folder* toParent = nullptr;
    std::wstring leaf;
    DWORD error = OpenParent(from, relative, false, &fromHolder, &fromParent, &leaf);
    if (error == 0)
        error = OpenParent(to, relative, true, &toHolder, &toParent, &leaf);
    if (error == 0)
        error = RenameName(*fromParent, leaf.c_str(), *toParent, leaf.c_str(), false);
    return error;
}

DWORD RemovePath(const Folder& base, const std::wstring& relative, bool onlyEmpty) {
    Folder holder;
    const Folder* parent = nullptr;
    std::wstring leaf;
    DWORD error = OpenParent(base, relative, false, &holder, &parent, &leaf);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return 0;
    if (error != 0)
        return error;
    return onlyEmpty ? RemoveEmptyFolder(*parent, leaf.c_str()) : RemoveTree(*parent, leaf.c_str());
}

bool ReadJournal(const Folder& root, Journal* journal, bool* present, bool* damaged) {
    *present = false;
    *damaged = false;
    UniqueFile file;
    DWORD error = OpenFile(root, kJournal, GENERIC_READ, FILE_SHARE_READ, &file);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return false;
    *present = true;
    LARGE_INTEGER size = {};
    if (error != 0 || !GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxJournalBytes) {
        *damaged = true;
        return false;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        *damaged = true;
        return false;
    }
    if (!DecodeJournal(bytes, journal)) {
        *damaged = true;
        return false;
    }
    return true;
}

}  // namespace

DWORD StagedInstall::WriteState(JournalState state) {
    journal_.state = state;
    std::string bytes;
    if (!EncodeJournal(journal_, &bytes))
        return ERROR_INVALID_DATA;
    // The new state is whole on the disk before the rename makes it the journal.
    DWORD error = RemoveTree(root_, kJournalNew);
    if (error == 0)
        error = ReplaceWithNewFile(root_, kJournalNew, kJournal, bytes.data(), static_cast<DWORD>(bytes.size()));
    return error;
}

DWORD StagedInstall::Begin() {
    journal_ = Journal();
    DWORD error = WriteState(JournalState::Staging);
    // What an earlier run staged and never placed is no use to this one.
    if (error == 0)
        error = RemoveTree(root_, kStaging, true);
    Folder staging;
    if (error == 0)
        error = OpenFolder(root_, kStaging, true, &staging);
    return error;
}

DWORD StagedInstall::StagingFolder(const std::wstring& relative, Folder* out) {
    std::wstring path = kStaging;
    if (!relative.empty())
        path += L"\\" + relative;
    return OpenFolder(root_, path.c_str(), true, out);
}

DWORD StagedInstall::Swap(const std::vector<std::wstring>& leftovers, const std::vector<std::wstring>& files,
                          bool wholeOrNothing, std::vector<SkippedFile>* skipped, std::wstring* failed) {
    failed->clear();
    skipped->clear();
    std::vector<std::string> narrowLeftovers, narrowFiles;
    for (const std::wstring& path : leftovers) {
        std::string narrow;
        if (Narrow(path, &narrow))
            narrowLeftovers.push_back(narrow);
    }
    for (const std::wstring& path : files) {
        std::string narrow;
        if (!Narrow(path, &narrow)) {
            *failed = path;
            return ERROR_INVALID_NAME;
        }
        narrowFiles.push_back(narrow);
    }
    std::vector<PlanEntry> plan;
    std::vector<PlanBlock> blocked;
    auto probe = [this](const std::string& path) {
        switch (Probe(root_, Wide(path))) {
            case NameKind::File:
                return PathKind::File;
            case NameKind::Folder:
                return PathKind::Folder;
            case NameKind::Link:
                return PathKind::Link;
            case NameKind::Missing:
                break;
        }
        return PathKind::Missing;
    };
    bool planned = MakePlan(narrowLeftovers, narrowFiles, probe, !wholeOrNothing, &plan, &blocked);
    for (const PlanBlock& block : blocked) {
        // The errors a write of the file would have met: a link on the way, no folder for it
        // (a file where it goes), or a folder where the file goes.
        DWORD error = block.kind == PathKind::Link     ? kErrorThroughLink
                      : block.kind == PathKind::File   ? ERROR_PATH_NOT_FOUND
                      : block.kind == PathKind::Folder ? ERROR_ACCESS_DENIED
                                                       : ERROR_INVALID_NAME;
        skipped->push_back({Wide(block.file), error});
    }
    if (!planned) {
        *failed = skipped->empty() ? std::wstring() : skipped->front().path;
        DWORD error = skipped->empty() ? ERROR_INVALID_NAME : skipped->front().error;
        skipped->clear();
        return error;
    }

    journal_.plan = std::move(plan);
    DWORD error = WriteState(JournalState::Swapping);
    if (error != 0) {
        Undo();
        return error;
    }
    Folder staging, backup;
    error = OpenFolder(root_, kStaging, false, &staging);
    if (error == 0)
        error = OpenFolder(root_, kBackup, true, &backup);
    // A file that cannot be put in its place ends the whole plan; for a new installation,
    // where there is nothing earlier to keep whole, it is left out and the rest goes on.
    std::vector<std::string> dropped;
    auto isDropped = [&dropped](const std::string& path) {
        return std::find(dropped.begin(), dropped.end(), path) != dropped.end();
    };
    for (size_t i = 0; error == 0 && i < journal_.plan.size(); ++i) {
        const PlanEntry& entry = journal_.plan[i];
        std::wstring path = Wide(entry.path);
        DWORD step = 0;
        switch (entry.step) {
            case PlanStep::PutAside:
                step = MoveAside(root_, path, backup, BackupSlot(i));
                break;
            case PlanStep::MakeFolder: {
                Folder folder;
                step = OpenFolder(root_, path.c_str(), true, &folder);
                break;
            }
            case PlanStep::Place:
                if (isDropped(entry.path))
                    break;
                step = Move(staging, path, root_);
                // The earlier file goes back to its place.
                if (step != 0 && !wholeOrNothing && PutAsideBefore(journal_.plan, i)) {
                    for (size_t j = i; j-- > 0;) {
                        if (journal_.plan[j].step == PlanStep::PutAside && journal_.plan[j].path == entry.path) {
                            MoveBack(backup, BackupSlot(j), root_, path);
                            break;
                        }
                    }
                }
                break;
        }
        if (step == 0)
            continue;
        if (wholeOrNothing || entry.step == PlanStep::MakeFolder) {
            error = step;
            *failed = path;
        } else {
            skipped->push_back({path, step});
            dropped.push_back(entry.path);
        }
    }
    if (error != 0) {
        staging.Close();
        backup.Close();
        Undo();
    }
    return error;
}

DWORD StagedInstall::Commit() {
    return WriteState(JournalState::Committed);
}

DWORD StagedInstall::Finish() {
    DWORD error = RemoveTree(root_, kBackup, true);
    DWORD staging = RemoveTree(root_, kStaging, true);
    if (error == 0)
        error = staging;
    // Kept until nothing of the backup is left: the next start finishes the deletion.
    if (error != 0)
        return error;
    error = RemoveTree(root_, kJournal);
    RemoveTree(root_, kJournalNew);
    return error;
}

DWORD StagedInstall::Undo() {
    Folder staging, backup;
    OpenFolder(root_, kStaging, true, &staging);
    OpenFolder(root_, kBackup, false, &backup);
    DWORD first = 0;
    const std::vector<PlanEntry>& plan = journal_.plan;
    for (size_t i = plan.size(); i-- > 0;) {
        std::wstring path = Wide(plan[i].path);
        UndoAction action = DecideUndo(plan[i].step, Present(staging, path), Present(root_, path),
                                       Present(backup, BackupSlot(i)), PutAsideBefore(plan, i));
        DWORD error = 0;
        switch (action) {
            case UndoAction::None:
                break;
            case UndoAction::ReturnToStaging:
                error = Move(root_, path, staging);
                break;
            case UndoAction::RemoveFolder:
                // A made folder that holds something after all stays; the earlier one, if any,
                // is then restored over the emptied path below.
                RemovePath(root_, path, true);
                break;
            case UndoAction::RemoveThenRestore:
                error = RemovePath(root_, path, false);
                if (error == 0)
                    error = MoveBack(backup, BackupSlot(i), root_, path);
                break;
            case UndoAction::Restore:
                error = MoveBack(backup, BackupSlot(i), root_, path);
                break;
        }
        if (first == 0)
            first = error;
    }
    staging.Close();
    backup.Close();
    if (first != 0)
        return first;
    // The earlier installation is whole again. Nothing is written from here on (the disk may be
    // full): the emptied backup goes first; then the journal, while staging still holds every
    // new file, so that an undo started again after an interruption takes nothing earlier for
    // a new file; staging alone, without a journal, is deleted by the next start.
    first = RemoveTree(root_, kBackup, true);
    if (first == 0)
        first = RemoveTree(root_, kJournal);
    if (first != 0)
        return first;
    RemoveTree(root_, kJournalNew);
    // Done: a staging folder that stays (a running program's file in it can be renamed, not
    // deleted) is, without a journal, deleted by the next start.
    RemoveTree(root_, kStaging, true);
    return 0;
}

bool HoldsUnfinishedInstallation(const wchar_t* folder) {
    for (const wchar_t* name : {kJournal, kStaging, kBackup}) {
        wchar_t path[kPathBytes];
        if (CopyText(path, folder) && AppendText(path, L"\\") && AppendText(path, name) &&
            GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return true;
    }
    return false;
}

bool OpenLeftStaging(const Folder& folder, Folder* staging) {
    return ProbeName(folder, kJournal) == NameKind::Missing && ProbeName(folder, kStaging) == NameKind::Folder &&
           OpenFolder(folder, kStaging, false, staging) == 0 && staging->valid();
}

DWORD DropLeftStaging(const Folder& folder) {
    if (ProbeName(folder, kJournal) != NameKind::Missing)
        return ERROR_BUSY;
    return RemoveTree(folder, kStaging, true);
}

RecoveryOutcome RecoverUnfinished(const Folder& folder) {
    // A journal's new state that never became the journal says nothing.
    RemoveTree(folder, kJournalNew);
    Journal journal;
    bool present = false, damaged = false;
    ReadJournal(folder, &journal, &present, &damaged);
    bool staging = ProbeName(folder, kStaging) != NameKind::Missing;
    bool backup = ProbeName(folder, kBackup) != NameKind::Missing;
    StagedInstall install(folder);
    switch (DecideRecovery(present && !damaged ? &journal : nullptr, damaged, staging, backup)) {
        case Recovery::Nothing:
            return RecoveryOutcome::Nothing;
        case Recovery::DropStaging:
            if (RemoveTree(folder, kStaging, true) != 0)
                break;
            LogFolderLine("unfinished installation undone: ", folder);
            return RecoveryOutcome::Undone;
        case Recovery::Undo:
            install.journal_ = journal;
            if (install.Undo() != 0)
                break;
            LogFolderLine("unfinished installation undone: ", folder);
            return RecoveryOutcome::Undone;
        case Recovery::Finish:
            install.journal_ = journal;
            if (install.Finish() != 0)
                break;
            LogFolderLine("unfinished installation completed: ", folder);
            return RecoveryOutcome::Completed;
        case Recovery::LeaveAsFound:
            LogFolderLine("unfinished installation without a readable journal, left as found: ", folder);
            return RecoveryOutcome::LeftAsFound;
    }
    LogFolderLine("unfinished installation could not be finished or undone: ", folder);
    return RecoveryOutcome::Failed;
}

}  // namespace velora
