// Getting a running product out of the way: finding it by its marked windows and by its
// process name, asking first, and either posting WM_CLOSE to its windows or ending the
// process. The product is the stand-in velora.exe, or windows of this test made to look like
// it where the exact messages a window receives matter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "integration/running_product.h"
#include "test_support.h"
#include "ui_support.h"

using namespace testing_support;
using velora::ProductCheck;
using velora::RunningProductPrompt;

namespace {

constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kEndTimeoutMs = 10000;
// The checks' own wait for the product to end, shortened where a case waits it out.
constexpr DWORD kShortWaitMs = 1500;

std::wstring StandInPath() {
    return BinDir() + L"\\..\\standins\\velora.exe";
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Polls `done`, dispatching this thread's messages in between.
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(50);
    }
}

// The product's main window of one process: a test with two stand-ins must see each one.
HWND MarkedWindowOf(DWORD pid) {
    return ui_support::FirstTopLevel(
        [&](HWND w) { return ui_support::OwnerOf(w) == pid && ui_support::IsMarked(w, velora::kProductMainMarker); });
}

bool Running(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// One started stand-in, ended by the test if nothing else ended it, so the next test in the
// prefix finds no product.
class StandIn {
public:
    // Starts `exe` in a fresh folder `dirName` and waits until its main window is there
    // (marked, unless `more` asks for it unmarked).
    bool Start(const std::wstring& exe, const std::wstring& dirName, const std::vector<EnvChange>& more = {}) {
        std::wstring dir = FreshDir(dirName);
        record_ = dir + L"\\record.txt";
        std::vector<EnvChange> env = {{L"VELORA_RECORD", false, record_}};
        env.insert(env.end(), more.begin(), more.end());
        process_.reset(StartProcess(L"\"" + exe + L"\"", env, dir));
        if (!process_)
            return false;
        pid_ = GetProcessId(process_.get());
        // The stand-in marks its windows only after it has made both, and a check that ran
        // in between would find no product.
        bool marked = true;
        for (const EnvChange& change : more)
            marked = marked && change.name != L"VELORA_STANDIN_UNMARKED";
        return PollUntil([&] { return MainWindow() != nullptr && (!marked || Marked()); }, kStartTimeoutMs);
    }
    bool Marked() const {
        HWND main = MainWindow();
        HWND child = main ? FindWindowExW(main, nullptr, L"VeloraStandInChild", nullptr) : nullptr;
        return child && ui_support::IsMarked(main, velora::kProductMainMarker) &&
               ui_support::IsMarked(child, velora::kProductChildMarker);
    }
    HWND MainWindow() const {
        return ui_support::FirstTopLevel([&](HWND w) {
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            return ui_support::OwnerOf(w) == pid_ && lstrcmpW(name, L"VeloraStandInMain") == 0;
        });
    }
    ~StandIn() {
        if (process_ && Running(process_.get())) {
            TerminateProcess(process_.get(), 999);
            WaitForSingleObject(process_.get(), kEndTimeoutMs);
        }
    }

    HANDLE process() const { return process_.get(); }
    DWORD pid() const { return pid_; }
    bool Ended(DWORD timeoutMs) const { return WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    // The messages the stand-in recorded, without its start line.
    std::vector<std::wstring> Messages() const { return ProductCloseRequests(record_); }
    bool WaitForMessage(const std::wstring& text, DWORD timeoutMs) const {
        return PollUntil(
            [&] {
                for (const std::wstring& m : Messages()) {
                    if (m == text)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }
    // Everything posted to the stand-in before this call has been handled once it returns:
    // the stand-in takes its posted messages in order, and this one only adds a record line.
    bool Drain() const {
        HWND main = MainWindow();
        HWND child = main ? FindWindowExW(main, nullptr, L"VeloraStandInChild", nullptr) : nullptr;
        return child && PostMessageW(child, WM_CLOSE, 99, 0) && WaitForMessage(L"WM_CLOSE child 99", kEndTimeoutMs);
    }

private:
    velora::UniqueKernelHandle process_;
    DWORD pid_ = 0;
    std::wstring record_;
};

// What the page above would hand in: a fixed answer, and a trace of the calls in order.
struct PromptTrace {
    std::vector<std::string> calls;
    RunningProductPrompt Make(int answer) {
        return {[this, answer] {
                    calls.push_back("ask");
                    return answer;
                },
                [this] { calls.push_back("refused"); }};
    }
};

using Variant = ProductCheck (*)(const RunningProductPrompt&, DWORD);
struct NamedVariant {
    const char* name;
    Variant call;
};
const NamedVariant kVariants[] = {
    {"close", velora::CloseRunningProduct},
    {"terminate", velora::TerminateRunningProduct},
};

// Windows of this test standing in for the product's: they record every WM_CLOSE and stay.
struct CloseMessage {
    HWND window;
    WPARAM wParam;
};
std::vector<CloseMessage> closeMessages;

LRESULT CALLBACK FakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        closeMessages.push_back({window, wParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class RunningProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = FakeProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"RunningProductFake";
            ASSERT_TRUE(RegisterClassW(&wc));
            registered = true;
        }
        closeMessages.clear();
        // Another program's marked window or velora.exe would be found before ours.
        ASSERT_EQ(velora::FindMarkedWindow(velora::kProductMainMarker), nullptr);
        ASSERT_EQ(velora::FindProcessByName(L"velora.exe"), 0u);
    }
    void TearDown() override { DestroyAll(); }

    void DestroyAll() {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            DestroyWindow(*it);
        windows_.clear();
        Pump();
    }

    // A window of this test; `marker` is set to the window itself, `value` overrides that.
    HWND Make(HWND parent, const wchar_t* marker, HANDLE value = nullptr) {
        HWND window = CreateWindowExW(0, L"RunningProductFake", L"", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                      100, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
        if (marker)
            SetPropW(window, marker, value ? value : reinterpret_cast<HANDLE>(window));
        windows_.push_back(window);
        return window;
    }

    std::vector<HWND> windows_;
};

TEST_F(RunningProductTest, NothingRunningMeansNoQuestion) {
    for (const NamedVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        PromptTrace trace;
        EXPECT_EQ(variant.call(trace.Make(6), kShortWaitMs), ProductCheck::GoOn);
        EXPECT_TRUE(trace.calls.empty());
    }
    EXPECT_EQ(velora::FindMarkedChildWindow(velora::kProductMainMarker, velora::kProductChildMarker), nullptr);
}

// A property of the marker's name counts only when it holds the window's own handle.
TEST_F(RunningProductTest, MarkerMustHoldTheWindowItself) {
    HWND other = Make(nullptr, nullptr);
    HWND pointsElsewhere = Make(nullptr, velora::kProductMainMarker, other);
    HWND holdsOne = Make(nullptr, velora::kProductMainMarker, reinterpret_cast<HANDLE>(1));
    Make(pointsElsewhere, velora::kProductChildMarker, holdsOne);
    EXPECT_EQ(velora::FindMarkedWindow(velora::kProductMainMarker), nullptr);
    for (const NamedVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        PromptTrace trace;
        EXPECT_EQ(variant.call(trace.Make(6), kShortWaitMs), ProductCheck::GoOn);
        EXPECT_TRUE(trace.calls.empty());
    }
    Pump();
    EXPECT_TRUE(closeMessages.empty());

    HWND marked = Make(nullptr, velora::kProductMainMarker);
    EXPECT_EQ(velora::FindMarkedWindow(velora::kProductMainMarker), marked);
    EXPECT_EQ(velora::FindMarkedWindow(velora::kProductChildMarker), nullptr);  // not a top-level name
}

// The first marked window in the order EnumWindows walks, which is the z-order from the top.
TEST_F(RunningProductTest, FirstMarkedTopLevelWins) {
    HWND a = Make(nullptr, velora::kProductMainMarker);
    HWND b = Make(nullptr, velora::kProductMainMarker);
    HWND expected = nullptr;
    for (HWND w = GetTopWindow(nullptr); w && !expected; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == a || w == b)
            expected = w;
    }
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(velora::FindMarkedWindow(velora::kProductMainMarker), expected);
    // Bring the other one to the top: the answer follows.
    HWND other = expected == a ? b : a;
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(velora::FindMarkedWindow(velora::kProductMainMarker), other);
}

// Where the child marker is looked for: every descendant of the marked top-level window, and
// nowhere else.
TEST_F(RunningProductTest, ChildIsSearchedAmongDescendants) {
    HWND main = Make(nullptr, velora::kProductMainMarker);
    HWND plain = Make(main, nullptr);
    EXPECT_EQ(velora::FindMarkedChildWindow(velora::kProductMainMarker, velora::kProductChildMarker), nullptr);

    // A marked child of an unmarked top-level window is not the product's.
    HWND stranger = Make(nullptr, nullptr);
    Make(stranger, velora::kProductChildMarker);
    EXPECT_EQ(velora::FindMarkedChildWindow(velora::kProductMainMarker, velora::kProductChildMarker), nullptr);

    HWND grandchild = Make(plain, velora::kProductChildMarker);
    EXPECT_EQ(velora::FindMarkedChildWindow(velora::kProductMainMarker, velora::kProductChildMarker), grandchild);
    // The main marker on the child does not make it the product's child.
    EXPECT_EQ(velora::FindMarkedChildWindow(velora::kProductChildMarker, velora::kProductChildMarker), nullptr);
}

// Windows of this test carrying the markers: exactly which windows get WM_CLOSE, and with
// which wParam, once the posted messages arrive.
TEST_F(RunningProductTest, CloseMessagesGoToMarkedWindowsOnly) {
    struct Case {
        const char* name;
        bool markedChild;
        int answer;
        bool expectRefused;
    };
    const Case cases[] = {
        {"yes_with_child", true, 6, false}, {"yes_without_child", false, 6, false}, {"no_with_child", true, 7, true},
        {"cancel", true, 2, true},          {"dialog_failed", true, -1, true},      {"zero", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeMessages.clear();
        HWND main = Make(nullptr, velora::kProductMainMarker);
        HWND plainChild = Make(main, nullptr);
        HWND child = Make(plainChild, c.markedChild ? velora::kProductChildMarker : nullptr);
        Make(nullptr, nullptr);  // a bystander, which must get nothing

        PromptTrace trace;
        // The windows are this test's own, and this process does not end: asked to close,
        // the product counts as still running.
        EXPECT_EQ(velora::CloseRunningProduct(trace.Make(c.answer), 0),
                  c.expectRefused ? ProductCheck::Refused : ProductCheck::StillRunning);
        Pump();
        if (c.expectRefused) {
            EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask", "refused"}));
            EXPECT_TRUE(closeMessages.empty());
        } else {
            EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask"}));
            ASSERT_EQ(closeMessages.size(), c.markedChild ? 2u : 1u);
            EXPECT_EQ(closeMessages[0].window, main);
            EXPECT_EQ(closeMessages[0].wParam, 1u);
            if (c.markedChild) {
                EXPECT_EQ(closeMessages[1].window, child);
                EXPECT_EQ(closeMessages[1].wParam, 1u);
            }
        }
        DestroyAll();
    }
}

// The question comes before anything is closed: the page may show a dialog in between.
TEST_F(RunningProductTest, AskedBeforeClosing) {
    HWND main = Make(nullptr, velora::kProductMainMarker);
    Make(main, velora::kProductChildMarker);
    size_t seenWhenAsked = 99;
    RunningProductPrompt prompt = {[&] {
                                       Pump();
                                       seenWhenAsked = closeMessages.size();
                                       return 6;
                                   },
                                   [] { ADD_FAILURE() << "refused called"; }};
    EXPECT_EQ(velora::CloseRunningProduct(prompt, 0), ProductCheck::StillRunning);
    EXPECT_EQ(seenWhenAsked, 0u);
    Pump();
    EXPECT_EQ(closeMessages.size(), 2u);
}

TEST_F(RunningProductTest, RefusalLeavesTheStandInRunning) {
    for (const NamedVariant& variant : kVariants) {
        for (int answer : {7, -1}) {
            SCOPED_TRACE(std::string(variant.name) + " answer " + std::to_string(answer));
            StandIn product;
            ASSERT_TRUE(product.Start(StandInPath(), L"running-refused"));
            PromptTrace trace;
            EXPECT_EQ(variant.call(trace.Make(answer), kShortWaitMs), ProductCheck::Refused);
            EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask", "refused"}));
            ASSERT_TRUE(product.Drain());
            EXPECT_EQ(product.Messages(), (std::vector<std::wstring>{L"WM_CLOSE child 99"}));
            EXPECT_TRUE(Running(product.process()));
            EXPECT_NE(MarkedWindowOf(product.pid()), nullptr);
        }
    }
}

// Yes closes the product and waits for its process: when the check returns, the files are
// free. The stand-in takes half a second to close.
TEST_F(RunningProductTest, CloseAsksTheStandInToCloseAndWaits) {
    StandIn product;
    ASSERT_TRUE(product.Start(StandInPath(), L"running-close"));
    PromptTrace trace;
    EXPECT_EQ(velora::CloseRunningProduct(trace.Make(6)), ProductCheck::GoOn);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask"}));
    EXPECT_TRUE(product.Ended(0)) << "the check returned before the product had ended";
    EXPECT_EQ(product.ExitCode(), 0u);
    // It finishes closing only after the messages already posted, so the child's request is
    // seen too.
    EXPECT_EQ(product.Messages(), (std::vector<std::wstring>{L"WM_CLOSE main 1", L"WM_CLOSE child 1"}));
}

// A product that does not close within the wait: the check says so after the wait, and the
// product is left as it is.
TEST_F(RunningProductTest, CloseWaitsOutAProductThatStays) {
    StandIn product;
    ASSERT_TRUE(product.Start(StandInPath(), L"running-stays", {{L"VELORA_STANDIN_IGNORE_CLOSE", false, L"1"}}));
    PromptTrace trace;
    DWORD start = GetTickCount();
    EXPECT_EQ(velora::CloseRunningProduct(trace.Make(6), kShortWaitMs), ProductCheck::StillRunning);
    DWORD waited = GetTickCount() - start;
    std::printf("waited %lu ms for a product that stays (wait %lu ms)\n", waited, kShortWaitMs);
    EXPECT_GE(waited + 50, kShortWaitMs) << "the check gave up before its wait was over";
    EXPECT_TRUE(Running(product.process()));
    ASSERT_TRUE(product.Drain());
    EXPECT_EQ(product.Messages(),
              (std::vector<std::wstring>{L"WM_CLOSE main 1", L"WM_CLOSE child 1", L"WM_CLOSE child 99"}));
}

TEST_F(RunningProductTest, TerminateEndsVeloraExeAndWaits) {
    StandIn product;
    ASSERT_TRUE(product.Start(StandInPath(), L"running-terminate"));
    PromptTrace trace;
    EXPECT_EQ(velora::TerminateRunningProduct(trace.Make(6)), ProductCheck::GoOn);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask"}));
    EXPECT_TRUE(product.Ended(0)) << "the check returned before the product had ended";
    EXPECT_EQ(product.ExitCode(), 0u);
    EXPECT_TRUE(product.Messages().empty());  // ended, not asked to close
}

// The name is compared exactly: a product started as Velora.exe is left alone, and nothing
// else is ended in its place.
TEST_F(RunningProductTest, TerminateMatchesTheNameExactly) {
    std::wstring dir = FreshDir(L"running-capital-exe");
    std::wstring copy = dir + L"\\Velora.exe";
    ASSERT_TRUE(CopyFileW(StandInPath().c_str(), copy.c_str(), FALSE));
    StandIn product;
    ASSERT_TRUE(product.Start(copy, L"running-capital"));
    ASSERT_EQ(velora::FindProcessByName(L"Velora.exe"), product.pid());
    ASSERT_EQ(velora::FindProcessByName(L"velora.exe"), 0u);

    PromptTrace trace;
    EXPECT_EQ(velora::TerminateRunningProduct(trace.Make(6)), ProductCheck::GoOn);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask"}));
    ASSERT_TRUE(product.Drain());
    EXPECT_TRUE(Running(product.process()));
    EXPECT_EQ(product.Messages(), (std::vector<std::wstring>{L"WM_CLOSE child 99"}));
}

// Two velora.exe, only the second of which shows the marked window (the first stands for
// another session's copy, ahead of it in the snapshot): both variants deal with the owner of
// the window, and the other copy runs on untouched.
TEST_F(RunningProductTest, OnlyTheWindowsOwnerIsEndedOrWaitedFor) {
    for (const NamedVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        StandIn other, product;
        ASSERT_TRUE(other.Start(StandInPath(), L"running-other", {{L"VELORA_STANDIN_UNMARKED", false, L"1"}}));
        ASSERT_TRUE(product.Start(StandInPath(), L"running-owner"));
        ASSERT_EQ(velora::FindProcessByName(L"velora.exe"), other.pid()) << "the other copy comes first by name";
        ASSERT_EQ(MarkedWindowOf(product.pid()), velora::FindMarkedWindow(velora::kProductMainMarker));

        PromptTrace trace;
        EXPECT_EQ(variant.call(trace.Make(6), velora::kProductEndWaitMs), ProductCheck::GoOn);
        EXPECT_TRUE(product.Ended(0)) << "the window's owner had not ended when the check returned";
        ASSERT_TRUE(other.Drain());
        EXPECT_TRUE(Running(other.process())) << "the other copy was ended";
        EXPECT_EQ(other.Messages(), (std::vector<std::wstring>{L"WM_CLOSE child 99"}));
    }
}

// A marked window whose process is not velora.exe (here this test's own): the answer is still
// yes, nothing is ended, and the check goes on.
TEST_F(RunningProductTest, TerminateLeavesAProgramOfAnotherName) {
    Make(nullptr, velora::kProductMainMarker);
    PromptTrace trace;
    EXPECT_EQ(velora::TerminateRunningProduct(trace.Make(6), kShortWaitMs), ProductCheck::GoOn);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"ask"}));
    Pump();
    EXPECT_TRUE(closeMessages.empty());
}

std::wstring OwnExeName() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, n);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

TEST(FindProcessByName, ExactNames) {
    std::wstring own = OwnExeName();
    std::wstring upper = own;
    CharUpperW(&upper[0]);
    ASSERT_NE(upper, own);
    struct Case {
        std::wstring name;
        DWORD expected;
    };
    const Case cases[] = {
        {own, GetCurrentProcessId()},
        {upper, 0},
        {own.substr(0, own.size() - 4), 0},  // without ".exe"
        {own + L" ", 0},
        {L"no-such-program-here.exe", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        EXPECT_EQ(velora::FindProcessByName(c.name.c_str()), c.expected);
    }
}

}  // namespace
