// Another process looking for an open message of the installer: exits with the number of
// top-level windows that carry the message dialog's marker property holding their own handle.
#include <windows.h>

namespace {

const wchar_t kMarker[] = L"{9EFEECC8-5439-45FA-8698-C0943B25E6E0}";

BOOL CALLBACK Check(HWND window, LPARAM count) {
    if (GetPropW(window, kMarker) == window)
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

}  // namespace

int wmain() {
    int count = 0;
    EnumWindows(Check, reinterpret_cast<LPARAM>(&count));
    return count;
}
