// Stand-in for the statistics reporter in the installer's test builds: it records that it
// ran and with which event argument, and sends nothing. The shipped installer carries the
// real reporter (src/reporter), which has no such record.
// With VELORA_STANDIN_REPORTER_SLEEP_MS it takes that long, as a reporter talking to a slow
// statistics server would, and then records "end", so that a test or the benchmark can tell
// what waited for it.
// With VELORA_STANDIN_REPORTER_PAGE_LOOK set it looks once, first thing, for the installer's
// first page and records "page" when the page is on screen, "no page" otherwise: an installer
// that starts its reporter only once the page is shown is always seen with it.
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

bool PageOnScreen() {
    bool found = false;
    EnumWindows(FindPage, reinterpret_cast<LPARAM>(&found));
    return found;
}

DWORD Milliseconds(const wchar_t* variable) {
    wchar_t value[16];
    DWORD n = GetEnvironmentVariableW(variable, value, 16);
    return n > 0 && n < 16 ? static_cast<DWORD>(_wtoi(value)) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(L"StatsReporter");
    if (GetEnvironmentVariableW(L"VELORA_STANDIN_REPORTER_PAGE_LOOK", nullptr, 0) > 0)
        standin::Record(L"StatsReporter", PageOnScreen() ? L"page" : L"no page");
    if (DWORD sleepMs = Milliseconds(L"VELORA_STANDIN_REPORTER_SLEEP_MS")) {
        Sleep(sleepMs);
        standin::Record(L"StatsReporter", L"end");
    }
    return 0;
}
