// Rules of the command line and of the default installation folder, on text only.
#pragma once

#include <cstddef>

#include "common/path_size.h"

namespace velora {

enum class FolderSource { Argument, DefaultFolder, None };

struct RunMode {
    int row;              // 1..6 of the run-mode table
    bool silent;          // rows 1..5
    FolderSource folder;  // where the installation folder comes from
    int iconsRequested;   // worker start argument
    bool launchProduct;   // start "velora.exe" after the silent run
};

// Reads a decimal integer the way the C runtime's _wtoi does: leading white space, an
// optional sign, digits up to the first non-digit; no digits read as 0. Out-of-range
// values saturate.
int ReadDecimal(const wchar_t* text);

// `switchMatches` tells whether argument 1 equals "/verysilent" or "/s" ignoring case;
// the caller compares with the system's own case-insensitive comparison.
RunMode ChooseRunMode(int argc,
                      const wchar_t* const* argv,
                      bool switchMatches,
                      bool silentByDefault,
                      bool launchAfterInstall);

// What resolving the default folder needs from the system.
class FolderEnvironment {
public:
    virtual ~FolderEnvironment() = default;
    // Returned for a value with a character that has no exact code page 936 form.
    static constexpr size_t kNotRepresentable = static_cast<size_t>(-1);

    // Copies the variable's value into `value` (NUL-terminated, code page 936) and returns
    // its length, or returns 0 when the variable does not exist; returns `size` or more
    // (but not kNotRepresentable) when the value does not fit.
    virtual size_t GetVariable(const char* name, char* value, size_t size) = 0;
    // Same contract for the current directory.
    virtual size_t GetCurrentDir(char* dir, size_t size) = 0;
};

enum class FolderResult { Ok, TooLong, NoCurrentDirectory, NotRepresentable };

// Resolves the folder template in `dir` (260 bytes) in place. A result that would not fit
// in 259 bytes leaves `dir` empty and reports TooLong instead of cutting it short.
// The template "{NAME}\rest" takes NAME from the environment; without a "}" it is a plain
// folder name.
FolderResult ResolveDefaultFolder(char (&dir)[kPathBytes], FolderEnvironment& env);

// Every "?" becomes a blank.
void ReplaceQuestionMarks(char* text, size_t size);

}  // namespace velora
