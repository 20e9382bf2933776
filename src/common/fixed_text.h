// Checked text operations on fixed, NUL-terminated buffers. Each one either produces the
// whole result or reports that it does not fit and leaves the buffer holding an empty text,
// so an overlong input can never turn into a shorter, different path.
#pragma once

#include <cstddef>

namespace velora {

// Length of a NUL-terminated text, looking at no more than `limit` elements.
size_t BoundedLength(const char* text, size_t limit);
size_t BoundedLength(const wchar_t* text, size_t limit);

bool CopyText(char* dst, size_t dstSize, const char* src);
bool CopyText(wchar_t* dst, size_t dstSize, const wchar_t* src);
bool AppendText(char* dst, size_t dstSize, const char* src);
bool AppendText(wchar_t* dst, size_t dstSize, const wchar_t* src);

// A number as text, without printf (whose library code would join every program): decimal
// digits, or exactly `digits` upper-case hexadecimal ones (the lowest, zeros in front), each
// followed by a NUL. Room for any 64-bit number: kNumberTextSize elements.
constexpr size_t kNumberTextSize = 24;
void DecimalText(unsigned long long number, char (&text)[kNumberTextSize]);
void DecimalText(unsigned long long number, wchar_t (&text)[kNumberTextSize]);
void HexText(unsigned long long number, size_t digits, wchar_t (&text)[kNumberTextSize]);

template <size_t N>
bool CopyText(char (&dst)[N], const char* src) {
    return CopyText(dst, N, src);
}
template <size_t N>
bool CopyText(wchar_t (&dst)[N], const wchar_t* src) {
    return CopyText(dst, N, src);
}
template <size_t N>
bool AppendText(char (&dst)[N], const char* src) {
    return AppendText(dst, N, src);
}
template <size_t N>
bool AppendText(wchar_t (&dst)[N], const wchar_t* src) {
    return AppendText(dst, N, src);
}

}  // namespace velora
