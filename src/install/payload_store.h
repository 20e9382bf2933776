// Where the payload's bytes come from: the table resource, one resource per entry (stored)
// or LZMA blocks decoded on worker threads (packed).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/path_size.h"

namespace velora {

// Checks the whole payload before anything is deleted or written: the table, and every
// resource it names against its size and checksum. On failure `what` says what is damaged;
// kPayloadDamageTextSize holds any such text, the longest payload file name included.
constexpr size_t kPayloadDamageTextSize = kPathBytes + 32;
bool CheckPayloadIntact(char* what, size_t whatSize);

// True when the table says the payload is packed in LZMA blocks.
bool PayloadIsPacked();

// Writes an entry's bytes (null for an empty entry) and returns 0 or the error; called from
// the decoding threads, several at a time.
using PayloadWriter = std::function<DWORD(uint32_t entry, const void* bytes, DWORD size)>;

// Hands each packed entry j with wanted[j] to `write`: the blocks are decoded on as many
// threads as the process may use, at most one per block, each block checked against its
// checksum before any of its files is written. Returns each entry's error (0: written, or
// not wanted); memory stays below one decoded block per thread.
std::vector<DWORD> WritePackedPayload(const std::vector<bool>& wanted, const PayloadWriter& write);

// The decoded size of every entry together: what the installation puts on the disk.
bool PayloadBytes(unsigned long long* total, std::vector<uint32_t>* sizes);

// Threads the packed payload is decoded on: processors the process may run on, at most one
// per block, and within the decoding memory cap (kDecodeMemoryCapBytes) for blocks of
// `largestBlockBytes` decoded bytes.
unsigned DecodeThreadCount(unsigned blocks, uint64_t largestBlockBytes);

}  // namespace velora
