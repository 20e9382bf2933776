// Stand-in for the statistics reporter in the installer's test builds: it records that it
// ran and with which event argument, and sends nothing. The shipped installer carries the
// real reporter (src/reporter), which has no such record.
// With VELORA_STANDIN_REPORTER_SLEEP_MS it takes that long, as a reporter talking to a slow
// statistics server would, and then records "end", so that a test or the benchmark can tell
// what waited for it.
#include "record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(L"StatsReporter");
    wchar_t value[16];
    DWORD n = GetEnvironmentVariableW(L"VELORA_STANDIN_REPORTER_SLEEP_MS", value, 16);
    if (n > 0 && n < 16) {
        Sleep(static_cast<DWORD>(_wtoi(value)));
        standin::Record(L"StatsReporter", L"end");
    }
    return 0;
}
