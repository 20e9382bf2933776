// Private folders below the temporary folder, for the copies of programs that this process
// starts elevated (the statistics reporter, the uninstaller's own copy). The temporary
// folder is shared: any user may have left a DLL or a program there, or replace a file
// between its writing and its start. So each copy gets a fresh folder of its own, made
// exclusively under an unpredictable name, that only SYSTEM and Administrators may change.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "common/path_size.h"

namespace velora {

// The temporary folder, with its trailing separator: the system's own for SYSTEM where
// Windows offers one (GetTempPath2W), else the process's. False when it does not fit.
bool TemporaryRoot(wchar_t (&root)[kPathBytes]);

// The rights of a private folder: SYSTEM and Administrators full control, the user this
// process runs as read and execute, passed on to everything made inside, and nothing
// inherited from the folder above.
bool PrivateFolderDescriptor(UniqueLocalMemory* descriptor);

// Makes the folder `path` with those rights and opens it in the same step; `path` must not
// exist yet (an existing folder or file of that name is never taken over). On success
// `handle` holds the folder open without sharing deletion, so that it cannot be renamed or
// replaced while held. False with the system's error code otherwise.
bool CreatePrivateFolder(const wchar_t* path, UniqueFile* handle);

class PrivateTempFolder {
public:
    PrivateTempFolder() = default;
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // Makes a fresh folder "Velora-<32 random hex digits>" in the temporary folder; false
    // (and logged) when none could be made.
    bool Create();
    const wchar_t* path() const { return path_; }

    // Writes `bytes` into the new file `file` (a path in this folder); false when the file
    // exists already or cannot be written whole.
    bool WriteNewFile(const wchar_t* file, const void* bytes, DWORD size) const;

    // Schedules the folder's removal at the next restart; call it after its files were
    // scheduled, since the system removes them in that order and a folder only when empty.
    void RemoveAtRestart() const;

private:
    wchar_t path_[kPathBytes] = {};
    UniqueFile handle_;
};

}  // namespace velora
