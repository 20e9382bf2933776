/*
 * Answers WM_GETOBJECT for a skinned control by wrapping the system's standard accessible object
 * in one that corrects it. AnswerGetObject gets the library functions from Library, creates the
 * standard object and hands both the window and that object to a ControlAccessible. Later calls
 * arrive on the wrapper: for the control itself it sends kAccessibleFactsMessage to the window and
 * builds the answer from the facts; for other children, for a window that does not answer and for
 * the remaining members it forwards to the standard object. The library is shared by all wrappers
 * and must be complete before one is made, since their strings come from it.
 */
#include "skin/accessible.h"

#include <oleacc.h>

#include <atomic>
#include <memory>

#include "common/handle.h"
#include "common/system_library.h"
#include "skin/controls.h"

namespace velora {

namespace {

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
using SysAllocStringFn = BSTR(WINAPI*)(const OLECHAR*);

// The accessibility library, and the automation library for the strings it hands out, join
// the process on the first question of a screen reader, never before: a user without one
// never loads them, and neither is in the import table.
struct AccessibilityLibrary {
    // Members are initialised in declaration order, so both modules must stay above the function
    // pointers that are looked up in them.
    UniqueLibrary module{LoadSystemLibrary(L"oleacc.dll")};
    UniqueLibrary automation{LoadSystemLibrary(L"oleaut32.dll")};
    CreateStdAccessibleObjectFn createStd =
        SystemFunction<CreateStdAccessibleObjectFn>(module.get(), "CreateStdAccessibleObject");
    LresultFromObjectFn lresultFromObject = SystemFunction<LresultFromObjectFn>(module.get(), "LresultFromObject");
    // Strings handed to a COM caller are freed by that caller with SysFreeString, so they must
    // come from this allocator and not from new or a static buffer.
    SysAllocStringFn allocString = SystemFunction<SysAllocStringFn>(automation.get(), "SysAllocString");
};

// Made once, by the first thread that asks, and freed when the process ends. Both start as
// constants: unlike a static local, they need no guard from the run time.
INIT_ONCE libraryOnce = INIT_ONCE_STATIC_INIT;
// Written only inside the one-time callback; read it through Library, which makes sure that the
// callback has finished.
std::unique_ptr<AccessibilityLibrary> library;

// Reports success even when a function was not found, so the lookup is not repeated on later
// questions. The null pointers stay in the structure, and AnswerGetObject checks them.
BOOL CALLBACK MakeLibrary(PINIT_ONCE, PVOID, PVOID*) {
    library.reset(new AccessibilityLibrary);
    return TRUE;
}

// Threads that arrive while another one runs MakeLibrary wait in InitOnceExecuteOnce until it is
// done, so none of them sees a null or half-filled library.
const AccessibilityLibrary& Library() {
    InitOnceExecuteOnce(&libraryOnce, MakeLibrary, nullptr, nullptr);
    return *library;
}

// A question names its target by a VARIANT: the integer CHILDID_SELF means the object itself.
// Another type or number means a child, about which the control's facts say nothing, so the
// callers forward it.
bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// A role without its own case is reported as a graphic, the same as a picture.
LONG SystemRole(ControlRole role) {
    switch (role) {
        case ControlRole::Button:
            return ROLE_SYSTEM_PUSHBUTTON;
        case ControlRole::CheckBox:
            return ROLE_SYSTEM_CHECKBUTTON;
        case ControlRole::Link:
            return ROLE_SYSTEM_LINK;
        case ControlRole::Progress:
            return ROLE_SYSTEM_PROGRESSBAR;
        case ControlRole::Picture:
        default:
            return ROLE_SYSTEM_GRAPHIC;
    }
}

// Calls allocString without checking it: AnswerGetObject makes no wrapper when that pointer is
// null. Ownership of the new string passes to the caller. An empty text still gives a valid
// zero-length string and S_OK; null means that the allocation failed.
HRESULT NewString(const wchar_t* text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = Library().allocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The system's description of the control, with what the control says of itself put over
// it. The control is asked through its window each time, so the object may outlive it: a
// control that is gone leaves the system's answers.
class ControlAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to the standard object. It must not be null, because the
    // forwarding methods use it unchecked.
    ControlAccessible(HWND control, ComPtr<IAccessible> standard) : control_(control), standard_(std::move(standard)) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        // IAccessible derives from IDispatch and that from IUnknown in a single line, so one
        // pointer serves all three ids.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because references_ no longer exists after the delete.
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: what the system's object says.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return standard_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return standard_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id,
                                     REFIID riid,
                                     LCID lcid,
                                     WORD flags,
                                     DISPPARAMS* params,
                                     VARIANT* result,
                                     EXCEPINFO* exception,
                                     UINT* argument) override {
        return standard_->Invoke(id, riid, lcid, flags, params, result, exception, argument);
    }

    // IAccessible: name, value, role, state and the default action are the control's own.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return standard_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return standard_->get_accChild(child, out);
    }
    // An empty name counts as no answer, so the system's name is used instead of reading out
    // nothing.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        AccessibleFacts facts;
        if (!IsSelf(child) || !Ask(&facts) || !facts.name[0])
            return standard_->get_accName(child, name);
        return NewString(facts.name, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        AccessibleFacts facts;
        if (!IsSelf(child) || !Ask(&facts))
            return standard_->get_accValue(child, value);
        // Unlike an empty name, an empty value does not fall back to the system: the result is
        // null with S_FALSE, COM's way of saying that there is no value.
        if (!facts.value[0]) {
            if (value)
                *value = nullptr;
            return S_FALSE;
        }
        return NewString(facts.value, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        AccessibleFacts facts;
        if (!IsSelf(child) || !Ask(&facts))
            return standard_->get_accRole(child, role);
        if (!role)
            return E_POINTER;
        // The type must be set along with the number, since the caller reads lVal only by way of
        // vt.
        role->vt = VT_I4;
        role->lVal = SystemRole(facts.role);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        // Starts from the system's state, because bits such as invisible or unavailable are known
        // there and not in the facts. If that call fails or gives something other than an integer,
        // its result is returned as it is.
        HRESULT hr = standard_->get_accState(child, state);
        AccessibleFacts facts;
        if (FAILED(hr) || !state || state->vt != VT_I4 || !IsSelf(child) || !Ask(&facts))
            return hr;
        // The system calls every visible window focusable; pictures and the percentage are not.
        if (facts.role != ControlRole::Picture && facts.role != ControlRole::Progress)
            state->lVal |= STATE_SYSTEM_FOCUSABLE;
        else
            state->lVal &= ~STATE_SYSTEM_FOCUSABLE;
        if (facts.focused)
            state->lVal |= STATE_SYSTEM_FOCUSED;
        // The bits add up. A focused, checked check box for which the system reported 0 ends as
        // 0x100000 (focusable) + 0x4 (focused) + 0x10 (checked) = 0x100014.
        if (facts.role == ControlRole::CheckBox && facts.checked)
            state->lVal |= STATE_SYSTEM_CHECKED;
        if (facts.role == ControlRole::Link)
            state->lVal |= STATE_SYSTEM_LINKED;
        if (facts.role == ControlRole::Progress)
            state->lVal |= STATE_SYSTEM_READONLY;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        AccessibleFacts facts;
        if (!IsSelf(child) || !Ask(&facts))
            return standard_->get_accDefaultAction(child, action);
        // The action names what the press would do next, so a checked box offers to be unchecked.
        // These cases must agree with accDoDefaultAction, which performs the action for the same
        // three roles.
        switch (facts.role) {
            case ControlRole::Button:
                return NewString(L"按下", action);
            case ControlRole::CheckBox:
                return NewString(facts.checked ? L"取消选中" : L"选中", action);
            case ControlRole::Link:
                return NewString(L"打开", action);
            default:
                return standard_->get_accDefaultAction(child, action);
        }
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        AccessibleFacts facts;
        if (!IsSelf(child) || !Ask(&facts))
            return standard_->accDoDefaultAction(child);
        // Pictures and progress bars have nothing to press, so no key is posted to them.
        if (facts.role == ControlRole::Picture || facts.role == ControlRole::Progress)
            return DISP_E_MEMBERNOTFOUND;
        // As the space bar: the control presses itself, and the page takes the click in turn.
        PostMessageW(control_, WM_KEYDOWN, VK_SPACE, 0);
        // The key is only posted, so success means that the press was asked for, not that the
        // click has been handled. The caller is not held up by whatever the click opens.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard_->put_accValue(child, value);
    }

private:
    // Private, so that the object can live only on the heap and end only through Release; a local
    // variable or an outside delete does not compile.
    ~ControlAccessible() = default;

    // SendMessageW waits until the control's window procedure has filled the facts, even from
    // another thread, so a pointer to the caller's local is enough. Only the result 1 counts as an
    // answer; callers must not read the facts after false.
    bool Ask(AccessibleFacts* facts) const {
        return IsWindow(control_) &&
               SendMessageW(control_, kAccessibleFactsMessage, 0, reinterpret_cast<LPARAM>(facts)) == 1;
    }

    HWND control_;
    ComPtr<IAccessible> standard_;
    // Starts at 1 for the creator, which therefore must not call AddRef for the reference it
    // already has. Atomic, since references may be taken and released on different threads.
    std::atomic<ULONG> references_{1};
};

}  // namespace

// On true, the window procedure must return *result as its answer to WM_GETOBJECT; on false,
// *result has not been written.
bool AnswerGetObject(HWND control, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The object id is a 32-bit value, and in a 64-bit process the upper half may or may not carry
    // its sign. Cut to LONG, both 0x00000000FFFFFFFC and 0xFFFFFFFFFFFFFFFC become -4, which is
    // OBJID_CLIENT.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT)
        return false;
    const AccessibilityLibrary& library = Library();
    if (!library.createStd || !library.lresultFromObject || !library.allocString)
        return false;
    ComPtr<IAccessible> standard;
    if (FAILED(library.createStd(control, OBJID_CLIENT, __uuidof(IAccessible), standard.put_void())) || !standard)
        return false;
    // Takes the object's first reference without adding one. It is released on return; by then
    // LresultFromObject has taken what it needs to keep the object for the client.
    ComPtr<IAccessible> wrapped;
    *wrapped.put() = new ControlAccessible(control, std::move(standard));
    *result = library.lresultFromObject(__uuidof(IAccessible), wParam, wrapped.get());
    return true;
}

}  // namespace velora
