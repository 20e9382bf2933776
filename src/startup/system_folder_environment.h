// The system's environment variables and current directory, for folder resolution.
#pragma once

#include <windows.h>

#include <cstring>

#include "common/codepage.h"
#include "common/path_size.h"
#include "startup/run_mode.h"

namespace velora {

// Reads wide text, whatever the system's code page, and hands it on in code page 936 only
// when every character has an exact form there.
class SystemFolderEnvironment : public FolderEnvironment {
public:
    size_t GetVariable(const char* name, char* value, size_t size) override {
        wchar_t wideName[kPathBytes];
        if (!NarrowToWide(name, wideName))
            return 0;
        wchar_t wide[kWideChars];
        DWORD length = GetEnvironmentVariableW(wideName, wide, kWideChars);
        if (length == 0)
            return 0;
        return Convert(wide, length, value, size);
    }
    size_t GetCurrentDir(char* dir, size_t size) override {
        wchar_t wide[kWideChars];
        DWORD length = GetCurrentDirectoryW(kWideChars, wide);
        if (length == 0)
            return 0;
        return Convert(wide, length, dir, size);
    }

private:
    static constexpr DWORD kWideChars = kPathBytes;

    // `length` is what the system returned: the characters copied, or the buffer size it
    // would need when the text does not fit.
    static size_t Convert(const wchar_t* wide, DWORD length, char* out, size_t size) {
        if (length >= kWideChars)
            return size;
        bool exact = false;
        if (!WideToNarrow(wide, out, size, &exact)) {
            // Code page 936 needs up to two bytes per character: too long, or not text at all.
            return size;
        }
        if (!exact) {
            out[0] = 0;
            return kNotRepresentable;
        }
        return std::strlen(out);
    }
};

}  // namespace velora
