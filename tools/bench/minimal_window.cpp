// The smallest Win32 program that shows a window, for the benchmark's start-up comparison:
// one plain top-level window of the first page's size, carrying the first page's marker so
// that the probe waits for it by the same rule.
#include <windows.h>

namespace {

const wchar_t kFirstPageMarker[] = L"{C1C34E82-35D5-4AE9-B1E5-5CBA8903B15E}";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"MinimalWindow";
    if (!RegisterClassW(&wc))
        return 1;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"minimal", WS_POPUP, 100, 100, 550, 400, nullptr, nullptr,
                                  instance, nullptr);
    if (!window)
        return 1;
    SetPropW(window, kFirstPageMarker, window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
