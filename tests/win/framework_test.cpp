// Our window framework on real windows: the per-thread message loops with their filters
// and idle handlers, the "STATIC" superclass and the dialog base.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/module.h"
#include "framework/window.h"
#include "ui_support.h"

using namespace velora;

namespace {

const UINT kProbe = WM_APP + 17;

struct Recorder : MessageFilter {
    explicit Recorder(std::vector<int>* order, int tag, bool eat) : order(order), tag(tag), eat(eat) {}
    bool PreTranslateMessage(MSG* msg) override {
        if (msg->message != kProbe)
            return false;
        order->push_back(tag);
        return eat;
    }
    std::vector<int>* order;
    int tag;
    bool eat;
};

struct QuitWhenIdle : IdleHandler {
    int runs = 0;
    bool OnIdle() override {
        if (++runs == 1)
            PostThreadMessageW(GetCurrentThreadId(), kProbe, 0, 0);
        else
            PostQuitMessage(33);
        return false;
    }
};

TEST(MessageLoop, FiltersNewestFirstAnEatenMessageIsNotDispatchedIdleRunsWhenEmpty) {
    MessageLoop loop;
    std::vector<int> order;
    Recorder first(&order, 1, false);
    Recorder second(&order, 2, true);
    Recorder removed(&order, 3, false);
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(&second);
    loop.AddMessageFilter(&removed);
    loop.RemoveMessageFilter(&removed);
    QuitWhenIdle idle;
    loop.AddIdleHandler(&idle);
    EXPECT_EQ(loop.Run(), 33);
    // The probe went to the newest filter, which ate it; the older one never saw it.
    EXPECT_EQ(order, std::vector<int>{2});
    EXPECT_GE(idle.runs, 2);
}

TEST(AppModule, OneLoopPerThreadUnderTheLock) {
    MessageLoop mine;
    ASSERT_TRUE(appModule.AddMessageLoop(&mine));
    MessageLoop again;
    EXPECT_FALSE(appModule.AddMessageLoop(&again));
    EXPECT_EQ(appModule.GetMessageLoop(), &mine);

    const int kThreads = 4;
    std::vector<MessageLoop> loops(kThreads);
    std::vector<DWORD> ids(kThreads);
    std::vector<int> seenOwn(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = GetCurrentThreadId();
            for (int round = 0; round < 200; ++round) {
                if (!appModule.AddMessageLoop(&loops[i]))
                    continue;
                seenOwn[i] += appModule.GetMessageLoop() == &loops[i];
                appModule.RemoveMessageLoop();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seenOwn[i], 200) << i;
        EXPECT_EQ(appModule.GetMessageLoop(ids[i]), nullptr) << i;
    }
    EXPECT_EQ(appModule.GetMessageLoop(), &mine);
    EXPECT_TRUE(appModule.RemoveMessageLoop());
    EXPECT_FALSE(appModule.RemoveMessageLoop());
    EXPECT_EQ(appModule.GetMessageLoop(), nullptr);
}

// A control that handles one message itself and leaves the rest to "STATIC".
class Probe : public StaticControl {
public:
    HWND Create(HWND parent, DWORD style) { return CreateControl(parent, {10, 10, 110, 40}, L"caption", style, 0, 77); }
    std::vector<UINT> seen;
    bool finalSeen = false;

protected:
    bool ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override {
        seen.push_back(message);
        if (message == kProbe) {
            *result = 1234;
            return true;
        }
        return false;
    }
    const wchar_t* ClassName() const override { return L"VeloraFrameworkProbe"; }
};

HWND MakeParent() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeloraFrameworkParent";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

TEST(StaticControl, SuperclassOfStaticWithItsOwnMessageMap) {
    HWND parent = MakeParent();
    Probe probe;
    HWND window = probe.Create(parent, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(probe.hwnd(), window);
    EXPECT_EQ(GetDlgCtrlID(window), 77);
    // No style given: the default.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & 0xFFFF0000u, StaticControl::kDefaultStyle);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, L"VeloraFrameworkProbe");
    EXPECT_EQ(SendMessageW(window, kProbe, 0, 0), 1234);
    // Left to the class, as "STATIC" does: the window text, and transparency to the mouse without SS_NOTIFY.
    wchar_t text[32] = {};
    GetWindowTextW(window, text, 32);
    EXPECT_STREQ(text, L"caption");
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(60, 75)), HTTRANSPARENT);

    Probe notifying;
    HWND second = notifying.Create(parent, WS_CHILD | WS_VISIBLE | SS_NOTIFY);
    EXPECT_EQ(SendMessageW(second, WM_NCHITTEST, 0, MAKELPARAM(60, 75)), HTCLIENT);

    DestroyWindow(parent);
    // The object no longer points at a window once it is gone.
    EXPECT_EQ(probe.hwnd(), nullptr);
    EXPECT_EQ(notifying.hwnd(), nullptr);
    EXPECT_FALSE(IsWindow(window));
}

class Modeless : public Dialog {
public:
    Modeless() : Dialog(132) {}
    LPARAM initParam = -1;
    int erases = 0;

protected:
    bool ProcessMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        switch (message) {
            case WM_INITDIALOG:
                initParam = lParam;
                MoveWindow(hwnd_, 0, 0, 120, 60, FALSE);
                *result = TRUE;
                return true;
            case WM_ERASEBKGND:
                ++erases;
                *result = 1;
                return true;
            case WM_CTLCOLORDLG:
                *result = reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
                return true;
            default:
                return false;
        }
    }
};

TEST(Dialog, ModelessGetsItsInitParameterAndDirectResults) {
    Modeless dialog;
    HWND window = dialog.Create(nullptr, 4242);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dialog.initParam, 4242);
    EXPECT_EQ(SendMessageW(window, WM_CTLCOLORDLG, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH)));
    ShowWindow(window, SW_SHOWNA);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_GE(dialog.erases, 1);
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.hwnd(), nullptr);
}

class EndsAtOnce : public Dialog {
public:
    EndsAtOnce() : Dialog(100) {}

protected:
    bool ProcessMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        if (message == WM_INITDIALOG) {
            PostMessageW(hwnd_, WM_APP, 0, lParam);
            *result = TRUE;
            return true;
        }
        if (message == WM_APP) {
            EndDialog(lParam + 1);
            return true;
        }
        return false;
    }
};

TEST(Dialog, ModalReturnsTheValueItEndedWith) {
    EndsAtOnce dialog;
    EXPECT_EQ(dialog.DoModal(nullptr, 2010), 2011);
}

}  // namespace
