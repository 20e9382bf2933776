// Stand-in for a product program that only has to be started: it records its start. With
// VELORA_STANDIN_SLEEP_MS it takes that long, as a real program at work would, and records
// "end" when it is done, so a test can tell what the installer was waiting for.
#include "record.h"

#ifndef STANDIN_NAME
#error STANDIN_NAME must name the program
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(STANDIN_NAME);
    wchar_t value[16];
    DWORD n = GetEnvironmentVariableW(L"VELORA_STANDIN_SLEEP_MS", value, 16);
    if (n > 0 && n < 16) {
        Sleep(static_cast<DWORD>(_wtoi(value)));
        standin::Record(STANDIN_NAME, L"end");
    }
    return 0;
}
