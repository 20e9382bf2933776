// Rules of the wizard pages that work on bytes, text and numbers only: the shortened folder
// shown on the first page, the free-space check, the folder text typed on the custom page
// (code page 936 bytes) and the arithmetic of one progress-timer tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/path_size.h"

namespace velora {

// ---- display path of the first page
// Moves "\...\" one folder level to the left, keeping the last component:
// D:\a\b\c\velora -> D:\a\b\...\velora -> D:\a\...\velora -> D:\...\velora -> false.
// The text before the first "\...\" and the text from its closing "\" on are joined first
// (the earlier "\..." is dropped); of that, the last component and the folder above it are
// cut off, and "\...\" plus the last component take their place. `path` is wide text in a
// buffer of `size` units; any size other than kPathBytes, a text without terminator, too few
// separators or a result longer than 259 units return false and leave `path` unchanged.
bool ShortenPathForDisplay(wchar_t* path, size_t size);
template <size_t N>
bool ShortenPathForDisplay(wchar_t (&path)[N]) {
    return ShortenPathForDisplay(path, N);
}

// ---- free space
// Megabytes from the volume's free byte count split into unsigned high and low 32-bit
// halves: high * 4 * 1024 + low * 2^-20, computed in long double, returned as float.
float FreeMegabytesFromHalves(uint32_t high, uint32_t low);
constexpr float kMinimumFreeMegabytes = 22.0f;
// True when `megabytes` is not less than 22.0.
bool HasEnoughSpace(float megabytes);

// ---- folder text of the custom page (code page 936 bytes)
// True when any byte from index 3 to the end is one of / : * ? " < > |. The first three
// bytes (the drive part) are not examined. Byte by byte: a trail byte 0x7C of a double-byte
// character counts too. Null -> false.
bool ContainsIllegalPathChars(const char* text);
// A last byte "\" that is a separator, not the second byte of a double-byte character
// ("D:\Games\禱" ends in B6 5C), is removed: by the install button whatever the length, by the
// Enter key when the text is at least 5 bytes long.
void StripTrailingSeparatorForButton(char (&dir)[kPathBytes]);
void StripTrailingSeparatorForEnter(char (&dir)[kPathBytes]);
// "X:\" prefix test of the usable-path check: second byte ':' and third byte '\'.
bool HasDrivePrefix(const char* dir);
// Appends "\" (unless the text already ends with a separator "\", by the byte rule above)
// and then `word` ("velora" when `word` is empty or null). False and `dir` unchanged when the
// result would not fit in 259 bytes.
bool AppendProductWord(char (&dir)[kPathBytes], const char* word);

// ---- progress page arithmetic (one 30 ms tick of the progress timer)
struct ProgressState {
    double progressValue = 0.0;
    int progressScale = 0;
    int barHeadX = 31;
    int barHeadFrame = 1;
};
struct ProgressTick {
    bool percentUpdated = false;  // the percentage is posted to watchers and shown on this tick
    int percent = 0;
    bool complete = false;  // end cap shown, 100 posted, timer ends, fade-out starts
};
// One tick. The value grows by 1.6 and the scale follows it (value * 100 / 160, truncated).
// While the worker runs, the scale may not reach 284: the tick that gets there takes its
// 1.6 back and shows nothing new, so the page waits at 94 %; above 300 it shows 100,
// otherwise scale / 3. On every scale divisible by 4 the head's frame turns (0, 1, 2); when
// it turns to 0 the head moves to value + 31, and past 510 the bar is complete if the worker
// is done, or else the value steps back by 1.6. The caller draws the bar afterwards.
ProgressTick AdvanceProgress(ProgressState& state, bool installDone);

}  // namespace velora
