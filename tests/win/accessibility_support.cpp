/*
 * Asks a window's client object for its name, value, role and state through MSAA and copies the
 * answers into a plain struct, so the caller has no COM object or string to release. Only a
 * missing object or numeric role sets the error; other unanswered fields keep their defaults.
 */
#include "accessibility_support.h"

#include <oleacc.h>

namespace accessibility_support {

namespace {

// Takes ownership of the string and frees it; null gives an empty result.
std::wstring Take(BSTR text) {
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

}  // namespace

Reading Read(HWND window) {
    Reading reading;
    IAccessible* object = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) {
        reading.error = "AccessibleObjectFromWindow failed: " + std::to_string(static_cast<long>(hr));
        return reading;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text)))
        reading.name = Take(text);
    text = nullptr;
    // S_FALSE would pass SUCCEEDED although it brings no value, so only S_OK counts.
    if (object->get_accValue(self, &text) == S_OK)
        reading.value = Take(text);
    VARIANT answer;
    VariantInit(&answer);
    hr = object->get_accRole(self, &answer);
    if (SUCCEEDED(hr) && answer.vt == VT_I4) {
        reading.role = answer.lVal;
        reading.ok = true;
    } else {
        reading.error = "get_accRole failed: " + std::to_string(static_cast<long>(hr));
    }
    // Emptied because the same variant receives the state next.
    VariantClear(&answer);
    if (SUCCEEDED(object->get_accState(self, &answer)) && answer.vt == VT_I4)
        reading.state = answer.lVal;
    VariantClear(&answer);
    object->Release();
    return reading;
}

// A state that could not be read stays 0 and counts as unchecked.
bool Checked(const Reading& reading) {
    return (reading.state & STATE_SYSTEM_CHECKED) != 0;
}

}  // namespace accessibility_support
