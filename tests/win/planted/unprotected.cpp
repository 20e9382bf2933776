// The positive control of the planted-DLL tests: a program that does nothing to protect
// itself. It imports MSIMG32 and loads VERSION by name, as any program may; run beside the
// planted copies, it shows that the test bed does load a DLL from beside a program.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    LoadLibraryW(L"version.dll");
    // Never true; the call keeps MSIMG32 in the import table.
    if (commandLine && commandLine[0] == L'\x1')
        AlphaBlend(nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, BLENDFUNCTION{});
    return 0;
}
