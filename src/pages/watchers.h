// Windows of other programs that follow an interactive installation. The first page
// registers them; the pages post them the shown percentage and the cancellation code.
#pragma once

#include <windows.h>

#include <vector>

namespace velora {

constexpr UINT WM_WATCHER_ADD = 11224;
constexpr UINT WM_WATCHER_REMOVE = 11225;
constexpr UINT WM_WATCHER_NOTIFY = 11226;

// Codes besides the percentage.
constexpr int kWatcherCancelled = -100;

void AddWatcher(HWND window);
void RemoveWatcher(HWND window);
// Posts WM_WATCHER_NOTIFY (wParam code, lParam 0) to every registered window in
// ascending handle order; posts to closed windows are lost and the handle stays.
void NotifyWatchers(int code);

// The registered handles in their order; for tests.
std::vector<HWND> RegisteredWatchers();
void ClearWatchers();

}  // namespace velora
