// Stand-in for the statistics reporter in the installer's test builds: it records that it
// ran and with which event argument, and sends nothing. The shipped installer carries the
// real reporter (src/reporter), which has no such record.
#include "record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(L"StatsReporter");
    return 0;
}
