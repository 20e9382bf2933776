// The thread that performs the installation.
#pragma once

#include <windows.h>

#include "install/folder_rules.h"

namespace velora {

// The compact variant's question at the end of the installation, asked on the worker
// thread: 6 makes the icons, anything else does not. The engine shows no window itself;
// the floor that owns the dialog hands it over.
using IconQuestion = int (*)();

// Whether the folder can take this payload: a folder of its own below a drive's root (a
// full path unless `relativeAllowed`), with room for the longest path the payload and the
// manifest put into it.
FolderVerdict CheckInstallDir(const char* dir, bool relativeAllowed = false);

// False when the last worker could not give the installation folder its rights: nothing is
// then run or loaded from the folder, since users may have changed what it holds. Read after
// `installDone`.
bool InstallFolderSecured();

// Thread routine; the argument carries `iconsRequested`. Sets `installOutcome`, then
// `installDone` last.
DWORD WINAPI InstallWorker(LPVOID iconsRequested);

// Starts the worker on a new thread; the handle is not kept. Without a question the
// compact variant makes no icons.
bool StartInstallWorker(int iconsRequested, IconQuestion askIcons = nullptr);

}  // namespace velora
