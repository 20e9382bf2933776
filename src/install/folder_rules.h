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

// out = base + entry, where a leading "/" of `entry` is dropped when `skipLeadingSlash`.
// False (and `out` empty) when the result does not fit in 259 bytes.
bool JoinPath(char (&out)[kPathBytes], const char* base, const char* entry, bool skipLeadingSlash = false);

}  // namespace velora
