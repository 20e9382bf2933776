// The size of every fixed path and entry buffer: 260 bytes of code page 936 text or 260
// wide characters, the longest content being 259 plus the terminating NUL.
#pragma once

#include <cstddef>

namespace velora {

constexpr size_t kPathBytes = 260;

}  // namespace velora
