// A running product holds its files open, so the wizard must get it out of the way before
// the files are written. The product is recognised by the window properties it sets on its
// own windows; the question to the user belongs to the page above, which hands it in.
#pragma once

#include <windows.h>

#include <functional>

namespace velora {

extern const wchar_t kProductMainMarker[];
extern const wchar_t kProductChildMarker[];

// A window is marked with a name when GetPropW(window, name) returns the window itself, so a
// property that happens to share the name but holds anything else does not count.
HWND FindMarkedWindow(const wchar_t* marker);
// Searches all descendants of the first top-level window carrying `parentMarker`.
HWND FindMarkedChildWindow(const wchar_t* parentMarker, const wchar_t* childMarker);
// The first process of the snapshot whose file name equals `exeName` exactly (case matters);
// 0 when there is none.
DWORD FindProcessByName(const wchar_t* exeName);

struct RunningProductPrompt {
    std::function<int()> ask;       // the dialog's result; IDYES (6) lets the product be ended
    std::function<void()> refused;  // reports that the user kept the product running
};

// Both return true when the user refused, so the caller stops; false lets it go on.
// The first page only asks the product to close and does not wait for it.
bool CloseRunningProduct(const RunningProductPrompt& prompt);
// The custom page ends the process named velora.exe outright; failing to do so is not fatal.
bool TerminateRunningProduct(const RunningProductPrompt& prompt);

}  // namespace velora
