// CRC-32 (the IEEE polynomial of zip, PNG and Ethernet), for the payload's checksums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

// Continues `crc` (0 to start) over `size` bytes.
uint32_t Crc32(uint32_t crc, const void* bytes, size_t size);

}  // namespace velora
