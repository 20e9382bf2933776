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
// Whether process `pid` runs a program of the file name `exeName` (exactly, case matters).
bool ProcessHasName(DWORD pid, const wchar_t* exeName);

struct RunningProductPrompt {
    std::function<int()> ask;       // the dialog's result; IDYES (6) lets the product be ended
    std::function<void()> refused;  // reports that the user kept the product running
};

// What the caller does after a running-product check.
enum class ProductCheck {
    GoOn,          // nothing ran, or what ran has ended
    Refused,       // the user kept the product running: the installer ends
    StillRunning,  // the product was asked to go but is still there: nothing may be written
};

// How long a check waits for the product to end after closing or ending it, as the
// uninstaller does.
constexpr DWORD kProductEndWaitMs = 10000;

// The process that ends is the one that owns the marked main window, and the check waits
// for it to end (at most `waitMs`), since its files stay open until then.
// The first page asks the product's windows to close.
ProductCheck CloseRunningProduct(const RunningProductPrompt& prompt, DWORD waitMs = kProductEndWaitMs);
// The custom page ends the product's process outright, when it is velora.exe; a marked
// window of a program of another name is left alone.
ProductCheck TerminateRunningProduct(const RunningProductPrompt& prompt, DWORD waitMs = kProductEndWaitMs);

}  // namespace velora
