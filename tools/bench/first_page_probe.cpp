// Starts a program and times, from just before its start, when its first page can be seen:
// a top-level window of the process that carries the first page's marker (holding its own
// handle), is visible, and is not layered or has an alpha above 0.
//   first_page_probe <program> [arguments]
//       prints "visible <ms>", then ends the program
//   first_page_probe --one-click <program> [arguments]
//       also waits until the page is opaque, clicks 一键安装 through xdotool on the X display
//       and waits for the program to end; prints "visible", "opaque", "answered" (the page
//       began to fade out), "percent <p> <ms>" when the progress page first posts 1, 94, 95
//       and 100 % to its watchers (the probe registers as one), "notice" and "hidden" (the
//       finish notice is shown, and hidden at the end of its fade) and "exited <ms> <code>"
//   first_page_probe --any-window <program> [arguments]
//       the same for a program without the marker (an NSIS installer): its first visible
//       top-level window
//   first_page_probe --timer-periods
//       the mean period of window timers asked for 1, 20, 30 and 66 ms: "timer <asked> <ms>"
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "common/handle.h"

using velora::UniqueKernelHandle;

namespace {

const wchar_t kFirstPageMarker[] = L"{C1C34E82-35D5-4AE9-B1E5-5CBA8903B15E}";
// The middle of 一键安装, client (174,193)-(378,259); the page has no frame.
const int kQuickInstallX = 276;
const int kQuickInstallY = 226;
const DWORD kPageTimeoutMs = 60000;
const DWORD kInstallTimeoutMs = 180000;
const int kFinishWidth = 306;
const int kFinishHeight = 93;
// Coarser than the page polls: the installer runs meanwhile and shares the processors.
const DWORD kNoticePollMs = 10;
// The first page's watcher messages.
const UINT kWatcherAdd = 11224;
const UINT kWatcherNotify = 11226;
const int kMilestones[] = {1, 94, 95, 100};

double started = 0;
// Any visible top-level window of the process counts, marked or not.
bool anyWindow = false;
// When each percentage was first posted to the probe; negative until then.
double percentShown[101];

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Elapsed() {
    return Now() - started;
}

void TakeWatcherMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        int percent = static_cast<int>(msg.wParam);
        if (msg.message == kWatcherNotify && percent >= 0 && percent <= 100 && percentShown[percent] < 0)
            percentShown[percent] = Elapsed();
    }
}

// A window that only receives the percentages; the page posts to it and nobody shows it.
struct MessageWindow {
    MessageWindow()
        : hwnd(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() {
        if (hwnd)
            DestroyWindow(hwnd);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND hwnd;
};

// Waits up to `ms` for the process to end, taking the percentages posted meanwhile.
bool ProcessEnded(HANDLE process, DWORD ms) {
    DWORD result = MsgWaitForMultipleObjects(1, &process, FALSE, ms, QS_ALLPOSTMESSAGE);
    TakeWatcherMessages();
    return result == WAIT_OBJECT_0;
}

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindMarked(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    bool counts = anyWindow ? IsWindowVisible(window) != FALSE : GetPropW(window, kFirstPageMarker) == window;
    if (pid == search->processId && counts) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND MarkedWindow(DWORD processId) {
    Search search = {processId, nullptr};
    EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK FindNotice(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT r;
    if (pid == search->processId && IsWindowVisible(window) && GetWindowRect(window, &r) &&
        r.right - r.left == kFinishWidth && r.bottom - r.top == kFinishHeight) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Waits for the finish notice; nullptr when the process ends first or the time runs out.
HWND WaitForNotice(HANDLE process, DWORD processId) {
    double start = Now();
    while (Now() - start < kInstallTimeoutMs) {
        Search search = {processId, nullptr};
        EnumWindows(FindNotice, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (ProcessEnded(process, kNoticePollMs))
            return nullptr;
    }
    return nullptr;
}

// Waits until the notice is hidden or gone; false when the process ends first or the time
// runs out. Polled every millisecond: the process ends a few milliseconds after it hides the
// notice, and a coarser poll would sometimes see only the end.
bool WaitForNoticeHidden(HANDLE process, HWND notice) {
    double start = Now();
    while (IsWindow(notice) && IsWindowVisible(notice)) {
        if (Now() - start >= kInstallTimeoutMs || ProcessEnded(process, 1))
            return false;
    }
    return true;
}

// 255 for a window that is not layered; -1 for a layered one that has no alpha yet, which
// shows nothing.
int Alpha(HWND window) {
    if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED))
        return 255;
    BYTE alpha = 0;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags))
        return -1;
    return (flags & LWA_ALPHA) ? alpha : 255;
}

// Polls every millisecond until `reached` holds for the marked window, the process ends or
// the time runs out; the window, or nullptr.
template <typename Condition>
HWND WaitForPage(HANDLE process, DWORD processId, Condition reached) {
    double start = Now();
    while (Now() - start < kPageTimeoutMs) {
        HWND page = MarkedWindow(processId);
        if (page && IsWindowVisible(page) && reached(page))
            return page;
        if (ProcessEnded(process, 1))
            return nullptr;
    }
    return nullptr;
}

// Wine runs a Linux program given by its Linux path; the process cannot be waited for.
bool RunXdotool(int x, int y) {
    std::wstring command =
        L"/bin/sh -c \"xdotool mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" click 1\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    UniqueKernelHandle thread(pi.hThread);
    UniqueKernelHandle process(pi.hProcess);
    return true;
}

// The command line after the probe's own arguments, as the program's command line.
std::wstring CommandLineFrom(int first) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring line;
    for (int i = first; argv && i < argc; ++i) {
        if (!line.empty())
            line += L' ';
        line += L'"';
        line += argv[i];
        line += L'"';
    }
    LocalFree(argv);
    return line;
}

int TimerPeriods() {
    for (UINT asked : {1u, 20u, 30u, 66u}) {
        const int ticks = asked < 30 ? 50 : 25;
        UINT_PTR id = SetTimer(nullptr, 0, asked, nullptr);
        int seen = -1;
        double first = 0;
        MSG msg;
        while (seen < ticks && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message != WM_TIMER)
                continue;
            // The first tick starts the count, so that the time before it does not count.
            if (++seen == 0)
                first = Now();
        }
        KillTimer(nullptr, id);
        std::printf("timer %u %.2f\n", asked, (Now() - first) / ticks);
    }
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool timers = argc == 2 && lstrcmpW(argv[1], L"--timer-periods") == 0;
    bool oneClick = argc >= 3 && lstrcmpW(argv[1], L"--one-click") == 0;
    anyWindow = argc >= 3 && lstrcmpW(argv[1], L"--any-window") == 0;
    LocalFree(argv);
    if (timers)
        return TimerPeriods();
    int first = oneClick || anyWindow ? 2 : 1;
    if (argc <= first) {
        std::printf("usage: first_page_probe [--one-click | --any-window] <program> [arguments] | --timer-periods\n");
        return 2;
    }
    std::wstring command = CommandLineFrom(first);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    started = Now();
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    UniqueKernelHandle thread(pi.hThread);
    UniqueKernelHandle process(pi.hProcess);

    HWND page = WaitForPage(process.get(), pi.dwProcessId, [](HWND w) { return Alpha(w) > 0; });
    if (!page) {
        std::printf("the first page did not appear\n");
        TerminateProcess(process.get(), 1);
        return 1;
    }
    std::printf("visible %.0f\n", Elapsed());
    if (!oneClick) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 10000);
        return 0;
    }

    if (!WaitForPage(process.get(), pi.dwProcessId, [](HWND w) { return Alpha(w) == 255; })) {
        std::printf("the first page did not become opaque\n");
        TerminateProcess(process.get(), 1);
        return 1;
    }
    std::printf("opaque %.0f\n", Elapsed());
    for (double& shown : percentShown)
        shown = -1;
    MessageWindow watcher;
    if (watcher.hwnd)
        PostMessageW(page, kWatcherAdd, reinterpret_cast<WPARAM>(watcher.hwnd), 0);
    std::fflush(stdout);
    RECT r;
    GetWindowRect(page, &r);
    if (!RunXdotool(r.left + kQuickInstallX, r.top + kQuickInstallY)) {
        std::printf("cannot start xdotool\n");
        TerminateProcess(process.get(), 1);
        return 1;
    }
    // The page fades out as soon as the click has been taken.
    if (WaitForPage(process.get(), pi.dwProcessId, [](HWND w) { return Alpha(w) < 255; }))
        std::printf("answered %.0f\n", Elapsed());
    HWND notice = WaitForNotice(process.get(), pi.dwProcessId);
    double noticeAt = Elapsed();
    TakeWatcherMessages();
    for (int percent : kMilestones) {
        if (percentShown[percent] >= 0)
            std::printf("percent %d %.0f\n", percent, percentShown[percent]);
    }
    if (notice) {
        std::printf("notice %.0f\n", noticeAt);
        if (WaitForNoticeHidden(process.get(), notice))
            std::printf("hidden %.0f\n", Elapsed());
    }
    if (WaitForSingleObject(process.get(), kInstallTimeoutMs) != WAIT_OBJECT_0) {
        std::printf("the installer did not end\n");
        TerminateProcess(process.get(), 1);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    std::printf("exited %.0f %lu\n", Elapsed(), code);
    return 0;
}
