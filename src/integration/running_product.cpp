#include "integration/running_product.h"

#include <tlhelp32.h>

#include "common/handle.h"

namespace velora {

const wchar_t kProductMainMarker[] = L"{625922BE-A44B-40a8-B944-805C674807A5}";
const wchar_t kProductChildMarker[] = L"{FEB89833-9EB9-4240-9647-A0FA64524977}";

namespace {

constexpr int kAnswerYes = 6;
constexpr DWORD kProcessAllAccess = 2035711;

struct MarkerSearch {
    const wchar_t* marker;
    HWND found;
};

BOOL CALLBACK TakeFirstMarked(HWND window, LPARAM lParam) {
    MarkerSearch* search = reinterpret_cast<MarkerSearch*>(lParam);
    if (GetPropW(window, search->marker) != reinterpret_cast<HANDLE>(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// Any answer but yes, a dialog that failed included, keeps the product running.
bool UserRefused(const RunningProductPrompt& prompt) {
    if (prompt.ask() == kAnswerYes)
        return false;
    prompt.refused();
    return true;
}

}  // namespace

HWND FindMarkedWindow(const wchar_t* marker) {
    MarkerSearch search = {marker, nullptr};
    EnumWindows(TakeFirstMarked, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindMarkedChildWindow(const wchar_t* parentMarker, const wchar_t* childMarker) {
    HWND parent = FindMarkedWindow(parentMarker);
    if (!parent)
        return nullptr;
    MarkerSearch search = {childMarker, nullptr};
    EnumChildWindows(parent, TakeFirstMarked, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD FindProcessByName(const wchar_t* exeName) {
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry))
        return 0;
    do {
        if (lstrcmpW(entry.szExeFile, exeName) == 0)
            return entry.th32ProcessID;
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry));
    return 0;
}

bool CloseRunningProduct(const RunningProductPrompt& prompt) {
    HWND main = FindMarkedWindow(kProductMainMarker);
    if (!main)
        return false;
    if (UserRefused(prompt))
        return true;
    PostMessageW(main, WM_CLOSE, 1, 0);
    // Searched again from the top: the product may have gone or changed its windows while
    // the question was open.
    if (HWND child = FindMarkedChildWindow(kProductMainMarker, kProductChildMarker))
        PostMessageW(child, WM_CLOSE, 1, 0);
    return false;
}

bool TerminateRunningProduct(const RunningProductPrompt& prompt) {
    if (!FindMarkedWindow(kProductMainMarker))
        return false;
    if (UserRefused(prompt))
        return true;
    // Found by its file name, not by the window: the product's main program is velora.exe.
    if (DWORD pid = FindProcessByName(L"velora.exe")) {
        UniqueKernelHandle process(OpenProcess(kProcessAllAccess, FALSE, pid));
        if (process)
            TerminateProcess(process.get(), 0);
    }
    return false;
}

}  // namespace velora
