// Starting the installer's own threads (the custom page's and the install worker's).
#pragma once

#include <windows.h>

namespace velora {

// Starts `routine` on a new thread with the default stack size; the caller owns the handle.
// Null, with the thread's last error set, when no thread could be made.
//
// Kept alone in its file: a test build links a version of its own that fails, to show how
// the wizard gets through a thread that cannot start.
HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* argument);

}  // namespace velora
