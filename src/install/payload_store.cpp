#include "install/payload_store.h"

#include <atomic>

#include "common/crc32.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/installer_config.h"
#include "install/own_image_file.h"
#include "install/payload_table.h"

extern "C" {
#include "LzmaDec.h"
}

namespace velora {

namespace {

constexpr unsigned short kTableId = 1;
constexpr unsigned kMaxDecodeThreads = MAXIMUM_WAIT_OBJECTS;

struct ResourceBytes {
    const unsigned char* bytes = nullptr;
    DWORD size = 0;
    bool found = false;
};

ResourceBytes FindBytes(unsigned id, const wchar_t* type) {
    ResourceBytes result;
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (!info)
        return result;
    HGLOBAL loaded = LoadResource(nullptr, info);
    result.bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    result.size = SizeofResource(nullptr, info);
    result.found = result.bytes != nullptr || result.size == 0;
    return result;
}

bool LoadTable(PayloadTable* table) {
    ResourceBytes raw = FindBytes(kTableId, L"IVT");
    return raw.found && ParsePayloadTable(raw.bytes, raw.size, static_cast<size_t>(kPayloadCount), table);
}

// Read from the program's file where it could be opened, otherwise from the mapped image:
// the same bytes either way.
bool Matches(const ResourceBytes& raw, uint32_t size, uint32_t crc, OwnImageFile& file) {
    if (!raw.found || raw.size != size)
        return false;
    uint32_t found = 0;
    if (!file.Crc(raw.bytes, raw.size, &found))
        found = Crc32(0, raw.bytes, raw.size);
    return found == crc;
}

void* AllocateProbs(void*, size_t size) {
    return size ? HeapAlloc(GetProcessHeap(), 0, size) : nullptr;
}
void FreeProbs(void*, void* address) {
    if (address)
        HeapFree(GetProcessHeap(), 0, address);
}
ISzAlloc probAllocator = {AllocateProbs, FreeProbs};

// The checked bytes of block `b` in *bytes: a raw block's own resource, or the block decoded
// into *buffer (its decoded size, allocated here, for the caller to free); the error to
// report for its files otherwise.
DWORD BlockBytes(const PayloadTable& table, uint32_t b, const unsigned char** bytes, unsigned char** buffer) {
    const PayloadBlockRecord& block = table.blocks[b];
    ResourceBytes raw = FindBytes(b + 1, L"IVZ");
    if (!raw.found || raw.size != block.packedSize)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    if (block.flags & kBlockRaw) {
        if (Crc32(0, raw.bytes, raw.size) != block.unpackedCrc)
            return ERROR_CRC;
        *bytes = raw.bytes;
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, block.unpackedSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!out)
        return ERROR_NOT_ENOUGH_MEMORY;
    *buffer = out;
    SizeT decoded = block.unpackedSize;
    SizeT consumed = raw.size - kLzmaPropsBytes;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes result = LzmaDecode(out, &decoded, raw.bytes + kLzmaPropsBytes, &consumed, raw.bytes, kLzmaPropsBytes,
                             LZMA_FINISH_END, &status, &probAllocator);
    if (result == SZ_ERROR_MEM)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Every byte of the stream and of the block, and nothing but the block, or it is not the
    // block the table describes.
    if (result != SZ_OK || decoded != block.unpackedSize || consumed != raw.size - kLzmaPropsBytes)
        return ERROR_INVALID_DATA;
    if (Crc32(0, out, decoded) != block.unpackedCrc)
        return ERROR_CRC;
    *bytes = out;
    return 0;
}

struct DecodeJob {
    const PayloadTable* table;
    const std::vector<bool>* wanted;
    const PayloadWriter* write;
    std::vector<std::vector<uint32_t>> entriesOfBlock;
    std::vector<DWORD>* errors;
    std::atomic<uint32_t> nextBlock{0};
};

// Takes blocks in order until none is left: one decoded block per thread at a time.
DWORD WINAPI DecodeBlocks(LPVOID argument) {
    DecodeJob& job = *static_cast<DecodeJob*>(argument);
    const PayloadTable& table = *job.table;
    for (;;) {
        uint32_t b = job.nextBlock.fetch_add(1);
        if (b >= table.blocks.size())
            return 0;
        const std::vector<uint32_t>& entries = job.entriesOfBlock[b];
        const unsigned char* bytes = nullptr;
        unsigned char* buffer = nullptr;
        DWORD error = BlockBytes(table, b, &bytes, &buffer);
        for (uint32_t i : entries) {
            if (!(*job.wanted)[i])
                continue;
            const PayloadEntryRecord& entry = table.entries[i];
            (*job.errors)[i] = error != 0 ? error : (*job.write)(i, bytes + entry.offset, entry.size);
        }
        if (buffer)
            VirtualFree(buffer, 0, MEM_RELEASE);
    }
}

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process; process &= process - 1)
            ++count;
    }
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count ? count : 1;
}

// "<first><middle><last>" in `what`; an empty text where it does not fit.
void Describe(char* what, size_t whatSize, const char* first, const char* middle, const char* last) {
    if (CopyText(what, whatSize, first) && AppendText(what, whatSize, middle))
        AppendText(what, whatSize, last);
}

}  // namespace

bool CheckPayloadIntact(char* what, size_t whatSize) {
    PayloadTable table;
    if (!LoadTable(&table)) {
        CopyText(what, whatSize, "payload table missing or damaged");
        return false;
    }
    OwnImageFile file;
    file.Open();
    for (size_t b = 0; b < table.blocks.size(); ++b) {
        const PayloadBlockRecord& block = table.blocks[b];
        if (!Matches(FindBytes(static_cast<unsigned>(b + 1), L"IVZ"), block.packedSize, block.packedCrc, file)) {
            char number[kNumberTextSize];
            DecimalText(b + 1, number);
            Describe(what, whatSize, "payload block ", number, " damaged");
            return false;
        }
    }
    if (table.storage != PayloadStorage::Stored)
        return true;
    for (int i = 0; i < kPayloadCount; ++i) {
        const PayloadEntryRecord& entry = table.entries[i];
        if (!(entry.flags & kEntryHasData))
            continue;
        if (!Matches(FindBytes(static_cast<unsigned>(PayloadResourceId(i)), L"IVL"), entry.size, entry.crc, file)) {
            Describe(what, whatSize, "payload file ", installerConfig.payload.entries[i], " damaged");
            return false;
        }
    }
    return true;
}

bool PayloadBytes(unsigned long long* total, std::vector<uint32_t>* sizes) {
    PayloadTable table;
    if (!LoadTable(&table))
        return false;
    *total = 0;
    sizes->clear();
    for (const PayloadEntryRecord& entry : table.entries) {
        uint32_t size = (entry.flags & kEntryHasData) ? entry.size : 0;
        sizes->push_back(size);
        *total += size;
    }
    return true;
}

bool PayloadIsPacked() {
    PayloadTable table;
    return LoadTable(&table) && table.storage == PayloadStorage::Lzma;
}

unsigned DecodeThreadCount(unsigned blocks, uint64_t largestBlockBytes) {
    return DecodeThreadsFor(UsableProcessors(), blocks, largestBlockBytes, kMaxDecodeThreads);
}

std::vector<DWORD> WritePackedPayload(const std::vector<bool>& wanted, const PayloadWriter& write) {
    std::vector<DWORD> errors(wanted.size(), 0);
    PayloadTable table;
    if (!LoadTable(&table) || table.entries.size() != wanted.size()) {
        for (size_t i = 0; i < wanted.size(); ++i)
            errors[i] = wanted[i] ? ERROR_INVALID_DATA : 0;
        return errors;
    }

    DecodeJob job;
    job.table = &table;
    job.wanted = &wanted;
    job.write = &write;
    job.errors = &errors;
    job.entriesOfBlock.resize(table.blocks.size());
    for (uint32_t i = 0; i < table.entries.size(); ++i) {
        if (table.entries[i].flags & kEntryHasData)
            job.entriesOfBlock[table.entries[i].block].push_back(i);
        else if (wanted[i])
            errors[i] = write(i, nullptr, 0);
    }

    uint64_t largest = 0;
    for (const PayloadBlockRecord& block : table.blocks) {
        // A raw block is used where it lies and takes no decoded copy.
        if (!(block.flags & kBlockRaw) && block.unpackedSize > largest)
            largest = block.unpackedSize;
    }
    unsigned count = DecodeThreadCount(static_cast<unsigned>(table.blocks.size()), largest);
    UniqueKernelHandle threads[kMaxDecodeThreads];
    HANDLE waits[kMaxDecodeThreads];
    unsigned started = 0;
    for (unsigned t = 0; t < count; ++t) {
        threads[started].reset(CreateThread(nullptr, 0, DecodeBlocks, &job, 0, nullptr));
        if (threads[started])
            waits[started] = threads[started].get(), ++started;
    }
    // Without a thread of its own the blocks are decoded here.
    if (started == 0)
        DecodeBlocks(&job);
    else
        WaitForMultipleObjects(started, waits, TRUE, INFINITE);
    return errors;
}

}  // namespace velora
