// Where the payload's bytes come from: the table resource, one resource per entry (stored)
// or LZMA blocks decoded on worker threads (packed).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velora {

// Checks the whole payload before anything is deleted or written: the table, and every
// resource it names against its size and checksum. On failure `what` says what is damaged.
bool CheckPayloadIntact(char* what, size_t whatSize);

// True when the table says the payload is packed in LZMA blocks.
bool PayloadIsPacked();

// Writes each packed entry j to paths[j] (an empty path skips it): the blocks are decoded on
// as many threads as the process may use, at most one per block, each block checked against
// its checksum before any of its files is written. Returns each entry's error (0: written,
// or skipped); memory stays below one decoded block per thread.
std::vector<DWORD> WritePackedPayload(const std::vector<std::wstring>& paths);

// Threads the packed payload is decoded on: processors the process may run on, at most one
// per block, and within the decoding memory cap (kDecodeMemoryCapBytes) for blocks of
// `largestBlockBytes` decoded bytes.
unsigned DecodeThreadCount(unsigned blocks, uint64_t largestBlockBytes);

}  // namespace velora
