// The running program's own file, for reading the resources that its image maps through a
// file handle instead. Under Wine, paging in tens of megabytes of the mapped image on one
// thread slows the loading of DLLs on the others; reading the file does not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "common/handle.h"

namespace velora {

class OwnImageFile {
public:
    // Opens the file that the process's image was mapped from. False when it cannot be
    // opened, or cannot be shown to be that file (one renamed away and another put in its
    // place since the start); the caller then reads the mapped image.
    bool Open();

    // The CRC-32 of the `size` bytes that the image maps at `mapped`, read from the file.
    // False when they are not wholly a section's bytes in the file, or a read fails.
    bool Crc(const void* mapped, DWORD size, uint32_t* crc);

private:
    UniqueFile file_;
    const unsigned char* image_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace velora
