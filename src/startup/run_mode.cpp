#include "startup/run_mode.h"

#include <climits>
#include <cstring>

#include "common/fixed_text.h"
#include "common/path_size.h"
#include "install/folder_rules.h"

namespace velora {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

const char kFallbackFolder[] = "C:\\program files\\velora";

// A last byte of "\" that is the second half of a double-byte character is no separator.
bool EndsWithSeparator(const char* text, size_t length) {
    return length > 0 && text[length - 1] == '\\' && !IsTrailByte(text, length - 1);
}

FolderResult Fail(char (&dir)[kPathBytes], FolderResult why) {
    std::memset(dir, 0, sizeof dir);
    return why;
}

}  // namespace

int ReadDecimal(const wchar_t* text) {
    if (!text)
        return 0;
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = *text == L'-';
        ++text;
    }
    long long value = 0;
    while (*text >= L'0' && *text <= L'9') {
        value = value * 10 + (*text - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
        ++text;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

RunMode ChooseRunMode(int argc,
                      const wchar_t* const* argv,
                      bool switchMatches,
                      bool silentByDefault,
                      bool launchAfterInstall) {
    if (switchMatches && argc == 6)
        return {1, true, FolderSource::Argument, ReadDecimal(argv[5]), ReadDecimal(argv[4]) == 1};
    if (switchMatches && argc == 5)
        return {2, true, FolderSource::Argument, 1, ReadDecimal(argv[4]) == 1};
    if (switchMatches && argc == 4)
        return {3, true, FolderSource::Argument, 1, launchAfterInstall};
    if (silentByDefault)
        return {4, true, FolderSource::DefaultFolder, 1, launchAfterInstall};
    if (switchMatches && argc >= 2)
        return {5, true, FolderSource::DefaultFolder, 1, launchAfterInstall};
    return {6, false, FolderSource::None, 1, false};
}

void ReplaceQuestionMarks(char* text, size_t size) {
    for (size_t i = 0; i < size && text[i]; ++i) {
        if (text[i] == '?')
            text[i] = ' ';
    }
}

FolderResult ResolveDefaultFolder(char (&dir)[kPathBytes], FolderEnvironment& env) {
    for (char& c : dir) {
        if (c == '/')
            c = '\\';
    }
    dir[259] = 0;

    char resolved[kPathBytes] = {};
    if (dir[0] == '{') {
        const char* close = std::strchr(dir + 1, '}');
        // Without a closing brace the template is an ordinary folder name.
        if (close) {
            char name[kPathBytes] = {};
            std::memcpy(name, dir + 1, close - (dir + 1));
            // The remainder starts two bytes after the brace: the brace and the separator
            // after it are skipped. A brace at the very end leaves no remainder.
            const char* rest = close[1] ? close + 2 : close + 1;

            char value[kPathBytes] = {};
            size_t length = env.GetVariable(name, value, sizeof value);
            if (length == FolderEnvironment::kNotRepresentable)
                return Fail(dir, FolderResult::NotRepresentable);
            if (length == 0) {
                CopyText(resolved, kFallbackFolder);
            } else {
                if (length >= sizeof value)
                    return Fail(dir, FolderResult::TooLong);
                bool ok = CopyText(resolved, value);
                if (ok && !EndsWithSeparator(value, length))
                    ok = AppendText(resolved, "\\");
                if (!ok || !AppendText(resolved, rest))
                    return Fail(dir, FolderResult::TooLong);
            }
            std::memset(dir, 0, sizeof dir);
            std::memcpy(dir, resolved, sizeof resolved);
        }
    }

    // Bytes after the terminator of an empty template are no drive.
    if (dir[0] == 0 || dir[1] != ':') {
        char cwd[kPathBytes] = {};
        size_t length = env.GetCurrentDir(cwd, sizeof cwd);
        if (length == FolderEnvironment::kNotRepresentable)
            return Fail(dir, FolderResult::NotRepresentable);
        if (length == 0)
            return Fail(dir, FolderResult::NoCurrentDirectory);
        if (length >= sizeof cwd)
            return Fail(dir, FolderResult::TooLong);
        std::memset(resolved, 0, sizeof resolved);
        bool ok = CopyText(resolved, cwd);
        // A drive root already ends with its separator; do not double it.
        if (ok && !EndsWithSeparator(cwd, length))
            ok = AppendText(resolved, "\\");
        if (!ok || !AppendText(resolved, dir))
            return Fail(dir, FolderResult::TooLong);
        std::memcpy(dir, resolved, sizeof resolved);
    }
    return FolderResult::Ok;
}

}  // namespace velora
