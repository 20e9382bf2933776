// The thread that performs the installation.
#pragma once

#include <windows.h>

namespace velora {

// The compact variant's question at the end of the installation, asked on the worker
// thread: 6 makes the icons, anything else does not. The engine shows no window itself;
// the floor that owns the dialog hands it over.
using IconQuestion = int (*)();

// Thread routine; the argument carries `iconsRequested`. Sets `installDone` last.
DWORD WINAPI InstallWorker(LPVOID iconsRequested);

// Starts the worker on a new thread; the handle is not kept. Without a question the
// compact variant makes no icons.
bool StartInstallWorker(int iconsRequested, IconQuestion askIcons = nullptr);

}  // namespace velora
