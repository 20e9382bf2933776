// Stand-in for the statistics reporter in the installer's test builds: it records that it
// ran and with which event argument, and sends nothing. The shipped installer carries the
// real reporter (src/reporter), which has no such record.
// With VELORA_STANDIN_REPORTER_SLEEP_MS it takes that long, as a reporter talking to a slow
// statistics server would, and then records "end", so that a test or the benchmark can tell
// what waited for it.
// With VELORA_STANDIN_REPORTER_PAGE_MS it watches for the installer's first page until that
// many milliseconds after its own process was created, and records "page" when the page was
// visible by then, "no page" otherwise. An installer that waits for its reporter (1000 ms)
// before it creates the page can never show it within less than that.
#include "record.h"

namespace {

const wchar_t kFirstPageMarker[] = L"{C1C34E82-35D5-4AE9-B1E5-5CBA8903B15E}";

BOOL CALLBACK FindPage(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && GetPropW(window, kFirstPageMarker) == window) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

ULONGLONG NowFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Whether a first page was visible before `ms` had passed since this process was created.
bool PageSeenWithin(DWORD ms) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return false;
    ULONGLONG deadline = ((ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime) + ULONGLONG(ms) * 10000;
    for (;;) {
        bool found = false;
        EnumWindows(FindPage, reinterpret_cast<LPARAM>(&found));
        // Judged by when it was seen, however late this process got to look.
        if (NowFileTime() >= deadline)
            return false;
        if (found)
            return true;
        Sleep(10);
    }
}

DWORD Milliseconds(const wchar_t* variable) {
    wchar_t value[16];
    DWORD n = GetEnvironmentVariableW(variable, value, 16);
    return n > 0 && n < 16 ? static_cast<DWORD>(_wtoi(value)) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(L"StatsReporter");
    if (DWORD pageMs = Milliseconds(L"VELORA_STANDIN_REPORTER_PAGE_MS"))
        standin::Record(L"StatsReporter", PageSeenWithin(pageMs) ? L"page" : L"no page");
    if (DWORD sleepMs = Milliseconds(L"VELORA_STANDIN_REPORTER_SLEEP_MS")) {
        Sleep(sleepMs);
        standin::Record(L"StatsReporter", L"end");
    }
    return 0;
}
