// The skin's PNG decoder against pictures made here with zlib and the format's own filters:
// every filter on every layout it takes, data split across chunks anywhere, the forms it
// leaves to the system, and damage that must not be drawn.
#include "framework/png_rules.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace velora;

namespace {

using Bytes = std::vector<uint8_t>;

void PutBig32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes MakeChunk(const char* type, const Bytes& data) {
    Bytes out;
    PutBig32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// The encoder's side of a filter, written from the format's definition.
Bytes FilterRow(uint8_t type, const Bytes& row, const Bytes& above, size_t bpp) {
    Bytes out = {type};
    for (size_t i = 0; i < row.size(); ++i) {
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = above[i];
        int c = i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4: {
                int p = a + b - c;
                int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
        }
        out.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
    return out;
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t colour = 2;
    std::vector<Bytes> rows;  // samples, as the format orders them
    uint8_t filter = 0;       // the same filter on every row
    Bytes ihdrTail = {0, 0, 0};
    uint8_t depth = 8;
    std::vector<Bytes> beforeData;  // whole chunks between IHDR and the data
    size_t dataPieces = 1;          // IDAT chunks the compressed data is cut into
};

size_t SampleBytes(uint8_t colour) {
    return colour == 6 ? 4 : colour == 2 ? 3 : 1;
}

Bytes Compressed(const Picture& p) {
    Bytes raw;
    Bytes above(p.rows.empty() ? 0 : p.rows[0].size(), 0);
    for (const Bytes& row : p.rows) {
        Bytes filtered = FilterRow(p.filter, row, above, SampleBytes(p.colour));
        raw.insert(raw.end(), filtered.begin(), filtered.end());
        above = row;
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes Encode(const Picture& p, const Bytes& data) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBig32(ihdr, p.width);
    PutBig32(ihdr, p.height);
    ihdr.push_back(p.depth);
    ihdr.push_back(p.colour);
    ihdr.insert(ihdr.end(), p.ihdrTail.begin(), p.ihdrTail.end());
    Bytes chunk = MakeChunk("IHDR", ihdr);
    png.insert(png.end(), chunk.begin(), chunk.end());
    for (const Bytes& extra : p.beforeData)
        png.insert(png.end(), extra.begin(), extra.end());
    size_t piece = (data.size() + p.dataPieces - 1) / p.dataPieces;
    for (size_t at = 0; at < data.size(); at += piece) {
        chunk = MakeChunk("IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + piece)));
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    chunk = MakeChunk("IEND", {});
    png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

Bytes Encode(const Picture& p) {
    return Encode(p, Compressed(p));
}

// Samples that differ from pixel to pixel and row to row, so that every filter predicts.
Picture Varied(uint8_t colour, uint32_t width, uint32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.colour = colour;
    size_t bytes = SampleBytes(colour);
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (uint32_t i = 0; i < width * bytes; ++i)
            row.push_back(static_cast<uint8_t>(i * 37 + y * 101 + (i * y) % 7 * 29));
        p.rows.push_back(row);
    }
    return p;
}

// The pixels as the decoder must give them: blue, green, red (, alpha).
Bytes Expected(const Picture& p) {
    Bytes out;
    for (const Bytes& row : p.rows) {
        size_t bytes = SampleBytes(p.colour);
        for (size_t i = 0; i < row.size(); i += bytes) {
            out.insert(out.end(), {row[i + 2], row[i + 1], row[i]});
            if (bytes == 4)
                out.push_back(row[i + 3]);
        }
    }
    return out;
}

// Decodes top-down into a tight buffer with guard bytes after it; the guard must survive.
bool Decode(const Bytes& png, PngInfo* info, Bytes* pixels) {
    if (!ReadPngInfo(png.data(), png.size(), info))
        return false;
    size_t row = static_cast<size_t>(info->width) * (info->layout == PngLayout::Bgra32 ? 4 : 3);
    Bytes buffer(row * info->height + 16, 0xA5);
    bool decoded = DecodePng(png.data(), png.size(), *info, buffer.data(), static_cast<ptrdiff_t>(row));
    for (size_t i = row * info->height; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xA5) << "written past the last row";
    buffer.resize(row * info->height);
    *pixels = buffer;
    return decoded;
}

TEST(PngRules, EveryFilterOnEveryLayoutGivesThePixels) {
    struct Case {
        uint8_t colour;
        PngLayout layout;
    };
    const Case layouts[] = {{2, PngLayout::Bgr24}, {6, PngLayout::Bgra32}};
    for (const Case& c : layouts) {
        for (uint8_t filter = 0; filter <= 4; ++filter) {
            for (size_t pieces : {1, 3, 1000}) {
                Picture p = Varied(c.colour, 7, 5);
                p.filter = filter;
                p.dataPieces = pieces;
                PngInfo info;
                Bytes pixels;
                SCOPED_TRACE("colour " + std::to_string(c.colour) + " filter " + std::to_string(filter) + " pieces " +
                             std::to_string(pieces));
                ASSERT_TRUE(Decode(Encode(p), &info, &pixels));
                EXPECT_EQ(info.width, 7);
                EXPECT_EQ(info.height, 5);
                EXPECT_EQ(info.layout, c.layout);
                EXPECT_EQ(pixels, Expected(p));
            }
        }
    }
}

TEST(PngRules, LongRunsCutIntoOneByteChunksDecodeWhole) {
    // A flat picture packs into a few bytes of long matches: cut into one-byte chunks, rows
    // of output end and start within one chunk's byte again and again.
    Picture p;
    p.width = 300;
    p.height = 40;
    p.colour = 6;
    p.rows.assign(p.height, Bytes(p.width * 4, 0x5A));
    p.dataPieces = 100000;
    PngInfo info;
    Bytes pixels;
    ASSERT_TRUE(Decode(Encode(p), &info, &pixels));
    EXPECT_EQ(pixels, Expected(p));
}

Picture PalettePicture(const Bytes& transparency) {
    Picture p;
    p.width = 4;
    p.height = 2;
    p.colour = 3;
    p.rows = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    p.beforeData.push_back(MakeChunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    if (!transparency.empty())
        p.beforeData.push_back(MakeChunk("tRNS", transparency));
    return p;
}

TEST(PngRules, PaletteWithTransparencyGivesStraightColoursAndTheirAlpha) {
    Picture p = PalettePicture({0, 128, 255});
    p.filter = 1;
    PngInfo info;
    Bytes pixels;
    ASSERT_TRUE(Decode(Encode(p), &info, &pixels));
    EXPECT_EQ(info.layout, PngLayout::Bgra32);
    // Entries without a transparency byte are opaque.
    const Bytes expected = {30,  20,  10,  0,   60, 50, 40, 128, 90, 80, 70, 255, 120, 110, 100, 255,
                            120, 110, 100, 255, 90, 80, 70, 255, 60, 50, 40, 128, 30,  20,  10,  0};
    EXPECT_EQ(pixels, expected);
}

TEST(PngRules, BottomUpRowsLandInPlace) {
    // As a DIB section is filled: the top row is the last in memory, reached with a negative
    // pitch, and rows are padded to four bytes.
    Picture p = Varied(2, 3, 4);
    Bytes png = Encode(p);
    PngInfo info;
    ASSERT_TRUE(ReadPngInfo(png.data(), png.size(), &info));
    const ptrdiff_t stride = 12;  // 9 bytes of pixels, 3 of padding
    Bytes memory(stride * 4, 0xEE);
    ASSERT_TRUE(DecodePng(png.data(), png.size(), info, memory.data() + stride * 3, -stride));
    Bytes expected = Expected(p);
    for (int y = 0; y < 4; ++y) {
        const uint8_t* row = memory.data() + stride * (3 - y);
        EXPECT_EQ(Bytes(row, row + 9), Bytes(expected.begin() + y * 9, expected.begin() + y * 9 + 9)) << y;
        EXPECT_EQ(Bytes(row + 9, row + 12), Bytes(3, 0xEE)) << "padding of row " << y;
    }
}

TEST(PngRules, FormsLeftToTheSystem) {
    struct Case {
        const char* name;
        Bytes png;
    };
    auto with = [](Picture p, auto change) {
        change(p);
        return Encode(p);
    };
    Bytes gamma1;
    PutBig32(gamma1, 100000);
    Bytes gammaSrgb;
    PutBig32(gammaSrgb, 45455);
    Bytes valid = Encode(Varied(2, 4, 4));
    Bytes shortened(valid.begin(), valid.end() - 13);  // IEND and part of IDAT gone
    const Case cases[] = {
        {"not a PNG", Bytes(valid.begin() + 1, valid.end())},
        {"chunk running past the end", shortened},
        {"16-bit samples", with(Varied(2, 4, 4), [](Picture& p) { p.depth = 16; })},
        {"grey", with(Varied(0, 4, 4), [](Picture& p) { p.colour = 0; })},
        {"grey and alpha", with(Varied(0, 4, 4), [](Picture& p) { p.colour = 4; })},
        {"interlaced", with(Varied(2, 4, 4),
                            [](Picture& p) {
                                p.ihdrTail = {0, 0, 1};
                            })},
        {"unknown compression", with(Varied(2, 4, 4),
                                     [](Picture& p) {
                                         p.ihdrTail = {1, 0, 0};
                                     })},
        {"zero width", with(Varied(2, 4, 4), [](Picture& p) { p.width = 0; })},
        {"wider than a bitmap may be", with(Varied(2, 4, 4), [](Picture& p) { p.width = kPngMaxSide + 1; })},
        {"palette without transparency", Encode(PalettePicture({}))},
        {"palette whose transparency is all opaque", Encode(PalettePicture({255, 255}))},
        {"transparency longer than the palette", Encode(PalettePicture({0, 0, 0, 0, 0}))},
        {"colour key on RGB", with(Varied(2, 4, 4),
                                   [](Picture& p) {
                                       p.beforeData.push_back(MakeChunk("tRNS", {0, 1, 0, 2, 0, 3}));
                                   })},
        {"gamma other than the sRGB curve",
         with(Varied(2, 4, 4), [&](Picture& p) { p.beforeData.push_back(MakeChunk("gAMA", gamma1)); })},
        {"colour profile", with(Varied(2, 4, 4), [](Picture& p) { p.beforeData.push_back(MakeChunk("iCCP", {1})); })},
        {"unknown critical chunk",
         with(Varied(2, 4, 4), [](Picture& p) { p.beforeData.push_back(MakeChunk("ABCD", {1})); })},
    };
    for (const Case& c : cases) {
        PngInfo info;
        EXPECT_FALSE(ReadPngInfo(c.png.data(), c.png.size(), &info)) << c.name;
    }
    // What the skin's pictures carry besides their pixels does not send them to the system.
    Picture plain = Varied(6, 4, 4);
    plain.beforeData = {MakeChunk("gAMA", gammaSrgb), MakeChunk("bKGD", {0, 1, 0, 2, 0, 3}),
                        MakeChunk("cHRM", Bytes(32))};
    Bytes png = Encode(plain);
    PngInfo info;
    Bytes pixels;
    EXPECT_TRUE(Decode(png, &info, &pixels));
    EXPECT_EQ(pixels, Expected(plain));
}

TEST(PngRules, DamagedPicturesAreRefused) {
    Picture p = Varied(6, 6, 4);
    p.filter = 4;
    Bytes data = Compressed(p);
    Bytes good = Encode(p, data);
    struct Case {
        const char* name;
        Bytes png;
    };
    // The first IDAT's data starts after the signature, IHDR (25 bytes) and its own header.
    const size_t dataAt = 8 + 25 + 8;
    Bytes badCrc = good;
    badCrc[dataAt + 3] ^= 0x40;
    Bytes badDeflate = data;
    badDeflate[0] = 0x78;
    badDeflate[1] = 0x00;  // header check fails
    Bytes missingRows = data;
    {
        // The stream of the first two rows only, properly ended.
        Bytes raw;
        Bytes above(24, 0);
        for (int y = 0; y < 2; ++y) {
            Bytes f = FilterRow(0, p.rows[y], above, 4);
            raw.insert(raw.end(), f.begin(), f.end());
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        missingRows.assign(size, 0);
        compress2(missingRows.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
        missingRows.resize(size);
    }
    Picture badFilter = p;
    badFilter.filter = 5;
    Picture badIndex = PalettePicture({0});
    badIndex.rows[1][2] = 4;  // the palette has four entries
    const Case cases[] = {
        {"CRC of the data", badCrc},
        {"compressed data", Encode(p, badDeflate)},
        {"rows missing", Encode(p, missingRows)},
        {"filter type", Encode(badFilter)},
        {"palette index", Encode(badIndex)},
    };
    for (const Case& c : cases) {
        PngInfo info;
        Bytes pixels;
        ASSERT_TRUE(ReadPngInfo(c.png.data(), c.png.size(), &info)) << c.name;
        EXPECT_FALSE(Decode(c.png, &info, &pixels)) << c.name;
    }
    // Another size than its own header gives is refused before anything is written.
    PngInfo info;
    ASSERT_TRUE(ReadPngInfo(good.data(), good.size(), &info));
    info.height += 1;
    Bytes memory(6 * 4 * 5, 0);
    EXPECT_FALSE(DecodePng(good.data(), good.size(), info, memory.data(), 24));
    EXPECT_EQ(memory, Bytes(memory.size(), 0));
}

}  // namespace
