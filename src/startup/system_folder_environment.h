// The system's environment variables and current directory, for folder resolution.
#pragma once

#include <windows.h>

#include "startup/run_mode.h"

namespace velora {

class SystemFolderEnvironment : public FolderEnvironment {
public:
    size_t GetVariable(const char* name, char* value, size_t size) override {
        return GetEnvironmentVariableA(name, value, static_cast<DWORD>(size));
    }
    size_t GetCurrentDir(char* dir, size_t size) override {
        return GetCurrentDirectoryA(static_cast<DWORD>(size), dir);
    }
};

}  // namespace velora
