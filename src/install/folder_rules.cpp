#include "install/folder_rules.h"

#include <cstring>

#include "common/fixed_text.h"

namespace velora {

namespace {

bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

size_t Length(const char (&text)[kPathBytes]) {
    return BoundedLength(text, kPathBytes);
}

}  // namespace

bool IsTrailByte(const char* text, size_t index) {
    size_t i = 0;
    while (i < index && text[i]) {
        if (IsLeadByte(static_cast<unsigned char>(text[i])) && text[i + 1]) {
            if (i + 1 == index)
                return true;
            i += 2;
        } else {
            i += 1;
        }
    }
    return false;
}

void TrimTrailingBlanks(char (&dir)[kPathBytes]) {
    for (size_t i = kPathBytes - 1; i > 0; --i) {
        if (dir[i] == ' ')
            dir[i] = 0;
        else if (dir[i] != 0)
            break;
    }
}

void NormaliseSeparators(char (&dir)[kPathBytes], char (&nativeDir)[kPathBytes]) {
    dir[kPathBytes - 1] = 0;
    for (size_t i = 0; i < kPathBytes; ++i) {
        nativeDir[i] = dir[i];
        bool separator = (dir[i] == '\\' || dir[i] == '/') && !IsTrailByte(dir, i);
        if (separator) {
            dir[i] = '/';
            nativeDir[i] = '\\';
        }
    }
}

bool EnsureTrailingSlash(char (&dir)[kPathBytes]) {
    size_t n = Length(dir);
    if (n > 0 && dir[n - 1] == '/' && !IsTrailByte(dir, n - 1))
        return true;
    return AppendText(dir, "/");
}

void SlashesToBackslashes(char (&dir)[kPathBytes]) {
    for (char& c : dir) {
        if (c == '/')
            c = '\\';
    }
}

void StripTrailingBackslash(char (&dir)[kPathBytes]) {
    size_t n = Length(dir);
    if (n > 0 && dir[n - 1] == '\\' && !IsTrailByte(dir, n - 1))
        dir[n - 1] = 0;
}

bool JoinPath(char (&out)[kPathBytes], const char* base, const char* entry, bool skipLeadingSlash) {
    if (skipLeadingSlash && entry[0] == '/')
        ++entry;
    return CopyText(out, base) && AppendText(out, entry);
}

}  // namespace velora
