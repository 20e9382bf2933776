// The skinned controls on a real window under Wine and Xvfb, driven by real mouse input.
#include <gtest/gtest.h>

#include <oleacc.h>

#include <string>
#include <vector>

#include "accessibility_support.h"
#include "common/handle.h"
#include "framework/image.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"
#include "skin/skin_image.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

namespace {

// The tests here put five skinned controls on one real host window, work them with xdotool, focus
// changes and window messages, and then compare screen pixels, control state and reported clicks.
// A control reports a click by sending its parent WM_LBUTTONUP with wParam 0 and its own id in
// lParam, and Host keeps these messages for Clicks to count. Expected colours are read from the
// skin images loaded a second time, with the host's client origin matching the top left of the
// page picture. Input arrives asynchronously, so messages have to be pumped after an Xdotool call
// before its effect can be checked.
const int kButtonId = 2001;
const int kCheckId = 2002;
const int kPercentId = 2003;
const int kLogoId = 2004;
const int kLinkId = 2005;
// Client coordinates of the host. The button is 224 - 20 = 204 pixels wide, the same cell width
// that the hover test passes to FindCellProbe, so a point in the first cell is also a client point
// of the button.
const RECT kButtonRect = {20, 20, 224, 86};
const RECT kCheckRect = {20, 120, 200, 135};
const RECT kPercentRect = {300, 200, 360, 240};
const RECT kLogoRect = {300, 20, 520, 55};
const RECT kLinkRect = {20, 160, 80, 176};
// It must also stay inside the 550 x 400 host, because some tests press here and expect the host
// itself to get the press.
const POINT kBlank = {150, 300};  // a spot of the host with no control

struct Message {
    WPARAM wParam;
    LPARAM lParam;
};

// A page-like host: the page background, a record of what its children post, and
// dragging by the body.
class Host : public CFirstBkgnd<Host> {
public:
    // Real mouse releases over the host land here too, since they use the same message as the
    // controls' notifications.
    std::vector<Message> ups;
    // Counts presses that reach the host, whether made on its bare area or let through by a
    // picture. Zero after pressing a control shows that the control kept the press.
    int downs = 0;
    // Tests clear this when they press the bare area but need the window, and so the controls'
    // screen positions, to stay put.
    bool drags = true;
    HWND hwnd = nullptr;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The pointer given to CreateWindowExW arrives with this message and is stored at once, so
        // the later creation messages already find their Host. Messages that come before it see a
        // null self and get default handling. WM_NCCREATE itself still goes on to DefWindowProcW,
        // whose nonzero answer lets creation continue.
        if (message == WM_NCCREATE) {
            self = static_cast<Host*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (self) {
            switch (message) {
                // The window class has no background brush, so the page picture is drawn here and
                // the default erase is skipped.
                case WM_ERASEBKGND:
                    return self->OnEraseBackground(reinterpret_cast<HDC>(wParam));
                case WM_LBUTTONUP:
                    self->ups.push_back({wParam, lParam});
                    return 0;
                case WM_LBUTTONDOWN:
                    ++self->downs;
                    if (self->drags)
                        DragByBody(window, lParam);
                    // A press is not swallowed: after counting and the optional drag it continues
                    // to DefWindowProcW.
                    break;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Runs once per test, so the class is already registered from the second test on. That
    // RegisterClassW call then fails without harm, because creation needs only the class name. A
    // failed creation leaves hwnd null, which SetUp checks.
    Host() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VeloraControlsHost";
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassW(&wc);
        // A popup without border has a client area as large as the window, so client point (0, 0)
        // is screen point (100, 100).
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"host", WS_POPUP | WS_VISIBLE, 100, 100, 550, 400, nullptr,
                               nullptr, wc.hInstance, this);
    }
    ~Host() { DestroyWindow(hwnd); }

    // Tells notifications from real releases by value. A real release packs its position into
    // lParam, so it could pass for id 2001 only at x = 2001, y = 0, far outside the 550-pixel
    // host.
    int Clicks(int id) const {
        int n = 0;
        for (const Message& m : ups)
            n += m.wParam == 0 && m.lParam == id;
        return n;
    }
};

std::string At(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// A client rectangle starts at (0, 0), so right and bottom are width and height. For the 204 x 66
// button the centre is (102, 33), which is (222, 153) on screen while the host is at (100, 100).
POINT CenterOf(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return ClientToScreenPoint(window, r.right / 2, r.bottom / 2);
}

// Image bytes are stored blue, green, red, while RGB takes red first.
COLORREF Rgb(const BYTE* bgr) {
    return RGB(bgr[2], bgr[1], bgr[0]);
}

// A point of a two-cell image where both cells are opaque and differ, and what each cell
// shows there after the button's preparation (premultiplied, white kept off the key).
struct CellProbe {
    POINT at;
    COLORREF normal;
    COLORREF highlighted;
};

// Searches the middle half of the first cell in both directions, which for a width of 204 means x
// from 51 to 152. Returns false when the image does not load or no point qualifies, and then
// leaves the probe untouched.
bool FindCellProbe(int imageId, int cellWidth, CellProbe* probe) {
    Image image;
    if (!LoadSkinImage(image, imageId, L"PNG") || image.IsNull())
        return false;
    PremultiplyAlpha(image, true);
    for (int y = image.Height() / 4; y < image.Height() * 3 / 4; ++y) {
        for (int x = cellWidth / 4; x < cellWidth * 3 / 4; ++x) {
            const BYTE* a = image.Bits() + image.Pitch() * y + 4 * x;
            const BYTE* b = image.Bits() + image.Pitch() * y + 4 * (x + cellWidth);
            // Full alpha in both cells makes the expected colour independent of the page beneath,
            // and different colours let one pixel tell which cell is shown.
            if (a[3] == 255 && b[3] == 255 && Rgb(a) != Rgb(b)) {
                *probe = {{x, y}, Rgb(a), Rgb(b)};
                return true;
            }
        }
    }
    return false;
}

class ControlsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on all five
    // controls existing.
    void SetUp() override {
        ASSERT_NE(host.hwnd, nullptr);
        // SS_NOTIFY is given to the three clickable controls and left out for the percentage and
        // the logo. On a static window this style makes it take the mouse instead of letting
        // presses through to the parent.
        ASSERT_NE(
            button.Create(host.hwnd, kButtonRect, L"express", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, kButtonId, 206),
            nullptr);
        ASSERT_NE(
            check.Create(host.hwnd, kCheckRect, L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, kCheckId, L"我已阅读并同意"),
            nullptr);
        ASSERT_NE(percent.Create(host.hwnd, kPercentRect, L"", WS_CHILD | WS_VISIBLE, 0, kPercentId), nullptr);
        ASSERT_NE(logo.Create(host.hwnd, kLogoRect, L"", WS_CHILD | WS_VISIBLE, 0, kLogoId, 202), nullptr);
        ASSERT_NE(link.Create(host.hwnd, kLinkRect, L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, kLinkId), nullptr);
        UpdateWindow(host.hwnd);
        PumpFor(200);
        // Start every test with the pointer away from the controls.
        ASSERT_TRUE(Xdotool("mousemove " + At(ClientToScreenPoint(host.hwnd, kBlank.x, kBlank.y))));
        PumpFor(100);
        // Cleared last, after the pointer move has been pumped, so that every count in a test
        // starts from zero.
        host.ups.clear();
        host.downs = 0;
    }

    // Declared first and therefore destroyed last: the control objects are gone before the parent
    // window is.
    Host host;
    CPngButton button;
    CCheckButton check;
    CPercentStatic percent;
    CAlphaImage logo;
    CTextButton link;
};

TEST_F(ControlsTest, HoverShowsHighlightedCellPressShowsNormalReleaseClicksOnce) {
    CellProbe probe;
    ASSERT_TRUE(FindCellProbe(206, 204, &probe));
    EXPECT_EQ(WindowPixel(button.hwnd(), probe.at.x, probe.at.y), probe.normal);

    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(button.hwnd()))));
    ASSERT_TRUE(PumpUntil([&] { return button.State() == 1; }));
    EXPECT_EQ(WindowPixel(button.hwnd(), probe.at.x, probe.at.y), probe.highlighted);

    ASSERT_TRUE(Xdotool("mousedown 1"));
    ASSERT_TRUE(PumpUntil([&] { return button.State() == 0; }));
    EXPECT_EQ(WindowPixel(button.hwnd(), probe.at.x, probe.at.y), probe.normal);
    EXPECT_EQ(host.Clicks(kButtonId), 0);

    ASSERT_TRUE(Xdotool("mouseup 1"));
    ASSERT_TRUE(PumpUntil([&] { return host.Clicks(kButtonId) > 0; }));
    // Waiting on after the first notification gives a duplicate time to arrive, otherwise the
    // count of one would prove little.
    PumpFor(300);
    EXPECT_EQ(host.Clicks(kButtonId), 1);
    // The pointer is still over the button after the release, so the highlight has to come back
    // without a new move.
    EXPECT_EQ(button.State(), 1);
    EXPECT_EQ(WindowPixel(button.hwnd(), probe.at.x, probe.at.y), probe.highlighted);
    EXPECT_EQ(host.downs, 0) << "pressing the button must not reach the page";

    // Leaving shows the normal cell again.
    ASSERT_TRUE(Xdotool("mousemove " + At(ClientToScreenPoint(host.hwnd, kBlank.x, kBlank.y))));
    ASSERT_TRUE(PumpUntil([&] { return button.State() == 0; }));
    EXPECT_EQ(WindowPixel(button.hwnd(), probe.at.x, probe.at.y), probe.normal);
}

TEST_F(ControlsTest, PressInsideReleaseOutsideIsNoClickPressOutsideReleaseInsideIs) {
    POINT blank = ClientToScreenPoint(host.hwnd, kBlank.x, kBlank.y);
    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(button.hwnd())) + " mousedown 1"));
    PumpFor(100);
    ASSERT_TRUE(Xdotool("mousemove " + At(blank) + " mouseup 1"));
    PumpFor(400);
    // A plain release at the blank spot has lParam 300 * 65536 + 150 = 19660950, which matches no
    // control id. The longer wait before this check is there because an absence is being shown.
    EXPECT_EQ(host.Clicks(kButtonId), 0);

    // A page that dragged would carry the button along with the pointer.
    host.drags = false;
    ASSERT_TRUE(Xdotool("mousemove " + At(blank) + " mousedown 1"));
    PumpFor(100);
    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(button.hwnd())) + " mouseup 1"));
    PumpFor(400);
    EXPECT_EQ(host.downs, 1);
    EXPECT_EQ(host.Clicks(kButtonId), 1);
}

TEST_F(ControlsTest, CheckBoxToggledTwiceIsCheckedAgainWithTwoNotifications) {
    EXPECT_EQ(check.IsChecked(), 1);
    // A point near the left end of the 180 x 15 control. The second click below reuses it, since
    // the pointer has not moved.
    POINT box = ClientToScreenPoint(check.hwnd(), 6, 7);
    ASSERT_TRUE(Xdotool("mousemove " + At(box) + " click 1"));
    ASSERT_TRUE(PumpUntil([&] { return host.Clicks(kCheckId) == 1; }));
    EXPECT_EQ(check.IsChecked(), 0);
    ASSERT_TRUE(Xdotool("click 1"));
    ASSERT_TRUE(PumpUntil([&] { return host.Clicks(kCheckId) == 2; }));
    PumpFor(300);
    EXPECT_EQ(check.IsChecked(), 1);
    EXPECT_EQ(host.Clicks(kCheckId), 2);
}

TEST_F(ControlsTest, LicenceLinkReportsItsClick) {
    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(link.hwnd())) + " click 1"));
    ASSERT_TRUE(PumpUntil([&] { return host.Clicks(kLinkId) == 1; }));
    PumpFor(200);
    EXPECT_EQ(host.Clicks(kLinkId), 1);
}

// Which columns of the read-out differ from the page background beneath it.
std::vector<bool> InkedColumns(HWND control, const Image& backdrop, const RECT& where) {
    std::vector<bool> inked(where.right - where.left, false);
    for (int x = 0; x < where.right - where.left; ++x) {
        for (int y = 0; y < where.bottom - where.top; ++y) {
            // Three bytes per pixel, so the caller must have checked that the backdrop is 24-bit.
            // Control point (0, 0) of the percentage lies over backdrop point (300, 200).
            const BYTE* b = backdrop.Bits() + backdrop.Pitch() * (where.top + y) + 3 * (where.left + x);
            if (WindowPixel(control, x, y) != Rgb(b)) {
                inked[x] = true;
                break;
            }
        }
    }
    return inked;
}

TEST_F(ControlsTest, SetPercentPlacesDigitsAndErasesTheOldOnes) {
    Image backdrop;
    ASSERT_TRUE(LoadSkinImage(backdrop, 201, L"PNG"));
    ASSERT_EQ(backdrop.BitsPerPixel(), 24);
    // The order matters: going from 100 to 5 leaves ink before column 40 if the old digits are not
    // erased, and the repeat checks the same after a two-digit value. Places are 20 columns apart,
    // so the text ends at the same place whatever its length.
    struct {
        int value;
        int firstInk;  // no ink before this column
    } cases[] = {{100, 0}, {5, 40}, {42, 20}, {100, 0}, {5, 40}};
    for (const auto& c : cases) {
        percent.SetPercent(c.value);
        std::vector<bool> inked = InkedColumns(percent.hwnd(), backdrop, kPercentRect);
        int first = -1;
        for (size_t x = 0; x < inked.size(); ++x) {
            if (inked[x]) {
                first = static_cast<int>(x);
                break;
            }
        }
        EXPECT_EQ(CPercentStatic::TextX(c.value), c.firstInk);
        ASSERT_GE(first, 0) << c.value << ": nothing drawn";
        EXPECT_GE(first, c.firstInk) << c.value;
        // A glyph may have some empty columns on its left. For 5 the first ink may lie in columns
        // 40 to 51.
        EXPECT_LT(first, c.firstInk + 12) << c.value << ": the digits start near their place";
        EXPECT_EQ(std::wstring(percent.Text()), std::to_wstring(c.value));
    }
}

TEST_F(ControlsTest, AlphaImageShowsThePageBackgroundUnderItsTransparentPixels) {
    Image backdrop;
    Image logoImage;
    ASSERT_TRUE(LoadSkinImage(backdrop, 201, L"PNG"));
    ASSERT_TRUE(LoadSkinImage(logoImage, 202, L"PNG"));
    int transparent = 0;
    int opaque = 0;
    for (int y = 0; y < logoImage.Height(); y += 3) {
        for (int x = 0; x < logoImage.Width(); x += 3) {
            const BYTE* px = logoImage.Bits() + logoImage.Pitch() * y + 4 * x;
            COLORREF shown = WindowPixel(logo.hwnd(), x, y);
            // Partly transparent pixels match neither branch and are left unchecked, because their
            // colour is a blend. Fully opaque ones can be compared with the raw image, since
            // premultiplying by full alpha changes nothing.
            if (px[3] == 0) {
                // The logo's own offset is added to find the page pixel beneath: logo point (3, 6)
                // lies over backdrop point (303, 26).
                const BYTE* b = backdrop.Bits() + backdrop.Pitch() * (kLogoRect.top + y) + 3 * (kLogoRect.left + x);
                EXPECT_EQ(shown, Rgb(b)) << x << "," << y;
                ++transparent;
            } else if (px[3] == 255) {
                EXPECT_EQ(shown, Rgb(px)) << x << "," << y;
                ++opaque;
            }
        }
    }
    // Guards against a pass in which no sampled pixel was compared at all.
    EXPECT_GT(transparent + opaque, 0);
}

TEST_F(ControlsTest, PressingOnAPictureDragsTheWindowPressingOnTheButtonDoesNot) {
    RECT before;
    GetWindowRect(host.hwnd, &before);
    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(button.hwnd())) + " mousedown 1"));
    PumpFor(100);
    ASSERT_TRUE(Xdotool("mousemove_relative 40 30"));
    PumpFor(100);
    ASSERT_TRUE(Xdotool("mouseup 1"));
    PumpFor(300);
    RECT still;
    GetWindowRect(host.hwnd, &still);
    EXPECT_EQ(still.left, before.left);
    EXPECT_EQ(still.top, before.top);
    EXPECT_EQ(host.downs, 0);

    // One run of xdotool for the whole drag: while the system moves the window this thread
    // is inside the move loop and cannot start the next step itself.
    ASSERT_TRUE(Xdotool("mousemove " + At(CenterOf(logo.hwnd())) +
                        " mousedown 1 sleep 0.3 mousemove_relative 10 8 sleep 0.1 mousemove_relative 10 8"
                        " sleep 0.1 mousemove_relative 10 8 sleep 0.1 mousemove_relative 10 8 sleep 0.3 mouseup 1"));
    EXPECT_EQ(host.downs, 1);
    RECT moved;
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(host.hwnd, &moved);
        // Four relative moves of (10, 8) add up to (40, 32).
        return moved.left == before.left + 40 && moved.top == before.top + 32;
    })) << "moved to "
        << moved.left << "," << moved.top << " from " << before.left << "," << before.top;
}

}  // namespace

namespace {

// A picture that does not load leaves the page visible through the control.
TEST_F(ControlsTest, MissingPicturesShowThePageBeneath) {
    Image backdrop;
    ASSERT_TRUE(LoadSkinImage(backdrop, 201, L"PNG"));
    const RECT buttonRect = {300, 260, 372, 286};
    const RECT pictureRect = {400, 260, 470, 300};
    const RECT endRect = {480, 260, 485, 273};
    // Hides the fixture's button of the same name. These three controls sit below the fixture's
    // controls, so neither set covers the other.
    CPngButton button;
    CAlphaImage picture;
    CNormalImage end;
    ASSERT_NE(button.Create(host.hwnd, buttonRect, L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 3001, 203), nullptr);
    ASSERT_NE(picture.Create(host.hwnd, pictureRect, L"", WS_CHILD | WS_VISIBLE, 0, 3002, 203), nullptr);
    ASSERT_NE(end.Create(host.hwnd, endRect, L"", WS_CHILD | WS_VISIBLE, 0, 3003, 204), nullptr);
    // Repaints the host and its children before returning, so the pixels read below include the
    // new controls.
    RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(200);
    for (const RECT& r : {buttonRect, pictureRect, endRect}) {
        for (int y = r.top; y < r.bottom; y += 4) {
            for (int x = r.left; x < r.right; x += 4) {
                const BYTE* b = backdrop.Bits() + backdrop.Pitch() * y + 3 * x;
                // Pixels are read through the host, so its client coordinates index the backdrop
                // with no offset. The assertion ends the test at the first wrong pixel instead of
                // reporting each one.
                ASSERT_EQ(WindowPixel(host.hwnd, x, y), Rgb(b)) << x << "," << y;
            }
        }
    }
}

}  // namespace

namespace {

const COLORREF kMarkGreen = RGB(13, 150, 13);

// The control's edge as it is on screen: every pixel of its outermost frame.
std::vector<COLORREF> Edge(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    std::vector<COLORREF> edge;
    for (int x = 0; x < r.right; ++x) {
        edge.push_back(WindowPixel(control, x, 0));
        edge.push_back(WindowPixel(control, x, r.bottom - 1));
    }
    // Starts at 1 and stops one row early because the corners were taken by the loop above. A 204
    // x 66 control gives 2 * 204 + 2 * 64 = 536 colours, in a fixed order, so two readings can be
    // compared directly.
    for (int y = 1; y < r.bottom - 1; ++y) {
        edge.push_back(WindowPixel(control, 0, y));
        edge.push_back(WindowPixel(control, r.right - 1, y));
    }
    return edge;
}

// Whether every other point of the frame (the dotted focus mark) has the mark's colour.
bool HasFocusMark(HWND control, COLORREF colour) {
    RECT r;
    GetClientRect(control, &r);
    // Only even coordinates are tested on all four sides; the pixels between the dots may have any
    // colour.
    for (int x = 0; x < r.right; x += 2) {
        if (WindowPixel(control, x, 0) != colour || WindowPixel(control, x, r.bottom - 1) != colour)
            return false;
    }
    for (int y = 0; y < r.bottom; y += 2) {
        if (WindowPixel(control, 0, y) != colour || WindowPixel(control, r.right - 1, y) != colour)
            return false;
    }
    return true;
}

// Clearing the hide-focus flag turns the cues on, as using the keyboard would. The children are
// also told directly, so the result does not depend on the host passing the change down.
void ShowCues(HWND host) {
    SendMessageW(host, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

// The focus mark shows only on the focused control and only once the keyboard has been used;
// when the focus moves on, the control looks exactly as before, the page beneath included.
TEST_F(ControlsTest, FocusMarkOnlyWithKeyboardCuesAndGoneWithoutATrace) {
    // Taken before anything has the focus mark, these readings are the reference for both "no
    // mark" and "mark gone".
    std::vector<COLORREF> buttonBefore = Edge(button.hwnd());
    std::vector<COLORREF> checkBefore = Edge(check.hwnd());
    SetFocus(button.hwnd());
    PumpFor(100);
    EXPECT_EQ(Edge(button.hwnd()), buttonBefore) << "a focus the mouse gave shows no mark";

    ShowCues(host.hwnd);
    PumpFor(100);
    EXPECT_TRUE(HasFocusMark(button.hwnd(), kMarkGreen));
    EXPECT_EQ(Edge(check.hwnd()), checkBefore) << "only the focused control is marked";

    SetFocus(check.hwnd());
    PumpFor(100);
    EXPECT_EQ(Edge(button.hwnd()), buttonBefore);
    EXPECT_TRUE(HasFocusMark(check.hwnd(), kMarkGreen));
    SetFocus(link.hwnd());
    PumpFor(100);
    EXPECT_EQ(Edge(check.hwnd()), checkBefore);
    EXPECT_TRUE(HasFocusMark(link.hwnd(), kMarkGreen));
}

// Space and Enter press the focused control once, as a click does; pictures take no focus.
TEST_F(ControlsTest, SpaceAndEnterPressTheFocusedControl) {
    // SetUp does not pass WS_TABSTOP for any control, so finding it here shows that the controls
    // add it themselves.
    EXPECT_NE(GetWindowLongPtrW(button.hwnd(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_NE(GetWindowLongPtrW(check.hwnd(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_NE(GetWindowLongPtrW(link.hwnd(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(logo.hwnd(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(percent.hwnd(), GWL_STYLE) & WS_TABSTOP, 0);

    // The keyboard goes to the active window: the host is clicked where it has no control.
    host.drags = false;
    ASSERT_TRUE(Xdotool("mousemove " + At(ClientToScreenPoint(host.hwnd, kBlank.x, kBlank.y)) + " click 1"));
    PumpFor(200);
    // The activating click leaves its own release in the record, which is dropped before the keys
    // are counted.
    host.ups.clear();
    struct Case {
        HWND control;
        const char* key;
        int id;
    } cases[] = {{button.hwnd(), "space", kButtonId},
                 {button.hwnd(), "Return", kButtonId},
                 {check.hwnd(), "space", kCheckId},
                 {check.hwnd(), "Return", kCheckId},
                 {link.hwnd(), "Return", kLinkId}};
    int checked = check.IsChecked();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int before = host.Clicks(c.id);
        SetFocus(c.control);
        ASSERT_EQ(GetFocus(), c.control);
        ASSERT_TRUE(Xdotool(std::string("key ") + c.key));
        // Waits for exactly one more click. If two were recorded before the condition is checked,
        // the count would skip past the wanted value and the wait would fail.
        ASSERT_TRUE(PumpUntil([&] { return host.Clicks(c.id) == before + 1; }));
        if (c.id == kCheckId) {
            EXPECT_NE(check.IsChecked(), checked) << "the key toggles the box";
            checked = check.IsChecked();
        }
    }
    PumpFor(300);
    EXPECT_EQ(host.Clicks(kButtonId), 2);
    EXPECT_EQ(host.Clicks(kCheckId), 2);
    EXPECT_EQ(host.Clicks(kLinkId), 1);
    // Two toggles, one by each key, bring the box back to its checked start.
    EXPECT_EQ(check.IsChecked(), 1);
}

// A screen reader finds each control's words and what it is: button, check box with its
// state, link, progress bar with its percentage, picture.
TEST_F(ControlsTest, ScreenReaderReadsNameRoleStateAndValue) {
    ScopedComInit com;
    using accessibility_support::Read;
    accessibility_support::Reading r = Read(button.hwnd());
    ASSERT_TRUE(r.ok) << r.error;
    // The button was created with the text "express", so the spoken name is not simply the window
    // text given at creation.
    EXPECT_EQ(r.name, L"一键安装");
    EXPECT_EQ(r.role, ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_NE(r.state & STATE_SYSTEM_FOCUSABLE, 0);

    r = Read(check.hwnd());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.name, L"我已阅读并同意");
    EXPECT_EQ(r.role, ROLE_SYSTEM_CHECKBUTTON);
    EXPECT_TRUE(accessibility_support::Checked(r));
    ASSERT_TRUE(Xdotool("mousemove " + At(ClientToScreenPoint(check.hwnd(), 6, 7)) + " click 1"));
    ASSERT_TRUE(PumpUntil([&] { return check.IsChecked() == 0; }));
    // A Reading holds the values from the moment it was taken, so the state after the click needs
    // a new Read.
    EXPECT_FALSE(accessibility_support::Checked(Read(check.hwnd())));

    r = Read(link.hwnd());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.name, L"许可协议");
    EXPECT_EQ(r.role, ROLE_SYSTEM_LINK);

    percent.SetPercent(42);
    r = Read(percent.hwnd());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.role, ROLE_SYSTEM_PROGRESSBAR);
    // The accessible value carries a percent sign, while Text() holds the bare digits.
    EXPECT_EQ(r.value, L"42%");
    EXPECT_EQ(r.state & STATE_SYSTEM_FOCUSABLE, 0);

    r = Read(logo.hwnd());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.role, ROLE_SYSTEM_GRAPHIC);
}

}  // namespace
