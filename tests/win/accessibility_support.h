// What a screen reader reads of a window, taken the way one takes it: AccessibleObjectFromWindow
// for the window's client object, then its name, role, state and value.
#pragma once

#include <windows.h>

#include <string>

namespace accessibility_support {

struct Reading {
    bool ok = false;  // an object came back and answered its role
    std::wstring name;
    long role = 0;
    long state = 0;
    std::wstring value;
    std::string error;  // what failed, for the test's message
};

// COM must be initialised on the calling thread.
Reading Read(HWND window);

bool Checked(const Reading& reading);

}  // namespace accessibility_support
