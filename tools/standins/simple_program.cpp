// Stand-in for a product program that only has to be started: it records its start.
#include "record.h"

#ifndef STANDIN_NAME
#error STANDIN_NAME must name the program
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::RecordStart(STANDIN_NAME);
    return 0;
}
