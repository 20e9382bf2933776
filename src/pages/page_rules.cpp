#include "pages/page_rules.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "install/folder_rules.h"

namespace velora {

namespace {

constexpr wchar_t kEllipsis[] = L"\\...\\";
constexpr size_t kEllipsisLength = 5;

size_t WideLength(const wchar_t* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// Index of the last "\" among the first `length` units, or `length` when there is none.
size_t LastSeparator(const wchar_t* text, size_t length) {
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] == L'\\')
            return i - 1;
    }
    return length;
}

// The length of a text in a fixed buffer, or kPathBytes when the buffer holds no terminator;
// such a buffer is left alone by every rule below rather than read past its end.
size_t TextLength(const char (&dir)[kPathBytes]) {
    return strnlen(dir, kPathBytes);
}

// The shipped 32-bit build computes on the x87 unit, which keeps intermediate results at more
// than double precision. The progress rule is defined on doubles (their drift decides on which
// tick the scale moves and the head passes the end), so each result goes through memory.
double AsDouble(double value) {
    volatile double stored = value;
    return stored;
}

}  // namespace

bool ShortenPathForDisplay(wchar_t* path, size_t size) {
    if (path == nullptr || size != kPathBytes)
        return false;
    size_t length = WideLength(path, size);
    if (length == size)
        return false;

    // The working copy never grows: dropping the earlier "\..." only shortens it.
    wchar_t work[kPathBytes];
    size_t workLength = 0;
    size_t found = length;
    for (size_t i = 0; i + kEllipsisLength <= length; ++i) {
        if (std::wmemcmp(path + i, kEllipsis, kEllipsisLength) == 0) {
            found = i;
            break;
        }
    }
    if (found < length) {
        std::wmemcpy(work, path, found);
        size_t rest = found + kEllipsisLength - 1;  // its closing "\"
        std::wmemcpy(work + found, path + rest, length - rest);
        workLength = found + length - rest;
    } else {
        std::wmemcpy(work, path, length);
        workLength = length;
    }

    size_t last = LastSeparator(work, workLength);
    if (last == workLength)
        return false;
    const wchar_t* component = work + last + 1;
    size_t componentLength = workLength - last - 1;
    size_t above = LastSeparator(work, last);
    if (above == last)
        return false;

    // Without an earlier "\...\" and with an empty folder between two separators the result
    // is three units longer than the path, so it can outgrow the buffer.
    size_t resultLength = above + kEllipsisLength + componentLength;
    if (resultLength >= kPathBytes)
        return false;
    std::wmemcpy(path, work, above);
    std::wmemcpy(path + above, kEllipsis, kEllipsisLength);
    std::wmemcpy(path + above + kEllipsisLength, component, componentLength);
    path[resultLength] = 0;
    return true;
}

float FreeMegabytesFromHalves(uint32_t high, uint32_t low) {
    long double megabytes = static_cast<long double>(high) * 4 * 1024 + static_cast<long double>(low) / 1048576.0L;
    return static_cast<float>(megabytes);
}

bool HasEnoughSpace(float megabytes) {
    return !(megabytes < kMinimumFreeMegabytes);
}

bool ContainsIllegalPathChars(const char* text) {
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        if (text[i] == 0)
            return false;
    }
    // Byte by byte on purpose: the page refuses a double-byte character whose second byte
    // is 0x7C as if it were "|", and the worker never sees such a folder.
    for (const char* p = text + 3; *p != 0; ++p) {
        if (std::strchr("/:*?\"<>|", *p) != nullptr)
            return true;
    }
    return false;
}

namespace {

// Whether the last byte is a "\" of its own. Code page 936 has characters whose second byte
// is 0x5C (B6 5C, 81 5C, ...): that byte belongs to the character and is no separator, and
// the byte before it tells nothing on its own, so the text is read from its start.
bool EndsWithSeparator(const char (&dir)[kPathBytes], size_t length) {
    return length > 0 && length < kPathBytes && dir[length - 1] == '\\' && !IsTrailByte(dir, length - 1);
}

}  // namespace

void StripTrailingSeparatorForButton(char (&dir)[kPathBytes]) {
    size_t length = TextLength(dir);
    if (EndsWithSeparator(dir, length))
        dir[length - 1] = 0;
}

void StripTrailingSeparatorForEnter(char (&dir)[kPathBytes]) {
    size_t length = TextLength(dir);
    if (length >= 5 && EndsWithSeparator(dir, length))
        dir[length - 1] = 0;
}

bool HasDrivePrefix(const char* dir) {
    return dir != nullptr && dir[0] != 0 && dir[1] == ':' && dir[2] == '\\';
}

bool AppendProductWord(char (&dir)[kPathBytes], const char* word) {
    if (word == nullptr || word[0] == 0)
        word = "velora";
    size_t length = TextLength(dir);
    if (length == kPathBytes)
        return false;
    size_t separator = EndsWithSeparator(dir, length) ? 0 : 1;
    size_t wordLength = strnlen(word, kPathBytes);
    if (length + separator + wordLength >= kPathBytes)
        return false;
    if (separator != 0)
        dir[length] = '\\';
    std::memcpy(dir + length + separator, word, wordLength);
    dir[length + separator + wordLength] = 0;
    return true;
}

ProgressTick AdvanceProgress(ProgressState& state, bool installDone) {
    constexpr double kStep = 1.6;
    constexpr int kHoldScale = 284;
    constexpr int kFullScale = 300;
    constexpr int kBarEnd = 510;

    ProgressTick tick;
    state.progressValue = AsDouble(state.progressValue + kStep);
    state.progressScale = static_cast<int>(std::trunc(AsDouble(AsDouble(state.progressValue * 100) / 160)));

    // While the worker runs the bar must not look finished: the tick that reaches the hold
    // mark takes its step back, so the page waits there until the worker is done.
    if (state.progressScale == kHoldScale && !installDone) {
        state.progressValue = AsDouble(state.progressValue - kStep);
    } else if (state.progressScale > kFullScale) {
        tick.percentUpdated = true;
        tick.percent = 100;
    } else {
        tick.percentUpdated = true;
        tick.percent = state.progressScale / 3;
    }

    if (state.progressScale % 4 == 0) {
        state.barHeadFrame = (state.barHeadFrame + 1) % 3;
        if (state.barHeadFrame == 0) {
            state.barHeadX = static_cast<int>(std::trunc(AsDouble(state.progressValue + 31.0)));
            if (state.barHeadX > kBarEnd) {
                if (installDone) {
                    tick.complete = true;
                    tick.percentUpdated = true;
                    tick.percent = 100;
                } else {
                    state.progressValue = AsDouble(state.progressValue - kStep);
                }
            }
        }
    }
    return tick;
}

}  // namespace velora
