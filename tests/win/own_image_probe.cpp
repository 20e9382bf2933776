// Reads its own resource through OwnImageFile and says by its exit value what it found:
//   own_image_probe as-is                 the program's file, untouched
//   own_image_probe moved                 renamed away before the open
//   own_image_probe replaced <other>      renamed away, and a copy of <other> under its name
// 0: the file opened and every read agreed with the mapped image; 1: the file was refused;
// 2 and up: what went wrong (see the returns below).
#include <windows.h>

#include <string>

#include "common/crc32.h"
#include "install/own_image_file.h"

namespace {

// The first byte past a section's bytes in the file (the zeros the image adds, as in .bss).
const unsigned char* ZeroFill() {
    auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (section->Misc.VirtualSize > section->SizeOfRawData)
            return image + section->VirtualAddress + section->SizeOfRawData;
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 10;
    std::wstring mode = argv[1];
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 11;
    if (mode == L"moved" || mode == L"replaced") {
        if (!MoveFileW(self, (std::wstring(self) + L".moved").c_str()))
            return 12;
    }
    if (mode == L"replaced" && (argc < 3 || !CopyFileW(argv[2], self, TRUE)))
        return 13;

    velora::OwnImageFile file;
    if (!file.Open())
        return 1;
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!info)
        return 14;
    auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, info)));
    DWORD size = SizeofResource(nullptr, info);
    // The whole resource (many reads), a short run at an odd place, and nothing.
    const struct {
        DWORD from, size;
    } runs[] = {{0, size}, {size / 3 + 1, 4097}, {size / 2, 0}};
    for (const auto& run : runs) {
        uint32_t read = 0;
        if (!file.Crc(bytes + run.from, run.size, &read))
            return 2;
        if (read != velora::Crc32(0, bytes + run.from, run.size))
            return 3;
    }
    // What is not the file's bytes is refused: zero fill, the stack, a run past the image.
    const unsigned char* zeroFill = ZeroFill();
    if (!zeroFill)
        return 15;
    uint32_t ignored = 0;
    unsigned char local[16] = {};
    if (file.Crc(zeroFill, 16, &ignored) || file.Crc(local, sizeof local, &ignored) ||
        file.Crc(bytes + size - 16, 0x7FFFFFFF, &ignored))
        return 4;
    return 0;
}
