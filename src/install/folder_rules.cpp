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

bool IsSeparatorAt(const char* text, size_t index) {
    return (text[index] == '\\' || text[index] == '/') && !IsTrailByte(text, index);
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Windows drops trailing dots and blanks from a name, so a name made only of them is "."
// or ".." or nothing at all.
bool IsDotName(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (name[i] != '.' && name[i] != ' ')
            return false;
    }
    return true;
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
    // Bytes after the terminator are no part of the folder and stop nothing.
    size_t n = Length(dir);
    while (n > 1 && dir[n - 1] == ' ')
        dir[--n] = 0;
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

FolderVerdict CheckInstallFolder(const char* dir, size_t size, size_t longestEntry, bool relativeAllowed) {
    if (dir == nullptr)
        return FolderVerdict::Empty;
    size_t length = 0;
    while (length < size && dir[length] != 0)
        ++length;
    if (length == size || length >= kPathBytes)
        return FolderVerdict::TooLong;
    while (length > 0 && dir[length - 1] == ' ')
        --length;
    if (length == 0)
        return FolderVerdict::Empty;

    // The text ends within `length` bytes here, but IsTrailByte reads up to a NUL: work on
    // a terminated copy.
    char text[kPathBytes] = {};
    for (size_t i = 0; i < length; ++i)
        text[i] = dir[i];
    bool drive = length >= 2 && IsDriveLetter(text[0]) && text[1] == ':';
    if (!relativeAllowed && !(drive && length >= 3 && IsSeparatorAt(text, 2)))
        return FolderVerdict::NotAbsolute;

    // "C:" alone is the current folder of drive C:, "\" the root of the current drive: a
    // folder needs a name of its own after them.
    bool named = false;
    size_t start = drive ? 2 : 0;
    for (size_t i = start; i <= length; ++i) {
        if (i < length && !IsSeparatorAt(text, i))
            continue;
        if (i > start) {
            if (IsDotName(text + start, i - start))
                return FolderVerdict::DotSegment;
            named = true;
        }
        start = i + 1;
    }
    if (!named)
        return FolderVerdict::DriveRoot;

    size_t separator = IsSeparatorAt(text, length - 1) ? 0 : 1;
    if (length + separator + longestEntry > kPathBytes - 1)
        return FolderVerdict::TooLong;
    if (HasForbiddenFolderChar(text, length))
        return FolderVerdict::ForbiddenCharacter;
    return FolderVerdict::Usable;
}

bool HasForbiddenFolderChar(const char* dir, size_t size) {
    if (dir == nullptr)
        return false;
    for (size_t i = 0; i < size && dir[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(dir[i]);
        if (IsLeadByte(c) && i + 1 < size && dir[i + 1] != 0) {
            // "|" is also a second byte of code page 936; as such it is part of a character.
            ++i;
            continue;
        }
        if (c < 0x20 || std::strchr("\"<>|*?", c) != nullptr)
            return true;
    }
    return false;
}

const char* FolderVerdictText(FolderVerdict verdict) {
    switch (verdict) {
        case FolderVerdict::Usable:
            return "usable";
        case FolderVerdict::Empty:
            return "empty";
        case FolderVerdict::NotAbsolute:
            return "not a full path with a drive";
        case FolderVerdict::DriveRoot:
            return "root of a drive";
        case FolderVerdict::DotSegment:
            return "contains a \".\" or \"..\" name";
        case FolderVerdict::TooLong:
            return "too long for the files it would hold";
        case FolderVerdict::ForbiddenCharacter:
            return "contains a character Windows forbids in names";
    }
    return "unusable";
}

bool JoinPath(char (&out)[kPathBytes], const char* base, const char* entry, bool skipLeadingSlash) {
    if (skipLeadingSlash && entry[0] == '/')
        ++entry;
    return CopyText(out, base) && AppendText(out, entry);
}

}  // namespace velora
