// Fuzzes the rules that read outside text into fixed buffers: the default-folder template
// with its variable and current directory, the worker's folder forms, and the decimal
// reader. Every byte sequence must end in a defined result inside the buffers.
#include <cstdint>
#include <cstring>
#include <string>

#include "install/folder_rules.h"
#include "startup/run_mode.h"

using namespace velora;

namespace {

class FuzzEnvironment : public FolderEnvironment {
public:
    std::string value, cwd;
    bool hasValue = false;
    size_t GetVariable(const char*, char* out, size_t size) override { return Give(hasValue ? value : "", out, size); }
    size_t GetCurrentDir(char* out, size_t size) override { return Give(cwd, out, size); }

private:
    static size_t Give(const std::string& text, char* out, size_t size) {
        size_t n = strnlen(text.c_str(), text.size());
        if (n == 0)
            return 0;
        if (n >= size)
            return n + 1;
        std::memcpy(out, text.data(), n);
        out[n] = 0;
        return n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three texts separated by 0xFF bytes: template, variable value, current directory.
    std::string parts[3];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && part < 2)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }

    char dir[260] = {};
    std::memcpy(dir, parts[0].data(), std::min(parts[0].size(), sizeof dir - 1));
    FuzzEnvironment env;
    env.value = parts[1];
    env.hasValue = !parts[1].empty();
    env.cwd = parts[2];
    FolderResult result = ResolveDefaultFolder(dir, env);
    if (strnlen(dir, sizeof dir) >= sizeof dir)
        __builtin_trap();
    if (result != FolderResult::Ok && dir[0] != 0)
        __builtin_trap();

    char work[kPathBytes] = {}, native[kPathBytes] = {};
    std::memcpy(work, parts[0].data(), std::min(parts[0].size(), sizeof work - 1));
    TrimTrailingBlanks(work);
    NormaliseSeparators(work, native);
    EnsureTrailingSlash(work);
    char joined[kPathBytes];
    JoinPath(joined, work, parts[1].c_str(), true);
    SlashesToBackslashes(work);
    StripTrailingBackslash(work);
    if (strnlen(work, sizeof work) >= sizeof work || strnlen(joined, sizeof joined) >= sizeof joined)
        __builtin_trap();

    std::wstring wide(parts[2].begin(), parts[2].end());
    ReadDecimal(wide.c_str());
    return 0;
}
