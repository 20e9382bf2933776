// Our window classes: a thin window wrapper, a class with STATIC's manners for the skinned
// controls and a dialog template over the empty dialog resources. Each class has one
// ProcessMessage (its message map); what it does not handle gets default processing.
#pragma once

#include <windows.h>

#include "common/handle.h"

namespace velora {

// A borrowed window handle with the few operations the pages use.
class Window {
public:
    Window() = default;
    explicit Window(HWND window) : hwnd_(window) {}
    HWND hwnd() const { return hwnd_; }
    bool IsWindow() const { return hwnd_ && ::IsWindow(hwnd_); }
    // Redraws at once instead of waiting for an invalidation to come round.
    void RedrawNow() const;

protected:
    HWND hwnd_ = nullptr;
};

// The keyboard has been used in `window`: its top-level window and every control in it show
// the focus from now on (WM_CHANGEUISTATE clearing UISF_HIDEFOCUS, as Windows' dialog manager
// sends it on a navigation key).
void ShowKeyboardCues(HWND window);

// Centres `window` as the platform's centre-window operation does: over `reference`, or
// over its parent (child) or owner (top-level) when no reference is given.
bool CenterWindow(HWND window, HWND reference = nullptr);

// Base of the skinned controls: a class of our own that answers what the controls leave to
// it as "STATIC" does (see ControlDefaults), without the system's STATIC behind it.
// `this` is stored at WM_NCCREATE and cleared at WM_NCDESTROY.
class StaticControl : public Window {
public:
    static constexpr DWORD kDefaultStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

    StaticControl() = default;
    virtual ~StaticControl();
    StaticControl(const StaticControl&) = delete;
    StaticControl& operator=(const StaticControl&) = delete;

protected:
    // The message map: true when handled, with the result in *result.
    virtual bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual const wchar_t* ClassName() const = 0;

    HWND CreateControl(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int id);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Base of every dialog: modal through DoModal, modeless through Create. The dialog's
// template is an empty dialog resource; the class sizes and fills the window itself.
class Dialog : public Window {
public:
    explicit Dialog(int templateId) : templateId_(templateId) {}
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally; the value given to EndDialog, or -1 when it cannot be created.
    INT_PTR DoModal(HWND owner = nullptr, LPARAM initParam = 0);
    // Creates the dialog modeless; the caller's message loop drives it.
    HWND Create(HWND owner = nullptr, LPARAM initParam = 0);
    bool EndDialog(INT_PTR result);
    bool DestroyWindow();

protected:
    // The message map; lParam of WM_INITDIALOG is the initialisation parameter.
    virtual bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    LPARAM initParam_ = 0;
};

// The big and the small window icon from one icon resource, at the system's sizes. The
// icons belong to the object, which outlives its window; a page built anew on every visit
// frees them with itself instead of leaving one pair per visit.
class WindowIcons {
public:
    void Set(HWND window, int iconId);
    // Only once the window is gone or no longer shows them.
    void Reset() {
        small_.reset();
        big_.reset();
    }

private:
    UniqueIcon big_;
    UniqueIcon small_;
};

// The module whose resources the windows use: the application module when it was
// initialised, otherwise the executable.
HINSTANCE ResourceInstance();

}  // namespace velora
