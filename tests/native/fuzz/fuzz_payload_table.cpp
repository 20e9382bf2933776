// Fuzzes the payload table reader: any bytes either are refused or read as a table that
// writes back to the same bytes, whose every entry lies inside its block, whose blocks are
// covered by their entries exactly, and whose raw blocks are their own decoded bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "fuzz_support.h"
#include "install/payload_table.h"

using namespace velora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the entry count the installer would expect and, with its high bit,
    // that the rest is a table body to be given its correct checksum: random bytes would
    // almost never pass it, and the checks behind it would go unfuzzed.
    if (size == 0)
        return 0;
    size_t expected = data[0] % 8;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 0x80) {
        uint32_t crc = Crc32(0, bytes.data(), bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    }
    PayloadTable table;
    if (!ParsePayloadTable(bytes.data(), bytes.size(), expected, &table))
        return 0;
    FUZZ_CHECK(table.entries.size() == expected);
    FUZZ_CHECK(SerializePayloadTable(table) == bytes);
    std::vector<uint64_t> covered(table.blocks.size(), 0);
    for (const auto& e : table.entries) {
        if (table.storage == PayloadStorage::Stored || !(e.flags & kEntryHasData)) {
            FUZZ_CHECK(e.block == kNoBlock);
            continue;
        }
        FUZZ_CHECK(e.block < table.blocks.size());
        FUZZ_CHECK(uint64_t(e.offset) + e.size <= table.blocks[e.block].unpackedSize);
        covered[e.block] += e.size;
    }
    for (size_t b = 0; b < table.blocks.size(); ++b) {
        FUZZ_CHECK(covered[b] == table.blocks[b].unpackedSize);
        const PayloadBlockRecord& block = table.blocks[b];
        if (block.flags & kBlockRaw) {
            FUZZ_CHECK(block.packedSize == block.unpackedSize && block.packedCrc == block.unpackedCrc);
        } else {
            FUZZ_CHECK(block.packedSize >= kLzmaPropsBytes);
        }
    }
    return 0;
}
