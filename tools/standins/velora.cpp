// Stand-in for the product's main program. It records its start, then shows a main window
// and a child window, each marked with its window property, and runs until it is asked to
// close. VELORA_STANDIN_NO_WINDOW makes it end right after recording; with
// VELORA_STANDIN_IGNORE_CLOSE it records close requests but stays, as a hung program would;
// with VELORA_STANDIN_UNMARKED its windows carry no markers, as another session's copy of the
// product looks from here.
#include "record.h"

namespace {

const wchar_t kMainMarker[] = L"{625922BE-A44B-40a8-B944-805C674807A5}";
const wchar_t kChildMarker[] = L"{FEB89833-9EB9-4240-9647-A0FA64524977}";
const UINT_PTR kCloseLater = 1;
const UINT kCloseDelayMs = 500;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: {
        wchar_t text[64];
        wsprintfW(text, L"WM_CLOSE main %d", static_cast<int>(wParam));
        standin::Record(L"velora.exe", text);
        if (GetEnvironmentVariableW(L"VELORA_STANDIN_IGNORE_CLOSE", nullptr, 0) > 0)
            return 0;
        // Like a real program saving its state, it takes a moment to close, so that a close
        // request posted to the child right after this one still finds it and is recorded.
        SetTimer(window, kCloseLater, kCloseDelayMs, nullptr);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kCloseLater)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        RemovePropW(window, kMainMarker);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: {
        wchar_t text[64];
        wsprintfW(text, L"WM_CLOSE child %d", static_cast<int>(wParam));
        standin::Record(L"velora.exe", text);
        return 0;
    }
    case WM_DESTROY:
        RemovePropW(window, kChildMarker);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    standin::RecordStart(L"velora.exe");
    if (GetEnvironmentVariableW(L"VELORA_STANDIN_NO_WINDOW", nullptr, 0) > 0)
        return 0;

    WNDCLASSW main = {};
    main.lpfnWndProc = MainProc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    main.lpszClassName = L"VeloraStandInMain";
    RegisterClassW(&main);
    WNDCLASSW child = main;
    child.lpfnWndProc = ChildProc;
    child.lpszClassName = L"VeloraStandInChild";
    RegisterClassW(&child);

    HWND window = CreateWindowExW(0, main.lpszClassName, L"Velora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  400, 300, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    HWND inner = CreateWindowExW(0, child.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, window,
                                 nullptr, instance, nullptr);
    if (GetEnvironmentVariableW(L"VELORA_STANDIN_UNMARKED", nullptr, 0) == 0) {
        SetPropW(window, kMainMarker, window);
        if (inner)
            SetPropW(inner, kChildMarker, inner);
    }
    ShowWindow(window, show);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
