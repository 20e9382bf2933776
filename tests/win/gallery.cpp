// Shows the wizard's own pages (first page, custom page, progress page at several positions,
// finish notice), the message dialog with every notice text the installer has, the quit
// confirmation and the compact setup dialog, and saves a screenshot of each scene as PNG
// into the folder given as the first argument (a Linux path).
//   gallery <folder>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/path_size.h"
#include "pages/custom_page.h"
#include "pages/first_page.h"
#include "pages/message_dialogs.h"
#include "pages/progress_page.h"
#include "pages/setup_dialog.h"
#include "pages/watchers.h"
#include "pages/wizard.h"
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

// ---- the real pages

const char kShownInstallDir[] = "C:\\Program Files (x86)\\velora";
const char kLongInstallDir[] =
    "C:\\Program Files (x86)\\Velora Network Accelerator\\Release Candidates\\Evaluation Copies\\velora";
const int kProgressPeriodMs = 30;
// The finish notice fades in to 60 % and no further.
const int kFinishFullAlpha = 153;

// The pages end the process themselves, with exit code 0, when their last fade ends; a
// gallery ended that way has not shot every scene and must not pass.
bool allScenesShot = false;
int stalled = 0;

void RefuseEarlyEnd() {
    if (allScenesShot)
        return;
    std::printf("a page ended the gallery before its last scene\n");
    std::fflush(stdout);
    _exit(3);
}

// Dispatches one message at a time, so that the caller can stop a page's timers between
// two of its ticks.
bool StepUntil(const std::function<bool()>& reached, const char* what, DWORD timeoutMs = 20000) {
    DWORD start = GetTickCount();
    while (!reached()) {
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("STALLED waiting for %s\n", what);
            ++stalled;
            return false;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

// The window's alpha, or -1 while no fade has set one.
int Alpha(HWND window) {
    BYTE alpha = 0;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA))
        return -1;
    return alpha;
}

// Stops a page where it stands: its next fade or progress tick would carry it on towards
// the end of the wizard, which ends the process.
void Freeze(HWND page) {
    for (UINT_PTR id : {TIMER_FADE_IN, TIMER_FADE_OUT, TIMER_FADE_OUT_BACK, TIMER_FADE_OUT_QUIT, TIMER_PROGRESS})
        KillTimer(page, id);
}

// Creates a page modeless at `at` (or where it places itself) and shows it; returns once
// its fade-in has reached `fullAlpha`, right after the tick that ended the fade.
HWND ShowFaded(Dialog& page, const char* name, int fullAlpha = 255, const POINT* at = nullptr) {
    HWND window = page.Create(nullptr);
    if (at)
        SetWindowPos(window, nullptr, at->x, at->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, at ? SW_SHOWNA : SW_SHOW);
    StepUntil([&] { return Alpha(window) == fullAlpha; }, name);
    return window;
}

void SetInstallDir(const char* dir) {
    std::memset(installOptions.installDir, 0, sizeof installOptions.installDir);
    std::strncpy(installOptions.installDir, dir, sizeof installOptions.installDir - 1);
}

bool ReadWholeFile(const wchar_t* path, std::string* bytes) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    bytes->clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes->append(buffer, got);
    return true;
}

// The progress page starts the real install worker. Within this scope the worker gets a
// folder of 259 characters under C:\velora-gallery, which leaves no room for the separator
// it appends: it logs one line and installs nothing, so no files, registry entries or
// shortcuts land in the prefix the other tests share. The log is put back as it was.
class InertInstall {
public:
    InertInstall() {
        logExisted_ = ReadWholeFile(kInstallLogPath, &log_);
        std::string dir = "C:\\velora-gallery\\";
        dir.append(kPathBytes - 1 - dir.size(), 'x');
        SetInstallDir(dir.c_str());
        installOptions.installDone.store(0);
    }
    ~InertInstall() {
        for (int i = 0; i < 500 && !installOptions.installDone.load(); ++i)
            Sleep(10);
        if (!logExisted_) {
            DeleteFileW(kInstallLogPath);
            return;
        }
        UniqueFile file(
            CreateFileW(kInstallLogPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file.valid() && !log_.empty())
            WriteFile(file.get(), log_.data(), static_cast<DWORD>(log_.size()), &written, nullptr);
    }
    InertInstall(const InertInstall&) = delete;
    InertInstall& operator=(const InertInstall&) = delete;

private:
    bool logExisted_ = false;
    std::string log_;
};

// Follows the progress page as another program would: the page posts it each percentage
// it shows.
class PercentWatcher {
public:
    PercentWatcher() : window_(WS_POPUP, 0, 0, 1, 1) {
        window_.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_WATCHER_NOTIFY)
                return false;
            percent = static_cast<int>(w);
            *r = 0;
            return true;
        };
        AddWatcher(window_.hwnd);
    }
    ~PercentWatcher() { RemoveWatcher(window_.hwnd); }
    PercentWatcher(const PercentWatcher&) = delete;
    PercentWatcher& operator=(const PercentWatcher&) = delete;

    int percent = -1;

private:
    TestWindow window_;
};

// Lets the progress page run from where it stands until the watcher has seen `percent`,
// and stops it there.
void RunProgressTo(HWND page, const PercentWatcher& watcher, int percent) {
    SetTimer(page, TIMER_PROGRESS, kProgressPeriodMs, nullptr);
    StepUntil([&] { return watcher.percent >= percent; }, "a percentage of the progress page");
    Freeze(page);
}

// The compact setup dialog is not built yet; its background and controls are.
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
    std::atexit(RefuseEarlyEnd);
    MouseAway();

    {
        SetInstallDir(kShownInstallDir);
        FirstMainDlg first;
        HWND page = ShowFaded(first, "the first page");
        Shoot(page, "first_page");
        Hover(GetDlgItem(page, 2000));
        Shoot(page, "first_page_express_hover");
        Hover(GetDlgItem(page, 2003));
        Shoot(page, "first_page_custom_hover");
        Hover(GetDlgItem(page, 2002));
        Shoot(page, "first_page_close_hover");
        MouseAway();
        Xdotool("mousemove " + At(ClientToScreenPoint(GetDlgItem(page, 2004), 6, 8)) + " click 1");
        PumpFor(200);
        MouseAway();
        Shoot(page, "first_page_unticked");

        // The wizard hides the first page before the custom page comes, centred on it.
        ShowWindow(page, SW_HIDE);
        SecondMainDlg custom(page);
        HWND customPage = ShowFaded(custom, "the custom page");
        Shoot(customPage, "custom_page");
        Hover(GetDlgItem(customPage, 2008));
        Shoot(customPage, "custom_page_install_hover");
        Hover(GetDlgItem(customPage, 2007));
        Shoot(customPage, "custom_page_browse_hover");
        Hover(GetDlgItem(customPage, 2011));
        Shoot(customPage, "custom_page_back_hover");
        MouseAway();
    }
    {
        // A folder wider than the page's line is shortened, and the custom link follows it.
        SetInstallDir(kLongInstallDir);
        FirstMainDlg first;
        HWND page = ShowFaded(first, "the first page with a long folder");
        Shoot(page, "first_page_long_folder");
        ShowWindow(page, SW_HIDE);
        SecondMainDlg custom(page);
        Shoot(ShowFaded(custom, "the custom page with a long folder"), "custom_page_long_folder");
    }
    {
        InertInstall inert;
        PercentWatcher watcher;
        ThirdMainDlg progress;
        HWND page = ShowFaded(progress, "the progress page");
        // The end of the fade-in has just started the progress.
        Freeze(page);
        Shoot(page, "progress_0");
        struct {
            int percent;
            const char* name;
        } stops[] = {{5, "progress_5"}, {42, "progress_42"}, {94, "progress_94"}, {99, "progress_99"}};
        for (const auto& s : stops) {
            RunProgressTo(page, watcher, s.percent);
            std::printf("%s shows %d %%\n", s.name, watcher.percent);
            Shoot(page, s.name);
        }
        // A complete bar starts the fade-out, whose end opens the finish notice; the page is
        // stopped after its first step and shown whole again.
        SetTimer(page, TIMER_PROGRESS, kProgressPeriodMs, nullptr);
        StepUntil([&] { return Alpha(page) >= 0 && Alpha(page) < 255; }, "the progress page's end");
        Freeze(page);
        SetLayeredWindowAttributes(page, 0, 255, LWA_ALPHA);
        Shoot(page, "progress_100");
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
            {L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有20M的空间", 0, "message_no_space_first_page"},
            {L"安装路径不存在\n请设置安装路径", 0, "message_no_folder_first_page"},
            {L"文件夹已经存在\n是否覆盖原有内容", CCommonDlg::kYesNo, "message_existing_folder"},
            {L"安装路径不存在\n请重新设置安装路径", 0, "message_no_folder_custom_page"},
            {L"安装路径存在非法字符串\n路径名称中不能包含以下字符\n/ : * ? \" < > |", 0, "message_illegal_characters"},
            {L"Velora安装程序已经在运行\n只能运行一个", 0, "message_already_running"},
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
        // The end of the fade-in starts the fade-out, whose end starts the product and ends
        // the process; the notice is stopped at its fullest.
        CFinishDlg finish;
        HWND notice = ShowFaded(finish, "the finish notice", kFinishFullAlpha);
        Freeze(notice);
        Shoot(notice, "finish_notice");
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
        // The compact variant's setup dialog itself, modeless, where it places itself.
        CSetupDlg setup;
        HWND window = ShowModeless(setup);
        Shoot(window, "setup_dialog");
        setup.DestroyWindow();
    }
    {
        // Everything at once, as one overview of the screen.
        SetInstallDir(kShownInstallDir);
        const POINT firstAt = {0, 0}, customAt = {560, 0}, progressAt = {0, 410}, finishAt = {960, 420};
        FirstMainDlg first;
        HWND firstPage = ShowFaded(first, "the first page", 255, &firstAt);
        SecondMainDlg custom(firstPage);
        ShowFaded(custom, "the custom page", 255, &customAt);
        InertInstall inert;
        PercentWatcher watcher;
        ThirdMainDlg progress;
        HWND progressPage = ShowFaded(progress, "the progress page", 255, &progressAt);
        Freeze(progressPage);
        RunProgressTo(progressPage, watcher, 55);
        CFinishDlg finish;
        Freeze(ShowFaded(finish, "the finish notice", kFinishFullAlpha, &finishAt));
        CCommonDlg message(L"文件夹已经存在\n是否覆盖原有内容", CCommonDlg::kYesNo);
        CQuitDlg quit;
        HWND m = ShowModeless(message);
        HWND q = ShowModeless(quit);
        SetWindowPos(m, nullptr, 600, 430, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(q, nullptr, 600, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (HWND w : {firstPage, custom.hwnd(), progressPage, finish.hwnd(), m, q})
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpFor(300);
        ShootScreen("overview");
        message.DestroyWindow();
        quit.DestroyWindow();
    }
    std::printf("%d screenshot(s) missing, %d scene(s) stalled\n", missing, stalled);
    allScenesShot = true;
    return missing == 0 && stalled == 0 ? 0 : 1;
}
