// The skin's PNG pictures decoded without GDI+: starting GDI+ and the system's image codecs
// costs the first page more than all its pictures take to inflate. Only the forms the skin
// is made in are taken here (8 bits a sample; RGB, RGBA, or a palette with transparency; not
// interlaced); every other picture is left to the system's decoder, so that nothing the
// system would draw is drawn differently.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

enum class PngLayout {
    // Blue, green, red: pictures without alpha.
    Bgr24,
    // Blue, green, red, alpha, colours straight: RGBA pictures and palettes with transparency.
    Bgra32,
};

struct PngInfo {
    int width = 0;
    int height = 0;
    PngLayout layout = PngLayout::Bgr24;
};

// Pictures larger than this on either side are refused, as the image class refuses them.
constexpr int kPngMaxSide = 0x7FFF;

// The size and layout of `png` when it is a PNG of a form DecodePng takes; false for any
// other bytes, including PNGs of other forms and chunks that run past the end.
bool ReadPngInfo(const uint8_t* png, size_t size, PngInfo* info);

// Decodes `png` (for which ReadPngInfo gave `info`) into info.height rows of info.width
// pixels: row y starts at top + pitch * y, so a bottom-up bitmap passes its last row and a
// negative pitch; |pitch| must hold a row. False when the picture is damaged (a chunk's
// CRC, the compressed data, a filter or a palette index), the rows then partly written.
bool DecodePng(const uint8_t* png, size_t size, const PngInfo& info, uint8_t* top, ptrdiff_t pitch);

}  // namespace velora
