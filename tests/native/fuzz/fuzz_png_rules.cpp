// Fuzzes the skin's PNG decoder: any bytes are either left to the system or decoded into
// exactly the rows their header gives, bottom-up as into a bitmap section, without a write
// outside them; a picture decodes to the same pixels whichever way its rows are laid out.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/png_rules.h"
#include "fuzz_support.h"

using namespace velora;

namespace {

// Gives every chunk its correct CRC, so that the checks behind it are reached.
void MendCrcs(std::vector<uint8_t>& png) {
    size_t at = 8;
    while (png.size() >= at + 12) {
        uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            return;
        uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<uint8_t> png(data + 1, data + size);
    if (data[0] & 1)
        MendCrcs(png);
    PngInfo info;
    if (!ReadPngInfo(png.data(), png.size(), &info))
        return 0;
    FUZZ_CHECK(info.width >= 1 && info.width <= kPngMaxSide && info.height >= 1 && info.height <= kPngMaxSide);
    // Large sizes are read but not decoded here: the buffer would be most of the run's time.
    if (static_cast<size_t>(info.width) * info.height > (1u << 20))
        return 0;
    size_t pixelBytes = info.layout == PngLayout::Bgra32 ? 4 : 3;
    size_t row = pixelBytes * info.width;
    size_t stride = (row + 3) / 4 * 4;
    std::vector<uint8_t> bottomUp(stride * info.height);
    bool decoded = DecodePng(png.data(), png.size(), info, bottomUp.data() + stride * (info.height - 1),
                             -static_cast<ptrdiff_t>(stride));
    std::vector<uint8_t> topDown(row * info.height);
    FUZZ_CHECK(DecodePng(png.data(), png.size(), info, topDown.data(), static_cast<ptrdiff_t>(row)) == decoded);
    if (decoded) {
        for (int y = 0; y < info.height; ++y)
            FUZZ_CHECK(std::memcmp(topDown.data() + row * y, bottomUp.data() + stride * (info.height - 1 - y), row) ==
                       0);
    }
    return 0;
}
