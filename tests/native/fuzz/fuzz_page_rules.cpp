// Fuzzes the page rules that take text a person types or a folder the system reports: the
// shortened display folder (called until it refuses, as the first page does), and the
// custom page's checks and edits of its 260-byte folder text. Every input must end in a
// defined result inside the buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "pages/page_rules.h"

using namespace velora;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void ShortenUntilRefused(const std::string& bytes) {
    // One unit per byte: "\" and "." are single bytes, so chains are found quickly.
    wchar_t path[kPathBytes] = {};
    size_t length = 0;
    for (unsigned char b : bytes) {
        if (b == 0 || length == kPathBytes - 1)
            break;
        path[length++] = b;
    }
    std::wstring original(path, length);
    size_t separator = original.rfind(L'\\');
    std::wstring last = separator == std::wstring::npos ? original : original.substr(separator + 1);

    size_t previous = length + 4;  // the first call may add three units
    for (int calls = 0;; ++calls) {
        Check(calls <= static_cast<int>(kPathBytes));
        wchar_t before[kPathBytes];
        std::wmemcpy(before, path, kPathBytes);
        if (!ShortenPathForDisplay(path)) {
            Check(std::wmemcmp(before, path, kPathBytes) == 0);
            break;
        }
        size_t now = wcsnlen(path, kPathBytes);
        Check(now < kPathBytes && now < previous);
        std::wstring text(path, now);
        Check(text.find(L"\\...\\") != std::wstring::npos);
        Check(text.substr(text.rfind(L'\\') + 1) == last);
        previous = now;
    }
}

// Code page 936 read from the start: a byte from 0x81 to 0xFE with a byte after it starts a
// pair, whose second byte (0x5C included) is no separator.
bool EndsWithSeparator(const std::string& text) {
    bool separator = false;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            separator = false;
            i += 2;
        } else {
            separator = c == '\\';
            i += 1;
        }
    }
    return separator;
}

void SetNarrow(char (&dir)[kPathBytes], const std::string& text) {
    std::memset(dir, 0, sizeof dir);
    std::memcpy(dir, text.data(), std::min(text.size(), sizeof dir - 1));
}

void CheckNarrowRules(const std::string& text, const std::string& word) {
    char dir[kPathBytes];
    SetNarrow(dir, text);
    std::string start(dir);

    bool illegal = ContainsIllegalPathChars(dir);
    bool expected = start.size() > 3 && start.find_first_of("/:*?\"<>|", 3) != std::string::npos;
    Check(illegal == expected);
    Check(HasDrivePrefix(dir) == (start.size() >= 3 && start[1] == ':' && start[2] == '\\'));

    // Each strip rule removes the one trailing separator, and only a separator.
    char button[kPathBytes], enter[kPathBytes];
    SetNarrow(button, start);
    SetNarrow(enter, start);
    StripTrailingSeparatorForButton(button);
    StripTrailingSeparatorForEnter(enter);
    bool separator = EndsWithSeparator(start);
    std::string stripped = separator ? start.substr(0, start.size() - 1) : start;
    Check(std::string(button) == stripped);
    Check(std::string(enter) == (start.size() >= 5 ? stripped : start));

    char before[kPathBytes];
    std::memcpy(before, dir, sizeof dir);
    if (AppendProductWord(dir, word.c_str())) {
        std::string after(dir, strnlen(dir, sizeof dir));
        const std::string& appended = word.empty() ? std::string("velora") : word;
        Check(after.size() < kPathBytes && after.compare(0, start.size(), start) == 0);
        Check(after.size() >= appended.size() &&
              after.compare(after.size() - appended.size(), appended.size(), appended) == 0);
        Check(after.size() == start.size() + appended.size() + (separator ? 0 : 1));
        Check(after[start.size()] == (separator ? appended[0] : '\\'));
    } else {
        Check(std::memcmp(before, dir, sizeof dir) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two texts separated by the first 0xFF byte: the folder and the product word.
    std::string parts[2];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && part == 0)
            part = 1;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    ShortenUntilRefused(parts[0]);
    CheckNarrowRules(parts[0], std::string(parts[1].c_str()));
    return 0;
}
