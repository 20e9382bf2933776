// Fuzzes the run-mode choice over whole argument vectors as the C runtime hands them to the
// entry point, and the decimal reader on every argument. The row must be the first that
// matches in the run-mode table, a folder argument may only be taken when it is there, and
// the numbers read must agree with the C library's own reading of the same text.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "startup/run_mode.h"

using namespace velora;
using velora::fuzz::InputReader;

namespace {

// An independent reading: strtoll skips the same blanks in the "C" locale and reads the
// same sign and digits; only the saturation to int is added. Units beyond ASCII are neither
// blanks nor digits to the rule, so any non-digit stands in for them.
int DecimalByLibrary(const std::wstring& text) {
    std::string ascii;
    for (wchar_t c : text)
        ascii.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '#');
    long long value = std::strtoll(ascii.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool EqualsIgnoringAsciiCase(const std::wstring& text, const wchar_t* word) {
    size_t i = 0;
    for (; i < text.size() && word[i]; ++i) {
        wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? text[i] - L'A' + L'a' : text[i];
        if (c != word[i])
            return false;
    }
    return i == text.size() && word[i] == 0;
}

// Arguments are separated by NUL bytes; 0xFE and the two bytes after it give one UTF-16
// unit beyond Latin-1 (a NUL unit is dropped: no argument holds one).
std::vector<std::wstring> SplitArguments(const std::string& bytes) {
    std::vector<std::wstring> args(1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            args.emplace_back();
        } else if (b == 0xFE && i + 2 < bytes.size()) {
            wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + 1]) |
                                                static_cast<unsigned char>(bytes[i + 2]) << 8);
            i += 2;
            if (unit != 0)
                args.back().push_back(unit);
        } else {
            args.back().push_back(b);
        }
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    uint8_t flags = input.Byte();
    bool silentByDefault = flags & 1;
    bool launchAfterInstall = flags & 2;
    std::vector<std::wstring> args = SplitArguments(input.Rest());
    if (flags & 8)
        args.clear();  // a process started with no command line at all

    int argc = static_cast<int>(args.size());
    // Exactly argc pointers on the heap: a read of argv[argc] or beyond is reported.
    std::unique_ptr<const wchar_t*[]> argv(new const wchar_t*[args.size()]);
    for (size_t i = 0; i < args.size(); ++i)
        argv[i] = args[i].c_str();

    // Either the entry point's own test of argument 1, or any answer at all (a caller's
    // mistake must still not read past the vector).
    bool switchMatches = (flags & 4) ? argc >= 2 && (EqualsIgnoringAsciiCase(args[1], L"/verysilent") ||
                                                     EqualsIgnoringAsciiCase(args[1], L"/s"))
                                     : (flags & 16) != 0;

    RunMode mode = ChooseRunMode(argc, argv.get(), switchMatches, silentByDefault, launchAfterInstall);

    int row = switchMatches && argc == 6   ? 1
              : switchMatches && argc == 5 ? 2
              : switchMatches && argc == 4 ? 3
              : silentByDefault            ? 4
              : switchMatches && argc >= 2 ? 5
                                           : 6;
    FUZZ_CHECK(mode.row == row);
    FUZZ_CHECK(mode.silent == (row <= 5));
    FUZZ_CHECK(mode.folder == (row <= 3   ? FolderSource::Argument
                               : row <= 5 ? FolderSource::DefaultFolder
                                          : FolderSource::None));
    // The silent run takes its folder from argument 3: it must exist.
    FUZZ_CHECK(mode.folder != FolderSource::Argument || argc >= 4);
    FUZZ_CHECK(mode.iconsRequested == (row == 1 ? DecimalByLibrary(args[5]) : 1));
    bool launch = row <= 2 ? DecimalByLibrary(args[4]) == 1 : row <= 5 && launchAfterInstall;
    FUZZ_CHECK(mode.launchProduct == launch);

    for (const std::wstring& arg : args)
        FUZZ_CHECK(ReadDecimal(arg.c_str()) == DecimalByLibrary(arg));
    FUZZ_CHECK(ReadDecimal(nullptr) == 0);

    // Every int written out in decimal, with blanks, a sign and zeros in front, reads back.
    if (args.size() >= 2 && args[1].size() >= 4) {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | (args[1][i] & 0xFF);
        int value = static_cast<int>(bits);
        std::wstring text(bits % 3, L' ');
        if (value < 0)
            text += L'-';
        else if (bits & 8)
            text += L'+';
        text += std::wstring((bits >> 4) % 4, L'0');
        text += std::to_wstring(value < 0 ? -static_cast<long long>(value) : value) + L"x";
        FUZZ_CHECK(ReadDecimal(text.c_str()) == value);
    }
    return 0;
}
