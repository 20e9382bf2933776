// The wizard end to end, as a person uses it: setup_test_template.exe starts without
// arguments, and this program clicks its pages with real mouse input on the prefix's
// display, answers its notices, follows it as a registered watcher, and then reads back what
// the installation left: files, registry, shortcuts, the reports and the started product.
// The cases share the machine-wide traces, so each starts from a machine without the product
// and without any installer or product process.
#include <gtest/gtest.h>

#include <oleacc.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessibility_support.h"
#include "install_checks.h"
#include "test_support.h"
#include "ui_support.h"
#include "wizard_support.h"

using namespace testing_support;
using namespace install_checks;
using namespace ui_support;
using namespace wizard_support;

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kUninstallKey = std::wstring(kUninstallRoot) + L"\\Velora";

const wchar_t kAgreementNotice[] = L"您未选择同意许可协议\n请选择同意后才能安装";
const wchar_t kExistingFolder[] = L"文件夹已经存在\n是否覆盖原有内容";
const wchar_t kNoFolder[] = L"安装路径不存在\n请重新设置安装路径";
const wchar_t kDotName[] = L"文件夹名不能只由点组成\n请重新设置安装路径";
const wchar_t kTooLong[] = L"安装路径太长\n请选择较短的安装路径";
const wchar_t kIllegalButton[] = L"安装路径存在非法字符串\n路径名称中不能包含以下字符\n/ : * ? \" < > |";
const wchar_t kIllegalEnter[] = L"安装路径存在非法字符串\n路径名称中不能包含一下字符\n/ : * ? \" < > |";
const wchar_t kProductRunning[] = L"安装程序检测到Velora正在运行\n是否关闭程序继续安装？";
const wchar_t kProductStays[] = L"Velora仍在运行，未能关闭\n请先退出Velora再安装";
const wchar_t kAlreadyRunning[] = L"Velora安装程序已经在运行\n只能运行一个";

// Client points of the first page and the dialogs.
const POINT kQuickInstall = {276, 226};
const POINT kFirstClose = {525, 23};
const POINT kAgreementBox = {61, 376};
const POINT kQuitContinue = {106, 93};
const POINT kQuitCancel = {196, 93};
// Client points of the custom page.
const POINT kInstallButton = {422, 254};
const POINT kShortcutsBox = {172, 222};
const POINT kBackButton = {45, 372};
const int kFolderBoxId = 2006;
const int kCustomCloseId = 2002;

enum class Event { Start, Cancel, Quick };

int Reports(const std::vector<RecordLine>& lines, Event event) {
    const wchar_t* argument = event == Event::Start    ? L"BETA_2014/3.10230.23940/2 startinstall"
                              : event == Event::Cancel ? L"BETA_2014/3.10230.23940/3 cancelinstall"
                                                       : L"BETA_2014/3.10230.23940/4 quickinstall";
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const RecordLine& l) {
        return l.program == L"StatsReporter" && l.Arguments() == argument;
    }));
}

std::string Joined(const std::vector<int>& values) {
    std::string out;
    for (int v : values)
        out += std::to_string(v) + " ";
    return out;
}

void DeleteRunValue() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"velora");
        RegCloseKey(key);
    }
}

// The focus window of the thread that owns `window`, in whatever process.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// The edit control keeps its text itself, so it is asked for it.
std::wstring FolderText(HWND page) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(GetDlgItem(page, kFolderBoxId), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        5000, &copied);
    return text;
}

// Puts `text` into the folder box: typed with the keyboard over the whole old text, or,
// for characters the keyboard cannot type, set as another program would set it. Either way
// the box has the focus afterwards, so that Enter goes to the page.
void SetFolder(HWND page, const std::wstring& text, bool typed) {
    HWND box = GetDlgItem(page, kFolderBoxId);
    ClickChild(page, kFolderBoxId);
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(box) == box; }, 5000)) << "the folder box takes the focus";
    if (typed) {
        PressKeys("End shift+Home BackSpace");
        TypeText(WideToUtf8(text));
    } else {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    PumpUntil([&] { return FolderText(page) == text; }, 5000);
    ASSERT_EQ(WideToUtf8(FolderText(page)), WideToUtf8(text));
}

// Every payload file in `folder`, the uninstall entry naming it, the desktop shortcut when
// icons were wanted, and the start-with-Windows value only with autorun.
void CheckInstalled(const std::wstring& folder, bool desktopShortcut, bool autorun) {
    SCOPED_TRACE(WideToUtf8(folder));
    std::vector<PayloadSource> rows = ReadPayloadSources();
    ASSERT_FALSE(rows.empty());
    for (const PayloadSource& row : rows) {
        std::wstring path = Utf8ToWide(row.path);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        EXPECT_TRUE(FileExists(folder + L"\\" + path)) << row.path;
    }
    std::wstring data;
    EXPECT_TRUE(ReadString(kUninstallKey, L"InstallLocation", &data));
    EXPECT_EQ(WideToUtf8(data), WideToUtf8(folder));
    EXPECT_TRUE(ReadString(kUninstallKey, L"DisplayName", &data));
    EXPECT_EQ(data, L"Velora");
    EXPECT_TRUE(ReadString(kUninstallKey, L"UninstallString", &data));
    EXPECT_EQ(WideToUtf8(data), WideToUtf8(L"\"" + folder + L"\\Uninstall.exe\""));

    LinkInfo link = ReadLink(DesktopLink());
    EXPECT_EQ(link.loaded, desktopShortcut);
    if (desktopShortcut) {
        EXPECT_EQ(WideToUtf8(link.target), WideToUtf8(folder + L"\\velora.exe"));
    }

    bool hasRun = ReadString(kRunKey, L"velora", &data);
    EXPECT_EQ(hasRun, autorun);
    if (autorun && hasRun) {
        EXPECT_EQ(WideToUtf8(data), WideToUtf8(L"\"" + folder + L"\\velora.exe\""));
    }
}

// Neither product files in any of `folders` nor the product's registration.
void CheckNothingInstalled(const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
        EXPECT_FALSE(FileExists(folder + L"\\velora.exe")) << WideToUtf8(folder);
        EXPECT_FALSE(FileExists(folder + L"\\uninstall.dat")) << WideToUtf8(folder);
    }
    EXPECT_FALSE(KeyExists(kUninstallKey));
}

// The product was started once, from `folder`, after the installation.
void CheckProductStarted(const std::wstring& record, const std::wstring& folder) {
    std::vector<RecordLine> lines = WaitForRecord(record, L"velora.exe", 15000);
    ASSERT_EQ(CountProgram(lines, L"velora.exe"), 1);
    for (const RecordLine& line : lines) {
        if (line.program == L"velora.exe") {
            EXPECT_EQ(WideToUtf8(line.ProgramPath()), WideToUtf8(folder + L"\\velora.exe"));
        }
    }
}

// What the watcher must have seen of one installation: 0 first, then the shown percentages
// in order up to 100, every step on the way to the waiting mark, and no cancellation.
void CheckProgressCodes(const std::vector<int>& codes) {
    SCOPED_TRACE(Joined(codes));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 0);
    EXPECT_EQ(codes.back(), 100);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -100), 0);
    std::set<int> seen(codes.begin(), codes.end());
    for (int percent = 1; percent <= 94; ++percent)
        EXPECT_EQ(seen.count(percent), 1u) << percent;
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int c) { return c >= 0 && c <= 100; }));
}

// Follows an installation that has just been started on a page: the progress page fades in
// over the hidden page, the finish notice with its cut corners comes, and the process ends
// with 0. `shotPrefix` names the screenshots.
void FollowInstallation(Wizard& wizard, const std::string& shotPrefix) {
    HWND progress = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (progress = FindProgressPage(wizard.pid())) != nullptr; }, kWindowTimeoutMs))
        << "no progress page";
    EXPECT_TRUE(WaitOpaque(progress));
    EXPECT_TRUE(PumpUntil([&] { return CountVisiblePages(wizard.pid()) == 1; }, 5000))
        << "the page that started the installation is hidden";
    Shot(progress, shotPrefix + "-progress-page");

    HWND finish = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (finish = FindFinishNotice(wizard.pid())) != nullptr; }, kInstallTimeoutMs))
        << "no finish notice";
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    int kind = GetWindowRgn(finish, region);
    EXPECT_NE(kind, ERROR) << "the finish notice has an outline";
    for (POINT corner : {POINT{0, 0}, POINT{305, 0}, POINT{0, 92}, POINT{305, 92}})
        EXPECT_FALSE(PtInRegion(region, corner.x, corner.y)) << corner.x << "," << corner.y;
    EXPECT_TRUE(PtInRegion(region, 153, 46));
    DeleteObject(region);
    Shot(finish, shotPrefix + "-finish-notice");

    RunResult run = wizard.Wait(kInstallTimeoutMs);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
}

// Opens the CQuitDlg of a page with its close button and answers it.
void Quit(DWORD pid, HWND page, POINT closeButton, bool cancel, const std::string& shotName) {
    ClickAt(page, closeButton.x, closeButton.y);
    HWND quit = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (quit = FindQuitDialog(pid)) != nullptr; }, kWindowTimeoutMs))
        << "no quit confirmation";
    if (!shotName.empty())
        Shot(quit, shotName);
    POINT answer = cancel ? kQuitCancel : kQuitContinue;
    ClickAt(quit, answer.x, answer.y);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(quit) || !IsWindowVisible(quit); }, kWindowTimeoutMs));
}

// The custom-install link's place on the first page, in client coordinates.
POINT LinkPosition(HWND first) {
    RECT r = WindowRect(GetDlgItem(first, 2003));
    POINT p = {r.left, r.top};
    ScreenToClient(first, &p);
    return p;
}

POINT CentreOnScreen(HWND window) {
    RECT r = WindowRect(window);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        KillLeftovers();
        ForgetProduct();
        DeleteRunValue();
        SHCreateDirectoryExW(nullptr, (QuickLaunchDir() + L"\\User Pinned\\TaskBar").c_str(), nullptr);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->name());
        work_ = FreshDir(L"wizard-" + Utf8ToWide(name_));
        record_ = work_ + L"\\record.txt";
        programFiles_ = work_ + L"\\pf";
        folder_ = programFiles_ + L"\\velora";
        // Out of the way of the pages, so no button is shown as hovered by chance.
        Xdotool("mousemove 1279 1023");
    }
    void TearDown() override {
        KillLeftovers();
        ForgetProduct();
        DeleteRunValue();
    }

    bool Start(Wizard& wizard) { return wizard.Start(TemplateSetupPath(), work_, record_, programFiles_); }

    std::string name_;
    std::wstring work_;
    std::wstring record_;
    std::wstring programFiles_;
    std::wstring folder_;
};

}  // namespace

// One click on the first page installs into the proposed folder with the desktop shortcut
// and without autorun, reports the quick installation, follows it with the watcher and
// starts the product.
TEST_F(WizardTest, OneClickInstall) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    std::vector<int> alphas;
    HWND first = wizard.WaitFirstPage(&alphas);
    ASSERT_NE(first, nullptr) << "no marked first page";
    EXPECT_EQ(GetPropW(first, kFirstPageMarker), reinterpret_cast<HANDLE>(first));
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end())) << Joined(alphas);
    EXPECT_GE(alphas.size(), 2u) << "the page fades in: " << Joined(alphas);
    EXPECT_EQ(alphas.back(), 255);
    RECT r = WindowRect(first);
    EXPECT_EQ(r.right - r.left, 550);
    EXPECT_EQ(r.bottom - r.top, 400);
    EXPECT_EQ(WindowText(first), L"Velora");
    // The custom-install link sits right of the folder text, whose width depends on the font.
    HWND link = GetDlgItem(first, 2003);
    ASSERT_NE(link, nullptr);
    RECT l = WindowRect(link);
    POINT linkAt = LinkPosition(first);
    EXPECT_EQ(linkAt.y, 280);
    EXPECT_GT(linkAt.x, 244);
    EXPECT_EQ(l.right - l.left, 73);
    EXPECT_EQ(l.bottom - l.top, 24);
    Shot(first, "quick-first-page");

    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));
    // The icon animation is the worker's last child; the page may go past 94 % only after it.
    bool workerDoneAt95 = false;
    watcher.onFirstAbove94 = [&] { workerDoneAt95 = CountProgram(ReadRecord(record_), L"VLQuick64.exe") == 1; };

    ClickAt(first, kQuickInstall.x, kQuickInstall.y);
    FollowInstallation(wizard, "quick");
    EXPECT_FALSE(IsWindowVisible(first));

    std::vector<int> codes = watcher.Codes();
    std::vector<int> tail(codes.end() - std::min<size_t>(codes.size(), 12), codes.end());
    std::printf("first page alphas: %s\nwatcher: %zu notifications, the last ones %s\n", Joined(alphas).c_str(),
                codes.size(), Joined(tail).c_str());
    CheckProgressCodes(codes);
    EXPECT_TRUE(workerDoneAt95) << "the page showed 95 % before the worker had finished";

    CheckInstalled(folder_, true, false);
    CheckProductStarted(record_, folder_);
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Start), 1);
    EXPECT_EQ(Reports(lines, Event::Quick), 1);
    EXPECT_EQ(Reports(lines, Event::Cancel), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Arguments(), L"BETA_2014/3.10230.23940/2 startinstall");
}

namespace {

// A reporter that takes 700 ms, as one talking to a slow statistics server would: less than
// the installer's 1000 ms wait for it, so an installer that waited would show nothing before
// the reporter's end.
const testing_support::EnvChange kSlowReporter = {L"VELORA_STANDIN_REPORTER_SLEEP_MS", false, L"700"};
// A reporter that looks once, as it starts, whether the first page is on screen.
const testing_support::EnvChange kPageLookingReporter = {L"VELORA_STANDIN_REPORTER_PAGE_LOOK", false, L"1"};

bool IsVerdict(const std::wstring& line) {
    return line == L"page" || line == L"no page";
}

// The reporter's lines in order: its argument; "end" when a run of it ended; "page" or
// "no page" when a run of it watched for the first page.
std::vector<std::wstring> ReporterLines(const std::vector<RecordLine>& lines) {
    std::vector<std::wstring> out;
    for (const RecordLine& line : lines) {
        if (line.program == L"StatsReporter")
            out.push_back(line.commandLine == L"end" || IsVerdict(line.commandLine) ? line.commandLine
                                                                                    : line.Arguments());
    }
    return out;
}

int Verdicts(const std::vector<std::wstring>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), IsVerdict));
}

int Count(const std::vector<std::wstring>& values, const std::wstring& value) {
    return static_cast<int>(std::count(values.begin(), values.end(), value));
}

const wchar_t kStartArgument[] = L"BETA_2014/3.10230.23940/2 startinstall";
const wchar_t kCancelArgument[] = L"BETA_2014/3.10230.23940/3 cancelinstall";
const wchar_t kQuickArgument[] = L"BETA_2014/3.10230.23940/4 quickinstall";

}  // namespace

// The start report neither holds the first page nor competes with its making: the reporter is
// started once the page is on screen, so it finds the page at its first look. The report is
// sent once, with its argument. Quitting right away does not cut it short: the reporter ends
// its run, and the cancellation follows the start report.
TEST_F(WizardTest, StartReportBeginsOnceTheFirstPageIsShown) {
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(TemplateSetupPath(), work_, record_, programFiles_, {kPageLookingReporter}));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Verdicts(ReporterLines(ReadRecord(record_))) >= 1; }, 10000));
    std::vector<std::wstring> lines = ReporterLines(ReadRecord(record_));
    EXPECT_EQ(*std::find_if(lines.begin(), lines.end(), IsVerdict), L"page")
        << "the reporter was started before the first page was on screen";

    Quit(wizard.pid(), first, kFirstClose, true, "");
    RunResult run = wizard.Wait(kWindowTimeoutMs);
    EXPECT_EQ(run.exitCode, 0u);
    // The cancellation's reporter has been started by now; it ends within a second.
    PumpUntil([&] { return Verdicts(ReporterLines(ReadRecord(record_))) == 2; }, 10000);
    lines = ReporterLines(ReadRecord(record_));
    EXPECT_EQ(Count(lines, kStartArgument), 1);
    EXPECT_EQ(Count(lines, kCancelArgument), 1);
    EXPECT_EQ(Verdicts(lines), 2) << "a reporter's run was cut short";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kStartArgument) << "the cancellation was sent before the start report";
    CheckNothingInstalled({folder_});
}

// The names of the DLLs loaded in process `pid`, in lower case.
std::set<std::wstring> LoadedModules(DWORD pid) {
    std::set<std::wstring> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        std::wstring name = module.szModule;
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
        names.insert(name);
    }
    CloseHandle(snapshot);
    return names;
}

// The first page shows no common control and decodes its pictures itself: on screen, it has
// loaded neither the common controls (and their theming) nor GDI+ nor the imaging codecs. The
// custom page's edit box is a common control of version 6, through the manifest.
TEST_F(WizardTest, FirstPageLoadsNoCommonControlsNorImageLibraries) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitOpaque(first));
    std::set<std::wstring> modules = LoadedModules(wizard.pid());
    ASSERT_TRUE(modules.count(L"user32.dll")) << "the installer's modules could not be listed";
    for (const wchar_t* name : {L"comctl32.dll", L"gdiplus.dll", L"windowscodecs.dll"})
        EXPECT_EQ(modules.count(name), 0u) << WideToUtf8(name) << " is loaded with the first page";

    HWND custom = wizard.OpenCustomPage(first);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(LoadedModules(wizard.pid()).count(L"comctl32.dll"), 1u) << "the custom page's edit box is no common control";
    ClickAt(custom, kBackButton.x, kBackButton.y);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(custom); }, kWindowTimeoutMs));
    ASSERT_TRUE(WaitOpaque(first));
    Quit(wizard.pid(), first, kFirstClose, true, "");
    EXPECT_EQ(wizard.Wait(kWindowTimeoutMs).exitCode, 0u);
}

// The one-click install's report runs beside the pages too: the first page fades out while the
// reporter is still at work, the installation goes on, and the report is sent once, after
// the start report.
TEST_F(WizardTest, QuickInstallReportDoesNotHoldTheFadeOut) {
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(TemplateSetupPath(), work_, record_, programFiles_, {kSlowReporter}));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    // The start report has ended, so the next "end" is the one-click report's.
    ASSERT_TRUE(PumpUntil([&] { return Count(ReporterLines(ReadRecord(record_)), L"end") == 1; }, 10000));

    ClickAt(first, kQuickInstall.x, kQuickInstall.y);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(first) || Alpha(first) < 255; }, kWindowTimeoutMs))
        << "the first page did not fade out";
    EXPECT_EQ(Count(ReporterLines(ReadRecord(record_)), L"end"), 1) << "the fade-out waited for the reporter";
    FollowInstallation(wizard, "slow-report");

    CheckInstalled(folder_, true, false);
    PumpUntil([&] { return Count(ReporterLines(ReadRecord(record_)), L"end") == 2; }, 10000);
    std::vector<std::wstring> lines = ReporterLines(ReadRecord(record_));
    EXPECT_EQ(lines, (std::vector<std::wstring>{kStartArgument, L"end", kQuickArgument, L"end"}));
}

// With a worker that is still busy when the display reaches 94 %, the page holds there:
// 94 is shown on the two ticks that reach it while the worker works, nothing is posted
// while it holds, and only the tick that sees the worker done shows 94 a third time and
// moves on. The stand-ins the worker waits for take a while (every offered slot runs one),
// and the icon animation's "end" marks the worker's last step.
TEST_F(WizardTest, ProgressHoldsAt94WhileTheWorkerIsBusy) {
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(BinDir() + L"\\setup_test_busy.exe", work_, record_, programFiles_,
                             {{L"VELORA_STANDIN_SLEEP_MS", false, L"2500"}}));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));
    auto workerDone = [&] {
        for (const RecordLine& line : ReadRecord(record_)) {
            if (line.program == L"VLQuick64.exe" && line.commandLine == L"end")
                return true;
        }
        return false;
    };
    std::vector<bool> doneAt94;
    watcher.onEach = [&](int code) {
        if (code == 94)
            doneAt94.push_back(workerDone());
    };

    ClickAt(first, kQuickInstall.x, kQuickInstall.y);
    FollowInstallation(wizard, "busy");

    std::vector<int> codes = watcher.Codes();
    CheckProgressCodes(codes);
    std::printf(
        "94 shown %zu times; worker done then: %s\n", doneAt94.size(),
        doneAt94.size() == 3
            ? (std::string(doneAt94[0] ? "1" : "0") + (doneAt94[1] ? "1" : "0") + (doneAt94[2] ? "1" : "0")).c_str()
            : "-");
    ASSERT_EQ(doneAt94.size(), 3u) << Joined(codes);
    EXPECT_FALSE(doneAt94[1]) << "the worker had finished before the display reached 94 %";
    EXPECT_TRUE(doneAt94[2]) << "the display went on before the worker had finished";
    // The three 94s follow each other: nothing was posted while the page held.
    auto at = std::find(codes.begin(), codes.end(), 94);
    ASSERT_LE(at + 3, codes.end());
    EXPECT_EQ(at[1], 94);
    EXPECT_EQ(at[2], 94);
    EXPECT_EQ(at + 3 < codes.end() ? at[3] : -1, 95);
    CheckInstalled(folder_, true, false);
}

// The custom page with a typed folder and the shortcut option cleared: the installation goes
// there, makes no desktop shortcut, keeps autorun as ticked, and reports no quick install.
TEST_F(WizardTest, CustomInstallIntoTypedFolder) {
    const std::wstring target = L"C:\\velora-tests\\custom\\velora";
    RemoveTreeForTest(target);
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));

    HWND custom = wizard.OpenCustomPage(first);
    ASSERT_NE(custom, nullptr) << "no custom page";
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_EQ(WindowText(custom), L"Velora");
    EXPECT_EQ(WideToUtf8(FolderText(custom)), WideToUtf8(folder_)) << "the box shows the proposed folder";
    Shot(custom, "custom-page");

    SetFolder(custom, target, true);
    ClickAt(custom, kShortcutsBox.x, kShortcutsBox.y);
    Shot(custom, "custom-page-typed");
    ClickAt(custom, kInstallButton.x, kInstallButton.y);
    FollowInstallation(wizard, "custom");

    CheckProgressCodes(watcher.Codes());
    CheckInstalled(target, false, true);
    EXPECT_FALSE(FileExists(folder_ + L"\\velora.exe"));
    CheckProductStarted(record_, target);
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Start), 1);
    EXPECT_EQ(Reports(lines, Event::Quick), 0);
    EXPECT_EQ(Reports(lines, Event::Cancel), 0);
    RemoveTreeForTest(target);
}

namespace {

struct NoticeStep {
    const wchar_t* text;
    Answer answer;
};

// One folder typed on the custom page. "%W" in the folder stands for the case's own folder,
// which is also the installer's current directory.
struct FolderRow {
    const char* name;
    const wchar_t* folder;
    bool typed;
    std::vector<NoticeStep> button;
    std::vector<NoticeStep> enter;
    // Where an installation would have gone; nothing may be there afterwards.
    const wchar_t* untouched;
    // A folder the refusal must not have made, or null.
    const wchar_t* notMade = nullptr;
};

const std::wstring kTooLongFolder = L"C:\\velora-tests\\" + std::wstring(210, L'x');

const FolderRow kRefusedFolders[] = {
    {"slash_after_drive",
     L"D:/Games/velora",
     true,
     {{kIllegalButton, Answer::Ok}},
     {{kNoFolder, Answer::Ok}},
     L"D:\\Games\\velora"},
    {"relative", L"velora", true, {{kNoFolder, Answer::Ok}}, {{kNoFolder, Answer::Ok}}, L"%W\\velora"},
    {"drive_root",
     L"C:\\",
     true,
     {{kExistingFolder, Answer::Yes}, {kNoFolder, Answer::Ok}},
     {{kExistingFolder, Answer::Yes}, {kNoFolder, Answer::Ok}},
     L"C:"},
    // The parent of the case's folder exists, so the page asks first; the folder above a
    // ".." is then refused rather than installed into, with a notice that says why.
    {"parent_name",
     L"%W\\..",
     true,
     {{kExistingFolder, Answer::Yes}, {kDotName, Answer::Ok}},
     {{kExistingFolder, Answer::Yes}, {kDotName, Answer::Ok}},
     L"C:\\velora-tests"},
    {"too_long",
     kTooLongFolder.c_str(),
     false,
     {{kTooLong, Answer::Ok}},
     {{kTooLong, Answer::Ok}},
     L"C:\\velora-tests"},
    // A refused name leaves no folders behind: the characters are tested before the parent
    // folders are made, by either entry point.
    {"illegal_below_new_folders",
     L"%W\\new\\sub\\a*b",
     true,
     {{kIllegalButton, Answer::Ok}},
     {{kIllegalEnter, Answer::Ok}},
     L"%W\\new\\sub",
     L"%W\\new"},
    {"outside_code_page_936",
     L"C:\\velora-tests\\\u0E01velora",
     false,
     {{kIllegalButton, Answer::Ok}},
     {{kIllegalEnter, Answer::Ok}},
     L"C:\\velora-tests\\\u0E01velora"},
    {"existing_folder_kept",
     L"%W\\existing",
     true,
     {{kExistingFolder, Answer::No}},
     {{kExistingFolder, Answer::No}},
     L"%W\\existing"},
};

std::wstring Expand(const std::wstring& text, const std::wstring& work) {
    std::wstring out = text;
    for (size_t at; (at = out.find(L"%W")) != std::wstring::npos;)
        out.replace(at, 2, work);
    return out;
}

enum class Entry { Button, Enter };

void Submit(HWND custom, Entry entry) {
    if (entry == Entry::Button)
        ClickAt(custom, kInstallButton.x, kInstallButton.y);
    else
        PressKeys("Return");
}

// Types every refused folder in turn on one custom page and checks the notices it answers
// with; the page stays after each of them and nothing is installed.
void CheckRefusedFolders(Wizard& wizard, HWND custom, Entry entry, const std::wstring& work) {
    const char* entryName = entry == Entry::Button ? "button" : "enter";
    for (const FolderRow& row : kRefusedFolders) {
        SCOPED_TRACE(std::string(row.name) + " / " + entryName);
        SetFolder(custom, Expand(row.folder, work), row.typed);
        Submit(custom, entry);
        const std::vector<NoticeStep>& steps = entry == Entry::Button ? row.button : row.enter;
        for (size_t i = 0; i < steps.size(); ++i) {
            std::wstring text;
            HWND notice = WaitNotice(wizard.pid(), &text);
            ASSERT_NE(notice, nullptr) << "notice " << i << " missing";
            EXPECT_EQ(WideToUtf8(text), WideToUtf8(steps[i].text));
            Shot(notice, std::string("validate-") + entryName + "-" + row.name + "-" + std::to_string(i));
            ASSERT_TRUE(AnswerNotice(notice, steps[i].answer));
        }
        EXPECT_FALSE(PumpUntil([&] { return FindNotice(wizard.pid()) != nullptr; }, 1500)) << "a notice too many";
        EXPECT_EQ(FindCustomPage(wizard.pid()), custom) << "the page stays";
        EXPECT_EQ(FindProgressPage(wizard.pid()), nullptr);
        ASSERT_TRUE(wizard.Running());
        std::wstring untouched = Expand(row.untouched, work);
        EXPECT_FALSE(FileExists(untouched + L"\\velora.exe")) << WideToUtf8(untouched);
        EXPECT_FALSE(FileExists(untouched + L"\\uninstall.dat")) << WideToUtf8(untouched);
        if (row.notMade) {
            std::wstring notMade = Expand(row.notMade, work);
            EXPECT_FALSE(FileExists(notMade)) << WideToUtf8(notMade) << " was made";
        }
    }
}

}  // namespace

// The folders the custom page refuses, through the install button and through Enter, each
// with the notice its entry point gives; then, through the button, a folder with a trailing
// separator that is accepted and installed into without it.
TEST_F(WizardTest, CustomPageRefusesFoldersWithTheNoticeOfItsEntryPoint) {
    const std::wstring trail = L"C:\\velora-tests\\trail";
    RemoveTreeForTest(trail);
    CreateDirectoryW((work_ + L"\\existing").c_str(), nullptr);

    {
        Wizard wizard;
        ASSERT_TRUE(Start(wizard));
        HWND first = wizard.WaitFirstPage();
        ASSERT_NE(first, nullptr);
        HWND custom = wizard.OpenCustomPage(first);
        ASSERT_NE(custom, nullptr);
        CheckRefusedFolders(wizard, custom, Entry::Enter, work_);
    }
    KillLeftovers();

    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    HWND custom = wizard.OpenCustomPage(first);
    ASSERT_NE(custom, nullptr);
    CheckRefusedFolders(wizard, custom, Entry::Button, work_);
    CheckNothingInstalled({folder_, work_ + L"\\existing"});
    EXPECT_FALSE(FileExists(L"C:\\velora-tests\\\u0E01velora"));
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Quick), 0);
    EXPECT_EQ(Reports(lines, Event::Cancel), 0);

    SetFolder(custom, trail + L"\\", true);
    ClickAt(custom, kInstallButton.x, kInstallButton.y);
    EXPECT_FALSE(PumpUntil([&] { return FindNotice(wizard.pid()) != nullptr; }, 1000));
    FollowInstallation(wizard, "validate-trail");
    CheckInstalled(trail, true, true);
    RemoveTreeForTest(trail);
}

// With the agreement cleared neither the one-click install nor the custom page starts, and
// no folder is made; ticked again, the custom page opens.
TEST_F(WizardTest, AgreementMustBeTicked) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);

    ClickAt(first, kAgreementBox.x, kAgreementBox.y);
    Shot(first, "agreement-cleared");
    for (const char* entry : {"quick", "custom"}) {
        SCOPED_TRACE(entry);
        if (std::string(entry) == "quick")
            ClickAt(first, kQuickInstall.x, kQuickInstall.y);
        else
            ClickChild(first, 2003);
        std::wstring text;
        HWND notice = WaitNotice(wizard.pid(), &text);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(WideToUtf8(text), WideToUtf8(kAgreementNotice));
        Shot(notice, std::string("agreement-notice-") + entry);
        ASSERT_TRUE(AnswerNotice(notice, Answer::Ok));
        EXPECT_FALSE(PumpUntil([&] { return FindCustomPage(wizard.pid()) || FindProgressPage(wizard.pid()); }, 1500));
        EXPECT_TRUE(IsWindowVisible(first));
        EXPECT_FALSE(FileExists(programFiles_)) << "no folder is made";
    }
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Quick), 0);

    ClickAt(first, kAgreementBox.x, kAgreementBox.y);
    EXPECT_NE(wizard.OpenCustomPage(first), nullptr) << "ticked again, the custom page opens";
}

// The licence page opens in the signed-in user's browser, started by the desktop's shell, not
// by the elevated installer: a page loaded in a browser with the administrator's token could do
// what the administrator may. The template build's address is a protocol of this test's own;
// its handler records who started it. (Wine runs everything as one user without elevation, so
// what shows is the parent, not the token. Its classes root holds only the machine's classes,
// so the protocol is registered there.)
TEST_F(WizardTest, LicenceLinkOpensForTheSignedInUser) {
    const std::wstring protocol = L"Software\\Classes\\veloratest";
    const std::wstring opened = work_ + L"\\opened.txt";
    const std::wstring command = L"\"" + BinDir() + L"\\parent_probe.exe\" \"" + opened + L"\" \"%1\"";
    auto set = [](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(set(protocol, nullptr, L"URL:veloratest") && set(protocol, L"URL Protocol", L"") &&
                set(protocol + L"\\shell\\open\\command", nullptr, command));

    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ClickChild(first, 2005);
    EXPECT_TRUE(PumpUntil([&] { return FileExists(opened); }, 30000)) << "the licence link opened nothing";
    std::string text;
    ReadFileBytes(opened, &text);
    EXPECT_NE(text.find("address=veloratest://licence\n"), std::string::npos) << text;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.find("explorer.exe\n"), std::string::npos) << "not started by the desktop's shell: " << text;
    EXPECT_EQ(lower.find("setup_test_template"), std::string::npos) << text;
    EXPECT_TRUE(IsWindowVisible(first)) << "the first page stays";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, protocol.c_str());
}

namespace {

struct QuitCase {
    const char* name;
    bool fromCustomPage;
};

}  // namespace

// The close button asks first: continuing changes nothing, cancelling reports once, tells
// the watcher, and ends the process with 0 before anything is installed.
TEST_F(WizardTest, QuitAsksThenCancelsOnce) {
    for (QuitCase c : {QuitCase{"first_page", false}, QuitCase{"custom_page", true}}) {
        SCOPED_TRACE(c.name);
        DeleteFileW(record_.c_str());
        Wizard wizard;
        ASSERT_TRUE(Start(wizard));
        HWND first = wizard.WaitFirstPage();
        ASSERT_NE(first, nullptr);
        Watcher watcher;
        ASSERT_TRUE(watcher.Register(first));
        HWND page = first;
        POINT close = kFirstClose;
        if (c.fromCustomPage) {
            page = wizard.OpenCustomPage(first);
            ASSERT_NE(page, nullptr);
            POINT centre = CentreOnScreen(GetDlgItem(page, kCustomCloseId));
            ScreenToClient(page, &centre);
            close = centre;
        }

        Quit(wizard.pid(), page, close, false, std::string("quit-dialog-") + c.name);
        PumpFor(1000);
        EXPECT_TRUE(wizard.Running());
        EXPECT_TRUE(IsWindowVisible(page)) << "the page stays";
        EXPECT_EQ(Reports(ReadRecord(record_), Event::Cancel), 0);
        EXPECT_TRUE(watcher.received.empty()) << Joined(watcher.Codes());

        Quit(wizard.pid(), page, close, true, "");
        RunResult run = wizard.Wait(kWindowTimeoutMs);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(watcher.Codes(), std::vector<int>{-100});
        std::vector<RecordLine> lines = ReadRecord(record_);
        EXPECT_EQ(Reports(lines, Event::Start), 1);
        EXPECT_EQ(Reports(lines, Event::Cancel), 1);
        EXPECT_EQ(Reports(lines, Event::Quick), 0);
        CheckNothingInstalled({folder_});
        EXPECT_FALSE(FileExists(programFiles_));
    }
}

// Back from the custom page: the first page comes back where the custom page was, even
// above and left of the screen, and with the folder it proposed, whatever the custom page
// took over in between.
TEST_F(WizardTest, BackReturnsToTheCustomPagesPlaceAndTheProposedFolder) {
    const std::wstring other = work_ + L"\\other";
    CreateDirectoryW(other.c_str(), nullptr);
    {
        Wizard wizard;
        ASSERT_TRUE(Start(wizard));
        HWND first = wizard.WaitFirstPage();
        ASSERT_NE(first, nullptr);
        RECT firstAt = WindowRect(first);
        // The link follows the width of the folder text, so it shows which folder is shown.
        POINT linkBefore = LinkPosition(first);
        HWND custom = wizard.OpenCustomPage(first);
        ASSERT_NE(custom, nullptr);
        RECT customAt = WindowRect(custom);
        EXPECT_EQ(customAt.left, firstAt.left) << "centred over the first page";
        EXPECT_EQ(customAt.top, firstAt.top);

        DragBy(custom, 300, 80, 60, 40);
        EXPECT_TRUE(PumpUntil([&] { return WindowRect(custom).left == customAt.left + 60; }, 3000))
            << "dragged to " << WindowRect(custom).left << "," << WindowRect(custom).top;
        customAt = WindowRect(custom);
        EXPECT_EQ(customAt.top, firstAt.top + 40);

        // The existing-folder question takes the typed folder over before it asks; answered
        // with no, the page stays with that folder taken.
        SetFolder(custom, other, true);
        ClickAt(custom, kInstallButton.x, kInstallButton.y);
        std::wstring text;
        HWND notice = WaitNotice(wizard.pid(), &text);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(WideToUtf8(text), WideToUtf8(kExistingFolder));
        ASSERT_TRUE(AnswerNotice(notice, Answer::No));

        ClickAt(custom, kBackButton.x, kBackButton.y);
        ASSERT_TRUE(WaitOpaque(first)) << "the first page comes back";
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(custom); }, kWindowTimeoutMs)) << "the custom page ends";
        RECT backAt = WindowRect(first);
        EXPECT_EQ(backAt.left, customAt.left);
        EXPECT_EQ(backAt.top, customAt.top);
        EXPECT_EQ(backAt.right - backAt.left, 550);
        EXPECT_EQ(LinkPosition(first).x, linkBefore.x);
        EXPECT_EQ(LinkPosition(first).y, linkBefore.y);
        Shot(first, "back-first-page");

        ClickAt(first, kQuickInstall.x, kQuickInstall.y);
        FollowInstallation(wizard, "back");
        CheckInstalled(folder_, true, false);
        EXPECT_FALSE(FileExists(other + L"\\velora.exe"));
    }
    KillLeftovers();

    // Both coordinates below zero; the back button itself stays on the screen.
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    HWND custom = wizard.OpenCustomPage(first);
    ASSERT_NE(custom, nullptr);
    SetWindowPos(custom, nullptr, -40, -50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return WindowRect(custom).left == -40 && WindowRect(custom).top == -50; }, 3000));
    ClickAt(custom, kBackButton.x, kBackButton.y);
    ASSERT_TRUE(WaitOpaque(first));
    RECT backAt = WindowRect(first);
    EXPECT_EQ(backAt.left, -40);
    EXPECT_EQ(backAt.top, -50);
}

namespace {

// The stand-in product, running until the test or the installer ends it.
class Product {
public:
    explicit Product(const std::wstring& record, bool ignoresClose = false)
        : record_(record),
          process_(StartProcess(L"\"" + StandInProductPath() + L"\"",
                                {{L"VELORA_RECORD", false, record},
                                 {L"VELORA_STANDIN_NO_WINDOW", true, L""},
                                 {L"VELORA_STANDIN_IGNORE_CLOSE", !ignoresClose, L"1"}},
                                L"C:\\")) {}
    ~Product() {
        if (process_) {
            TerminateProcess(process_, 999);
            CloseHandle(process_);
        }
    }
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    bool WaitMarked() const {
        return process_ && PumpUntil([] { return FindProductWindow() != nullptr; }, kWindowTimeoutMs);
    }
    bool Ended(DWORD timeoutMs) const {
        return PumpUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs);
    }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    std::vector<std::wstring> Messages() const { return ProductCloseRequests(record_); }

private:
    std::wstring record_;
    HANDLE process_;
};

}  // namespace

// A running product is asked about before the first page shows: no keeps it and ends the
// installer with a cancellation report; yes asks the product to close and shows the page.
TEST_F(WizardTest, RunningProductIsAskedAboutBeforeTheFirstPage) {
    struct ProductCase {
        const char* name;
        Answer answer;
    };
    for (ProductCase c : {ProductCase{"no", Answer::No}, ProductCase{"yes", Answer::Yes}}) {
        SCOPED_TRACE(c.name);
        DeleteFileW(record_.c_str());
        std::wstring productRecord = work_ + L"\\product-" + Utf8ToWide(c.name) + L".txt";
        Product product(productRecord);
        ASSERT_TRUE(product.WaitMarked());

        Wizard wizard;
        ASSERT_TRUE(Start(wizard));
        std::wstring text;
        HWND question = WaitNotice(wizard.pid(), &text);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(WideToUtf8(text), WideToUtf8(kProductRunning));
        EXPECT_EQ(FindFirstPage(wizard.pid()), nullptr) << "the question comes before the page";
        EXPECT_EQ(CountVisiblePages(wizard.pid()), 0);
        Shot(question, std::string("product-running-question-") + c.name);
        ASSERT_TRUE(AnswerNotice(question, c.answer));

        if (c.answer == Answer::No) {
            RunResult run = wizard.Wait(kWindowTimeoutMs);
            EXPECT_EQ(run.exitCode, 0u);
            std::vector<RecordLine> lines = ReadRecord(record_);
            EXPECT_EQ(Reports(lines, Event::Start), 1);
            EXPECT_EQ(Reports(lines, Event::Cancel), 1);
            EXPECT_FALSE(product.Ended(500)) << "the product keeps running";
            EXPECT_TRUE(product.Messages().empty());
            continue;
        }
        HWND first = wizard.WaitFirstPage();
        EXPECT_NE(first, nullptr) << "the first page follows the answer";
        // The product takes a moment to close, so the request to its child arrives too.
        EXPECT_TRUE(product.Ended(kWindowTimeoutMs));
        EXPECT_EQ(product.ExitCode(), 0u);
        EXPECT_EQ(product.Messages(), (std::vector<std::wstring>{L"WM_CLOSE main 1", L"WM_CLOSE child 1"}));
        EXPECT_EQ(Reports(ReadRecord(record_), Event::Cancel), 0);
        KillLeftovers();
    }
}

// The release build, whose default folder is the program files folder: a product started
// while the wizard shows makes the custom page's install ask, and yes ends the process named
// velora.exe before the installation goes on.
TEST_F(WizardTest, CustomPageEndsARunningProduct) {
    wchar_t programFiles[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH), 0u);
    const std::wstring folder = std::wstring(programFiles) + L"\\velora";
    RemoveTreeForTest(folder);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(SetupPath(), work_, record_, programFiles_));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    Product product(work_ + L"\\product.txt");
    ASSERT_TRUE(product.WaitMarked());
    HWND custom = wizard.OpenCustomPage(first);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(WideToUtf8(FolderText(custom)), WideToUtf8(folder));
    ClickAt(custom, kInstallButton.x, kInstallButton.y);
    std::wstring text;
    HWND question = WaitNotice(wizard.pid(), &text);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(WideToUtf8(text), WideToUtf8(kProductRunning));
    Shot(question, "product-running-custom-page");
    ASSERT_TRUE(AnswerNotice(question, Answer::Yes));
    EXPECT_TRUE(product.Ended(kWindowTimeoutMs)) << "velora.exe is ended";
    EXPECT_TRUE(product.Messages().empty()) << "ended, not asked to close";
    FollowInstallation(wizard, "product-custom");
    CheckInstalled(folder, true, true);
    CheckProductStarted(record_, folder);
    KillLeftovers();
    RemoveTreeForTest(folder);
}

// A product that does not close when asked: after its wait the first page says so, starts no
// installation and stays; the product is left running.
TEST_F(WizardTest, ProductThatStaysStopsTheInstallation) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    Product product(work_ + L"\\product.txt", true);
    ASSERT_TRUE(product.WaitMarked());
    ClickAt(first, kQuickInstall.x, kQuickInstall.y);
    std::wstring text;
    HWND question = WaitNotice(wizard.pid(), &text);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(WideToUtf8(text), WideToUtf8(kProductRunning));
    ASSERT_TRUE(AnswerNotice(question, Answer::Yes));
    DWORD answered = GetTickCount();
    HWND notice = WaitNotice(wizard.pid(), &text);
    ASSERT_NE(notice, nullptr);
    DWORD waited = GetTickCount() - answered;
    std::printf("the page waited %lu ms for the product\n", waited);
    EXPECT_GE(waited, 9000u);
    EXPECT_EQ(WideToUtf8(text), WideToUtf8(kProductStays));
    Shot(notice, "product-stays-notice");
    ASSERT_TRUE(AnswerNotice(notice, Answer::Ok));
    EXPECT_FALSE(PumpUntil([&] { return FindProgressPage(wizard.pid()) != nullptr; }, 1500));
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_FALSE(product.Ended(0));
    EXPECT_EQ(product.Messages(), (std::vector<std::wstring>{L"WM_CLOSE main 1", L"WM_CLOSE child 1"}));
    EXPECT_EQ(Reports(ReadRecord(record_), Event::Quick), 0);
    CheckNothingInstalled({folder_});
}

// A second interactive start while one runs says so with a notice of its own, shows no page,
// sends no report and ends; the first goes on.
TEST_F(WizardTest, SecondInstallerSaysOneIsRunning) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);

    Wizard second;
    ASSERT_TRUE(Start(second));
    std::wstring text;
    HWND notice = WaitNotice(second.pid(), &text);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(WideToUtf8(text), WideToUtf8(kAlreadyRunning));
    EXPECT_EQ(FindFirstPage(second.pid()), nullptr);
    EXPECT_EQ(CountVisiblePages(second.pid()), 0);
    Shot(notice, "second-installer-notice");
    ASSERT_TRUE(AnswerNotice(notice, Answer::Ok));
    RunResult run = second.Wait(kWindowTimeoutMs);
    EXPECT_TRUE(run.started);
    EXPECT_NE(run.exitCode, 999u) << "it ends by itself";
    std::printf("second installer's exit code: %lu\n", run.exitCode);
    EXPECT_EQ(Reports(ReadRecord(record_), Event::Start), 1);

    EXPECT_TRUE(wizard.Running());
    EXPECT_NE(wizard.OpenCustomPage(first), nullptr) << "the first installer goes on";
}

// Visits to the custom page and back leave the installer with the windows and GDI objects it
// had after the first visit. Wine keeps every device context it once handed out for later
// use, each with a region and a bitmap, and hands out more whenever drawing on the two pages'
// threads overlaps more than before; that store grows during the first visits and then
// stays, while a page that leaks leaves more behind on every visit.
TEST_F(WizardTest, CustomPageVisitsLeaveNoHandlesBehind) {
    const int kVisits = 15;
    const int kSettledVisits = 5;
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    std::vector<int> dcs, regions, bitmaps, others, windows;
    for (int visit = 0; visit < kVisits; ++visit) {
        SCOPED_TRACE(visit);
        HWND custom = wizard.OpenCustomPage(first);
        ASSERT_NE(custom, nullptr);
        ClickAt(custom, kBackButton.x, kBackButton.y);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(custom); }, kWindowTimeoutMs));
        ASSERT_TRUE(WaitOpaque(first));
        PumpFor(300);
        std::map<int, long> objects = GdiObjectsByKind(wizard.process());
        ASSERT_FALSE(objects.empty()) << "the installer's GDI handle table could not be read";
        int other = 0;
        for (const auto& [type, count] : objects) {
            if (type != kGdiDc && type != kGdiRegion && type != kGdiBitmap)
                other += static_cast<int>(count);
        }
        dcs.push_back(static_cast<int>(objects[kGdiDc]));
        regions.push_back(static_cast<int>(objects[kGdiRegion]));
        bitmaps.push_back(static_cast<int>(objects[kGdiBitmap]));
        others.push_back(other);
        windows.push_back(static_cast<int>(WindowCount(wizard.pid())));
    }
    std::printf("after each visit:\nDCs %s\nregions %s\nbitmaps %s\nother GDI objects %s\nwindows %s\n",
                Joined(dcs).c_str(), Joined(regions).c_str(), Joined(bitmaps).c_str(), Joined(others).c_str(),
                Joined(windows).c_str());
    EXPECT_GT(others.front(), 0);
    int grewWhenSettled = 0;
    for (int visit = 1; visit < kVisits; ++visit) {
        SCOPED_TRACE(visit);
        EXPECT_EQ(others[visit], others[0]) << "fonts, brushes and the like";
        // The stored device contexts come as a DC, a region and a bitmap together.
        EXPECT_EQ(dcs[visit] - regions[visit], dcs[0] - regions[0]);
        EXPECT_EQ(bitmaps[visit] - regions[visit], bitmaps[0] - regions[0]);
        EXPECT_EQ(windows[visit], windows[0]);
        if (visit >= kVisits - kSettledVisits)
            grewWhenSettled += regions[visit] > regions[visit - 1];
    }
    EXPECT_LE(grewWhenSettled, 1) << Joined(regions);
}

namespace {

// The installer's pages besides the first page, shown or not, as another program counts
// them: custom pages and progress pages.
int OtherPages(DWORD pid) {
    std::vector<HWND> pages = TopLevelWindows([&](HWND w) {
        RECT r = WindowRect(w);
        return OwnerOf(w) == pid && r.right - r.left == 550 && r.bottom - r.top == 400 &&
               !IsMarked(w, kFirstPageMarker);
    });
    return static_cast<int>(pages.size());
}

// Polls the page count for `ms` and gives the largest seen.
int MostOtherPages(DWORD pid, DWORD ms) {
    int most = 0;
    PumpUntil(
        [&] {
            most = std::max(most, OtherPages(pid));
            return false;
        },
        ms);
    return most;
}

std::string ScreenPoint(HWND window, POINT client) {
    POINT p = ClientToScreenPoint(window, client.x, client.y);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

std::string ScreenCentre(HWND window) {
    POINT p = CentreOnScreen(window);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// Back to the first page from the one custom page, and that page gone.
bool BackToFirstPage(DWORD pid, HWND first) {
    HWND custom = FindCustomPage(pid);
    if (!custom)
        return false;
    ClickAt(custom, kBackButton.x, kBackButton.y);
    return PumpUntil([&] { return !IsWindow(custom); }, kWindowTimeoutMs) && WaitOpaque(first);
}

}  // namespace

// Hands faster than the fades: a double-click on the custom-install link, a one-click install
// right after the link while the first page fades out, and the custom page's install button
// right after its back button. Each gives at most one page besides the first, counted from
// here all the while; then one installation, by one worker, into the proposed folder.
TEST_F(WizardTest, HurriedClicksOpenOnePageAtATime) {
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    const std::string link = ScreenCentre(GetDlgItem(first, 2003));
    const std::string quick = ScreenPoint(first, kQuickInstall);

    Xdotool("mousemove " + link + " click --repeat 2 --delay 120 1");
    int most = MostOtherPages(wizard.pid(), 2500);
    EXPECT_EQ(most, 1) << "double-click on the link";
    ASSERT_NE(FindCustomPage(wizard.pid()), nullptr);
    ASSERT_TRUE(BackToFirstPage(wizard.pid(), first));

    Xdotool("mousemove " + link + " click 1 sleep 0.05 mousemove " + quick + " click 1");
    most = MostOtherPages(wizard.pid(), 2500);
    EXPECT_EQ(most, 1) << "one-click install during the fade to the custom page";
    EXPECT_EQ(FindProgressPage(wizard.pid()), nullptr);
    HWND custom = FindCustomPage(wizard.pid());
    ASSERT_NE(custom, nullptr);
    ASSERT_TRUE(WaitOpaque(custom));

    Xdotool("mousemove " + ScreenPoint(custom, kBackButton) + " click 1 mousemove " +
            ScreenPoint(custom, kInstallButton) + " click 1");
    most = MostOtherPages(wizard.pid(), 2500);
    EXPECT_LE(most, 1) << "install button during the fade back";
    EXPECT_EQ(OtherPages(wizard.pid()), 0) << "the custom page has gone back";
    EXPECT_EQ(FindNotice(wizard.pid()), nullptr);
    ASSERT_TRUE(WaitOpaque(first));
    Shot(first, "hurried-first-page");

    ClickAt(first, kQuickInstall.x, kQuickInstall.y);
    FollowInstallation(wizard, "hurried");
    CheckInstalled(folder_, true, false);
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(CountProgram(lines, L"VLQuick64.exe"), 1) << "one worker";
    EXPECT_EQ(Reports(lines, Event::Quick), 1);
}

// A build whose threads cannot start: the custom page's thread and the install worker fail
// to start, and each time the first page comes back and stays usable; it quits as usual, and
// the next start is not told that an installer is running.
TEST_F(WizardTest, APageThatCannotStartBringsTheFirstPageBack) {
    const std::wstring exe = BinDir() + L"\\setup_test_no_threads.exe";
    {
        Wizard wizard;
        ASSERT_TRUE(wizard.Start(exe, work_, record_, programFiles_));
        HWND first = wizard.WaitFirstPage();
        ASSERT_NE(first, nullptr);

        ClickChild(first, 2003);
        PumpFor(1500);
        EXPECT_TRUE(WaitOpaque(first, nullptr, 3000)) << "the first page did not come back without its custom page";
        EXPECT_EQ(OtherPages(wizard.pid()), 0);

        ClickAt(first, kQuickInstall.x, kQuickInstall.y);
        PumpFor(1500);
        EXPECT_TRUE(WaitOpaque(first, nullptr, 5000)) << "the first page did not come back without its worker";
        EXPECT_EQ(OtherPages(wizard.pid()), 0);
        Shot(first, "no-threads-first-page");
        EXPECT_FALSE(FileExists(folder_ + L"\\velora.exe"));

        Quit(wizard.pid(), first, kFirstClose, true, "");
        RunResult run = wizard.Wait(kWindowTimeoutMs);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
    }
    Wizard again;
    ASSERT_TRUE(again.Start(exe, work_, record_, programFiles_));
    EXPECT_NE(again.WaitFirstPage(), nullptr) << "a later start is refused";
    EXPECT_EQ(FindNotice(again.pid()), nullptr);
}

namespace {

const COLORREF kMarkGreen = RGB(13, 150, 13);
const int kQuickInstallId = 2000;
const int kCustomLinkId = 2003;

// The screen's pixels over `window`, saved in wizard-shots/<name>.ppm.
std::vector<COLORREF> ScreenPixels(HWND window, const std::string& name) {
    return ui_support::ScreenPixels(window, BinDir() + L"\\..\\wizard-shots\\" + Utf8ToWide(name) + L".ppm");
}

// Whether the control shows the dotted focus mark: every other point of its outermost frame
// in the skin's green.
bool ShowsFocusMark(HWND control, const std::string& name) {
    std::vector<COLORREF> pixels = ScreenPixels(control, name);
    RECT r = WindowRect(control);
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    if (pixels.empty())
        return false;
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; };
    for (int x = 0; x < w; x += 2) {
        if (at(x, 0) != kMarkGreen || at(x, h - 1) != kMarkGreen)
            return false;
    }
    for (int y = 0; y < h; y += 2) {
        if (at(0, y) != kMarkGreen || at(w - 1, y) != kMarkGreen)
            return false;
    }
    return true;
}

// Gives the page the display's keyboard, as a desktop's window manager gives it to a program's
// new window; Xvfb has no window manager, and Wine takes the keyboard only when a window is
// clicked. Wine names the page's X window in a window property.
bool GiveKeyboardTo(HWND page) {
    HANDLE xid = GetPropW(page, L"__wine_x11_whole_window");
    if (!xid)
        return false;
    Xdotool("windowfocus --sync " + std::to_string(reinterpret_cast<uintptr_t>(xid)));
    return PumpUntil([&] { return GetForegroundWindow() == page; }, 5000);
}

// Presses `key` until the focus of `page`'s thread is `target`, at most `most` times.
bool MoveFocus(HWND page, HWND target, const std::string& key, int most) {
    for (int i = 0; i < most && FocusOf(page) != target; ++i) {
        HWND before = FocusOf(page);
        PressKeys(key);
        PumpUntil([&] { return FocusOf(page) != before; }, 3000);
    }
    return FocusOf(page) == target;
}

struct ReaderRow {
    int id;
    const wchar_t* name;
    long role;
};

// Each control of `page` as a screen reader in this process reads it from the installer's.
void CheckScreenReaderRows(HWND page, std::initializer_list<ReaderRow> rows) {
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.id);
        HWND control = GetDlgItem(page, row.id);
        ASSERT_NE(control, nullptr);
        accessibility_support::Reading r = accessibility_support::Read(control);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(WideToUtf8(r.name), WideToUtf8(row.name));
        EXPECT_EQ(r.role, row.role);
        EXPECT_NE(r.state & STATE_SYSTEM_FOCUSABLE, 0);
        if (row.role == ROLE_SYSTEM_CHECKBUTTON) {
            EXPECT_TRUE(accessibility_support::Checked(r)) << "created ticked";
        }
    }
}

// The progress page's percentage, read as a progress bar; the page's pictures read as such.
void CheckProgressReading(HWND progress) {
    int bars = 0;
    for (HWND child = GetWindow(progress, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        accessibility_support::Reading r = accessibility_support::Read(child);
        ASSERT_TRUE(r.ok) << r.error;
        if (r.role == ROLE_SYSTEM_PROGRESSBAR) {
            ++bars;
            EXPECT_EQ(WideToUtf8(r.name), "正在为您安装Velora");
            std::wstring digits = r.value.substr(0, r.value.size() - 1);
            EXPECT_TRUE(!digits.empty() && digits.size() <= 3 && r.value.back() == L'%' &&
                        std::all_of(digits.begin(), digits.end(), iswdigit))
                << WideToUtf8(r.value);
        } else {
            EXPECT_EQ(r.role, ROLE_SYSTEM_GRAPHIC);
        }
    }
    EXPECT_EQ(bars, 1);
}

class ScopedCom {
public:
    ScopedCom() { CoInitialize(nullptr); }
    ~ScopedCom() { CoUninitialize(); }
};

}  // namespace

// The one-click install by keys alone: the keyboard starts on 一键安装, Tab and Shift+Tab
// move the focus mark (none before a key is pressed), Enter installs as the click does. A
// screen reader in this process reads every control of the first page and the percentage.
TEST_F(WizardTest, KeyboardOnlyOneClickInstall) {
    ScopedCom com;
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(GiveKeyboardTo(first)) << "the page does not get the keyboard";
    HWND quick = GetDlgItem(first, kQuickInstallId);
    HWND link = GetDlgItem(first, kCustomLinkId);
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(first) == quick; }, 5000)) << "the keyboard starts on 一键安装";
    CheckScreenReaderRows(first, {{2000, L"一键安装", ROLE_SYSTEM_PUSHBUTTON},
                                  {2001, L"最小化", ROLE_SYSTEM_PUSHBUTTON},
                                  {2002, L"关闭", ROLE_SYSTEM_PUSHBUTTON},
                                  {2003, L"自定义安装", ROLE_SYSTEM_PUSHBUTTON},
                                  {2004, L"已阅读并同意", ROLE_SYSTEM_CHECKBUTTON},
                                  {2005, L"许可协议", ROLE_SYSTEM_LINK}});
    Shot(first, "keyboard-first-page-before-keys");
    EXPECT_FALSE(ShowsFocusMark(quick, "keyboard-quick-before-keys")) << "no mark before the keyboard is used";

    PressKeys("Tab");
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(first) == link; }, 5000)) << "Tab goes on to 自定义安装";
    PumpFor(300);
    Shot(first, "keyboard-first-page-after-tab");
    EXPECT_TRUE(ShowsFocusMark(link, "keyboard-link-after-tab"));
    EXPECT_FALSE(ShowsFocusMark(quick, "keyboard-quick-after-tab"));
    PressKeys("shift+Tab");
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(first) == quick; }, 5000)) << "Shift+Tab comes back";
    PumpFor(300);
    EXPECT_TRUE(ShowsFocusMark(quick, "keyboard-quick-after-shift-tab"));
    EXPECT_FALSE(ShowsFocusMark(link, "keyboard-link-after-shift-tab")) << "the mark leaves no trace";

    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));
    PressKeys("Return");
    HWND progress = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (progress = FindProgressPage(wizard.pid())) != nullptr; }, kWindowTimeoutMs));
    CheckProgressReading(progress);
    FollowInstallation(wizard, "keyboard-quick");
    CheckProgressCodes(watcher.Codes());
    CheckInstalled(folder_, true, false);
    CheckProductStarted(record_, folder_);
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Quick), 1);
    EXPECT_EQ(Reports(lines, Event::Cancel), 0);
}

// The custom install by keys alone: Tab to 自定义安装 and Enter, Shift+Tab back to the folder
// box, the folder typed, Tab to the shortcut box and Space to clear it, Tab to 立即安装 and
// Enter; the same installation as the mouse's.
TEST_F(WizardTest, KeyboardOnlyCustomInstall) {
    ScopedCom com;
    const std::wstring target = L"C:\\velora-tests\\keyboard\\velora";
    RemoveTreeForTest(target);
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(GiveKeyboardTo(first)) << "the page does not get the keyboard";
    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(first) == GetDlgItem(first, kQuickInstallId); }, 5000));
    ASSERT_TRUE(MoveFocus(first, GetDlgItem(first, kCustomLinkId), "Tab", 1));
    PressKeys("Return");
    HWND custom = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (custom = FindCustomPage(wizard.pid())) != nullptr; }, kWindowTimeoutMs));
    ASSERT_TRUE(WaitOpaque(custom));
    // The custom page runs on a thread of its own: Wine sends keys to the thread whose X window
    // has the display's keyboard, and without a window manager nothing moves it to the new page.
    ASSERT_TRUE(GiveKeyboardTo(custom)) << "the custom page does not get the keyboard";
    HWND box = GetDlgItem(custom, kFolderBoxId);
    HWND shortcuts = GetDlgItem(custom, 2010);
    HWND install = GetDlgItem(custom, 2008);
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(custom) == install; }, 5000)) << "the keyboard starts on 立即安装";
    CheckScreenReaderRows(custom, {{2008, L"立即安装", ROLE_SYSTEM_PUSHBUTTON},
                                   {2007, L"更改目录", ROLE_SYSTEM_PUSHBUTTON},
                                   {2011, L"返回", ROLE_SYSTEM_PUSHBUTTON},
                                   {2010, L"自动创建快捷方式", ROLE_SYSTEM_CHECKBUTTON},
                                   {2009, L"开机自动运行", ROLE_SYSTEM_CHECKBUTTON}});

    ASSERT_TRUE(MoveFocus(custom, box, "shift+Tab", 4)) << "the folder box is four steps back";
    PressKeys("End shift+Home BackSpace");
    TypeText(WideToUtf8(target));
    ASSERT_TRUE(PumpUntil([&] { return FolderText(custom) == target; }, 5000));
    ASSERT_TRUE(MoveFocus(custom, shortcuts, "Tab", 2)) << "past 更改目录 to the shortcut box";
    PressKeys("space");
    ASSERT_TRUE(
        PumpUntil([&] { return !accessibility_support::Checked(accessibility_support::Read(shortcuts)); }, 5000))
        << "Space clears the box";
    PumpFor(300);
    EXPECT_TRUE(ShowsFocusMark(shortcuts, "keyboard-shortcuts-box"));
    Shot(custom, "keyboard-custom-page");
    ASSERT_TRUE(MoveFocus(custom, install, "Tab", 2));
    PressKeys("Return");
    FollowInstallation(wizard, "keyboard-custom");

    CheckProgressCodes(watcher.Codes());
    CheckInstalled(target, false, true);
    EXPECT_FALSE(FileExists(folder_ + L"\\velora.exe"));
    CheckProductStarted(record_, target);
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Quick), 0);
    EXPECT_EQ(Reports(lines, Event::Cancel), 0);
    RemoveTreeForTest(target);
}

// Escape asks as the close button does: Enter on 继续安装 keeps the page, and Escape, Tab to
// 取消安装 and Enter quit with one cancellation report, as the mouse's quit.
TEST_F(WizardTest, KeyboardOnlyQuit) {
    ScopedCom com;
    Wizard wizard;
    ASSERT_TRUE(Start(wizard));
    HWND first = wizard.WaitFirstPage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(GiveKeyboardTo(first)) << "the page does not get the keyboard";
    Watcher watcher;
    ASSERT_TRUE(watcher.Register(first));
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(first) == GetDlgItem(first, kQuickInstallId); }, 5000));

    PressKeys("Escape");
    HWND quit = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (quit = FindQuitDialog(wizard.pid())) != nullptr; }, kWindowTimeoutMs));
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(quit) == GetDlgItem(quit, 1); }, 5000)) << "focus on 继续安装";
    CheckScreenReaderRows(quit, {{1, L"继续安装", ROLE_SYSTEM_PUSHBUTTON}, {2, L"取消安装", ROLE_SYSTEM_PUSHBUTTON}});
    PressKeys("Return");
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(quit) || !IsWindowVisible(quit); }, kWindowTimeoutMs));
    PumpFor(1000);
    EXPECT_TRUE(wizard.Running());
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(Reports(ReadRecord(record_), Event::Cancel), 0);

    PressKeys("Escape");
    ASSERT_TRUE(PumpUntil([&] { return (quit = FindQuitDialog(wizard.pid())) != nullptr; }, kWindowTimeoutMs));
    ASSERT_TRUE(PumpUntil([&] { return FocusOf(quit) == GetDlgItem(quit, 1); }, 5000));
    ASSERT_TRUE(MoveFocus(quit, GetDlgItem(quit, 2), "Tab", 1));
    PumpFor(300);
    Shot(quit, "keyboard-quit-dialog");
    EXPECT_TRUE(ShowsFocusMark(GetDlgItem(quit, 2), "keyboard-quit-button"));
    PressKeys("Return");
    RunResult run = wizard.Wait(kWindowTimeoutMs);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(watcher.Codes(), std::vector<int>{-100});
    std::vector<RecordLine> lines = ReadRecord(record_);
    EXPECT_EQ(Reports(lines, Event::Start), 1);
    EXPECT_EQ(Reports(lines, Event::Cancel), 1);
    CheckNothingInstalled({folder_});
}
