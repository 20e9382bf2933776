// Conversions between narrow text (code page 936) and wide text. Both fail instead of
// cutting a text that does not fit; the output is then empty.
#pragma once

#include <cstddef>

namespace velora {

constexpr unsigned kNarrowCodePage = 936;

bool NarrowToWide(const char* in, wchar_t* out, size_t outSize);
// `exact` is cleared when a character has no code page 936 form of its own (a "best fit"
// replacement counts as none).
bool WideToNarrow(const wchar_t* in, char* out, size_t outSize, bool* exact = nullptr);

template <size_t N>
bool NarrowToWide(const char* in, wchar_t (&out)[N]) {
    return NarrowToWide(in, out, N);
}
template <size_t N>
bool WideToNarrow(const wchar_t* in, char (&out)[N], bool* exact = nullptr) {
    return WideToNarrow(in, out, N, exact);
}

}  // namespace velora
