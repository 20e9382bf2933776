#include "framework/dpi.h"

#include "common/handle.h"
#include "framework/scale_rules.h"

namespace velora {

namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// Looked up rather than imported: Windows before 10 1607 has no such function, and USER32
// is loaded by every process anyway.
GetDpiForWindowFunction LookUpDpiForWindow() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<GetDpiForWindowFunction>(
                        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                  : nullptr;
}

// Before the program's first line, where USER32 is already loaded for the import table.
const GetDpiForWindowFunction dpiForWindow = LookUpDpiForWindow();

GetDpiForWindowFunction DpiForWindow() {
    return dpiForWindow;
}

}  // namespace

int WindowDpi(HWND window) {
    if (GetDpiForWindowFunction function = DpiForWindow()) {
        if (window) {
            UINT dpi = function(window);
            if (dpi)
                return UsableDpi(static_cast<int>(dpi));
        }
    }
    WindowDc screen(nullptr);
    return UsableDpi(screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : kBaseDpi);
}

}  // namespace velora
