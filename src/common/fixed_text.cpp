#include "common/fixed_text.h"

#include <cstring>

namespace velora {

namespace {

template <typename Char>
size_t Length(const Char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

template <typename Char>
bool Append(Char* dst, size_t dstSize, size_t used, const Char* src) {
    if (dstSize == 0)
        return false;
    size_t add = Length(src, dstSize);
    if (used >= dstSize || add >= dstSize - used) {
        dst[0] = 0;
        return false;
    }
    std::memcpy(dst + used, src, add * sizeof(Char));
    dst[used + add] = 0;
    return true;
}

template <typename Char>
void Decimal(unsigned long long number, Char (&text)[kNumberTextSize]) {
    Char reversed[kNumberTextSize];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<Char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    for (size_t i = 0; i < n; ++i)
        text[i] = reversed[n - 1 - i];
    text[n] = 0;
}

}  // namespace

void DecimalText(unsigned long long number, char (&text)[kNumberTextSize]) {
    Decimal(number, text);
}

void DecimalText(unsigned long long number, wchar_t (&text)[kNumberTextSize]) {
    Decimal(number, text);
}

void HexText(unsigned long long number, size_t digits, wchar_t (&text)[kNumberTextSize]) {
    if (digits > kNumberTextSize - 1)
        digits = kNumberTextSize - 1;
    for (size_t i = digits; i > 0; --i) {
        text[i - 1] = L"0123456789ABCDEF"[number & 0xF];
        number >>= 4;
    }
    text[digits] = 0;
}

size_t BoundedLength(const char* text, size_t limit) {
    return Length(text, limit);
}

size_t BoundedLength(const wchar_t* text, size_t limit) {
    return Length(text, limit);
}

bool CopyText(char* dst, size_t dstSize, const char* src) {
    return Append(dst, dstSize, 0, src);
}

bool CopyText(wchar_t* dst, size_t dstSize, const wchar_t* src) {
    return Append(dst, dstSize, 0, src);
}

bool AppendText(char* dst, size_t dstSize, const char* src) {
    if (dstSize == 0)
        return false;
    return Append(dst, dstSize, Length(dst, dstSize), src);
}

bool AppendText(wchar_t* dst, size_t dstSize, const wchar_t* src) {
    if (dstSize == 0)
        return false;
    return Append(dst, dstSize, Length(dst, dstSize), src);
}

}  // namespace velora
