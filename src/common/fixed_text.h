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
