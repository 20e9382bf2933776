#include "install/own_image_file.h"

#include "common/crc32.h"
#include "common/path_size.h"
#include "install/nt_calls.h"

namespace velora {

namespace {

// Large enough that the reads cost little, small enough to stay in the processor's cache
// for the checksum that follows each.
constexpr DWORD kChunkBytes = 256 * 1024;

// Where the image's bytes at `rva` begin in the file, when all `size` of them are a
// section's bytes from the file (not the zeros past its raw data); -1 otherwise.
int64_t FileOffset(const unsigned char* image, uintptr_t rva, DWORD size) {
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        uintptr_t start = section->VirtualAddress;
        uintptr_t mapped = section->SizeOfRawData;
        if (section->Misc.VirtualSize != 0 && section->Misc.VirtualSize < mapped)
            mapped = section->Misc.VirtualSize;
        if (rva < start || rva - start > mapped || size > mapped - (rva - start))
            continue;
        // The loader rounds a raw data offset down to 512 bytes; such a section is left to
        // the mapping rather than guessed at.
        if (section->PointerToRawData % 512 != 0)
            return -1;
        return static_cast<int64_t>(section->PointerToRawData) + static_cast<int64_t>(rva - start);
    }
    return -1;
}

}  // namespace

bool OwnImageFile::Open() {
    HMODULE module = GetModuleHandleW(nullptr);
    wchar_t path[kPathBytes];
    DWORD length = GetModuleFileNameW(module, path, kPathBytes);
    if (!Nt().areMappedFilesTheSame || length == 0 || length >= kPathBytes)
        return false;
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return false;
    // The name may have been given to another file since the image was mapped: the opened
    // file counts only when the system says that the image is a mapping of it.
    UniqueKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
        return false;
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 1);
    if (!view)
        return false;
    bool same = Nt().areMappedFilesTheSame(module, view) >= 0;
    UnmapViewOfFile(view);
    if (!same)
        return false;
    buffer_.reset(new unsigned char[kChunkBytes]);
    file_ = std::move(file);
    image_ = reinterpret_cast<const unsigned char*>(module);
    return true;
}

bool OwnImageFile::Crc(const void* mapped, DWORD size, uint32_t* crc) {
    auto* bytes = static_cast<const unsigned char*>(mapped);
    if (!file_ || bytes < image_)
        return false;
    int64_t offset = FileOffset(image_, static_cast<uintptr_t>(bytes - image_), size);
    if (offset < 0)
        return false;
    // Positioned once, then read in order: a read given its own offset would cost Wine a
    // call to its server for each.
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN))
        return false;
    uint32_t sum = 0;
    for (DWORD done = 0; done < size;) {
        DWORD want = size - done < kChunkBytes ? size - done : kChunkBytes;
        DWORD got = 0;
        if (!ReadFile(file_.get(), buffer_.get(), want, &got, nullptr) || got == 0)
            return false;
        sum = Crc32(sum, buffer_.get(), got);
        done += got;
    }
    *crc = sum;
    return true;
}

}  // namespace velora
