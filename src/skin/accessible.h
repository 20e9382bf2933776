// What a screen reader finds in a skinned control. The system's own description of a
// "STATIC" window says "static text" and reads the window's name; the controls' answer wraps
// it and says what the control is: its words, button, check box with its state, link, or
// progress bar with its percentage.
#pragma once

#include <windows.h>

namespace velora {

// Asks a skinned control for its AccessibleFacts (lParam points to them); 1 when answered.
constexpr UINT kAccessibleFactsMessage = WM_USER + 0x2A0;

// The answer to WM_GETOBJECT: for OBJID_CLIENT the control's own accessible object, handed
// over with LresultFromObject; false when the message is left to default processing (another
// object id, or the accessibility library missing from the system folder).
bool AnswerGetObject(HWND control, WPARAM wParam, LPARAM lParam, LRESULT* result);

}  // namespace velora
