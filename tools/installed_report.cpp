// Lists what an installation of the product left on this machine, read through the
// Windows API: the folder and its files, the registry entries, the shortcuts, and whether
// the product runs. Used by the README's main command.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

const REGSAM kView = KEY_WOW64_32KEY;
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velora";

bool ReadValue(const wchar_t* key, const wchar_t* name, std::wstring* value) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | kView, &k) != ERROR_SUCCESS)
        return false;
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return false;
    *value = data;
    return true;
}

void ListValues(const wchar_t* key) {
    HKEY k;
    std::printf("  HKLM\\%s\n", Utf8(key).c_str());
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | kView, &k) != ERROR_SUCCESS) {
        std::printf("    (not present)\n");
        return;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[1024] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(k, i, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            break;
        std::printf("    %s = %s\n", Utf8(name).c_str(), Utf8(data).c_str());
    }
    RegCloseKey(k);
}

void CountFiles(const std::wstring& dir, const std::wstring& relative, int* files, unsigned long long* bytes,
                std::vector<std::wstring>* top) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CountFiles(dir + L"\\" + name, relative + name + L"\\", files, bytes, top);
        } else {
            ++*files;
            *bytes += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            if (relative.empty())
                top->push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void ShowShortcut(const std::wstring& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t target[MAX_PATH] = {}, args[MAX_PATH] = {};
            link->GetPath(target, MAX_PATH, nullptr, 0);
            link->GetArguments(args, MAX_PATH);
            std::printf("    %s -> %s %s\n", Utf8(path).c_str(), Utf8(target).c_str(), Utf8(args).c_str());
        }
        file->Release();
    }
    link->Release();
}

void ListShortcuts(const wchar_t* title, int csidl, const wchar_t* below) {
    wchar_t folder[MAX_PATH] = {};
    std::printf("  %s\n", Utf8(title).c_str());
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE))
        return;
    std::wstring dir = std::wstring(folder) + below;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*.lnk").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        std::printf("    (none in %s)\n", Utf8(dir).c_str());
        return;
    }
    do {
        ShowShortcut(dir + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

BOOL CALLBACK FindMarked(HWND window, LPARAM found) {
    if (GetPropW(window, L"{625922BE-A44B-40a8-B944-805C674807A5}") == window) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    std::wstring folder;
    if (!ReadValue(kUninstallKey, L"InstallLocation", &folder)) {
        wchar_t programFiles[MAX_PATH] = {};
        // The 32-bit installer's default; the 64-bit test build uses the 64-bit folder.
        GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
        folder = std::wstring(programFiles) + L"\\velora";
    }

    std::printf("Installation folder: %s\n", Utf8(folder).c_str());
    int files = 0;
    unsigned long long bytes = 0;
    std::vector<std::wstring> top;
    CountFiles(folder, L"", &files, &bytes, &top);
    std::printf("  %d files, %llu bytes; at the top level:\n   ", files, bytes);
    for (const std::wstring& name : top)
        std::printf(" %s", Utf8(name).c_str());
    std::printf("\n\nRegistry (32-bit view):\n");
    ListValues(kUninstallKey);
    ListValues(L"SOFTWARE\\morva\\velora");
    ListValues(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");

    std::printf("\nShortcuts:\n");
    ListShortcuts(L"Start menu", CSIDL_COMMON_PROGRAMS, L"\\Velora");
    ListShortcuts(L"Desktop", CSIDL_COMMON_DESKTOPDIRECTORY, L"");
    ListShortcuts(L"Quick launch", CSIDL_APPDATA, L"\\Microsoft\\Internet Explorer\\Quick Launch");
    ListShortcuts(L"Taskbar (pinned)", CSIDL_APPDATA,
                  L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");

    HWND product = nullptr;
    EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&product));
    std::printf("\nProduct running: %s\n", product ? "yes (main window found by its marker)" : "no");
    CoUninitialize();
    return 0;
}
