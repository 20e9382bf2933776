// Shows every skinned control, both message dialogs in all their forms, the three page
// backgrounds and the progress bar at a few positions, and saves a screenshot of each
// scene as PNG into the folder given as the first argument (a Linux path).
//   gallery <folder>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pages/message_dialogs.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"
#include "skin/skin_image.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

namespace {

std::string outputDir;
int missing = 0;

void Shoot(HWND window, const char* name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(300);
    RECT r;
    GetWindowRect(window, &r);
    std::string file = outputDir + "/" + name + ".png";
    char crop[96];
    std::snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top, r.left, r.top);
    RunUnixShell("rm -f '" + file + "'; import -window root -crop " + crop + " +repage '" + file + "'");
    std::wstring check = L"Z:";
    for (char c : file)
        check.push_back(c == '/' ? L'\\' : static_cast<unsigned char>(c));
    bool ok = GetFileAttributesW(check.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::printf("%s %s\n", ok ? "saved" : "MISSING", file.c_str());
    missing += !ok;
}

void ShootScreen(const char* name) {
    std::string file = outputDir + "/" + name + ".png";
    RunUnixShell("rm -f '" + file + "'; import -window root '" + file + "'");
    std::printf("saved %s\n", file.c_str());
}

std::string At(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

const DWORD kButton = WS_CHILD | WS_VISIBLE | SS_NOTIFY;
const DWORD kPicture = WS_CHILD | WS_VISIBLE;

// ---- the three pages, assembled roughly as the wizard will assemble them

class FirstPage : public CFirstBkgnd<FirstPage> {
public:
    explicit FirstPage(int x, int y) : frame(WS_POPUP, x, y, 550, 400) {
        frame.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_ERASEBKGND)
                return false;
            *r = OnEraseBackground(reinterpret_cast<HDC>(w));
            return true;
        };
        HWND p = frame.hwnd;
        logo.Create(p, {13, 13, 233, 48}, L"LOGO", kPicture, 0, 1000, 202);
        notice.Create(p, {155, 97, 395, 170}, L"NOTICE", kPicture, 0, 1000, 227);
        express.Create(p, {174, 193, 378, 259}, L"PngButton", kButton, 0, 2000, 206);
        minimise.Create(p, {480, 13, 510, 33}, L"minisizeButton", kButton, 0, 2001, 207);
        close.Create(p, {510, 13, 540, 33}, L"closeButton", kButton, 0, 2002, 205);
        agree.Create(p, {16, 368, 106, 385}, L"checkButton", kButton, 0, 2004, L"已阅读并同意");
        licence.Create(p, {111, 368, 163, 385}, L"protocol", kButton, 0, 2005);
        custom.Create(p, {344, 281, 417, 305}, L"customInstall", kButton, 0, 2003, 209);
    }
    void DrawFooterTexts(HDC dc) {
        SetBkMode(dc, TRANSPARENT);
        UniqueFont normal(CreateSkinFont(-12));
        UniqueFont bold(CreateFontW(-12, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, L"微软雅黑"));
        SetTextColor(dc, RGB(122, 122, 122));
        {
            SelectedObject selected(dc, normal.get());
            RECT path = {134, 284, 335, 302};
            DrawTextW(dc, L"C:\\Program Files\\velora", -1, &path, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
            RECT note = {415, 370, 530, 385};
            DrawTextW(dc, L"版本 3.1 正式版", -1, &note, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        }
        SetTextColor(dc, RGB(150, 150, 150));
        SelectedObject selected(dc, bold.get());
        RECT credit = {310, 370, 410, 385};
        DrawTextW(dc, L"Velora科技荣誉出品", -1, &credit, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    TestWindow frame;
    CAlphaImage logo, notice;
    CPngButton express, minimise, close, custom;
    CCheckButton agree;
    CTextButton licence;
};

class SecondPage : public CSecondBkgnd<SecondPage> {
public:
    explicit SecondPage(int x, int y) : frame(WS_POPUP, x, y, 550, 400) {
        frame.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m == WM_ERASEBKGND) {
                *r = OnEraseBackground(reinterpret_cast<HDC>(w));
                return true;
            }
            if (m == WM_CTLCOLOREDIT) {
                SetTextColor(reinterpret_cast<HDC>(w), RGB(41, 57, 85));
                *r = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
                return true;
            }
            return false;
        };
        HWND p = frame.hwnd;
        logo.Create(p, {13, 13, 233, 48}, L"LOGO", kPicture, 0, 1000, 202);
        minimise.Create(p, {480, 13, 510, 33}, L"", kButton, 0, 2001, 207);
        close.Create(p, {510, 13, 540, 33}, L"", kButton, 0, 2002, 205);
        install.Create(p, {350, 230, 494, 278}, L"installButton", kButton, 0, 2008, 212);
        browse.Create(p, {421, 145, 497, 177}, L"", kButton, 0, 2007, 211);
        shortcuts.Create(p, {105, 215, 240, 230}, L"", kButton, 0, 2010, L"自动创建快捷方式");
        autorun.Create(p, {105, 240, 240, 255}, L"", kButton, 0, 2009, L"开机自动运行");
        extra.Create(p, {105, 265, 340, 283}, L"", kButton, 0, 4000, L"安装示例软件");
        back.Create(p, {20, 360, 70, 384}, L"", kButton, 0, 2011, 214);
        edit = CreateWindowExW(0, L"EDIT", L"C:\\Program Files\\velora", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 116,
                               152, 290, 20, p, nullptr, GetModuleHandleW(nullptr), nullptr);
        font.reset(CreateSkinFont(-14));
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    TestWindow frame;
    CAlphaImage logo;
    CPngButton minimise, close, install, browse, back;
    CCheckButton shortcuts, autorun, extra;
    HWND edit = nullptr;
    UniqueFont font;
};

class ThirdPage : public CThirdBkgnd<ThirdPage> {
public:
    explicit ThirdPage(int x, int y) : frame(WS_POPUP, x, y, 550, 400) {
        frame.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m == WM_ERASEBKGND) {
                *r = OnEraseBackground(reinterpret_cast<HDC>(w));
                return true;
            }
            if (m == WM_PAINT) {
                bar.Paint();
                *r = 0;
                return true;
            }
            return false;
        };
        HWND p = frame.hwnd;
        logo.Create(p, {13, 13, 233, 48}, L"LOGO", kPicture, 0, 1000, 202);
        picture.Create(p, {30, 100, 500, 270}, L"LOGO", kPicture, 0, 1000, 226);
        endCap.Create(p, {519, 341, 524, 354}, L"progress", WS_CHILD, 0, 1000, 220);
        percent.Create(p, {25, 270, 82, 310}, L"percentStatic", kPicture, 0, 0);
        bar.Build(p);
    }
    void Show(int headX, int frameIndex, int value) {
        bar.barHeadX = headX;
        bar.barHeadFrame = frameIndex;
        ShowWindow(endCap.hwnd(), headX > kBarHeadLast ? SW_SHOW : SW_HIDE);
        RedrawWindow(frame.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        percent.SetPercent(value);
        bar.Draw();
    }
    TestWindow frame;
    CAlphaImage logo, picture;
    CNormalImage endCap;
    CPercentStatic percent;
    ProgressBar bar;
};

// The finish notice and the compact setup dialog are not built yet; their backgrounds
// and controls are.
class FinishNotice {
public:
    FinishNotice(int x, int y) : frame(WS_POPUP, x, y, 306, 93) {
        BuildDialogBackground(background, frame.hwnd, 225);
        ApplyDialogOutline(frame.hwnd, 306, 93);
        frame.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_ERASEBKGND)
                return false;
            *r = EraseWithBackground(background, reinterpret_cast<HDC>(w));
            return true;
        };
    }
    TestWindow frame;
    MemoryBitmap background;
};

class Compact {
public:
    Compact(int x, int y) : frame(WS_POPUP, x, y, 400, 300) {
        frame.handler = [](HWND window, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_ERASEBKGND)
                return false;
            Image image;
            LoadSkinImage(image, 233, L"PNG");
            image.BitBlt(reinterpret_cast<HDC>(w), 0, 0, 400, 300, 0, 0, SRCCOPY);
            (void)window;
            *r = 0;
            return true;
        };
        start.Create(frame.hwnd, {127, 200, 273, 246}, L"", kButton, 0, 6, 234);
        close.Create(frame.hwnd, {370, 1, 399, 30}, L"", kButton, 0, 7, 235);
        icons.Create(frame.hwnd, {116, 260, 289, 276}, L"autorun", kButton, 0, 2009, L"生成桌面图标和任务栏图标");
    }
    TestWindow frame;
    CPngButton start, close;
    CCheckButton2 icons;
};

HWND ShowModeless(Dialog& dialog) {
    HWND window = dialog.Create(nullptr);
    ShowWindow(window, SW_SHOWNA);
    return window;
}

void Hover(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    Xdotool("mousemove " + At(ClientToScreenPoint(control, r.right / 2, r.bottom / 2)));
    PumpFor(300);
}

void MouseAway() {
    Xdotool("mousemove 1270 1010");
    PumpFor(100);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: gallery <linux folder for the screenshots>\n");
        return 2;
    }
    for (const wchar_t* c = argv[1]; *c; ++c)
        outputDir.push_back(static_cast<char>(*c));
    RunUnixShell("mkdir -p '" + outputDir + "'");
    MouseAway();

    {
        FirstPage first(40, 40);
        ShowWindow(first.frame.hwnd, SW_SHOW);
        Shoot(first.frame.hwnd, "first_page");
        Hover(first.express.hwnd());
        Shoot(first.frame.hwnd, "first_page_express_hover");
        Hover(first.custom.hwnd());
        Shoot(first.frame.hwnd, "first_page_custom_hover");
        Hover(first.close.hwnd());
        Shoot(first.frame.hwnd, "first_page_close_hover");
        MouseAway();
        Xdotool("mousemove " + At(ClientToScreenPoint(first.agree.hwnd(), 6, 8)) + " click 1");
        PumpFor(200);
        MouseAway();
        Shoot(first.frame.hwnd, "first_page_unticked");
    }
    {
        SecondPage second(40, 40);
        ShowWindow(second.frame.hwnd, SW_SHOW);
        Shoot(second.frame.hwnd, "custom_page");
        Hover(second.install.hwnd());
        Shoot(second.frame.hwnd, "custom_page_install_hover");
        Hover(second.browse.hwnd());
        Shoot(second.frame.hwnd, "custom_page_browse_hover");
        Hover(second.back.hwnd());
        Shoot(second.frame.hwnd, "custom_page_back_hover");
        MouseAway();
    }
    {
        ThirdPage third(40, 40);
        ShowWindow(third.frame.hwnd, SW_SHOW);
        struct {
            int headX, frame, value;
            const char* name;
        } steps[] = {{31, 1, 0, "progress_0"},    {60, 0, 5, "progress_5"},    {230, 1, 42, "progress_42"},
                     {483, 2, 94, "progress_94"}, {500, 2, 99, "progress_99"}, {501, 1, 100, "progress_100"}};
        for (const auto& s : steps) {
            third.Show(s.headX, s.frame, s.value);
            PumpFor(100);
            third.bar.Draw();
            Shoot(third.frame.hwnd, s.name);
        }
    }
    {
        TestWindow owner(WS_POPUP, 40, 40, 550, 400);
        struct {
            const wchar_t* text;
            int form;
            const char* name;
        } messages[] = {
            {L"安装程序检测到Velora正在运行\n是否关闭程序继续安装？", CCommonDlg::kYesNo, "message_yes_no"},
            {L"您未选择同意许可协议\n请选择同意后才能安装", 0, "message_ok"},
            {L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有42M的空间", 0, "message_three_lines"},
        };
        for (const auto& m : messages) {
            CCommonDlg dialog(m.text, m.form);
            HWND window = ShowModeless(dialog);
            Shoot(window, m.name);
            Hover(GetDlgItem(window, 1));
            Shoot(window, (std::string(m.name) + "_hover").c_str());
            MouseAway();
            dialog.DestroyWindow();
        }
        CQuitDlg quit;
        HWND window = ShowModeless(quit);
        Shoot(window, "quit");
        Hover(GetDlgItem(window, 2));
        Shoot(window, "quit_hover");
        MouseAway();
        quit.DestroyWindow();
    }
    {
        FinishNotice finish(300, 300);
        ShowWindow(finish.frame.hwnd, SW_SHOW);
        Shoot(finish.frame.hwnd, "finish_notice");
    }
    {
        Compact compact(200, 200);
        ShowWindow(compact.frame.hwnd, SW_SHOW);
        Shoot(compact.frame.hwnd, "compact_setup");
        Hover(compact.start.hwnd());
        Shoot(compact.frame.hwnd, "compact_setup_start_hover");
        MouseAway();
    }
    {
        // Everything at once, as one overview of the screen.
        FirstPage first(0, 0);
        SecondPage second(560, 0);
        ThirdPage third(0, 410);
        FinishNotice finish(960, 420);
        for (HWND w : {first.frame.hwnd, second.frame.hwnd, third.frame.hwnd, finish.frame.hwnd})
            ShowWindow(w, SW_SHOWNA);
        third.Show(300, 1, 55);
        CCommonDlg message(L"文件夹已经存在\n是否覆盖原有内容", CCommonDlg::kYesNo);
        CQuitDlg quit;
        HWND m = ShowModeless(message);
        HWND q = ShowModeless(quit);
        SetWindowPos(m, nullptr, 600, 430, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(q, nullptr, 600, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (HWND w : {first.frame.hwnd, second.frame.hwnd, third.frame.hwnd, finish.frame.hwnd, m, q})
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        third.bar.Draw();
        PumpFor(300);
        ShootScreen("overview");
        message.DestroyWindow();
        quit.DestroyWindow();
    }
    std::printf("%d screenshot(s) missing\n", missing);
    return missing == 0 ? 0 : 1;
}
