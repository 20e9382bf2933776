// CRC-32 (the IEEE polynomial of zip, PNG and Ethernet), for the payload's checksums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

// Continues `crc` (0 to start) over `size` bytes; by carry-less multiplication where the
// processor has it, otherwise by tables.
uint32_t Crc32(uint32_t crc, const void* bytes, size_t size);
// The same by tables alone, on any processor.
uint32_t Crc32Portable(uint32_t crc, const void* bytes, size_t size);

}  // namespace velora
