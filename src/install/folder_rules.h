// Rules that bring the installation folder into the forms the worker uses, on bytes only.
// Narrow text is code page 936: a byte from 0x81 to 0xFE starts a two-byte character whose
// second byte may be 0x5C, the value of "\", and must then stay untouched.
#pragma once

#include <cstddef>

#include "common/path_size.h"

namespace velora {

// True when byte `index` of `text` is the second byte of a double-byte character.
bool IsTrailByte(const char* text, size_t index);

// Replaces trailing blanks by NUL, never the first byte.
void TrimTrailingBlanks(char (&dir)[kPathBytes]);

// Makes `dir` use "/" and fills `nativeDir` with the same folder using "\"; the second
// byte of a double-byte character is copied unchanged into both.
void NormaliseSeparators(char (&dir)[kPathBytes], char (&nativeDir)[kPathBytes]);

// Appends "/" unless `dir` already ends with one. False when it does not fit.
bool EnsureTrailingSlash(char (&dir)[kPathBytes]);

// Replaces every "/" by "\".
void SlashesToBackslashes(char (&dir)[kPathBytes]);

// Removes one trailing "\" that is a separator (not the second byte of a character).
void StripTrailingBackslash(char (&dir)[kPathBytes]);

// Why a folder cannot take the installation.
enum class FolderVerdict {
    Usable,
    Empty,        // nothing but blanks
    NotAbsolute,  // not "X:\..." where a full path is required
    DriveRoot,    // "C:\", "C:", "\" and the like: the leftover deletion would run at a root
    DotSegment,   // a "." or ".." name (or one of blanks and dots), which moves the folder
    TooLong,      // folder, separator and the longest payload path do not fit 259 bytes
    // a character Windows forbids in names: one of " < > | * ? or a control character
    ForbiddenCharacter,
};

// True when `dir` (code page 936, at most `size` bytes read) holds a character Windows
// forbids in a name: one of " < > | * ?, or a control character. The second byte of a
// double-byte character is part of that character and never counts.
bool HasForbiddenFolderChar(const char* dir, size_t size);

// Whether `dir` (code page 936, either separator, at most `size` bytes read) can take the
// installation as the worker will use it: trailing blanks dropped, and every payload path of
// up to `longestEntry` bytes placed below it fits in 259 bytes. A full path "X:\name..." is
// required unless `relativeAllowed`; a relative folder must still name a folder of its own.
// A folder that passes every other test but holds a forbidden character gets
// ForbiddenCharacter, so that a caller with a notice of its own for characters can tell.
FolderVerdict CheckInstallFolder(const char* dir, size_t size, size_t longestEntry, bool relativeAllowed = false);

// The words a log line or a notice uses for a verdict.
const char* FolderVerdictText(FolderVerdict verdict);

// out = base + entry, where a leading "/" of `entry` is dropped when `skipLeadingSlash`.
// False (and `out` empty) when the result does not fit in 259 bytes.
bool JoinPath(char (&out)[kPathBytes], const char* base, const char* entry, bool skipLeadingSlash = false);

}  // namespace velora
