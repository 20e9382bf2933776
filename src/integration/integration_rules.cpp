#include "integration/integration_rules.h"

#include <cstring>
#include <cwchar>

#include "common/fixed_text.h"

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

}  // namespace velora
