/*
 * Decodes a narrow set of PNG forms straight into the caller's bitmap rows, using zlib for the
 * compressed data. Both entry points start with ReadHeader, which walks the chunks without
 * checking CRCs and settles size, colour type, palette and layout. DecodePng then walks them a
 * second time with the CRCs checked and inflates the IDAT data. Rows pass one by one through
 * Unfilter and ConvertRow, so only two rows of samples are held at a time. Each refusal is a plain
 * false that does not tell an unsupported form from a damaged file.
 */
#include "framework/png_rules.h"

#define ZLIB_CONST
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/crc32.h"

namespace velora {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kRgba = 6;
// gAMA of 1/2.2 (the sRGB curve that image editors write) in units of 1/100000: the system
// corrects by it and the display's 2.2 together, which changes nothing. Another gamma changes
// the colours, so such a picture is left to the system.
constexpr uint32_t kPlainGammaLow = 45000;
constexpr uint32_t kPlainGammaHigh = 45910;

// Packs four letters in the order Big32 reads them, so a chunk type compares as one number: IHDR
// is 0x49484452. Casting to uint8_t first keeps a negative char from spreading its sign into the
// other bytes.
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint8_t>(d);
}
constexpr uint32_t kIhdr = Tag('I', 'H', 'D', 'R');
constexpr uint32_t kPlte = Tag('P', 'L', 'T', 'E');
constexpr uint32_t kTrns = Tag('t', 'R', 'N', 'S');
constexpr uint32_t kGama = Tag('g', 'A', 'M', 'A');
constexpr uint32_t kIccp = Tag('i', 'C', 'C', 'P');
constexpr uint32_t kIdat = Tag('I', 'D', 'A', 'T');
constexpr uint32_t kIend = Tag('I', 'E', 'N', 'D');

uint32_t Big32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

struct Chunk {
    uint32_t type;
    const uint8_t* data;
    uint32_t length;
};

// Calls visit(chunk) for each chunk after the signature, up to and with IEND. False when a
// chunk runs past the end, a CRC is wrong (with checkCrc), there is no IEND or visit refuses.
template <typename Visit>
bool WalkChunks(const uint8_t* png, size_t size, bool checkCrc, Visit visit) {
    if (size < sizeof kSignature || std::memcmp(png, kSignature, sizeof kSignature) != 0)
        return false;
    size_t at = sizeof kSignature;
    // The smallest chunk takes 12 bytes: length, type and CRC, four each. `at` never passes
    // `size`, so the subtraction cannot wrap.
    while (size - at >= 12) {
        uint32_t length = Big32(png + at);
        // Tested against what is left instead of by adding to `at`, which could overflow. With 20
        // bytes left a length of 8 just fits and 9 is refused.
        if (length > size - at - 12)
            return false;
        Chunk chunk = {Big32(png + at + 4), png + at + 8, length};
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // the length + 4.
        if (checkCrc && Crc32(0, png + at + 4, length + 4) != Big32(png + at + 8 + length))
            return false;
        if (!visit(chunk))
            return false;
        if (chunk.type == kIend)
            return true;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

// What the chunks before the pixels say.
struct Header {
    PngInfo info;
    uint8_t colourType = 0;
    // Zero also means that no PLTE chunk has been seen yet.
    int paletteEntries = 0;
    // Blue, green, red, alpha per entry.
    uint8_t palette[256][4] = {};
    // Set when a palette entry has alpha below 255; a tRNS chunk of nothing but 0xFF leaves it
    // false.
    bool transparent = false;
};

// The walk goes on to IEND, so a chunk after the pixels can still refuse the picture. `header` may
// be partly filled when the result is false.
bool ReadHeader(const uint8_t* png, size_t size, Header* header) {
    bool first = true;
    bool seenData = false;
    bool dataEnded = false;
    bool seenTransparency = false;
    bool ok = WalkChunks(png, size, false, [&](const Chunk& chunk) {
        // IHDR has to come first. A second one reaches the default case below and is refused there
        // as a critical chunk.
        if (first) {
            first = false;
            if (chunk.type != kIhdr || chunk.length != 13)
                return false;
            const uint8_t* d = chunk.data;
            uint32_t width = Big32(d);
            uint32_t height = Big32(d + 4);
            uint8_t depth = d[8];
            header->colourType = d[9];
            // The sides are compared while still unsigned, so a value above INT_MAX is refused
            // here and cannot turn negative in the casts below.
            if (width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide || depth != 8)
                return false;
            if (header->colourType != kRgb && header->colourType != kRgba && header->colourType != kPalette)
                return false;
            // Compression, filter method and interlacing: only the plain ones.
            if (d[10] != 0 || d[11] != 0 || d[12] != 0)
                return false;
            header->info.width = static_cast<int>(width);
            header->info.height = static_cast<int>(height);
            return true;
        }
        if (chunk.type == kIdat) {
            // The compressed data is one run of IDAT chunks.
            if (dataEnded)
                return false;
            seenData = true;
            return true;
        }
        // Any other chunk after the first IDAT closes the run, and a later IDAT is then refused.
        if (seenData)
            dataEnded = true;
        switch (chunk.type) {
            case kPlte:
                // Accepts one palette of 1 to 256 entries, before the pixels. An RGB or RGBA
                // picture that carries a PLTE chunk is refused too.
                if (header->colourType != kPalette || seenData || header->paletteEntries != 0 || chunk.length == 0 ||
                    chunk.length % 3 != 0 || chunk.length > 256 * 3)
                    return false;
                header->paletteEntries = static_cast<int>(chunk.length / 3);
                for (int i = 0; i < header->paletteEntries; ++i) {
                    // The file stores red, green, blue; the table is kept in output order so that
                    // ConvertRow can copy an entry whole. Entries stay opaque until a tRNS chunk
                    // says otherwise.
                    header->palette[i][0] = chunk.data[i * 3 + 2];
                    header->palette[i][1] = chunk.data[i * 3 + 1];
                    header->palette[i][2] = chunk.data[i * 3];
                    header->palette[i][3] = 0xFF;
                }
                return true;
            case kTrns:
                // A colour key on RGB is left to the system, as is transparency on a picture
                // that has alpha already.
                if (header->colourType != kPalette || header->paletteEntries == 0 || seenData || seenTransparency ||
                    chunk.length > static_cast<uint32_t>(header->paletteEntries))
                    return false;
                seenTransparency = true;
                // tRNS may be shorter than the palette. With four entries and a single byte of 0,
                // entry 0 becomes transparent and entries 1 to 3 keep 0xFF.
                for (uint32_t i = 0; i < chunk.length; ++i) {
                    header->palette[i][3] = chunk.data[i];
                    if (chunk.data[i] != 0xFF)
                        header->transparent = true;
                }
                return true;
            case kGama: {
                if (chunk.length != 4)
                    return false;
                uint32_t gamma = Big32(chunk.data);
                // 1/2.2 is stored as 45455 and passes; 100000, a gamma of 1, is refused.
                return gamma >= kPlainGammaLow && gamma <= kPlainGammaHigh;
            }
            case kIccp:
                return false;
            case kIend:
                return true;
            // Bit 0x20 is what sets a lower-case ASCII letter apart, so tEXt passes.
            default:
                // Ancillary chunks (lower-case first letter) change nothing drawn here; a
                // critical chunk this code does not know is left to the system.
                return (chunk.type >> 24 & 0x20) != 0;
        }
    });
    if (!ok || first || !seenData)
        return false;
    if (header->colourType == kPalette) {
        // A palette without transparency stays an indexed picture with its colour table,
        // which the system's decoder makes.
        if (header->paletteEntries == 0 || !header->transparent)
            return false;
        header->info.layout = PngLayout::Bgra32;
    } else {
        header->info.layout = header->colourType == kRgba ? PngLayout::Bgra32 : PngLayout::Bgr24;
    }
    return true;
}

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. Ties go to
// a, then b; the encoder relied on the same order, so changing it would corrupt the colours. With
// a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is returned.
uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the filter of one row in place; `row` and `previous` start at the filter byte.
bool Unfilter(uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t pixelBytes) {
    uint8_t* x = row + 1;
    const uint8_t* b = previous + 1;
    switch (row[0]) {
        case 0:
            return true;
        case 1:
            // Must run left to right, because each byte adds the already restored byte one pixel
            // to its left. The first pixel has no left neighbour and stays as it is.
            for (size_t i = pixelBytes; i < rowBytes; ++i)
                x[i] = static_cast<uint8_t>(x[i] + x[i - pixelBytes]);
            return true;
        case 2:
            for (size_t i = 0; i < rowBytes; ++i)
                x[i] = static_cast<uint8_t>(x[i] + b[i]);
            return true;
        case 3:
            for (size_t i = 0; i < rowBytes; ++i) {
                int a = i >= pixelBytes ? x[i - pixelBytes] : 0;
                // The average is taken in int: 200 and 100 give 150, where a byte sum would have
                // wrapped. Only the final addition wraps modulo 256, as the filter requires.
                x[i] = static_cast<uint8_t>(x[i] + ((a + b[i]) >> 1));
            }
            return true;
        case 4:
            for (size_t i = 0; i < rowBytes; ++i) {
                int a = i >= pixelBytes ? x[i - pixelBytes] : 0;
                int c = i >= pixelBytes ? b[i - pixelBytes] : 0;
                x[i] = static_cast<uint8_t>(x[i] + Paeth(a, b[i], c));
            }
            return true;
        default:
            return false;
    }
}

// One unfiltered row of samples to the output layout.
bool ConvertRow(const Header& header, const uint8_t* samples, uint8_t* out) {
    int width = header.info.width;
    switch (header.colourType) {
        case kRgb:
            for (int i = 0; i < width; ++i, samples += 3, out += 3) {
                out[0] = samples[2];
                out[1] = samples[1];
                out[2] = samples[0];
            }
            return true;
        case kRgba:
            for (int i = 0; i < width; ++i, samples += 4, out += 4) {
                out[0] = samples[2];
                out[1] = samples[1];
                out[2] = samples[0];
                out[3] = samples[3];
            }
            return true;
        // ReadHeader lets only three colour types through, so this is the palette case. An index
        // past the PLTE entries would pick up a zeroed, fully transparent colour, so it counts as
        // damage.
        default:
            for (int i = 0; i < width; ++i, out += 4) {
                int index = samples[i];
                if (index >= header.paletteEntries)
                    return false;
                std::memcpy(out, header.palette[index], 4);
            }
            return true;
    }
}

// Owns the zlib state so that each return from DecodePng frees it. inflateEnd runs only when
// inflateInit succeeded, and copying is barred because two copies would free one state twice.
class Inflater {
public:
    Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ok_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    // Zeroed before inflateInit reads it: null allocator fields make zlib use its own.
    z_stream stream_ = {};
    bool ok_ = false;
};

}  // namespace

// `info` is written only on success.
bool ReadPngInfo(const uint8_t* png, size_t size, PngInfo* info) {
    Header header;
    if (!png || !ReadHeader(png, size, &header))
        return false;
    *info = header.info;
    return true;
}

bool DecodePng(const uint8_t* png, size_t size, const PngInfo& info, uint8_t* top, ptrdiff_t pitch) {
    Header header;
    // The header is read again because the palette is needed, and because a size or layout other
    // than `info` would not fit the rows the caller allotted.
    if (!png || !top || !ReadHeader(png, size, &header) || header.info.width != info.width ||
        header.info.height != info.height || header.info.layout != info.layout)
        return false;
    // Bytes per pixel in the file, which is also the distance the filters look back. A palette
    // picture has 1 here although its output takes 4.
    size_t pixelBytes = header.colourType == kRgba ? 4 : header.colourType == kRgb ? 3 : 1;
    size_t rowBytes = pixelBytes * static_cast<size_t>(info.width);
    // Each row comes with its filter byte; the row above is needed to undo the filter.
    std::vector<uint8_t> rows(2 * (rowBytes + 1), 0);
    uint8_t* current = rows.data();
    // Starts as zeros, which is what the filters expect above the first row.
    uint8_t* previous = rows.data() + rowBytes + 1;
    size_t filled = 0;
    int y = 0;
    bool ended = false;
    Inflater inflater;
    if (!inflater.ok())
        return false;
    z_stream& stream = inflater.stream();
    bool walked = WalkChunks(png, size, true, [&](const Chunk& chunk) {
        // After the last row the walk still goes on, so the CRCs of the remaining chunks are
        // checked.
        if (chunk.type != kIdat || ended || y == info.height)
            return true;
        stream.next_in = chunk.data;
        stream.avail_in = chunk.length;
        // Row and chunk borders are unrelated: `filled` and the stream carry a part-filled row
        // over to the next IDAT. An empty IDAT skips the loop, since inflate without input could
        // return Z_BUF_ERROR, which would count as damage.
        while (!ended && y < info.height && stream.avail_in > 0) {
            stream.next_out = current + filled;
            stream.avail_out = static_cast<uInt>(rowBytes + 1 - filled);
            int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK)
                return false;
            // For a 10 pixel RGBA row the buffer is 41 bytes; with 11 still free, 30 are filled.
            filled = rowBytes + 1 - stream.avail_out;
            if (filled < rowBytes + 1)
                continue;
            if (!Unfilter(current, previous, rowBytes, pixelBytes) ||
                !ConvertRow(header, current + 1, top + pitch * static_cast<ptrdiff_t>(y)))
                return false;
            // The restored row becomes the one above, and the older buffer is overwritten next.
            std::swap(current, previous);
            filled = 0;
            ++y;
        }
        return true;
    });
    // Data that ends early leaves y below the height and fails here.
    return walked && y == info.height;
}

}  // namespace velora
