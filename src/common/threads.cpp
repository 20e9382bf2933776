#include "common/threads.h"

namespace velora {

HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* argument) {
    return CreateThread(nullptr, 0, routine, argument, 0, nullptr);
}

}  // namespace velora
