#include "pages/watchers.h"

#include <algorithm>
#include <cstdint>

namespace velora {

namespace {

SRWLOCK watchersLock = SRWLOCK_INIT;
// Kept sorted; handles compare as signed 32-bit values, the width window handles have
// on both builds. Never destroyed: a page that ends the process runs the static clean-up
// while another thread may still be notifying.
std::vector<HWND>& watchers = *new std::vector<HWND>;

class WatchersLock {
public:
    WatchersLock() { AcquireSRWLockExclusive(&watchersLock); }
    ~WatchersLock() { ReleaseSRWLockExclusive(&watchersLock); }
    WatchersLock(const WatchersLock&) = delete;
    WatchersLock& operator=(const WatchersLock&) = delete;
};

int32_t Key(HWND window) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(window));
}

bool Before(HWND a, HWND b) {
    return Key(a) < Key(b);
}

std::vector<HWND>::iterator Find(HWND window) {
    auto at = std::lower_bound(watchers.begin(), watchers.end(), window, Before);
    return at != watchers.end() && Key(*at) == Key(window) ? at : watchers.end();
}

}  // namespace

void AddWatcher(HWND window) {
    WatchersLock lock;
    auto at = std::lower_bound(watchers.begin(), watchers.end(), window, Before);
    if (at == watchers.end() || Key(*at) != Key(window))
        watchers.insert(at, window);
}

void RemoveWatcher(HWND window) {
    WatchersLock lock;
    auto at = Find(window);
    if (at != watchers.end())
        watchers.erase(at);
}

void NotifyWatchers(int code) {
    WatchersLock lock;
    for (HWND window : watchers)
        PostMessageW(window, WM_WATCHER_NOTIFY, static_cast<WPARAM>(static_cast<intptr_t>(code)), 0);
}

std::vector<HWND> RegisteredWatchers() {
    WatchersLock lock;
    return watchers;
}

void ClearWatchers() {
    WatchersLock lock;
    watchers.clear();
}

}  // namespace velora
