/*
 * Ties window procedures to C++ objects, for self-drawn controls and for dialogs made from
 * resources, and adds helpers for placement, icons and focus cues. A control's pointer travels
 * through CreateWindowExW into GWLP_USERDATA, a dialog's through the init parameter into
 * DWLP_USER. From then on ProcessMessage is asked first, and what it leaves gets the default
 * handling. Whichever side dies first cuts the link: a destructor clears the window's slot, and
 * WM_NCDESTROY clears the slot and hwnd_.
 */
#include "framework/window.h"

#include <atomic>

#include "framework/center_rules.h"
#include "framework/module.h"

namespace velora {

namespace {

// What a control leaves to its class, answered as the system's STATIC answers it: transparent to
// the mouse unless SS_NOTIFY, a static to the dialog manager, its background its own painting's.
// Not STATIC itself: the controls draw themselves, and the manifest's version 6 common controls
// take STATIC over, so that asking for it loads them with their theming (20 to 30 ms under Wine)
// before the first page, which shows no common control.
LRESULT ControlDefaults(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // HTTRANSPARENT makes the system offer the mouse to the window beneath, so a plain label
        // does not swallow clicks meant for its parent.
        case WM_NCHITTEST:
            return (GetWindowLongPtrW(window, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

Box ToBox(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK PassUiStateOn(HWND child, LPARAM change) {
    SendMessageW(child, WM_UPDATEUISTATE, static_cast<WPARAM>(change), 0);
    // TRUE keeps the enumeration going.
    return TRUE;
}

bool IsTopLevel(HWND window) {
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0;
}

}  // namespace

// Until AppModule::Init has stored an instance, the executable's own module is used.
HINSTANCE ResourceInstance() {
    HINSTANCE instance = appModule.Instance();
    return instance ? instance : GetModuleHandleW(nullptr);
}

void Window::RedrawNow() const {
    if (hwnd_)
        RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Works from the root window so that the whole tree shows its focus marks, whichever window inside
// it is passed.
void ShowKeyboardCues(HWND window) {
    HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
    if (!top)
        return;
    const WPARAM clear = MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS);
    SendMessageW(top, WM_CHANGEUISTATE, clear, 0);
    // Not every system passes the change on to the children itself; each takes it once.
    EnumChildWindows(top, &PassUiStateOn, static_cast<LPARAM>(clear));
}

// Without a reference, a top-level window is centred on its owner and a child on its parent.
// `center` and `area` are kept in the coordinates SetWindowPos expects: the parent's client area
// for a child, the screen for a top-level window.
bool CenterWindow(HWND window, HWND reference) {
    if (!window || !::IsWindow(window))
        return false;
    bool topLevel = IsTopLevel(window);
    if (!reference)
        reference = topLevel ? GetWindow(window, GW_OWNER) : GetParent(window);

    RECT self;
    GetWindowRect(window, &self);
    RECT center;
    RECT area;
    if (!topLevel) {
        HWND parent = GetParent(window);
        GetClientRect(parent, &area);
        if (reference && ::IsWindow(reference)) {
            GetClientRect(reference, &center);
            // The rectangle is mapped as two corner points, from the reference's client area to
            // the parent's.
            MapWindowPoints(reference, parent, reinterpret_cast<POINT*>(&center), 2);
        } else {
            center = area;
        }
    } else {
        bool usable = reference && ::IsWindow(reference);
        // The reference decides the monitor, so a dialog opens on the same screen as its owner.
        // DEFAULTTONEAREST yields a monitor even for a window that lies off every screen.
        HMONITOR monitor = MonitorFromWindow(usable ? reference : window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        // The work area leaves out the taskbar. The fallback is the work area of the primary
        // monitor.
        if (!GetMonitorInfoW(monitor, &info))
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
        area = info.rcWork;
        // A minimised window's rectangle lies off the screen and a hidden one gives the user
        // nothing to relate to, so both cases centre on the work area.
        if (usable && IsWindowVisible(reference) && !IsIconic(reference))
            GetWindowRect(reference, &center);
        else
            center = area;
    }
    Position at = CenteredPosition(ToBox(self), ToBox(center), ToBox(area));
    return SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

// Each icon is loaded at the size the system uses for it, so neither is stretched from the other.
// WM_SETICON does not copy an icon, so this object has to keep the handles while the window uses
// them.
void WindowIcons::Set(HWND window, int iconId) {
    HINSTANCE instance = ResourceInstance();
    big_.reset(
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
    small_.reset(
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_.get()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_.get()));
}

StaticControl::~StaticControl() {
    // A control object that dies before its window must not be called again.
    if (hwnd_ && ::IsWindow(hwnd_)) {
        // With the slot cleared first, the messages DestroyWindow sends find no object and get the
        // default handling.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

HWND StaticControl::CreateControl(HWND parent,
                                  const RECT& rect,
                                  const wchar_t* text,
                                  DWORD style,
                                  DWORD exStyle,
                                  int id) {
    HINSTANCE instance = ResourceInstance();
    const wchar_t* name = ClassName();
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    // The first control of a class name registers the class; later ones find it here.
    if (!GetClassInfoExW(instance, name, &existing)) {
        // The class styles of STATIC.
        WNDCLASSEXW control = {};
        control.cbSize = sizeof control;
        control.style = CS_DBLCLKS | CS_PARENTDC;
        control.lpfnWndProc = &StaticControl::WindowProc;
        control.hInstance = instance;
        control.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        control.lpszClassName = name;
        // Another thread may have registered it meanwhile; that is as good.
        if (!RegisterClassExW(&control) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
    }
    // 0 stands for the default style, so a caller that passes a style must give all the bits it
    // needs.
    if (style == 0)
        style = kDefaultStyle;
    // For a child window the menu argument carries the control id. `this` comes back to WindowProc
    // in WM_NCCREATE.
    return CreateWindowExW(exStyle, name, text ? text : L"", style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                           this);
}

LRESULT CALLBACK StaticControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticControl* self;
    // WM_NCCREATE is the message that delivers the object's pointer. Storing hwnd_ now lets
    // ProcessMessage use it during creation, before CreateWindowExW has returned. Any message that
    // comes earlier finds an empty slot and gets the defaults.
    if (message == WM_NCCREATE) {
        self = static_cast<StaticControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->hwnd_ = window;
    } else {
        self = reinterpret_cast<StaticControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    LRESULT result = 0;
    // WM_NCDESTROY is kept from the object and handled below.
    if (self && message != WM_NCDESTROY && self->ProcessMessage(message, wParam, lParam, &result))
        return result;
    result = ControlDefaults(window, message, wParam, lParam);
    // This is the window's last message. Once hwnd_ is null, the destructor has nothing left to
    // destroy.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (self)
            self->hwnd_ = nullptr;
    }
    return result;
}

Dialog::~Dialog() {
    if (hwnd_ && ::IsWindow(hwnd_)) {
        // As for a control, the slot goes first so that destruction does not call back into this
        // object.
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        ::DestroyWindow(hwnd_);
    }
}

// The single parameter DialogBoxParamW passes on is taken by `this`, so the caller's value waits
// in initParam_ and DialogProc puts it back as lParam for WM_INITDIALOG.
INT_PTR Dialog::DoModal(HWND owner, LPARAM initParam) {
    initParam_ = initParam;
    return DialogBoxParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId_), owner, &Dialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND Dialog::Create(HWND owner, LPARAM initParam) {
    initParam_ = initParam;
    return CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId_), owner, &Dialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

bool Dialog::EndDialog(INT_PTR result) {
    return hwnd_ && ::EndDialog(hwnd_, result);
}

bool Dialog::DestroyWindow() {
    return hwnd_ && ::DestroyWindow(hwnd_);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self;
    // Some messages, such as WM_SETFONT, come before WM_INITDIALOG; they find the slot empty and
    // return FALSE below.
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->hwnd_ = window;
        lParam = self->initParam_;
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!self)
        return FALSE;
    // Tab and Shift+Tab reach the dialog as a move to the next or previous control (lParam
    // FALSE); a move to a named control (TRUE) is the program's, not the keyboard's.
    if (message == WM_NEXTDLGCTL && LOWORD(lParam) == FALSE)
        ShowKeyboardCues(window);
    LRESULT result = 0;
    bool handled = self->ProcessMessage(message, wParam, lParam, &result);
    // Unlike a control, a dialog object does see WM_NCDESTROY. It must not delete itself while
    // handling it, because hwnd_ is still written afterwards.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    // FALSE leaves the message to the dialog manager's own handling.
    if (!handled)
        return FALSE;
    switch (message) {
        // These return their value straight from the dialog procedure.
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return static_cast<INT_PTR>(result);
        default:
            // For other messages TRUE only says that the message was handled; the sender gets its
            // value from DWLP_MSGRESULT. It is set last because messages handled inside
            // ProcessMessage may have overwritten it.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
    }
}

}  // namespace velora
