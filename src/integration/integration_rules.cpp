#include "integration/integration_rules.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "common/fixed_text.h"
#include "common/path_size.h"

namespace velora {

bool ChannelIdentifier(const char* installerPath, char* out, size_t outSize) {
    if (outSize == 0)
        return false;
    out[0] = 0;
    const char* lastSeparator = std::strrchr(installerPath, '\\');
    const char* name = lastSeparator ? lastSeparator + 1 : installerPath;
    const char* plus = std::strchr(name, '+');
    const char* dot = std::strrchr(installerPath, '.');
    if (!plus || !dot || dot < plus + 2)
        return false;
    size_t length = static_cast<size_t>(dot - plus - 1);
    if (length >= outSize)
        return false;
    std::memcpy(out, plus + 1, length);
    out[length] = 0;
    return true;
}

namespace {

bool IsDotName(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

}  // namespace

bool IsSafeUninstallKeyName(const wchar_t* name) {
    return name[0] != 0 && !std::wcspbrk(name, L"\\/") && !IsDotName(name);
}

bool IsPlainFileName(const wchar_t* name) {
    return name[0] != 0 && !std::wcspbrk(name, L"\\/:") && !IsDotName(name);
}

RegistryRoot RegistryRootFromName(const char* name) {
    struct Row {
        const char* name;
        RegistryRoot root;
    };
    static const Row kRoots[] = {
        {"HKCR", RegistryRoot::ClassesRoot},   {"HKCU", RegistryRoot::CurrentUser},
        {"HKLM", RegistryRoot::LocalMachine},  {"HKU", RegistryRoot::Users},
        {"HKCC", RegistryRoot::CurrentConfig},
    };
    for (const Row& row : kRoots) {
        if (std::strcmp(name, row.name) == 0)
            return row.root;
    }
    return RegistryRoot::LocalMachine;
}

namespace {

wchar_t FoldWide(wchar_t c) {
    if (c == L'/')
        return L'\\';
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool CommandStartsFromFolder(const wchar_t* value, const wchar_t* folder) {
    std::wstring text(value, BoundedLength(value, 1024));
    std::wstring program;
    if (!text.empty() && text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        if (close == std::wstring::npos)
            return false;
        program = text.substr(1, close - 1);
    } else {
        program = text.substr(0, text.find(L' '));
    }
    std::wstring base(folder, BoundedLength(folder, kPathBytes));
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    if (base.empty() || program.size() <= base.size() + 1)
        return false;
    for (size_t i = 0; i < base.size(); ++i) {
        if (FoldWide(program[i]) != FoldWide(base[i]))
            return false;
    }
    if (FoldWide(program[base.size()]) != L'\\')
        return false;
    // Directly in the folder: no further separator in the file name, and no "." or ".." name.
    std::wstring name = program.substr(base.size() + 1);
    return name.find_first_of(L"\\/") == std::wstring::npos && name.find_first_not_of(L'.') != std::wstring::npos;
}

}  // namespace velora
