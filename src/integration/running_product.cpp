#include "integration/running_product.h"

#include <tlhelp32.h>

#include "common/handle.h"

namespace velora {

const wchar_t kProductMainMarker[] = L"{625922BE-A44B-40a8-B944-805C674807A5}";
const wchar_t kProductChildMarker[] = L"{FEB89833-9EB9-4240-9647-A0FA64524977}";

namespace {

constexpr int kAnswerYes = 6;
constexpr DWORD kWindowPollMs = 100;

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

// The process behind the marked window, opened before the question is asked: while the
// handle is held its identifier cannot pass to another process, however long the user takes.
UniqueKernelHandle OpenWindowProcess(HWND window, DWORD access, DWORD* pid) {
    *pid = 0;
    GetWindowThreadProcessId(window, pid);
    return UniqueKernelHandle(*pid ? OpenProcess(access, FALSE, *pid) : nullptr);
}

// Whether the product is gone within `waitMs`: its process ended or, when the process could
// not be opened (gone already, or not ours to open), its window.
bool WaitForEnd(const UniqueKernelHandle& process, HWND window, DWORD waitMs) {
    if (process)
        return WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0;
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start >= waitMs)
            return false;
        Sleep(kWindowPollMs);
    }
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

bool ProcessHasName(DWORD pid, const wchar_t* exeName) {
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry))
        return false;
    do {
        if (entry.th32ProcessID == pid)
            return lstrcmpW(entry.szExeFile, exeName) == 0;
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry));
    return false;
}

ProductCheck CloseRunningProduct(const RunningProductPrompt& prompt, DWORD waitMs) {
    HWND main = FindMarkedWindow(kProductMainMarker);
    if (!main)
        return ProductCheck::GoOn;
    DWORD pid = 0;
    UniqueKernelHandle process = OpenWindowProcess(main, SYNCHRONIZE, &pid);
    if (UserRefused(prompt))
        return ProductCheck::Refused;
    PostMessageW(main, WM_CLOSE, 1, 0);
    // Searched again from the top: the product may have gone or changed its windows while
    // the question was open.
    if (HWND child = FindMarkedChildWindow(kProductMainMarker, kProductChildMarker))
        PostMessageW(child, WM_CLOSE, 1, 0);
    return WaitForEnd(process, main, waitMs) ? ProductCheck::GoOn : ProductCheck::StillRunning;
}

ProductCheck TerminateRunningProduct(const RunningProductPrompt& prompt, DWORD waitMs) {
    HWND main = FindMarkedWindow(kProductMainMarker);
    if (!main)
        return ProductCheck::GoOn;
    DWORD pid = 0;
    UniqueKernelHandle process = OpenWindowProcess(main, PROCESS_TERMINATE | SYNCHRONIZE, &pid);
    if (UserRefused(prompt))
        return ProductCheck::Refused;
    // The process that owns the window, not the first of that name: another velora.exe may
    // be another user's or another session's. A window of a program of another name is not
    // the product's, whatever it carries.
    if (!ProcessHasName(pid, L"velora.exe"))
        return ProductCheck::GoOn;
    if (process)
        TerminateProcess(process.get(), 0);
    return WaitForEnd(process, main, waitMs) ? ProductCheck::GoOn : ProductCheck::StillRunning;
}

}  // namespace velora
