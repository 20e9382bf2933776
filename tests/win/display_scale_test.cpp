// The wizard at the display scales of today's screens: the prefix's LogPixels is set to 96,
// 120, 144 and 192 DPI before the installer starts, and this program, per-monitor aware like
// the installer, reads the pages' sizes and their controls' places from outside, clicks each
// button at its scaled place with a real mouse and follows a one-click installation. Text
// edges of a 144-DPI screenshot are compared with those at 96 DPI. Then the pages inside this
// process are told that their monitor's DPI changed (WM_DPICHANGED), as when moved to another
// monitor, which Wine's one screen cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/installer_config.h"
#include "common/path_size.h"
#include "framework/scale_rules.h"
#include "install_checks.h"
#include "pages/custom_page.h"
#include "pages/first_page.h"
#include "pages/progress_page.h"
#include "pages/wizard.h"
#include "test_support.h"
#include "ui_support.h"
#include "wizard_support.h"

using namespace testing_support;
using namespace install_checks;
using namespace ui_support;
using namespace wizard_support;

namespace {

const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
const std::wstring kUninstallKey = std::wstring(kUninstallRoot) + L"\\Velora";

int Px(int pixels, int dpi) {
    return velora::ScaleLength(pixels, dpi);
}

RECT Scaled(const RECT& r, int dpi) {
    return {Px(r.left, dpi), Px(r.top, dpi), Px(r.right, dpi), Px(r.bottom, dpi)};
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// The DPI Wine gives every process started from now on; put back as it was at the end.
class LogPixels {
public:
    explicit LogPixels(int dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                        nullptr);
        DWORD size = sizeof old_;
        had_ = key_ && RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
                           ERROR_SUCCESS;
        DWORD value = static_cast<DWORD>(dpi);
        set_ = key_ && RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                      sizeof value) == ERROR_SUCCESS;
    }
    ~LogPixels() {
        if (!key_)
            return;
        if (had_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    LogPixels(const LogPixels&) = delete;
    LogPixels& operator=(const LogPixels&) = delete;
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false;
    bool set_ = false;
};

SIZE ClientSize(HWND window) {
    RECT r = {};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

// A child's place in its parent's client coordinates.
RECT ChildRect(HWND parent, int id) {
    RECT r = WindowRect(GetDlgItem(parent, id));
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Each control `id` of `parent` at its rectangle for 96 DPI, scaled to `dpi`.
struct ControlAt {
    int id;
    RECT at;
};
void ExpectControlsAt(HWND parent, std::initializer_list<ControlAt> controls, int dpi, const char* what) {
    for (const ControlAt& c : controls) {
        RECT got = ChildRect(parent, c.id);
        RECT want = Scaled(c.at, dpi);
        EXPECT_TRUE(EqualRect(&got, &want))
            << what << " " << c.id << " at " << Describe(got) << ", not " << Describe(want);
    }
}

POINT CentreOf(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A visible top-level window of `pid` whose client area is w x h and that `also` accepts.
HWND FindSized(DWORD pid, int w, int h, const std::function<bool(HWND)>& also = nullptr) {
    return FirstTopLevel([&](HWND window) {
        SIZE s = ClientSize(window);
        return OwnerOf(window) == pid && IsWindowVisible(window) && s.cx == w && s.cy == h && (!also || also(window));
    });
}

// ---- screenshots read back

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<int> luma;
    int At(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
};

// The page as on screen (a borderless page is all client area), saved as
// wizard-shots/<name>.png and read back in shades of grey.
Gray ShootClient(HWND window, const std::string& name) {
    Shot(window, name);
    Gray out;
    std::vector<COLORREF> pixels =
        ScreenPixels(window, BinDir() + L"\\..\\wizard-shots\\" + Utf8ToWide(name) + L"-client.ppm");
    if (pixels.empty())
        return out;
    RECT r = WindowRect(window);
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    for (COLORREF c : pixels)
        out.luma.push_back((GetBValue(c) * 114 + GetGValue(c) * 587 + GetRValue(c) * 299) / 1000);
    return out;
}

// How sharp the edges inside `r` are: for each row that crosses an edge, the largest step
// between neighbouring pixels, averaged. A picture or text stretched as a bitmap has its
// steps spread over two or three pixels, and this falls.
double EdgeContrast(const Gray& g, const RECT& r) {
    double sum = 0;
    int rows = 0;
    for (int y = std::max(0L, r.top); y < std::min<long>(g.height, r.bottom); ++y) {
        int best = 0;
        for (int x = std::max(0L, r.left); x + 1 < std::min<long>(g.width, r.right); ++x)
            best = std::max(best, std::abs(g.At(x + 1, y) - g.At(x, y)));
        if (best >= 24) {
            sum += best;
            ++rows;
        }
    }
    return rows ? sum / rows : 0;
}

// Measured at 96 DPI, compared at 144.
double creditAt96 = 0;
double buttonTextAt96 = 0;

class DisplayScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        KillLeftovers();
        ForgetProduct();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = FreshDir(L"dpi-" + Utf8ToWide(info->name()));
        record_ = work_ + L"\\record.txt";
        programFiles_ = work_ + L"\\pf";
        folder_ = programFiles_ + L"\\velora";
        Xdotool("mousemove 1279 1023");
    }
    void TearDown() override {
        KillLeftovers();
        ForgetProduct();
    }

    // The first page, its quit confirmation and the custom page at `dpi`; then, unless
    // `install` is false, a one-click installation.
    void RunWizardAt(int dpi, bool install);

    std::wstring work_;
    std::wstring record_;
    std::wstring programFiles_;
    std::wstring folder_;
};

void DisplayScaleTest::RunWizardAt(int dpi, bool install) {
    LogPixels logPixels(dpi);
    ASSERT_TRUE(logPixels.set());
    const std::string tag = "dpi" + std::to_string(dpi);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(TemplateSetupPath(), work_, record_, programFiles_));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr) << "no first page";

    SIZE size = ClientSize(first);
    EXPECT_EQ(size.cx, Px(550, dpi));
    EXPECT_EQ(size.cy, Px(400, dpi));
    ExpectControlsAt(first,
                     {{2000, {174, 193, 378, 259}},
                      {2001, {480, 13, 510, 33}},
                      {2002, {510, 13, 540, 33}},
                      {2004, {16, 368, 106, 385}},
                      {2005, {111, 368, 163, 385}}},
                     dpi, "control");
    // The custom-install link follows the folder's text sideways.
    RECT link = ChildRect(first, 2003);
    EXPECT_EQ(link.top, Px(280, dpi));
    EXPECT_EQ(link.right - link.left, Px(73, dpi));
    EXPECT_EQ(link.bottom - link.top, Px(24, dpi));
    EXPECT_GT(link.left, Px(244, dpi));

    Gray shot = ShootClient(first, tag + "-first-page");
    ASSERT_EQ(shot.width, size.cx);
    ASSERT_EQ(shot.height, size.cy);
    // The credit in the footer (text drawn at run time) and the lettering of the one-click
    // button (a skin picture).
    double credit = EdgeContrast(shot, Scaled({310, 370, 410, 385}, dpi));
    double buttonText = EdgeContrast(shot, Scaled({200, 205, 350, 245}, dpi));
    std::printf("%d DPI: edge contrast of the credit %.1f, of the button's lettering %.1f\n", dpi, credit, buttonText);
    if (dpi == 96) {
        creditAt96 = credit;
        buttonTextAt96 = buttonText;
    } else if (dpi == 144 && creditAt96 > 0) {
        EXPECT_GE(credit, 0.85 * creditAt96) << "text drawn at 144 DPI is blurred";
        // Taken from the 2x picture and reduced, not the 1x one enlarged.
        EXPECT_GE(buttonText, 0.85 * buttonTextAt96) << "the button's picture at 144 DPI is blurred";
    }

    // The close button opens the quit confirmation, at its scale; 继续安装 keeps the wizard.
    ClickAt(first, CentreOf(Scaled({510, 13, 540, 33}, dpi)).x, CentreOf(Scaled({510, 13, 540, 33}, dpi)).y);
    HWND quit = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (quit = FindSized(wizard.pid(), Px(300, dpi), Px(150, dpi))) != nullptr; },
                          kWindowTimeoutMs))
        << "no quit confirmation of " << Px(300, dpi) << " x " << Px(150, dpi);
    ExpectControlsAt(quit, {{1, {70, 80, 142, 106}}, {2, {160, 80, 232, 106}}}, dpi, "quit button");
    Shot(quit, tag + "-quit");
    POINT keep = CentreOf(Scaled({70, 80, 142, 106}, dpi));
    ClickAt(quit, keep.x, keep.y);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(quit) || !IsWindowVisible(quit); }, kWindowTimeoutMs));
    EXPECT_TRUE(wizard.Running());

    // The custom-install link opens the custom page over the first; its back button returns.
    link = ChildRect(first, 2003);
    ClickAt(first, CentreOf(link).x, CentreOf(link).y);
    HWND custom = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (custom = FindSized(wizard.pid(), Px(550, dpi), Px(400, dpi),
                                       [&](HWND w) { return w != first && GetDlgItem(w, 2006); })) != nullptr;
        },
        kWindowTimeoutMs))
        << "no custom page";
    EXPECT_TRUE(WaitOpaque(custom));
    ExpectControlsAt(custom,
                     {{2008, {350, 230, 494, 278}},
                      {2007, {421, 145, 497, 177}},
                      {2010, {105, 215, 240, 230}},
                      {2009, {105, 240, 240, 255}},
                      {2006, {118, 152, 412, 175}},
                      {2011, {20, 360, 70, 384}}},
                     dpi, "custom page control");
    Shot(custom, tag + "-custom-page");
    POINT back = CentreOf(Scaled({20, 360, 70, 384}, dpi));
    ClickAt(custom, back.x, back.y);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(custom) || !IsWindowVisible(custom); }, kWindowTimeoutMs))
        << "the back button leaves the custom page";
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(first) != FALSE; }, kWindowTimeoutMs));
    EXPECT_TRUE(WaitOpaque(first));
    size = ClientSize(first);
    EXPECT_EQ(size.cx, Px(550, dpi)) << "the first page shown again keeps its scaled size";

    if (!install)
        return;
    POINT quick = CentreOf(Scaled({174, 193, 378, 259}, dpi));
    ClickAt(first, quick.x, quick.y);
    HWND progress = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (progress = FindSized(wizard.pid(), Px(550, dpi), Px(400, dpi),
                                         [&](HWND w) { return w != first; })) != nullptr;
        },
        kWindowTimeoutMs))
        << "no progress page";
    EXPECT_TRUE(WaitOpaque(progress));
    Shot(progress, tag + "-progress-page");
    HWND finish = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (finish = FindSized(wizard.pid(), Px(306, dpi), Px(93, dpi))) != nullptr; },
                          kInstallTimeoutMs))
        << "no finish notice of " << Px(306, dpi) << " x " << Px(93, dpi);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(GetWindowRgn(finish, region), ERROR) << "the finish notice has its outline";
    int right = Px(306, dpi) - 1;
    int bottom = Px(93, dpi) - 1;
    for (POINT corner : {POINT{0, 0}, POINT{right, 0}, POINT{0, bottom}, POINT{right, bottom}})
        EXPECT_FALSE(PtInRegion(region, corner.x, corner.y)) << corner.x << "," << corner.y;
    EXPECT_TRUE(PtInRegion(region, right / 2, bottom / 2));
    DeleteObject(region);
    Shot(finish, tag + "-finish-notice");
    RunResult run = wizard.Wait(kInstallTimeoutMs);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(FileExists(folder_ + L"\\velora.exe"));
    EXPECT_TRUE(FileExists(folder_ + L"\\uninstall.dat"));
    EXPECT_TRUE(KeyExists(kUninstallKey));
}

}  // namespace

// 100 %: sizes and places as given, and the edges the other scales are compared with.
TEST_F(DisplayScaleTest, At96Dpi) {
    RunWizardAt(96, false);
}

TEST_F(DisplayScaleTest, At120Dpi) {
    RunWizardAt(120, true);
}

TEST_F(DisplayScaleTest, At144Dpi) {
    RunWizardAt(144, true);
}

TEST_F(DisplayScaleTest, At192Dpi) {
    RunWizardAt(192, true);
}

namespace {

// Pages inside this process, which Wine started at 96 DPI; the message says what Windows says
// when a page is moved to a monitor of another scale.
void SendDpiChanged(HWND page, int dpi, int width, int height) {
    RECT r = WindowRect(page);
    RECT suggested = {r.left, r.top, r.left + width, r.top + height};
    SendMessageW(page, 0x02E0, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    PumpFor(200);
}

}  // namespace

TEST(DpiChanged, PagesLayThemselvesOutAgainAtTheNewScale) {
    std::memset(velora::installOptions.installDir, 0, sizeof velora::installOptions.installDir);
    std::strcpy(velora::installOptions.installDir, "C:\\Program Files (x86)\\velora");
    velora::FirstMainDlg first;
    HWND page = first.Create(nullptr);
    ASSERT_NE(page, nullptr);
    ShowWindow(page, SW_SHOWNA);
    PumpFor(300);
    for (int dpi : {144, 192, 120, 96}) {
        SCOPED_TRACE(dpi);
        SendDpiChanged(page, dpi, Px(550, dpi), Px(400, dpi));
        SIZE size = ClientSize(page);
        EXPECT_EQ(size.cx, Px(550, dpi));
        EXPECT_EQ(size.cy, Px(400, dpi));
        ExpectControlsAt(page, {{2000, {174, 193, 378, 259}}, {2002, {510, 13, 540, 33}}, {2004, {16, 368, 106, 385}}},
                         dpi, "control");
        EXPECT_EQ(ChildRect(page, 2003).top, Px(280, dpi));
        Shot(page, "dpichanged-first-page-" + std::to_string(dpi));
    }
    // The agreement box keeps its state across a change: cleared by a click, it stays clear.
    COLORREF ticked = WindowPixel(GetDlgItem(page, 2004), 6, 7);
    Xdotool("mousemove " + std::to_string(ClientToScreenPoint(GetDlgItem(page, 2004), 6, 8).x) + " " +
            std::to_string(ClientToScreenPoint(GetDlgItem(page, 2004), 6, 8).y) + " click 1");
    PumpFor(300);
    HWND box = GetDlgItem(page, 2004);
    COLORREF before = WindowPixel(box, 6, 7);
    ASSERT_NE(before, ticked) << "the click clears the box";
    SendDpiChanged(page, 144, Px(550, 144), Px(400, 144));
    SendDpiChanged(page, 96, 550, 400);
    COLORREF after = WindowPixel(GetDlgItem(page, 2004), 6, 7);
    EXPECT_EQ(before, after) << "the agreement box shows the state it had";
    ShowWindow(page, SW_HIDE);

    velora::SecondMainDlg custom(page);
    HWND customPage = custom.Create(nullptr);
    ASSERT_NE(customPage, nullptr);
    ShowWindow(customPage, SW_SHOWNA);
    PumpFor(300);
    for (int dpi : {192, 96}) {
        SCOPED_TRACE(dpi);
        SendDpiChanged(customPage, dpi, Px(550, dpi), Px(400, dpi));
        EXPECT_EQ(ClientSize(customPage).cx, Px(550, dpi));
        ExpectControlsAt(customPage,
                         {{2008, {350, 230, 494, 278}}, {2006, {118, 152, 412, 175}}, {2011, {20, 360, 70, 384}}}, dpi,
                         "control");
        Shot(customPage, "dpichanged-custom-page-" + std::to_string(dpi));
    }
    // The keyboard stays on the control it was on, and Tab goes on in reading order among the
    // controls made anew: the folder box, then the browse button.
    SendMessageW(customPage, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(customPage, 2011)), TRUE);
    PumpFor(100);
    ASSERT_EQ(GetFocus(), GetDlgItem(customPage, 2011));
    SendDpiChanged(customPage, 144, Px(550, 144), Px(400, 144));
    EXPECT_NE(GetFocus(), nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(customPage, 2011));
    EXPECT_EQ(GetNextDlgTabItem(customPage, GetDlgItem(customPage, 2006), FALSE), GetDlgItem(customPage, 2007));
    EXPECT_EQ(GetNextDlgTabItem(customPage, GetDlgItem(customPage, 2007), TRUE), GetDlgItem(customPage, 2006));
    SendDpiChanged(customPage, 96, 550, 400);
    custom.DestroyWindow();
    first.DestroyWindow();
}

// The progress page, kept hidden so that no fade or progress tick carries it on; its worker is
// given a folder that leaves no room for a separator, so it installs nothing.
TEST(DpiChanged, ProgressPageLaysItselfOutAgain) {
    std::string dir = "C:\\velora-dpi-changed\\";
    dir.append(velora::kPathBytes - 1 - dir.size(), 'x');
    std::memset(velora::installOptions.installDir, 0, sizeof velora::installOptions.installDir);
    std::memcpy(velora::installOptions.installDir, dir.data(), dir.size());
    velora::installOptions.installDone.store(0);
    velora::ThirdMainDlg progress;
    HWND page = progress.Create(nullptr);
    ASSERT_NE(page, nullptr);
    // Logo, illustration, end cap and percentage, in the order the page makes them.
    const RECT children[] = {{13, 13, 233, 48}, {30, 100, 500, 270}, {519, 341, 524, 354}, {25, 270, 82, 310}};
    for (int dpi : {144, 96, 192}) {
        SCOPED_TRACE(dpi);
        SendDpiChanged(page, dpi, Px(550, dpi), Px(400, dpi));
        EXPECT_EQ(ClientSize(page).cx, Px(550, dpi));
        EXPECT_EQ(ClientSize(page).cy, Px(400, dpi));
        int i = 0;
        for (HWND child = GetWindow(page, GW_CHILD); child && i < 4; child = GetWindow(child, GW_HWNDNEXT), ++i) {
            RECT got = WindowRect(child);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&got), 2);
            RECT want = Scaled(children[i], dpi);
            EXPECT_TRUE(EqualRect(&got, &want)) << "child " << i << " at " << Describe(got);
        }
        EXPECT_EQ(i, 4) << "the page has its four controls again";
    }
    progress.DestroyWindow();
    for (int i = 0; i < 500 && !velora::installOptions.installDone.load(); ++i)
        Sleep(10);
    EXPECT_EQ(velora::installOptions.installDone.load(), 1) << "the worker has ended";
}
