// Helpers for the window tests: real mouse input through xdotool on the prefix's X
// display, message pumping while waiting, screen pixels and the process's GUI handle counts.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui_support {

// Runs "xdotool <arguments>" on the display and pumps this thread's messages until it ends.
bool Xdotool(const std::string& arguments, DWORD timeoutMs = 15000);
// Starts a shell command line on the Linux side without waiting for it.
bool StartUnixShell(const std::string& commandLine);
// Runs a shell command line on the Linux side and pumps messages until it ends.
bool RunUnixShell(const std::string& commandLine, DWORD timeoutMs = 30000);

// Dispatches this thread's messages for `ms` milliseconds.
void PumpFor(DWORD ms);
// Dispatches messages until `done` holds or `timeoutMs` passes; the last value of `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

// Moves the pointer to the centre of `window`'s client area (screen coordinates).
bool MouseToCenter(HWND window);
POINT ClientToScreenPoint(HWND window, int x, int y);

// Colour of a pixel of the window as it is on screen now.
COLORREF WindowPixel(HWND window, int x, int y);
// The screen's pixels over `window`, read from a screenshot of the X display saved as the
// PPM file `shot`: what a person sees, whichever process drew it. Row by row; empty when the
// shot could not be read.
std::vector<COLORREF> ScreenPixels(HWND window, const std::wstring& shot);

// The whole of a file; false when it cannot be opened.
bool ReadWholeFile(const std::wstring& path, std::string* bytes);

// GDI objects and USER objects (windows) of this process.
long GdiObjectCount();
long UserObjectCount();
// In-use GDI objects of a process by kind (the handle table's type byte); empty when the
// table cannot be read.
std::map<int, long> GdiObjectsByKind(HANDLE process);
constexpr int kGdiDc = 1;
constexpr int kGdiRegion = 4;
constexpr int kGdiBitmap = 5;
// Windows of a process, top-level and child.
long WindowCount(DWORD pid);

// Top-level windows as another program finds them: a window is marked with a name when
// that window property holds the window's own handle.
bool IsMarked(HWND window, const wchar_t* marker);
DWORD OwnerOf(HWND window);
// In enumeration order, which is the z-order from the top.
std::vector<HWND> TopLevelWindows(const std::function<bool(HWND)>& match);
HWND FirstTopLevel(const std::function<bool(HWND)>& match);

// The linux path of a file in the Windows temporary folder, for screenshots.
std::string UnixPath(const std::wstring& windowsPath);

// A plain top-level window whose messages go to a function of the test first; what the
// function leaves goes to DefWindowProcW.
class TestWindow {
public:
    using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

    TestWindow(DWORD style, int x, int y, int w, int h, HWND owner = nullptr, DWORD exStyle = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd = nullptr;
    Handler handler;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace ui_support
