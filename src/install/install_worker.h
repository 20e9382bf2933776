// The thread that performs the installation.
#pragma once

#include <windows.h>

namespace velora {

// Thread routine; the argument carries `iconsRequested`. Sets `installDone` last.
DWORD WINAPI InstallWorker(LPVOID iconsRequested);

// Starts the worker on a new thread; the handle is not kept.
bool StartInstallWorker(int iconsRequested);

}  // namespace velora
