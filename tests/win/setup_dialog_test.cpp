// The compact variant's icon question: setup_test_ask_icons.exe installs silently and then
// asks with its setup dialog whether to make the desktop and taskbar icons. The dialog is
// answered with real mouse input on the prefix's display, and what the installation made
// is read back through the Windows API. The dialog is also run in this process, where its
// owner, its mutex and its icons can be watched around its end.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/image.h"
#include "install_checks.h"
#include "pages/setup_dialog.h"
#include "skin/skin_image.h"
#include "test_support.h"
#include "ui_support.h"

using namespace testing_support;
using namespace install_checks;
using namespace ui_support;

namespace {

// Written out here rather than taken from the product, so a changed name shows.
const wchar_t kMutexName[] = L"mutext_lvqvl_installer_installed_wnd_09nx!#0iwx";

const POINT kIconOption = {130, 268};
const POINT kStartButton = {200, 223};
const POINT kCloseCross = {384, 15};

bool MutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

// The visible 400 x 300 top-level window of the process, or null.
HWND FindSetupDialog(DWORD processId) {
    return FirstTopLevel([&](HWND w) {
        RECT r;
        return OwnerOf(w) == processId && IsWindowVisible(w) && GetWindowRect(w, &r) && r.right - r.left == 400 &&
               r.bottom - r.top == 300;
    });
}

std::string At(HWND dialog, POINT client) {
    POINT p = ClientToScreenPoint(dialog, client.x, client.y);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

void Click(HWND dialog, POINT client) {
    ASSERT_TRUE(Xdotool("mousemove " + At(dialog, client) + " click 1"));
    // Longer than a double click, so each click is a click of its own.
    PumpFor(600);
}

POINT CentreOf(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The answers a person can give; each case is a sequence of them.
enum class Step { ToggleOption, Start, CloseCross, PostClose };

void Answer(HWND dialog, const std::vector<Step>& steps) {
    for (Step step : steps) {
        switch (step) {
            case Step::ToggleOption:
                Click(dialog, kIconOption);
                break;
            case Step::Start:
                Click(dialog, kStartButton);
                break;
            case Step::CloseCross:
                Click(dialog, kCloseCross);
                break;
            case Step::PostClose:
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                break;
        }
    }
}

// The installer under test; a case that stops early does not leave it waiting.
class Installer {
public:
    Installer(const std::wstring& folder, const std::wstring& record)
        : process_(StartSilent(BinDir() + L"\\setup_test_ask_icons.exe", folder, record, L"1", L"1")) {}
    ~Installer() {
        if (process_) {
            TerminateProcess(process_, 999);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    bool Started() const { return process_ != nullptr; }
    bool Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    HWND WaitForDialog(DWORD timeoutMs) const {
        HWND dialog = nullptr;
        DWORD id = GetProcessId(process_);
        PumpUntil([&] { return (dialog = FindSetupDialog(id)) != nullptr || !Running(); }, timeoutMs);
        return dialog;
    }
    RunResult Wait(DWORD timeoutMs) {
        HANDLE process = process_;
        process_ = nullptr;
        return WaitProcess(process, timeoutMs);
    }

private:
    HANDLE process_;
};

struct LinkRow {
    std::wstring path;
    const wchar_t* arguments;
};

std::vector<LinkRow> IconLinks() {
    std::wstring quick = QuickLaunchDir() + L"\\";
    return {
        {quick + kFullName + L".lnk", L"-e=5"},
        {quick + L"User Pinned\\TaskBar\\" + kFullName + L".lnk", L"-e=5"},
        {DesktopLink(), L"-e=1"},
    };
}

// A desktop shortcut under the name the new manifest gives the product: making the icons
// removes it first, and nothing else does.
std::wstring StaleDesktopShortcut() {
    return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Velora.lnk";
}

struct AnswerCase {
    const char* name;
    std::vector<Step> steps;
    bool icons;
};

}  // namespace

// Every way the dialog can end, with the option as it was left: ticked makes the icons, and
// cleared makes none, whether the start button, the close cross or WM_CLOSE ended it. The
// mutex is there while the dialog is open and gone once the installer has ended.
TEST(SetupDialog, AnswerDecidesTheIcons) {
    const AnswerCase cases[] = {
        {"start, ticked", {Step::Start}, true},
        {"start, cleared", {Step::ToggleOption, Step::Start}, false},
        {"close cross, ticked", {Step::CloseCross}, true},
        {"close cross, cleared", {Step::ToggleOption, Step::CloseCross}, false},
        {"WM_CLOSE, ticked", {Step::PostClose}, true},
        {"WM_CLOSE, cleared", {Step::ToggleOption, Step::PostClose}, false},
        {"start, cleared and ticked again", {Step::ToggleOption, Step::ToggleOption, Step::Start}, true},
    };
    SHCreateDirectoryExW(nullptr, (QuickLaunchDir() + L"\\User Pinned\\TaskBar").c_str(), nullptr);
    Xdotool("mousemove 1270 1010");
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetProduct();
        ASSERT_FALSE(MutexExists());
        ASSERT_TRUE(WriteBytes(StaleDesktopShortcut(), "stale"));
        std::wstring work = FreshDir(L"setup-dialog");
        std::wstring folder = work + L"\\velora";
        std::wstring record = work + L"\\record.txt";

        Installer installer(folder, record);
        ASSERT_TRUE(installer.Started());
        HWND dialog = installer.WaitForDialog(90000);
        ASSERT_NE(dialog, nullptr) << "no dialog; installer running: " << installer.Running();
        // The question comes once the files are in place.
        EXPECT_TRUE(FileExists(folder + L"\\velora.exe"));
        EXPECT_TRUE(MutexExists());
        Answer(dialog, c.steps);
        RunResult run = installer.Wait(60000);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_FALSE(MutexExists());

        std::vector<RecordLine> lines = WaitForRecord(record, L"velora.exe", 10000);
        EXPECT_EQ(CountProgram(lines, L"velora.exe"), 1);
        int animations = 0;
        for (const RecordLine& line : lines) {
            if (line.program == L"VLQuick64.exe") {
                EXPECT_EQ(line.commandLine,
                          L"\"" + folder + L"\\VLQuick64.exe\" -install_velora_icon_animation " + kFullName);
                ++animations;
            }
        }
        EXPECT_EQ(animations, c.icons ? 1 : 0);
        for (const LinkRow& row : IconLinks()) {
            SCOPED_TRACE(WideToUtf8(row.path));
            LinkInfo link = ReadLink(row.path);
            EXPECT_EQ(link.loaded, c.icons);
            if (link.loaded) {
                EXPECT_EQ(link.target, folder + L"\\velora.exe");
                EXPECT_EQ(link.arguments, row.arguments);
            }
        }
        EXPECT_EQ(FileExists(StaleDesktopShortcut()), !c.icons);
        DeleteFileW(StaleDesktopShortcut().c_str());
        // The start menu comes with every installation, whatever the answer.
        LinkInfo menu = ReadLink(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Velora\\" + kFullName + L".lnk");
        EXPECT_TRUE(menu.loaded);
        EXPECT_EQ(menu.target, folder + L"\\velora.exe");
    }
}

// The installer's dialog stands alone: no owner, centred in the work area, above other
// windows. (Wine answers no WM_GETICON from another process; the icons are looked at in
// the case that runs the dialog here.)
TEST(SetupDialog, InstallerShowsItAloneCentredAndOnTop) {
    ForgetProduct();
    std::wstring work = FreshDir(L"setup-dialog-placed");
    Installer installer(work + L"\\velora", work + L"\\record.txt");
    ASSERT_TRUE(installer.Started());
    HWND dialog = installer.WaitForDialog(90000);
    ASSERT_NE(dialog, nullptr);
    RECT placed;
    GetWindowRect(dialog, &placed);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& area = monitor.rcWork;
    EXPECT_EQ(placed.left, (area.left + area.right) / 2 - 200);
    EXPECT_EQ(placed.top, (area.top + area.bottom) / 2 - 150);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    EXPECT_NE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer.Wait(60000).exitCode, 2u);
}

namespace {

// Runs `ask` on this thread; `script` runs once from inside the dialog's modal loop as soon
// as the dialog is shown.
struct LocalRun {
    std::function<void(HWND)> script;
    bool done = false;
};
LocalRun* localRun = nullptr;

void CALLBACK OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!localRun || localRun->done)
        return;
    HWND dialog = FindSetupDialog(GetCurrentProcessId());
    if (!dialog)
        return;
    localRun->done = true;
    KillTimer(nullptr, timer);
    localRun->script(dialog);
}

INT_PTR RunHere(const std::function<INT_PTR()>& ask, std::function<void(HWND)> script) {
    LocalRun run{std::move(script)};
    localRun = &run;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, OnTick);
    INT_PTR answer = ask();
    KillTimer(nullptr, timer);
    localRun = nullptr;
    return answer;
}

bool IconAlive(HICON icon) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return false;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

// What the script saw of the open dialog before it closed it.
struct Seen {
    HWND owner = nullptr;
    RECT placed = {};
    bool mutexOpen = false;
    HICON big = nullptr;
    HICON small = nullptr;
    bool iconsAlive = false;
    int backgroundMisses = -1;
};

// Points of the background away from the controls, against the skin picture itself.
int BackgroundMisses(HWND dialog) {
    velora::Image picture;
    velora::LoadSkinImage(picture, 233, L"PNG");
    if (picture.IsNull() || picture.BitsPerPixel() < 24)
        return 99;
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(200);
    int misses = 0;
    for (POINT p : {POINT{10, 60}, POINT{60, 150}, POINT{350, 120}, POINT{200, 285}}) {
        const BYTE* px = picture.Bits() + picture.Pitch() * p.y + picture.BitsPerPixel() / 8 * p.x;
        misses += WindowPixel(dialog, p.x, p.y) != RGB(px[2], px[1], px[0]);
    }
    return misses;
}

std::function<void(HWND)> Watch(Seen* seen) {
    return [seen](HWND dialog) {
        seen->owner = GetWindow(dialog, GW_OWNER);
        GetWindowRect(dialog, &seen->placed);
        seen->mutexOpen = MutexExists();
        seen->big = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
        seen->small = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
        seen->iconsAlive = IconAlive(seen->big) && IconAlive(seen->small) && seen->big != seen->small;
        seen->backgroundMisses = BackgroundMisses(dialog);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
}

}  // namespace

// Asked from a thread with an active window, the dialog is owned by that window and centred
// over it, and draws the skin picture as its background.
TEST(SetupDialog, AskedOverTheActiveWindow) {
    TestWindow owner(WS_POPUP | WS_VISIBLE, 100, 120, 600, 500);
    ASSERT_NE(owner.hwnd, nullptr);
    SetActiveWindow(owner.hwnd);
    PumpFor(200);
    ASSERT_EQ(GetActiveWindow(), owner.hwnd);
    Seen seen;
    EXPECT_EQ(RunHere([] { return velora::AskIconsWithSetupDialog(); }, Watch(&seen)), 6);
    EXPECT_EQ(seen.owner, owner.hwnd);
    EXPECT_EQ(CentreOf(seen.placed).x, 100 + 300);
    EXPECT_EQ(CentreOf(seen.placed).y, 120 + 250);
    EXPECT_EQ(seen.backgroundMisses, 0);
}

// The mutex and the window icons are held exactly while the window exists: they are there
// while it is open and gone once it has ended, though the dialog object lives on; the same
// object runs again as before, and a second run leaves no GDI object behind.
TEST(SetupDialog, HoldsItsMutexAndIconsOnlyWhileOpen) {
    velora::CSetupDlg dialog;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        long before = GdiObjectCount();
        Seen seen;
        EXPECT_EQ(RunHere([&] { return dialog.DoModal(nullptr); }, Watch(&seen)), 6);
        EXPECT_TRUE(seen.mutexOpen);
        EXPECT_TRUE(seen.iconsAlive);
        EXPECT_FALSE(MutexExists()) << "the mutex goes with the window";
        EXPECT_FALSE(IconAlive(seen.big)) << "the icons go with the window";
        EXPECT_FALSE(IconAlive(seen.small));
        // The first run makes what stays for the process (window classes, font caches).
        if (run > 0) {
            EXPECT_EQ(GdiObjectCount(), before);
        }
    }
}
