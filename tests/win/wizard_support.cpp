/*
 * Drives an installer in another process from outside and reads back what it shows. A Wizard
 * starts the process and keeps its id; the finders pick that process's top-level windows by
 * marker, size, children and visibility. Clicks and keys go out as screen-level xdotool input, so
 * a page must be on screen and opaque before it is used. Waiting is done by pumping this thread's
 * messages, which also lets a Watcher receive the installer's notifications meanwhile.
 */
#include "wizard_support.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>

using namespace testing_support;
using namespace ui_support;

namespace wizard_support {

const wchar_t kFirstPageMarker[] = L"{C1C34E82-35D5-4AE9-B1E5-5CBA8903B15E}";
const wchar_t kCommonDlgMarker[] = L"{9EFEECC8-5439-45FA-8698-C0943B25E6E0}";
const wchar_t kProductMainMarker[] = L"{625922BE-A44B-40a8-B944-805C674807A5}";

namespace {

// Of the 550 x 400 pages, only the custom page is expected to have this child, so its presence
// separates that page from the progress page.
constexpr int kFolderBoxId = 2006;
constexpr int kCustomInstallLinkId = 2003;
// Longer than the double-click time, so that two clicks on one spot stay two clicks.
constexpr DWORD kClickGapMs = 600;
// Screenshots are clipped to this size, so it has to agree with the display the tests run on.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

SIZE SizeOf(HWND window) {
    RECT r = WindowRect(window);
    return {r.right - r.left, r.bottom - r.top};
}

bool HasSize(HWND window, int w, int h) {
    SIZE s = SizeOf(window);
    return s.cx == w && s.cy == h;
}

bool IsVisiblePageOf(HWND window, DWORD pid) {
    return OwnerOf(window) == pid && IsWindowVisible(window) && HasSize(window, 550, 400);
}

std::string ShotsDir() {
    // BinDir is <build>\bin as Wine shows it.
    std::string bin = UnixPath(BinDir());
    return bin.substr(0, bin.rfind('/')) + "/wizard-shots";
}

std::string Number(long n) {
    return std::to_string(n);
}

// Tick of the last click or drag, shared by ClickScreen and DragBy; 0 means there was none yet.
DWORD lastClick = 0;

void ClickScreen(POINT p) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512 ms, leaving 88 ms to wait.
    DWORD since = GetTickCount() - lastClick;
    if (lastClick && since < kClickGapMs)
        PumpFor(kClickGapMs - since);
    Xdotool("mousemove " + Number(p.x) + " " + Number(p.y) + " click 1");
    lastClick = GetTickCount();
}

}  // namespace

std::wstring StandInProductPath() {
    return BinDir() + L"\\..\\standins\\velora.exe";
}

int KillLeftovers() {
    const wchar_t* names[] = {L"setup_test.exe", L"setup_test_template.exe", L"setup_test_no_threads.exe",
                              L"velora.exe"};
    int ended = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        for (const wchar_t* name : names) {
            if (lstrcmpiW(entry.szExeFile, name) != 0)
                continue;
            // SYNCHRONIZE is needed for the wait below; PROCESS_TERMINATE alone would not allow
            // it.
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
                TerminateProcess(process, 999);
                // TerminateProcess returns before the process is gone, so the wait keeps the next
                // case from meeting it still running.
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
                ++ended;
            }
        }
    }
    CloseHandle(snapshot);
    return ended;
}

// Visibility is not required here, so a test can also prove that no first page exists yet; callers
// that need it shown check that themselves.
HWND FindFirstPage(DWORD pid) {
    return FirstTopLevel([&](HWND w) { return OwnerOf(w) == pid && IsMarked(w, kFirstPageMarker); });
}

HWND FindProductWindow() {
    return FirstTopLevel([](HWND w) { return IsMarked(w, kProductMainMarker); });
}

HWND FindNotice(DWORD pid) {
    return FirstTopLevel(
        [&](HWND w) { return OwnerOf(w) == pid && IsWindowVisible(w) && IsMarked(w, kCommonDlgMarker); });
}

HWND FindQuitDialog(DWORD pid) {
    return FirstTopLevel([&](HWND w) {
        return OwnerOf(w) == pid && IsWindowVisible(w) && HasSize(w, 300, 150) && !IsMarked(w, kCommonDlgMarker);
    });
}

HWND FindCustomPage(DWORD pid) {
    return FirstTopLevel([&](HWND w) {
        return IsVisiblePageOf(w, pid) && !IsMarked(w, kFirstPageMarker) && WindowText(w) == L"Velora" &&
               GetDlgItem(w, kFolderBoxId) != nullptr;
    });
}

// Recognised by exclusion: a page of the common size with neither the first page's marker nor the
// folder box.
HWND FindProgressPage(DWORD pid) {
    return FirstTopLevel([&](HWND w) {
        return IsVisiblePageOf(w, pid) && !IsMarked(w, kFirstPageMarker) && GetDlgItem(w, kFolderBoxId) == nullptr;
    });
}

HWND FindFinishNotice(DWORD pid) {
    return FirstTopLevel([&](HWND w) {
        return OwnerOf(w) == pid && IsWindowVisible(w) && HasSize(w, 306, 93) &&
               (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    });
}

// Counts the first page as well while it is shown, so a result of 1 during an installation means
// the starting page is hidden.
int CountVisiblePages(DWORD pid) {
    return static_cast<int>(TopLevelWindows([&](HWND w) { return IsVisiblePageOf(w, pid); }).size());
}

int Alpha(HWND window) {
    BYTE alpha = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    // The call fails for a window that never had layered attributes set, and without LWA_ALPHA the
    // alpha value means nothing; both give -1, which cannot be mistaken for a transparent 0.
    if (!GetLayeredWindowAttributes(window, &key, &alpha, &flags) || !(flags & LWA_ALPHA))
        return -1;
    return alpha;
}

bool WaitOpaque(HWND window, std::vector<int>* samples, DWORD timeoutMs) {
    return PumpUntil(
        [&] {
            // A hidden page may still carry alpha 255 from its last showing, so visibility is
            // tested first.
            if (!IsWindowVisible(window))
                return false;
            int alpha = Alpha(window);
            // Only changes are kept: readings 0, 0, 51, 51, 255 become 0, 51, 255. A value that
            // returns later is added again, so a fade that runs backwards shows up as an unsorted
            // list.
            if (samples && alpha >= 0 && (samples->empty() || samples->back() != alpha))
                samples->push_back(alpha);
            return alpha == 255;
        },
        timeoutMs);
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    // For another process's window this reads the stored caption without sending a message, so it
    // does not give an edit control's contents. Text beyond 511 characters is cut.
    GetWindowTextW(window, text, 512);
    return text;
}

RECT WindowRect(HWND window) {
    RECT r = {};
    // On failure the rectangle stays all zero, so a window that has just vanished matches none of
    // the size checks.
    GetWindowRect(window, &r);
    return r;
}

void ClickAt(HWND window, int x, int y) {
    ClickScreen(ClientToScreenPoint(window, x, y));
}

void ClickChild(HWND window, int id) {
    // The child must exist: a null handle yields the zero rectangle and thus a click at the
    // screen's corner.
    RECT r = WindowRect(GetDlgItem(window, id));
    ClickScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void PressKeys(const std::string& keys) {
    Xdotool("key " + keys);
}

void TypeText(const std::string& text) {
    Xdotool("type --delay 40 '" + text + "'", 60000);
}

void DragBy(HWND window, int x, int y, int dx, int dy) {
    POINT from = ClientToScreenPoint(window, x, y);
    // The halfway stop gives the move loop an intermediate motion; a drag by (60, 40) pauses at
    // (30, 20) from the start.
    std::string half = Number(from.x + dx / 2) + " " + Number(from.y + dy / 2);
    std::string to = Number(from.x + dx) + " " + Number(from.y + dy);
    // The pauses let the page enter the system's move loop before the pointer goes on.
    Xdotool("mousemove " + Number(from.x) + " " + Number(from.y) + " mousedown 1 sleep 0.4 mousemove " + half +
            " sleep 0.3 mousemove " + to + " sleep 0.4 mouseup 1");
    // The button release counts as a click, so the next ClickScreen keeps its distance from it.
    lastClick = GetTickCount();
}

HWND WaitNotice(DWORD pid, std::wstring* text, DWORD timeoutMs) {
    HWND notice = nullptr;
    // The predicate stores the handle as it tests it; after a timeout it is null and the caller's
    // text is left untouched.
    PumpUntil([&] { return (notice = FindNotice(pid)) != nullptr; }, timeoutMs);
    if (notice && text)
        *text = WindowText(GetDlgItem(notice, 1001));
    return notice;
}

bool AnswerNotice(HWND notice, Answer answer) {
    switch (answer) {
        case Answer::Yes:
            ClickAt(notice, 106, 113);
            break;
        case Answer::No:
            ClickAt(notice, 196, 113);
            break;
        case Answer::Ok:
            ClickAt(notice, 150, 113);
            break;
    }
    // A dialog that is merely hidden counts as gone, as does a destroyed one.
    return PumpUntil([&] { return !IsWindow(notice) || !IsWindowVisible(notice); }, kWindowTimeoutMs);
}

void Shot(HWND window, const std::string& name) {
    static bool made = false;
    std::string dir = ShotsDir();
    // The directory is made once per run; the flag stays false until the command succeeds, so a
    // failure is tried again with the next shot.
    if (!made)
        made = RunUnixShell("mkdir -p '" + dir + "'");
    RECT r = WindowRect(window);
    const int margin = 12;
    // Clamping keeps the crop on the screen: a 550 x 400 window at (-40, -50) ends at (510, 350)
    // and gives 522x362+0+0.
    long left = std::max(0L, static_cast<long>(r.left) - margin);
    long top = std::max(0L, static_cast<long>(r.top) - margin);
    long right = std::min(static_cast<long>(kScreenWidth), static_cast<long>(r.right) + margin);
    long bottom = std::min(static_cast<long>(kScreenHeight), static_cast<long>(r.bottom) + margin);
    std::string path = dir + "/" + name + ".png";
    std::string crop = Number(right - left) + "x" + Number(bottom - top) + "+" + Number(left) + "+" + Number(top);
    // Captures the root window, so anything lying over the window appears in the picture too.
    RunUnixShell("import -window root -crop " + crop + " +repage '" + path + "'");
}

Wizard::~Wizard() {
    if (process_) {
        if (Running()) {
            TerminateProcess(process_, 999);
            WaitForSingleObject(process_, 5000);
        }
        CloseHandle(process_);
    }
}

bool Wizard::Start(const std::wstring& exe,
                   const std::wstring& work,
                   const std::wstring& record,
                   const std::wstring& programFiles,
                   const std::vector<EnvChange>& more) {
    std::vector<EnvChange> env = {{L"VELORA_RECORD", false, record},
                                  {L"VELORA_TEST_PROGRAMFILES", false, programFiles},
                                  {L"VELORA_STANDIN_NO_WINDOW", true, L""}};
    // The caller's changes go after the three standard ones.
    env.insert(env.end(), more.begin(), more.end());
    process_ = StartProcess(L"\"" + exe + L"\"", env, work);
    // The id outlives the handle: Wait does not clear it, so pid() still answers afterwards.
    pid_ = process_ ? GetProcessId(process_) : 0;
    return process_ != nullptr;
}

bool Wizard::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

RunResult Wizard::Wait(DWORD timeoutMs) {
    HANDLE process = process_;
    // Giving up the handle before waiting leaves WaitProcess as its sole user; the destructor then
    // does nothing and Running() reports false.
    process_ = nullptr;
    RunResult result = WaitProcess(process, timeoutMs);
    // What the installer posted before it ended is already queued here.
    PumpFor(100);
    return result;
}

HWND Wizard::WaitFirstPage(std::vector<int>* alphas, DWORD timeoutMs) {
    HWND page = nullptr;
    PumpUntil(
        [&] {
            page = FindFirstPage(pid_);
            // Stops early when the installer ends, so a start that fails does not use up the whole
            // timeout.
            return (page && IsWindowVisible(page)) || !Running();
        },
        timeoutMs);
    // The loop also ends on exit or timeout, so the page is checked again. The fade has
    // WaitOpaque's own limit, on top of timeoutMs.
    if (!page || !IsWindowVisible(page) || !WaitOpaque(page, alphas))
        return nullptr;
    return page;
}

HWND Wizard::OpenCustomPage(HWND firstPage) {
    ClickChild(firstPage, kCustomInstallLinkId);
    HWND page = nullptr;
    PumpUntil([&] { return (page = FindCustomPage(pid_)) != nullptr || !Running(); }, kWindowTimeoutMs);
    if (!page || !WaitOpaque(page))
        return nullptr;
    return page;
}

Watcher::Watcher() : window_(WS_POPUP, 0, 0, 1, 1) {
    // The handler keeps a pointer to this Watcher, which must therefore stay at its address while
    // the window exists.
    window_.handler = [this](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_WATCHER_NOTIFY)
            return false;
        // The code travels as a signed 32-bit value in wParam.
        int code = static_cast<int32_t>(static_cast<uint32_t>(wParam));
        // Evaluated before the new code is stored, or it would find itself. With 94, 95, 96 the
        // callback runs at 95 only.
        bool firstAbove94 = code >= 95 && std::none_of(received.begin(), received.end(),
                                                       [](const Notification& n) { return n.code >= 95; });
        received.push_back({code, GetTickCount()});
        // Both callbacks run after the code is stored and inside message handling, so slow work in
        // them delays later notifications.
        if (firstAbove94 && onFirstAbove94)
            onFirstAbove94();
        if (onEach)
            onEach(code);
        *result = 0;
        return true;
    };
}

bool Watcher::Register(HWND firstPage) {
    // Success means only that the page handled the message within 5 seconds; the value it answered
    // is not examined.
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(firstPage, WM_WATCHER_ADD, reinterpret_cast<WPARAM>(window_.hwnd), 0, SMTO_NORMAL, 5000,
                               &answer) != 0;
}

std::vector<int> Watcher::Codes() const {
    std::vector<int> codes;
    for (const Notification& n : received)
        codes.push_back(n.code);
    return codes;
}

}  // namespace wizard_support
