// The wizard's pages inside the test process: the first page's display path, the custom
// page visited again and again, the progress read-out on many ticks, and the fade runner
// the pages and the finish notice share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/installer_config.h"
#include "install_checks.h"
#include "pages/custom_page.h"
#include "pages/first_page.h"
#include "pages/page_rules.h"
#include "pages/watchers.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

// Every allocation of the test program goes through here, so a test can tell whether a
// stretch of code allocated at all.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

BYTE WindowAlpha(HWND window) {
    BYTE alpha = 0;
    DWORD flags = 0;
    GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
    return alpha;
}

// The folder the first page proposes, with no earlier installation whose folder it would
// take instead.
void SetInstallDir(const char* dir) {
    install_checks::ForgetProduct();
    std::memset(installOptions.installDir, 0, sizeof installOptions.installDir);
    std::strncpy(installOptions.installDir, dir, sizeof installOptions.installDir - 1);
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

// ---- first page

struct DisplayCase {
    const char* folder;
    std::vector<std::string> allowed;  // what the page may show, shortest last
};

// A folder measured wider than 300 pixels is shown in the first shortened form that fits,
// or in the shortest form when none does; a folder that fits is shown as it is.
TEST(FirstPage, ShowsTheFolderShortenedToItsWidth) {
    const DisplayCase cases[] = {
        {"C:\\Program Files\\velora", {"C:\\Program Files\\velora"}},
        {"C:\\aaaaaaaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\cccccccccccccccccccccccccccc\\dddddddddddd\\velora",
         {"C:\\aaaaaaaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\cccccccccccccccccccccccccccc\\...\\velora",
          "C:\\aaaaaaaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\...\\velora", "C:\\aaaaaaaaaaaaaaaaaaaa\\...\\velora",
          "C:\\...\\velora"}},
        {"C:\\x\\velora-with-a-folder-name-that-is-far-too-long-to-fit-into-three-hundred-pixels-of-text",
         {"C:\\...\\velora-with-a-folder-name-that-is-far-too-long-to-fit-into-three-hundred-pixels-of-text"}},
        // Nothing left to shorten: shown whole.
        {"C:\\velora-with-a-folder-name-that-is-far-too-long-to-fit-into-three-hundred-pixels-of-text",
         {"C:\\velora-with-a-folder-name-that-is-far-too-long-to-fit-into-three-hundred-pixels-of-text"}},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.folder);
        SetInstallDir(c.folder);
        FirstMainDlg page;
        ASSERT_NE(page.Create(nullptr), nullptr);
        std::string shown = Narrow(displayPath);
        bool fits = displayPathSize.cx <= 300;
        bool allowed = false;
        for (size_t i = 0; i < c.allowed.size(); ++i) {
            if (shown != c.allowed[i])
                continue;
            allowed = true;
            // Only the last, shortest form may still be too wide.
            EXPECT_TRUE(fits || i + 1 == c.allowed.size());
        }
        EXPECT_TRUE(allowed) << shown;
        // The page keeps the folder itself; only what it shows is shortened.
        EXPECT_STREQ(installOptions.installDir, c.folder);
        // The link sits just after the shown path.
        RECT link;
        GetWindowRect(GetDlgItem(page.hwnd(), 2003), &link);
        MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&link), 2);
        EXPECT_EQ(link.left, displayPathSize.cx / 2 + 244);
        EXPECT_EQ(link.top, 280);
        page.DestroyWindow();
    }
}

// An earlier installation's folder replaces the proposed one only when the wizard could
// install into it: not empty, relative, a drive's root, above a "..", nor too long for the
// payload's longest path.
TEST(FirstPage, TakesTheEarlierFolderOnlyWhenUsable) {
    const std::wstring key = std::wstring(install_checks::kUninstallRoot) + L"\\Velora";
    const std::wstring tooLong = L"D:\\" + std::wstring(259 - kLongestPayloadPath - 3, L'l');
    const std::wstring fits = tooLong.substr(0, tooLong.size() - 1);
    const struct {
        const char* name;
        std::wstring location;
        bool taken;
    } cases[] = {
        {"plain", L"D:\\Games\\velora", true},
        {"longest_payload_path_fits", fits, true},
        {"empty", L"", false},
        {"relative", L"velora", false},
        {"drive_only", L"C:", false},
        {"drive_root", L"C:\\", false},
        {"current_drive_root", L"\\", false},
        {"parent_name", L"D:\\Games\\..", false},
        {"too_long_for_the_payload", tooLong, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetInstallDir("C:\\proposed\\velora");
        ASSERT_TRUE(install_checks::WriteString(key, L"InstallLocation", c.location));
        FirstMainDlg page;
        ASSERT_NE(page.Create(nullptr), nullptr);
        EXPECT_EQ(std::string(installOptions.installDir),
                  c.taken ? Narrow(c.location.c_str()) : "C:\\proposed\\velora");
        page.DestroyWindow();
    }
    install_checks::ForgetProduct();
}

// ---- custom page

HWND FindCustomPage(HWND firstPage) {
    return FirstTopLevel([&](HWND w) {
        return OwnerOf(w) == GetCurrentProcessId() && w != firstPage && IsWindowVisible(w) &&
               GetDlgItem(w, SecondMainDlg::kFolderBoxId);
    });
}

// One visit: the link opens the custom page on its own thread, its back button ends it
// and shows the first page again.
bool VisitCustomPage(HWND firstPage) {
    PostMessageW(firstPage, WM_LBUTTONUP, 0, 2003);
    HWND custom = nullptr;
    if (!PumpUntil([&] { return (custom = FindCustomPage(firstPage)) && WindowAlpha(custom) == 255; }, 10000))
        return false;
    PostMessageW(custom, WM_LBUTTONUP, 0, 2011);
    return PumpUntil([&] { return !IsWindow(custom) && IsWindowVisible(firstPage) && WindowAlpha(firstPage) == 255; },
                     10000);
}

// The custom page is built anew on every visit: its controls, bitmaps, fonts and icons go
// with it, and the first page comes back with the folder it showed before.
TEST(CustomPage, TenVisitsLeaveNoHandlesBehind) {
    SetInstallDir("C:\\velora-tests\\visits\\velora");
    FirstMainDlg page;
    ASSERT_NE(page.Create(nullptr), nullptr);
    ShowWindow(page.hwnd(), SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return WindowAlpha(page.hwnd()) == 255; }, 5000));

    ASSERT_TRUE(VisitCustomPage(page.hwnd()));
    PumpFor(300);
    long gdi = GdiObjectCount();
    long user = UserObjectCount();
    for (int visit = 2; visit <= 10; ++visit)
        ASSERT_TRUE(VisitCustomPage(page.hwnd())) << visit;
    PumpFor(300);
    EXPECT_EQ(GdiObjectCount(), gdi);
    EXPECT_EQ(UserObjectCount(), user);
    EXPECT_STREQ(installOptions.installDir, "C:\\velora-tests\\visits\\velora");
    // The release offers no additional software, so no visit counted any.
    EXPECT_EQ(installOptions.additionalSoftwareShown, 0);
    page.DestroyWindow();
}

// Offered slots get one ticked row each, from slot 0 up to the first slot not offered, and
// every visit counts its rows again.
TEST(CustomPage, OfferedSoftwareRowsOnEveryVisit) {
    SetInstallDir("C:\\velora-tests\\offers\\velora");
    const int offered[kAdditionalSoftwareSlots] = {1, 1, 0, 1, 0};
    std::memcpy(installOptions.additionalSoftwareSelected, offered, sizeof offered);
    installOptions.additionalSoftwareShown = 0;
    FirstMainDlg page;
    ASSERT_NE(page.Create(nullptr), nullptr);
    ShowWindow(page.hwnd(), SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return WindowAlpha(page.hwnd()) == 255; }, 5000));

    PostMessageW(page.hwnd(), WM_LBUTTONUP, 0, 2003);
    HWND custom = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (custom = FindCustomPage(page.hwnd())) != nullptr; }, 10000));
    const int rowTops[] = {265, 290};
    for (int i = 0; i < 2; ++i) {
        HWND row = GetDlgItem(custom, 4000 + i);
        ASSERT_NE(row, nullptr) << i;
        RECT r;
        GetWindowRect(row, &r);
        MapWindowPoints(nullptr, custom, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.top, rowTops[i]);
        EXPECT_EQ(r.left, 105);
    }
    // Slot 3 is offered but comes after a slot that is not.
    EXPECT_EQ(GetDlgItem(custom, 4002), nullptr);
    EXPECT_EQ(GetDlgItem(custom, 4003), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return WindowAlpha(custom) == 255; }, 10000));
    PostMessageW(custom, WM_LBUTTONUP, 0, 2011);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(custom) && WindowAlpha(page.hwnd()) == 255; }, 10000));
    EXPECT_EQ(installOptions.additionalSoftwareShown, 2);

    ASSERT_TRUE(VisitCustomPage(page.hwnd()));
    EXPECT_EQ(installOptions.additionalSoftwareShown, 4);
    // Going back stores no choice.
    EXPECT_EQ(std::memcmp(installOptions.additionalSoftwareSelected, offered, sizeof offered), 0);
    std::memset(installOptions.additionalSoftwareSelected, 0, sizeof offered);
    installOptions.additionalSoftwareShown = 0;
    page.DestroyWindow();
}

// ---- progress read-out

// A progress tick advances the arithmetic, notifies the watchers and redraws the number
// and the bar; over a whole run none of it allocates memory or keeps a GDI object.
TEST(ProgressTicks, NothingAllocatedPerTick) {
    TestWindow page(WS_POPUP | WS_VISIBLE, 100, 100, 550, 400);
    TestWindow watcher(WS_POPUP, 0, 0, 10, 10);
    CPercentStatic percent;
    ASSERT_NE(percent.Create(page.hwnd, {25, 270, 82, 310}, L"percentStatic", 0, 0, 0), nullptr);
    ProgressBar bar;
    bar.Build(page.hwnd);
    AddWatcher(watcher.hwnd);
    PumpFor(200);

    ProgressState state;
    long gdi = GdiObjectCount();
    long before = allocations.load();
    for (int tick = 0; tick < 400; ++tick) {
        ProgressTick t = AdvanceProgress(state, tick > 290);
        if (t.percentUpdated) {
            NotifyWatchers(t.percent);
            percent.SetPercent(t.percent);
        }
        bar.barHeadFrame = state.barHeadFrame;
        bar.barHeadX = state.barHeadX;
        bar.Draw();
    }
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(GdiObjectCount(), gdi);
    EXPECT_STREQ(percent.Text(), L"100");
    RemoveWatcher(watcher.hwnd);
    // The notifications went somewhere: drain them.
    MSG msg;
    int received = 0;
    while (PeekMessageW(&msg, watcher.hwnd, WM_WATCHER_NOTIFY, WM_WATCHER_NOTIFY, PM_REMOVE))
        ++received;
    EXPECT_GT(received, 100);
}

// ---- fades

struct FadeCase {
    const char* name;
    uint32_t step;
    uint8_t ceiling;
    FadeKind kind;
    BYTE first;
    BYTE last;
};

// Pages fade by 15 between 0 and 255, the finish notice by 9 between 0 and 153; each fade
// takes 18 steps, the first at its start and 17 on its timer, after which the timer is gone
// and the end action has run once.
TEST(Fades, EighteenStepsThenTheEndActionOnce) {
    const FadeCase cases[] = {
        {"page in", 15, 255, FadeKind::In, 0, 255},
        {"page out", 15, 255, FadeKind::Out, 255, 0},
        {"notice in", 9, 153, FadeKind::In, 0, 153},
        {"notice out", 9, 153, FadeKind::Out, 153, 0},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr, WS_EX_LAYERED);
        Fades fades(c.step, c.ceiling);
        int ended = 0;
        int prepared = 0;
        const UINT_PTR id = 4242;
        fades.Add({id, c.kind, 1000, [&] { ++ended; }, [&] { ++prepared; }});
        fades.Attach(window.hwnd);
        fades.Start(id);
        EXPECT_EQ(prepared, 1) << "the first step's preparation runs at the start";
        std::vector<BYTE> alphas = {WindowAlpha(window.hwnd)};
        for (int tick = 0; tick < 17; ++tick) {
            EXPECT_EQ(ended, 0);
            EXPECT_TRUE(fades.OnTimer(id));
            alphas.push_back(WindowAlpha(window.hwnd));
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(prepared, 1);
        EXPECT_EQ(alphas.front(), c.first);
        EXPECT_EQ(alphas.back(), c.last);
        for (size_t i = 1; i < alphas.size(); ++i)
            EXPECT_EQ(std::abs(alphas[i] - alphas[i - 1]), static_cast<int>(c.step)) << i;
        // The timer was killed: killing it again fails.
        EXPECT_FALSE(KillTimer(window.hwnd, id));
        EXPECT_FALSE(fades.OnTimer(id + 1));
    }
}

// One fade at a time: a fade-out started while a fade-in runs stops it, takes its own first
// step at once, and counts alone; a tick of the stopped fade still queued changes nothing.
// A page shown again starts from its fade-in's first alpha, not from what its last fade left.
TEST(Fades, ANewFadeReplacesTheRunningOne) {
    TestWindow window(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr, WS_EX_LAYERED);
    Fades fades;
    const UINT_PTR in = 4301, out = 4302;
    int inEnded = 0, outEnded = 0;
    fades.Add({in, FadeKind::In, 1000, [&] { ++inEnded; }, nullptr});
    fades.Add({out, FadeKind::Out, 1000, [&] { ++outEnded; }, nullptr});
    fades.Attach(window.hwnd);

    fades.Start(in);
    for (int tick = 0; tick < 4; ++tick)
        fades.OnTimer(in);
    ASSERT_EQ(WindowAlpha(window.hwnd), 60);
    fades.Start(out);
    EXPECT_EQ(WindowAlpha(window.hwnd), 255) << "the fade-out starts from its own first alpha";
    EXPECT_FALSE(KillTimer(window.hwnd, in)) << "the fade-in's timer still ran";
    EXPECT_TRUE(fades.OnTimer(in));
    EXPECT_EQ(fades.fadeStep, 1u) << "a stale tick of the fade-in counted";
    std::vector<BYTE> alphas = {WindowAlpha(window.hwnd)};
    for (int tick = 0; tick < 17; ++tick) {
        fades.OnTimer(out);
        alphas.push_back(WindowAlpha(window.hwnd));
    }
    EXPECT_EQ(alphas.front(), 255);
    EXPECT_EQ(alphas.back(), 0);
    for (size_t i = 1; i < alphas.size(); ++i)
        EXPECT_EQ(alphas[i - 1] - alphas[i], 15) << i;
    EXPECT_EQ(inEnded, 0);
    EXPECT_EQ(outEnded, 1);

    // Left at 255 by a fade that ran while the window was hidden, it shows again from 0.
    SetLayeredWindowAttributes(window.hwnd, 0, 255, LWA_ALPHA);
    fades.Start(in);
    EXPECT_EQ(WindowAlpha(window.hwnd), 0);
    KillTimer(window.hwnd, in);
}

}  // namespace
