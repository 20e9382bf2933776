// Window-level drawing on real windows: outlines, fades, centring, page backgrounds, the
// progress bar, and the GUI handle counts around dialogs and many bar draws.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/image.h"
#include "framework/window.h"
#include "pages/message_dialogs.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"
#include "skin/skin_image.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

namespace {

// Reads one pixel as a COLORREF. The bytes lie in blue, green, red order, so they are swapped for
// RGB, and the step per pixel follows the image's depth. An alpha byte is ignored and x and y are
// not range checked.
COLORREF ImagePixel(const Image& image, int x, int y) {
    const BYTE* px = image.Bits() + image.Pitch() * y + image.BitsPerPixel() / 8 * x;
    return RGB(px[2], px[1], px[0]);
}

// ---- outlines

struct OutlineCase {
    int width;
    int height;
    // Window coordinates that must fall outside the region; those in the next list must fall
    // inside it. Together they pin the cut of each corner from both sides.
    std::vector<POINT> outside;
    std::vector<POINT> inside;
};

// Compares a window's region with the expected size and sample points. An ASSERT here leaves only
// this helper, so the calling test carries on after a failure.
void CheckOutline(HWND window, const OutlineCase& c) {
    // GetWindowRgn copies into a region that already exists, so an empty one is made first. It
    // returns ERROR when the window has no region set.
    UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(window, region.get()), ERROR) << c.width;
    RECT box;
    GetRgnBox(region.get(), &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, c.width);
    EXPECT_EQ(box.bottom, c.height);
    for (POINT p : c.outside)
        EXPECT_FALSE(PtInRegion(region.get(), p.x, p.y)) << c.width << ": " << p.x << "," << p.y;
    for (POINT p : c.inside)
        EXPECT_TRUE(PtInRegion(region.get(), p.x, p.y)) << c.width << ": " << p.x << "," << p.y;
}

TEST(Outline, MessageDialogsHaveTheirCornersCut) {
    // The last pixel of a 300 by 150 window is 299,149. The corners are not alike: the top edge is
    // tested as inside from x 3, the bottom edge from x 5.
    OutlineCase c = {300,
                     150,
                     {{0, 0},
                      {1, 0},
                      {0, 1},
                      {299, 0},
                      {298, 0},
                      {299, 1},
                      {0, 149},
                      {1, 149},
                      {0, 148},
                      {299, 149},
                      {298, 149},
                      {299, 148}},
                     {{150, 75}, {3, 0}, {0, 3}, {296, 0}, {299, 3}, {5, 149}, {294, 149}, {0, 145}, {299, 145}}};
    CCommonDlg common(L"一行", 0);
    ASSERT_NE(common.Create(nullptr), nullptr);
    CheckOutline(common.hwnd(), c);
    CQuitDlg quit;
    ASSERT_NE(quit.Create(nullptr), nullptr);
    CheckOutline(quit.hwnd(), c);
    RECT r;
    GetWindowRect(quit.hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 150);
    quit.DestroyWindow();
    common.DestroyWindow();
}

TEST(Outline, FinishDialogSize) {
    TestWindow w(WS_POPUP, 10, 10, 306, 93);
    ASSERT_TRUE(ApplyDialogOutline(w.hwnd, 306, 93));
    CheckOutline(w.hwnd, {306,
                          93,
                          {{0, 0}, {1, 0}, {0, 1}, {305, 0}, {304, 0}, {305, 1}, {305, 92}, {0, 92}},
                          {{153, 46}, {2, 0}, {0, 2}, {303, 0}, {305, 2}, {3, 92}, {302, 92}, {0, 90}, {305, 90}}});
    // A size of 400 by 300 must be reported as not applied.
    EXPECT_FALSE(ApplyDialogOutline(w.hwnd, 400, 300));
}

// ---- fades

struct FadeRun {
    std::vector<int> alphas;  // alpha after each tick
    int endedAfter = -1;      // ticks seen when the end action ran
    int strayTicks = 0;       // ticks of other ids
};

// Runs one fade on a real window and records the alpha after each of its ticks. The window is
// declared after run and fadeStep, so it is destroyed before the locals its handler holds by
// reference.
FadeRun RunFade(UINT_PTR timerId, FadeKind kind) {
    FadeRun run;
    uint32_t fadeStep = 0;
    TestWindow w(WS_POPUP | WS_VISIBLE, 50, 50, 100, 80);
    MakeLayered(w.hwnd);
    // The second call checks that layering an already layered window does not disturb the fade.
    MakeLayered(w.hwnd);
    w.handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_TIMER)
            return false;
        *result = 0;
        // Foreign ticks are counted and swallowed here, so they neither advance fadeStep nor add
        // an alpha.
        if (wParam != timerId) {
            ++run.strayTicks;
            return true;
        }
        // The alpha is read back from the window after the step, so the list holds what was really
        // applied, the final tick included.
        bool finished = FadeTickWindow(window, kind, fadeStep);
        BYTE alpha = 0;
        DWORD flags = 0;
        GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
        run.alphas.push_back(alpha);
        if (finished) {
            // The handler has to stop the timer itself once the tick reports the end; further
            // ticks would lengthen the list and move endedAfter.
            KillTimer(window, timerId);
            run.endedAfter = static_cast<int>(run.alphas.size());
        }
        return true;
    };
    // A timer of another id is ignored by the fade.
    SetTimer(w.hwnd, 4242, 5, nullptr);
    StartFade(w.hwnd, timerId, fadeStep);
    // If the fade never ends, the wait gives up and endedAfter stays -1, which fails the caller's
    // check for 18.
    PumpUntil([&] { return run.endedAfter >= 0; }, 10000);
    PumpFor(150);  // no tick may follow the end
    KillTimer(w.hwnd, 4242);
    return run;
}

// Steps of 15 from 0 to 255 take 17 increments, so with the starting value there are 18 ticks: 0,
// 15, 30 and so on to 255. Fading out gives the same values in reverse.
TEST(Fade, InAndOutRunEighteenTicksThenEnd) {
    struct {
        UINT_PTR id;
        FadeKind kind;
        int first;
        int step;
    } cases[] = {{TIMER_FADE_IN, FadeKind::In, 0, 15},
                 {TIMER_FADE_OUT, FadeKind::Out, 255, -15},
                 {TIMER_FADE_OUT_QUIT, FadeKind::Out, 255, -15},
                 {TIMER_FADE_OUT_BACK, FadeKind::Out, 255, -15},
                 {TIMER_FADE_OUT_CUSTOM, FadeKind::Out, 255, -15}};
    for (const auto& c : cases) {
        FadeRun run = RunFade(c.id, c.kind);
        ASSERT_EQ(run.endedAfter, 18) << c.id;
        ASSERT_EQ(run.alphas.size(), 18u) << c.id;
        for (size_t i = 0; i < run.alphas.size(); ++i)
            EXPECT_EQ(run.alphas[i], c.first + c.step * static_cast<int>(i)) << c.id << " tick " << i;
    }
    // The ids are compared with literals so that a renumbering of the constants shows up here.
    EXPECT_EQ(TIMER_FADE_OUT_BACK, 2011u);
    EXPECT_EQ(TIMER_FADE_IN, 2012u);
    EXPECT_EQ(TIMER_FADE_OUT, 2013u);
    EXPECT_EQ(TIMER_FADE_OUT_QUIT, 2014u);
    EXPECT_EQ(TIMER_FADE_OUT_CUSTOM, 100000u);
}

TEST(Fade, LayeredStyleIsAddedOnce) {
    TestWindow w(WS_POPUP, 0, 0, 10, 10, nullptr, WS_EX_TOOLWINDOW);
    MakeLayered(w.hwnd);
    LONG_PTR style = GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_EX_LAYERED);
    EXPECT_TRUE(style & WS_EX_TOOLWINDOW);
    MakeLayered(w.hwnd);
    // The whole extended style must be unchanged by the second call, not just the layered bit.
    EXPECT_EQ(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE), style);
}

// ---- centring

RECT WorkArea(HWND window) {
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless cbSize is filled in first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

POINT TopLeft(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top};
}

TEST(CenterWindow, TopLevelOverOwnerWorkAreaAndClamped) {
    TestWindow owner(WS_POPUP | WS_VISIBLE, 200, 100, 550, 400);
    TestWindow dialog(WS_POPUP, 0, 0, 300, 150, owner.hwnd);
    RECT area = WorkArea(owner.hwnd);

    ASSERT_TRUE(CenterWindow(dialog.hwnd));
    POINT at = TopLeft(dialog.hwnd);
    // The owner spans x 200 to 750 and y 100 to 500, so its centre is 475,300. Half the dialog's
    // size is taken off, giving 325,225.
    EXPECT_EQ(at.x, 200 + 275 - 150);
    EXPECT_EQ(at.y, 100 + 200 - 75);

    // An explicit reference window wins over the owner.
    TestWindow other(WS_POPUP | WS_VISIBLE, 20, 30, 100, 100);
    ASSERT_TRUE(CenterWindow(dialog.hwnd, other.hwnd));
    at = TopLeft(dialog.hwnd);
    // The reference window's centre is 70,80, which would put the dialog at -80,5. With a work
    // area starting at 0,0, x is clamped to 0 and y stays 5.
    EXPECT_EQ(at.x, std::max<LONG>(area.left, 70 - 150));
    EXPECT_EQ(at.y, std::max<LONG>(area.top, 80 - 75));

    // Owner near the bottom-right corner: moved back inside the work area.
    SetWindowPos(owner.hwnd, nullptr, area.right - 100, area.bottom - 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(CenterWindow(dialog.hwnd));
    at = TopLeft(dialog.hwnd);
    // Plain centring would give area.right - 100 + 275 - 150, which is 25 past the right edge
    // before the dialog's width is even counted. The clamp keeps the whole dialog visible, so its
    // right and bottom edges touch the work area's.
    EXPECT_EQ(at.x, area.right - 300);
    EXPECT_EQ(at.y, area.bottom - 150);

    // Hidden owner: centred over the work area.
    ShowWindow(owner.hwnd, SW_HIDE);
    ASSERT_TRUE(CenterWindow(dialog.hwnd));
    at = TopLeft(dialog.hwnd);
    EXPECT_EQ(at.x, (area.left + area.right) / 2 - 150);
    EXPECT_EQ(at.y, (area.top + area.bottom) / 2 - 75);

    // No owner at all: the work area too.
    TestWindow alone(WS_POPUP, 5, 5, 301, 151);
    ASSERT_TRUE(CenterWindow(alone.hwnd));
    at = TopLeft(alone.hwnd);
    // The window is 301 by 151, and its halves are rounded down to 150 and 75.
    EXPECT_EQ(at.x, (area.left + area.right) / 2 - 150);
    EXPECT_EQ(at.y, (area.top + area.bottom) / 2 - 75);
}

TEST(CenterWindow, ChildInItsParentsClientArea) {
    TestWindow parent(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, parent.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(CenterWindow(child));
    RECT r;
    GetWindowRect(child, &r);
    // A RECT is two POINTs in a row, so a count of 2 converts both corners from screen to the
    // parent's client coordinates.
    MapWindowPoints(nullptr, parent.hwnd, reinterpret_cast<POINT*>(&r), 2);
    // (400 - 100) / 2 is 150 and (300 - 50) / 2 is 125. A popup without a border has a client area
    // as large as the window.
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 125);
    // Centred over a sibling near the corner: clamped to the parent's client area.
    HWND sibling = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 380, 290, 20, 10, parent.hwnd, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(CenterWindow(child, sibling));
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent.hwnd, reinterpret_cast<POINT*>(&r), 2);
    // The sibling's centre is 390,295, which asks for 340,270. The child fits only up to 400 - 100
    // and 300 - 50, hence 300,250.
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 250);
}

// ---- page backgrounds and the progress bar

template <typename Mixin>
class Page : public Mixin {
public:
    // The handler captures this, so a page must stay where it was built. It is installed after the
    // window exists, so messages sent during creation are not counted as erases.
    Page() : window(WS_POPUP | WS_VISIBLE, 300, 200, 550, 400) {
        window.handler = [this](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
            if (message == WM_ERASEBKGND) {
                *result = this->OnEraseBackground(reinterpret_cast<HDC>(wParam));
                ++erases;
                return true;
            }
            // Paint messages are taken over only while a bar is attached; otherwise the handler
            // returns false and leaves them to the window's other handling.
            if (message == WM_PAINT && bar) {
                bar->Paint();
                *result = 0;
                return true;
            }
            return false;
        };
    }
    // Erases and repaints before returning, because RDW_UPDATENOW does not wait for the message
    // loop.
    void Show() { RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }
    int erases = 0;
    // Not owned. A test must set it back to null before its bar goes away, since a later paint
    // would still use the pointer.
    ProgressBar* bar = nullptr;
    // Declared last, so the members its handler touches are set before the window is created and
    // outlive it.
    TestWindow window;
};

// The page passes its own type to the background mixin, which lets the erase code reach
// DrawFooterTexts without a virtual call.
class FirstPage : public Page<CFirstBkgnd<FirstPage>> {
public:
    void DrawFooterTexts(HDC) { ++footers; }
    int footers = 0;
};
class SecondPage : public Page<CSecondBkgnd<SecondPage>> {};
class ThirdPage : public Page<CThirdBkgnd<ThirdPage>> {};

TEST(PageBackground, ComposedOnceFromTheSkinWithThePagesLayers) {
    Image page;
    Image frame;
    ASSERT_TRUE(LoadSkinImage(page, 201, L"PNG"));
    ASSERT_TRUE(LoadSkinImage(frame, 210, L"PNG"));

    FirstPage first;
    first.Show();
    PumpFor(100);
    ASSERT_GE(first.erases, 1);
    EXPECT_EQ(first.footers, first.erases) << "the footer is drawn on every erase";
    // The two opposite corners and one inner point must show the skin image unscaled and
    // unshifted.
    for (POINT p : {POINT{0, 0}, POINT{549, 399}, POINT{120, 150}})
        EXPECT_EQ(WindowPixel(first.window.hwnd, p.x, p.y), ImagePixel(page, p.x, p.y));

    SecondPage second;
    second.Show();
    PumpFor(100);
    // An opaque pixel of the frame shows the frame; outside it, the page.
    int checked = 0;
    for (int y = 0; y < frame.Height() && checked < 20; y += 2) {
        for (int x = 0; x < frame.Width() && checked < 20; x += 7) {
            const BYTE* px = frame.Bits() + frame.Pitch() * y + 4 * x;
            // Only fully opaque pixels are compared, since a translucent one would be mixed with
            // the page below. The frame's origin on the page is 110,145, and page columns 45 to
            // 120 are left out.
            if (px[3] == 255 && (110 + x < 45 || 110 + x > 120)) {
                EXPECT_EQ(WindowPixel(second.window.hwnd, 110 + x, 145 + y), RGB(px[2], px[1], px[0]));
                ++checked;
            }
        }
    }
    EXPECT_EQ(WindowPixel(second.window.hwnd, 5, 5), ImagePixel(page, 5, 5));
    // "安装到:" is drawn in its colour somewhere left of the frame.
    bool text = false;
    // One pixel that differs from the bare page image is enough to show that something was drawn
    // there, so both loops stop at the first.
    for (int y = 150; y < 170 && !text; ++y)
        for (int x = 50; x < 105 && !text; ++x)
            text = WindowPixel(second.window.hwnd, x, y) != ImagePixel(page, x, y);
    EXPECT_TRUE(text);
}

TEST(ProgressBar, FillAndHeadAtTheEdgePositions) {
    Image fill;
    Image heads[3];
    ASSERT_TRUE(LoadSkinImage(fill, 219, L"PNG"));
    // Images 221 to 223 are stored by the same index that barHeadFrame uses, 0 to 2.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(LoadSkinImage(heads[i], 221 + i, L"PNG"));

    ThirdPage page;
    page.Show();
    ProgressBar bar;
    bar.Build(page.window.hwnd);
    page.bar = &bar;
    EXPECT_EQ(bar.barHeadFrame, 1);
    EXPECT_EQ(bar.barHeadX, 31);
    HWND w = page.window.hwnd;

    struct {
        int headX;
        int frame;
    } cases[] = {{31, 1}, {500, 2}, {260, 0}};
    for (const auto& c : cases) {
        // The bar is attached, so this redraw paints it at the previous values before the new ones
        // are set. The checks therefore look only at the new head and the fill to its left.
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        bar.barHeadX = c.headX;
        bar.barHeadFrame = c.frame;
        bar.Draw();
        for (int x = 0; x < 20; x += 3)
            for (int y = 0; y < 13; y += 4)
                EXPECT_EQ(WindowPixel(w, c.headX + x, 341 + y), ImagePixel(heads[c.frame], x, y))
                    << c.headX << " head " << x << "," << y;
        // Every sampled x is compared with column 0 of the fill image, as the fill has the same
        // colours along its length. Row 347 is row 6 of a bar that starts at 341. With the head at
        // 31 there is no fill and the loop does not run.
        for (int x = 31; x < c.headX; x += 37)
            EXPECT_EQ(WindowPixel(w, x, 347), ImagePixel(fill, 0, 6)) << c.headX << " fill " << x;
    }

    // Beyond 500 the fill runs to x 520 and no head is drawn.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    bar.barHeadX = 501;
    bar.Draw();
    for (int x : {31, 300, 500, 510, 520})
        for (int y = 0; y < 13; y += 4)
            EXPECT_EQ(WindowPixel(w, x, 341 + y), ImagePixel(fill, 0, y)) << "full " << x;
    // The paint handler draws the same.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    PumpFor(100);
    // x 515 is filled only because barHeadX is still 501, so this shows that the paint path uses
    // the bar's current state.
    EXPECT_EQ(WindowPixel(w, 515, 347), ImagePixel(fill, 0, 6));
    // The bar was declared after the page and is destroyed first, so it is detached before that.
    page.bar = nullptr;
}

// ---- handles

TEST(Handles, DialogsAndControlsGiveBackEverythingTheyTake) {
    // Each block ends the life of its objects, so a round is complete, destructors included, when
    // the handles are counted.
    auto cycle = [] {
        {
            CCommonDlg common(L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有42M的空间", CCommonDlg::kYesNo);
            common.Create(nullptr);
            ShowWindow(common.hwnd(), SW_SHOW);
            UpdateWindow(common.hwnd());
            PumpFor(50);
            common.DestroyWindow();
        }
        {
            CQuitDlg quit;
            quit.Create(nullptr);
            ShowWindow(quit.hwnd(), SW_SHOW);
            UpdateWindow(quit.hwnd());
            PumpFor(50);
            quit.DestroyWindow();
        }
        {
            // Declared before the controls, so their objects are destroyed while the parent window
            // still exists.
            TestWindow page(WS_POPUP | WS_VISIBLE, 0, 0, 550, 400);
            CPngButton button;
            CCheckButton check;
            CCheckButton2 check2;
            CAlphaImage logo;
            CNormalImage end;
            CTextButton link;
            CPercentStatic percent;
            DWORD style = WS_CHILD | WS_VISIBLE | SS_NOTIFY;
            button.Create(page.hwnd, {10, 10, 214, 76}, L"", style, 0, 1, 206);
            check.Create(page.hwnd, {10, 100, 200, 115}, L"", style, 0, 2, L"开机启动");
            check2.Create(page.hwnd, {10, 120, 200, 140}, L"", style, 0, 3, L"创建桌面快捷方式");
            logo.Create(page.hwnd, {250, 10, 470, 45}, L"", WS_CHILD | WS_VISIBLE, 0, 4, 202);
            end.Create(page.hwnd, {519, 341, 524, 354}, L"", WS_CHILD | WS_VISIBLE, 0, 5, 220);
            link.Create(page.hwnd, {10, 160, 70, 176}, L"", style, 0, 6);
            percent.Create(page.hwnd, {20, 265, 80, 300}, L"", WS_CHILD | WS_VISIBLE, 0, 7);
            percent.SetPercent(42);
            UpdateWindow(page.hwnd);
            PumpFor(50);
        }
    };
    cycle();  // the first round loads what Wine keeps for the process
    long gdi = GdiObjectCount();
    long user = UserObjectCount();
    // A counter that only ever returned 0 would make the comparisons below pass without proving
    // anything.
    ASSERT_GT(gdi, 0);
    // With three rounds, even one handle lost per round leaves a difference of 3.
    for (int i = 0; i < 3; ++i)
        cycle();
    EXPECT_EQ(GdiObjectCount(), gdi);
    EXPECT_EQ(UserObjectCount(), user);
}

TEST(Handles, ManyProgressBarDrawsTakeNothing) {
    ThirdPage page;
    page.Show();
    {
        ProgressBar bar;
        bar.Build(page.window.hwnd);
        page.bar = &bar;
        // One draw comes before the baseline, so whatever the first draw sets up is already in the
        // count.
        bar.Draw();
        long gdi = GdiObjectCount();
        long user = UserObjectCount();
        for (int i = 0; i < 600; ++i) {
            // The position runs from 31 to 630. From i = 470 it is past 500, so the loop covers
            // draws with a head and draws of the full bar.
            bar.barHeadX = 31 + i;
            bar.barHeadFrame = i % 3;
            bar.Draw();
            // Every fiftieth pass, 12 in all, also goes through the window's paint handler.
            if (i % 50 == 0)
                RedrawWindow(page.window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        // Counted while the bar is alive, so the handles it holds are in both numbers and only
        // growth per draw shows.
        EXPECT_EQ(GdiObjectCount(), gdi);
        EXPECT_EQ(UserObjectCount(), user);
        page.bar = nullptr;
    }
}

// The counter itself sees a leak.
TEST(Handles, CounterSeesALeak) {
    // Wine keeps a hidden window per thread while the thread has windows.
    TestWindow keeper(WS_POPUP, 0, 0, 5, 5);
    long before = GdiObjectCount();
    HBRUSH leaked = CreateSolidBrush(RGB(1, 2, 3));
    // The equality checks above rely on the counter seeing a single brush come and go, which is
    // shown here; the window count is tried the same way below.
    EXPECT_EQ(GdiObjectCount(), before + 1);
    DeleteObject(leaked);
    EXPECT_EQ(GdiObjectCount(), before);
    long windows = UserObjectCount();
    TestWindow extra(WS_POPUP, 0, 0, 5, 5);
    EXPECT_EQ(UserObjectCount(), windows + 1);
}

}  // namespace
