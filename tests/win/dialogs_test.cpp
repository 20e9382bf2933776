// The two message dialogs run modally, as the pages run them, and answered with real
// mouse clicks on their skinned buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/image.h"
#include "pages/message_dialogs.h"
#include "skin/skin_image.h"
#include "common/installer_config.h"
#include "test_support.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

namespace {

// The tests open message dialogs over an owner window and answer them from inside their modal
// loop. DoModal blocks the calling thread, so RunModal starts a thread timer first, and OnTick,
// dispatched while the dialog runs, calls the test's lambda once the dialog is visible. The lambda
// must finish by clicking a button that ends the dialog, or RunModal does not return. The script,
// the running dialog and the done flag are shared globals, so only one dialog can be driven at a
// time.
const RECT kOwnerRect = {200, 150, 750, 550};

// Runs `script` once, from inside the dialog's own modal loop, as soon as it is shown.
std::function<void(HWND)> script;
// Null outside RunModal, which makes a late tick do nothing.
Dialog* running = nullptr;
bool scriptDone = false;

void CALLBACK OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
    // Ticks that come before the dialog has a visible window are passed over; the timer tries
    // again 100 ms later.
    if (scriptDone || !running || !running->hwnd() || !IsWindowVisible(running->hwnd()))
        return;
    // Set before the script starts, because the script pumps messages itself and another tick
    // could otherwise start it a second time within the first run.
    scriptDone = true;
    KillTimer(nullptr, timer);
    script(running->hwnd());
}

// A plain grey window of 550 x 400 that serves as the dialogs' parent and gives the placement
// checks a known centre. Registering the class again in later tests fails harmlessly, since the
// name is already known.
class Owner {
public:
    Owner() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VeloraDialogsOwner";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_POPUP | WS_VISIBLE, kOwnerRect.left, kOwnerRect.top,
                               kOwnerRect.right - kOwnerRect.left, kOwnerRect.bottom - kOwnerRect.top, nullptr, nullptr,
                               wc.hInstance, nullptr);
        UpdateWindow(hwnd);
    }
    ~Owner() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// The globals are set before the timer starts, so the first tick finds them ready. With no window
// given, the timer belongs to the thread and SetTimer chooses the id. It is killed again after
// DoModal in case the dialog ended before the script ran.
INT_PTR RunModal(Dialog& dialog, HWND owner, std::function<void(HWND)> body) {
    script = std::move(body);
    running = &dialog;
    scriptDone = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, OnTick);
    INT_PTR result = dialog.DoModal(owner, 0);
    KillTimer(nullptr, timer);
    running = nullptr;
    return result;
}

std::string ScreenPoint(HWND window, int x, int y) {
    POINT p = ClientToScreenPoint(window, x, y);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// Keys and close commands a person might try; none may end the dialog.
void TryToEscape(HWND dialog) {
    // Posted messages wait in the queue until the PumpFor at the end dispatches them, so their
    // effect is visible when the caller checks the dialog.
    PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(dialog, WM_KEYUP, VK_RETURN, 0);
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(300);
}

struct ButtonCase {
    const char* name;
    int form;
    POINT click;  // client point of the dialog
    INT_PTR expected;
};

TEST(CCommonDlg, ButtonsEndWithSixOrSevenNothingElseEndsIt) {
    const ButtonCase cases[] = {
        {"yes", CCommonDlg::kYesNo, {106, 113}, IDYES},
        {"no", CCommonDlg::kYesNo, {196, 113}, IDNO},
        {"ok", 0, {150, 113}, IDYES},
    };
    Owner owner;
    for (const ButtonCase& c : cases) {
        CCommonDlg dialog(L"文件夹已经存在\n是否覆盖原有内容", c.form);
        // Starts false, so a script that never ran is reported as a failure too.
        bool survived = false;
        RECT placed = {};
        INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
            GetWindowRect(window, &placed);
            TryToEscape(window);
            survived = IsWindow(window) && IsWindowVisible(window);
            // Pressing the panel where no button is must not end it either.
            Xdotool("mousemove " + ScreenPoint(window, 20, 140) + " click 1");
            PumpFor(200);
            survived = survived && IsWindowVisible(window);
            Xdotool("mousemove " + ScreenPoint(window, c.click.x, c.click.y) + " click 1");
        });
        EXPECT_TRUE(survived) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(placed.right - placed.left, 300) << c.name;
        EXPECT_EQ(placed.bottom - placed.top, 150) << c.name;
        // The dialog is centred on its owner: (200 + 750) / 2 - 150 = 325 for the left edge and
        // (150 + 550) / 2 - 75 = 275 for the top.
        EXPECT_EQ(placed.left, (kOwnerRect.left + kOwnerRect.right) / 2 - 150) << c.name;
        EXPECT_EQ(placed.top, (kOwnerRect.top + kOwnerRect.bottom) / 2 - 75) << c.name;
    }
}

TEST(CCommonDlg, OkFormHasOneButton) {
    Owner owner;
    CCommonDlg dialog(L"安装路径不存在\n请设置安装路径", 0);
    // Stays -1 if the script never runs, which differs from finding no button.
    int buttons = -1;
    INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
        buttons = 0;
        for (int id : {1, 2})
            buttons += GetDlgItem(window, id) != nullptr;
        // Where the second button of the yes/no form would be.
        Xdotool("mousemove " + ScreenPoint(window, 196, 113) + " click 1");
        PumpFor(200);
        Xdotool("mousemove " + ScreenPoint(window, 150, 113) + " click 1");
    });
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(result, IDYES);
}

TEST(CCommonDlg, AnotherProcessFindsItsMarker) {
    Owner owner;
    CCommonDlg dialog(L"Velora安装程序已经在运行\n只能运行一个", 0);
    // 99 stands for a probe that did not start, apart from its exit codes 1 for marker found and 0
    // for not found.
    DWORD foundWhileOpen = 99;
    INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
        testing_support::RunResult run =
            testing_support::RunProcess(L"\"" + testing_support::BinDir() + L"\\marker_probe.exe\"", {}, L"", 30000);
        foundWhileOpen = run.started ? run.exitCode : 99;
        Xdotool("mousemove " + ScreenPoint(window, 150, 113) + " click 1");
    });
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(foundWhileOpen, 1u);
    testing_support::RunResult after =
        testing_support::RunProcess(L"\"" + testing_support::BinDir() + L"\\marker_probe.exe\"", {}, L"", 30000);
    EXPECT_TRUE(after.started);
    EXPECT_EQ(after.exitCode, 0u) << "the marker goes with the dialog";
}

// Rows and columns of the message area that differ from the panel behind it.
struct Line {
    // Client coordinates of the dialog, with bottom and right being the last row and column that
    // have ink, not one past them.
    int top;
    int bottom;
    int left;
    int right;
};

TEST(CCommonDlg, ThreeLineMessageIsCentredOnThreeLines) {
    Image panel;
    ASSERT_TRUE(LoadSkinImage(panel, 215, L"PNG"));
    PremultiplyAlpha(panel, false);
    Owner owner;
    const wchar_t kMessage[] = L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有42M的空间";
    CCommonDlg dialog(kMessage, 0);
    std::vector<Line> lines;
    std::wstring text;
    INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
        HWND message = GetDlgItem(window, CCommonDlg::kMessageId);
        ASSERT_NE(message, nullptr);
        wchar_t buffer[128] = {};
        GetWindowTextW(message, buffer, 128);
        text = buffer;
        RECT r;
        GetClientRect(message, &r);
        EXPECT_EQ(r.right, 240);
        EXPECT_EQ(r.bottom, 65);
        PumpFor(200);
        HDC dc = GetDC(window);
        bool inLine = false;
        // The scan covers x 30 to 269 and y 25 to 89, the same 240 x 65 as the message control.
        // Consecutive rows with ink form one line and a row without ink closes it, so lines are
        // counted by the gaps between them.
        for (int y = 25; y < 90; ++y) {
            int left = -1;
            int right = -1;
            for (int x = 30; x < 270; ++x) {
                const BYTE* px = panel.Bits() + panel.Pitch() * y + 4 * x;
                if (GetPixel(dc, x, y) != RGB(px[2], px[1], px[0])) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
            }
            if (left >= 0 && !inLine) {
                lines.push_back({y, y, left, right});
                inLine = true;
            } else if (left >= 0) {
                lines.back().bottom = y;
                // Glyphs differ in width from row to row, so the line's extent grows to the
                // outermost ink of all its rows.
                lines.back().left = std::min(lines.back().left, left);
                lines.back().right = std::max(lines.back().right, right);
            } else {
                inLine = false;
            }
        }
        ReleaseDC(window, dc);
        Xdotool("mousemove " + ScreenPoint(window, 150, 113) + " click 1");
    });
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(text, kMessage);
    ASSERT_EQ(lines.size(), 3u);
    for (const Line& line : lines) {
        // Distances from the ink to the first and last scanned columns. Ink from 100 to 199 would
        // give 70 on both sides; up to 3 pixels of difference are allowed for rounding and glyph
        // shape.
        int leftMargin = line.left - 30;
        int rightMargin = 269 - line.right;
        EXPECT_LE(std::abs(leftMargin - rightMargin), 3) << line.top << ": " << line.left << ".." << line.right;
    }
    // Three different lengths, so centring is not an accident of equal widths.
    EXPECT_NE(lines[0].right - lines[0].left, lines[1].right - lines[1].left);
}

TEST(CCommonDlg, DraggedByItsBodyAndItsText) {
    Owner owner;
    CCommonDlg dialog(L"安装路径不存在\n请重新设置安装路径", 0);
    RECT before = {};
    RECT after = {};
    INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
        GetWindowRect(window, &before);
        // One xdotool run for the whole drag: this thread sits in the move loop meanwhile.
        // The press lands on the message text, which lets it through to the dialog.
        Xdotool(
            "mousemove " + ScreenPoint(window, 150, 40) +
            " mousedown 1 sleep 0.3 mousemove_relative 15 10 sleep 0.1 mousemove_relative 15 10 sleep 0.3 mouseup 1");
        PumpUntil([&] {
            GetWindowRect(window, &after);
            return after.left != before.left;
        });
        // The screen point is worked out anew here, because the drag has moved the button.
        Xdotool("mousemove " + ScreenPoint(window, 150, 113) + " click 1");
    });
    EXPECT_EQ(result, IDYES);
    // Two relative moves of (15, 10) give (30, 20).
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);
}

// Counts the recorded runs of StatsReporter whose arguments contain the configured cancel command;
// its other runs are ignored.
int CancelReports(const std::wstring& record) {
    int n = 0;
    for (const testing_support::RecordLine& line : testing_support::ReadRecord(record)) {
        if (line.program == L"StatsReporter" && line.Arguments().find(testing_support::Utf8ToWide(
                                                    installerConfig.statsCancelCommand)) != std::wstring::npos)
            ++n;
    }
    return n;
}

TEST(CQuitDlg, QuitSendsOneCancellationReportContinueNone) {
    struct {
        const char* name;
        POINT click;
        INT_PTR expected;
        int reports;
    } cases[] = {{"continue", {106, 93}, 1, 0}, {"quit", {196, 93}, 2, 1}};
    Owner owner;
    for (const auto& c : cases) {
        std::wstring dir =
            testing_support::FreshDir(std::wstring(L"quit_") + (c.expected == 1 ? L"continue" : L"quit"));
        std::wstring record = dir + L"\\record.txt";
        // Child processes inherit the environment, so the path must be set before the dialog can
        // start the reporter. Each case has its own fresh folder, which keeps the counts apart.
        SetEnvironmentVariableW(L"VELORA_RECORD", record.c_str());
        CQuitDlg dialog;
        bool survived = false;
        INT_PTR result = RunModal(dialog, owner.hwnd, [&](HWND window) {
            TryToEscape(window);
            survived = IsWindowVisible(window) != FALSE;
            Xdotool("mousemove " + ScreenPoint(window, c.click.x, c.click.y) + " click 1");
        });
        EXPECT_TRUE(survived) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
        // An expected report is waited for until it appears, up to 15 seconds. When none is
        // expected there is nothing to wait for, so a fixed two seconds give a wrong one time to
        // show up.
        if (c.reports > 0)
            testing_support::WaitForRecord(record, L"StatsReporter", 15000);
        else
            PumpFor(2000);
        EXPECT_EQ(CancelReports(record), c.reports) << c.name;
        // Removed again so that processes started by later tests do not write to this record.
        SetEnvironmentVariableW(L"VELORA_RECORD", nullptr);
    }
}

TEST(Dialogs, CannotBeCreatedGivesMinusOne) {
    struct Missing : Dialog {
        Missing() : Dialog(4711) {}
        bool ProcessMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
    } missing;
    // No window appears, so no script is needed: DoModal has to return at once, with a value that
    // no button gives.
    EXPECT_EQ(missing.DoModal(nullptr, 0), -1);
}

}  // namespace
