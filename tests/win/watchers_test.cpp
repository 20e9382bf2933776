// The watcher set: registration, removal, closed windows, order, and two notifying threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "pages/watchers.h"
#include "ui_support.h"

using namespace velora;

namespace {

// A message-only window that remembers the order of the notifications it is posted.
struct Received {
    HWND window;
    int code;
};
std::vector<Received> received;

LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WATCHER_NOTIFY) {
        EXPECT_EQ(lParam, 0);
        received.push_back({window, static_cast<int>(static_cast<INT_PTR>(wParam))});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWatcher() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WatcherProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VeloraWatcher";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VeloraWatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

void Drain() {
    ui_support::PumpFor(50);
}

std::vector<int> CodesFor(HWND window) {
    std::vector<int> codes;
    for (const Received& r : received) {
        if (r.window == window)
            codes.push_back(r.code);
    }
    return codes;
}

class WatchersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearWatchers();
        received.clear();
        a = MakeWatcher();
        b = MakeWatcher();
        ASSERT_TRUE(a && b);
        // Handles compared as signed 32-bit values.
        if (static_cast<int32_t>(reinterpret_cast<intptr_t>(a)) > static_cast<int32_t>(reinterpret_cast<intptr_t>(b)))
            std::swap(a, b);
    }
    void TearDown() override {
        DestroyWindow(a);
        DestroyWindow(b);
        ClearWatchers();
    }
    HWND a = nullptr;
    HWND b = nullptr;
};

TEST_F(WatchersTest, DuplicateRegistrationKeepsOneEntry) {
    AddWatcher(a);
    AddWatcher(a);
    EXPECT_EQ(RegisteredWatchers(), std::vector<HWND>{a});
    NotifyWatchers(42);
    Drain();
    EXPECT_EQ(CodesFor(a), std::vector<int>{42});
}

TEST_F(WatchersTest, RemovalStopsNotificationsRemovingAStrangerChangesNothing) {
    AddWatcher(a);
    AddWatcher(b);
    RemoveWatcher(b);
    RemoveWatcher(b);
    HWND stranger = MakeWatcher();
    RemoveWatcher(stranger);
    DestroyWindow(stranger);
    EXPECT_EQ(RegisteredWatchers(), std::vector<HWND>{a});
    NotifyWatchers(-100);
    Drain();
    EXPECT_EQ(CodesFor(a), std::vector<int>{-100});
    EXPECT_TRUE(CodesFor(b).empty());
}

TEST_F(WatchersTest, ClosedWindowLosesItsNotificationAndStaysRegistered) {
    HWND closing = MakeWatcher();
    AddWatcher(a);
    AddWatcher(closing);
    DestroyWindow(closing);
    NotifyWatchers(7);
    Drain();
    EXPECT_EQ(CodesFor(a), std::vector<int>{7});
    EXPECT_EQ(RegisteredWatchers().size(), 2u);
}

TEST_F(WatchersTest, AscendingHandleOrderWhateverTheRegistrationOrder) {
    AddWatcher(b);
    AddWatcher(a);
    EXPECT_EQ(RegisteredWatchers(), (std::vector<HWND>{a, b}));
    NotifyWatchers(0);
    NotifyWatchers(100);
    Drain();
    ASSERT_EQ(received.size(), 4u);
    // Both windows belong to this thread's queue, which keeps the posting order.
    EXPECT_EQ(received[0].window, a);
    EXPECT_EQ(received[1].window, b);
    EXPECT_EQ(received[2].window, a);
    EXPECT_EQ(received[2].code, 100);
}

TEST_F(WatchersTest, TwoThreadsNotifyWhileTheSetChanges) {
    AddWatcher(a);
    AddWatcher(b);
    const int kPerThread = 300;
    std::thread first([] {
        for (int i = 0; i < kPerThread; ++i)
            NotifyWatchers(i % 101);
    });
    std::thread second([] {
        for (int i = 0; i < kPerThread; ++i)
            NotifyWatchers(-100);
    });
    // Changes from this thread meanwhile, on handles other than the two watched ones.
    std::vector<HWND> churn;
    for (int i = 0; i < 20; ++i)
        churn.push_back(MakeWatcher());
    for (int round = 0; round < 20; ++round) {
        for (HWND w : churn)
            AddWatcher(w);
        for (HWND w : churn)
            RemoveWatcher(w);
    }
    first.join();
    second.join();
    ui_support::PumpUntil([&] { return CodesFor(a).size() >= 2 * kPerThread && CodesFor(b).size() >= 2 * kPerThread; });
    Drain();
    EXPECT_EQ(CodesFor(a).size(), 2u * kPerThread);
    EXPECT_EQ(CodesFor(b).size(), 2u * kPerThread);
    std::vector<int> codes = CodesFor(a);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -100), kPerThread);
    EXPECT_EQ(RegisteredWatchers(), (std::vector<HWND>{a, b}));
    for (HWND w : churn)
        DestroyWindow(w);
}

}  // namespace
