// The payload table and its checksums: what the packing tool writes, the installer must read
// back exactly, and any table that could make it write outside a decoded block, skip bytes of
// one, or take another payload's entries must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "install/payload_table.h"

using namespace velora;

namespace {

// The CRC-32 bit by bit, to hold the table-driven one against.
uint32_t BitwiseCrc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::string Bytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// Three entries in two blocks, one entry without data, in the order the packer writes them;
// the second block is kept raw, as the packer keeps bytes that LZMA cannot make smaller.
PayloadTable PackedTable() {
    PayloadTable table;
    table.storage = PayloadStorage::Lzma;
    table.entries = {{kEntryHasData, 0, 0, 100, 0x11111111u},
                     {0, kNoBlock, 0, 0, 0},
                     {kEntryHasData, 0, 100, 50, 0x22222222u},
                     {kEntryHasData, 1, 0, 7, 0x33333333u}};
    table.blocks = {{0, 40, 150, 0xAAAAAAAAu, 0xBBBBBBBBu}, {kBlockRaw, 7, 7, 0xCCCCCCCCu, 0xCCCCCCCCu}};
    return table;
}

bool Same(const PayloadTable& a, const PayloadTable& b) {
    return SerializePayloadTable(a) == SerializePayloadTable(b);
}

}  // namespace

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // Every length around the eight-byte steps, and every split of a block into two calls.
    for (size_t size = 0; size < 40; ++size) {
        std::string bytes = Bytes(size, static_cast<uint32_t>(size));
        uint32_t whole = Crc32(0, bytes.data(), size);
        EXPECT_EQ(whole, BitwiseCrc32(bytes)) << size;
        for (size_t split = 0; split <= size; ++split)
            EXPECT_EQ(Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, size - split), whole) << size;
    }
    // Unaligned starts read the same bytes.
    std::string big = Bytes(1000, 7);
    for (size_t start = 0; start < 8; ++start)
        EXPECT_EQ(Crc32(0, big.data() + start, 900), BitwiseCrc32(big.substr(start, 900))) << start;
}

// From 64 bytes on, where the processor has a carry-less multiply, the sum is folded 64 bytes
// a step and the tail of under 16 bytes taken by the tables: every length around those steps,
// continued from a sum already begun, from every start within 16 bytes, is the tables' sum.
TEST(Crc32, FoldedAndPortableAgree) {
    const std::string bytes = Bytes(4200, 11);
    const uint32_t begun = Crc32Portable(0, "continued", 9);
    for (size_t size : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 191, 192, 200, 255, 256, 1000, 4096, 4100}) {
        for (size_t start = 0; start < 16; ++start) {
            const char* p = bytes.data() + start;
            EXPECT_EQ(Crc32(0, p, size), Crc32Portable(0, p, size)) << size << " from " << start;
            EXPECT_EQ(Crc32(begun, p, size), Crc32Portable(begun, p, size)) << size << " from " << start;
        }
        EXPECT_EQ(Crc32Portable(0, bytes.data(), size), BitwiseCrc32(bytes.substr(0, size))) << size;
    }
}

// The same entries with the block's two files the other way round, as packing grouped by
// kind lays them: the third entry first.
PayloadTable ReorderedTable() {
    PayloadTable table = PackedTable();
    table.entries[2].offset = 0;
    table.entries[0].offset = 50;
    return table;
}

TEST(PayloadTable, ReadsBackWhatIsWritten) {
    PayloadTable stored;
    stored.storage = PayloadStorage::Stored;
    stored.entries = {
        {kEntryHasData, kNoBlock, 0, 5, 0x12345678u}, {0, kNoBlock, 0, 0, 0}, {kEntryHasData, kNoBlock, 0, 0, 0}};
    for (const PayloadTable& table : {stored, PackedTable(), ReorderedTable()}) {
        std::string bytes = SerializePayloadTable(table);
        PayloadTable read;
        ASSERT_TRUE(ParsePayloadTable(bytes.data(), bytes.size(), table.entries.size(), &read));
        EXPECT_TRUE(Same(read, table));
        EXPECT_EQ(read.storage, table.storage);
    }
}

TEST(PayloadTable, RefusesDamagedAndInconsistentTables) {
    struct Row {
        const char* name;
        std::function<void(PayloadTable&)> change;  // applied before writing, checksum kept valid
        std::function<void(std::string&)> damage;   // applied to the written bytes
        size_t expectedEntries = 4;
    };
    const std::vector<Row> rows = {
        {"intact (control)", nullptr, nullptr},
        {"other entry count", nullptr, nullptr, 5},
        {"no entries expected", nullptr, nullptr, 0},
        {"a byte changed", nullptr, [](std::string& b) { b[30] ^= 1; }},
        {"checksum changed", nullptr, [](std::string& b) { b.back() ^= 0x80; }},
        {"cut by a byte", nullptr, [](std::string& b) { b.pop_back(); }},
        {"a byte more", nullptr, [](std::string& b) { b.push_back(0); }},
        {"cut to the header", nullptr, [](std::string& b) { b.resize(16); }},
        {"empty", nullptr, [](std::string& b) { b.clear(); }},
        {"other magic", nullptr, [](std::string& b) { b[3] = '2'; }},
        {"unknown storage", [](PayloadTable& t) { t.storage = static_cast<PayloadStorage>(2); }, nullptr},
        {"stored with blocks", [](PayloadTable& t) { t.storage = PayloadStorage::Stored; }, nullptr},
        {"unknown flag", [](PayloadTable& t) { t.entries[0].flags |= 2; }, nullptr},
        {"entry in a block that is not there", [](PayloadTable& t) { t.entries[3].block = 2; }, nullptr},
        {"entry with data but no block", [](PayloadTable& t) { t.entries[3].block = kNoBlock; }, nullptr},
        {"entry without data with a size", [](PayloadTable& t) { t.entries[1].size = 1; }, nullptr},
        {"entry without data in a block", [](PayloadTable& t) { t.entries[1].block = 0; }, nullptr},
        {"gap between entries", [](PayloadTable& t) { t.entries[2].offset = 101; }, nullptr},
        {"entries overlap", [](PayloadTable& t) { t.entries[2].offset = 99; }, nullptr},
        {"two entries at one offset", [](PayloadTable& t) { t.entries[2].offset = 0; }, nullptr},
        {"reordered, with a gap at the start",
         [](PayloadTable& t) {
             t.entries[2].offset = 1;
             t.entries[0].offset = 51;
             t.blocks[0].unpackedSize = 151;
         },
         nullptr},
        {"reordered, the second entry overlapping the first",
         [](PayloadTable& t) {
             t.entries[2].offset = 0;
             t.entries[0].offset = 49;
         },
         nullptr},
        {"reordered, bytes left at the end",
         [](PayloadTable& t) {
             t.entries[2].offset = 0;
             t.entries[0].offset = 50;
             t.blocks[0].unpackedSize = 151;
         },
         nullptr},
        {"entry past its block", [](PayloadTable& t) { t.entries[2].size = 51; }, nullptr},
        {"entry size wraps around",
         [](PayloadTable& t) {
             t.entries[2].size = 0xFFFFFFFFu;
             t.blocks[0].unpackedSize = 0xFFFFFFFFu;
         },
         nullptr},
        {"block with bytes of no entry", [](PayloadTable& t) { t.blocks[0].unpackedSize = 151; }, nullptr},
        {"block shorter than its properties", [](PayloadTable& t) { t.blocks[0].packedSize = 4; }, nullptr},
        {"unknown block flag", [](PayloadTable& t) { t.blocks[0].flags |= 2; }, nullptr},
        {"packed block taken for raw", [](PayloadTable& t) { t.blocks[0].flags = kBlockRaw; }, nullptr},
        {"raw block longer than its bytes", [](PayloadTable& t) { t.blocks[1].packedSize = 8; }, nullptr},
        {"raw block with another checksum", [](PayloadTable& t) { t.blocks[1].packedCrc ^= 1; }, nullptr},
        {"block count beyond the bytes", nullptr,
         [](std::string& b) {
             b[12] = '\xFF';
             b[13] = '\xFF';
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PayloadTable table = PackedTable();
        if (row.change)
            row.change(table);
        std::string bytes = SerializePayloadTable(table);
        if (row.damage)
            row.damage(bytes);
        PayloadTable read;
        bool control = std::strcmp(row.name, "intact (control)") == 0;
        EXPECT_EQ(ParsePayloadTable(bytes.data(), bytes.size(), row.expectedEntries, &read), control);
    }
    PayloadTable read;
    EXPECT_FALSE(ParsePayloadTable(nullptr, 0, 0, &read));
}

TEST(PayloadTable, PlansBlocksInPackingOrder) {
    struct Row {
        const char* name;
        std::vector<uint64_t> sizes;
        std::vector<bool> hasData;
        std::vector<uint32_t> order;  // empty: payload order
        uint64_t blockBytes;
        std::vector<uint32_t> expected;
    };
    const uint32_t N = kNoBlock;
    const std::vector<Row> rows = {
        {"all in one", {10, 20, 30}, {true, true, true}, {}, 100, {0, 0, 0}},
        {"exactly full", {50, 50, 1}, {true, true, true}, {}, 100, {0, 0, 1}},
        {"one byte over", {50, 51}, {true, true}, {}, 100, {0, 1}},
        {"large entry alone", {10, 500, 10}, {true, true, true}, {}, 100, {0, 1, 2}},
        {"large entry first", {500, 10}, {true, true}, {}, 100, {0, 1}},
        {"entries without data", {0, 10, 0, 10}, {false, true, false, true}, {}, 100, {N, 0, N, 0}},
        {"no data at all", {0, 0}, {false, false}, {}, 100, {N, N}},
        {"nothing", {}, {}, {}, 100, {}},
        {"in the given order", {60, 30, 60, 30}, {true, true, true, true}, {1, 3, 0, 2}, 100, {1, 0, 2, 0}},
        {"given order, without data in between", {60, 0, 40}, {true, false, true}, {2, 1, 0}, 100, {0, N, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> order = row.order;
        for (uint32_t i = 0; order.size() < row.sizes.size(); ++i)
            order.push_back(i);
        std::vector<uint32_t> blockOf;
        uint32_t blocks = PlanBlocks(row.sizes, row.hasData, order, row.blockBytes, &blockOf);
        EXPECT_EQ(blockOf, row.expected);
        uint32_t expectedBlocks = 0;
        for (uint32_t b : row.expected)
            expectedBlocks = b != N && b + 1 > expectedBlocks ? b + 1 : expectedBlocks;
        EXPECT_EQ(blocks, expectedBlocks);
    }
}

// Files of a kind together, by the extension of the name alone, in payload order within a kind.
TEST(PayloadTable, PacksFilesGroupedByExtension) {
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::vector<uint32_t> expected;
    };
    const std::vector<Row> rows = {
        {"one kind keeps payload order", {"b.dll", "a.dll", "c.dll"}, {0, 1, 2}},
        {"kinds in the order of their extensions", {"a.exe", "b.dll", "c.exe", "d.dll"}, {1, 3, 0, 2}},
        {"extension without regard to case", {"a.DLL", "b.exe", "c.dll"}, {0, 2, 1}},
        {"names without an extension first", {"a.txt", "LICENSE", "b.txt"}, {1, 0, 2}},
        {"a dot in a folder name is no extension", {"x.d/readme", "y.txt", "x.d/z"}, {0, 2, 1}},
        {"backslash separates folders too", {"x.d\\readme", "y.txt"}, {0, 1}},
        {"only the last dot counts", {"a.tar.gz", "b.tar", "c.gz"}, {0, 2, 1}},
        {"nothing", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PackingOrder(row.paths), row.expected);
    }
}

// One thread per processor, but never more blocks decoded at once than the memory cap holds,
// and never more threads than blocks.
TEST(PayloadTable, DecodeThreadsStayWithinProcessorsBlocksAndTheMemoryCap) {
    const uint64_t MiB = 1ull << 20;
    const uint64_t cap = kDecodeMemoryCapBytes;
    struct Row {
        const char* name;
        unsigned processors;
        unsigned blocks;
        uint64_t largestBlock;
        unsigned maxThreads;
        unsigned expected;
    };
    const Row rows[] = {
        {"two processors, many small blocks", 2, 10, 16 * MiB, 64, 2},
        {"sixteen processors, 32 MiB blocks", 16, 40, 32 * MiB, 64, static_cast<unsigned>(cap / (32 * MiB))},
        // What the README promises: the default 80 MiB blocks decode on two threads wherever
        // there are two processors, within the 160 MiB cap; a larger file's block on one.
        {"two processors, the default 80 MiB blocks", 2, 2, 80 * MiB, 64, 2},
        {"sixteen processors, the default 80 MiB blocks", 16, 3, 80 * MiB, 64, 2},
        {"two processors, 64 MiB blocks", 2, 3, 64 * MiB, 64, 2},
        {"two processors, a file of 80 MiB and a byte", 2, 3, 80 * MiB + 1, 64, 1},
        {"sixteen processors, 1 MiB blocks", 16, 40, 1 * MiB, 64, 16},
        {"blocks exactly at the cap", 8, 10, cap, 64, 1},
        {"a block larger than the cap still decodes", 8, 10, cap + 1, 64, 1},
        {"fewer blocks than processors", 16, 3, 1 * MiB, 64, 3},
        {"no blocks", 4, 0, 0, 64, 0},
        {"processor count unknown", 0, 5, 1 * MiB, 64, 1},
        {"more processors than waitable threads", 128, 200, 64 * 1024, 64, 64},
        {"the cap divides down, not up", 16, 40, cap / 3 + 1, 64, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unsigned threads = DecodeThreadsFor(row.processors, row.blocks, row.largestBlock, row.maxThreads);
        EXPECT_EQ(threads, row.expected);
        if (threads > 1)
            EXPECT_LE(threads * row.largestBlock, cap);
    }
}
