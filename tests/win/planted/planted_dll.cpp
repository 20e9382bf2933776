// A DLL that someone left where a program might look for a DLL of Windows. The tests copy it
// under the names of Windows' DLLs; when a process loads it, it appends one line (the name
// it was loaded under, a tab, the process's program, UTF-8) to the file that
// VELORA_PLANT_RECORD names, then refuses to load, so that it never stands in for the real
// DLL and the program goes on (or, for an import, stops) as it would without it.
#include <windows.h>

namespace {

void AppendUtf8(HANDLE file, const wchar_t* text) {
    char utf8[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    DWORD written = 0;
    if (n > 1)
        WriteFile(file, utf8, static_cast<DWORD>(n - 1), &written, nullptr);
}

void Record(HINSTANCE self) {
    wchar_t record[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"VELORA_PLANT_RECORD", record, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    wchar_t dll[MAX_PATH] = L"";
    wchar_t program[MAX_PATH] = L"";
    GetModuleFileNameW(self, dll, MAX_PATH);
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const wchar_t* name = dll;
    for (const wchar_t* p = dll; *p; ++p) {
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    }
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    AppendUtf8(file, name);
    AppendUtf8(file, L"\t");
    AppendUtf8(file, program);
    AppendUtf8(file, L"\r\n");
    CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    Record(self);
    return FALSE;
}
