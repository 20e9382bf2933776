// Linked into a test build of the installer in place of the library's thread start: no thread
// of the installer's own starts, as when the system has no memory left for one.
#include "common/threads.h"

namespace velora {

HANDLE StartThread(LPTHREAD_START_ROUTINE, void*) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace velora
