// Skin pictures decoded from this program's own resources, by the skin's own PNG decoder and
// through the real GDI+, and the premultiplication and white key on real bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "framework/image.h"
#include "skin/skin_image.h"

using namespace velora;

namespace {

struct Decoded {
    int id;
    int width;
    int height;
    int bitsPerPixel;
    bool hasAlpha;
};

// The skin table with the decoding rules applied: PNG without alpha is 24-bit, alpha and
// palettes with transparency become 32-bit with alpha, the JPEG and the bitmap are 24-bit.
const Decoded kSkin[] = {
    {201, 550, 400, 24, false}, {202, 220, 35, 32, true}, {205, 60, 20, 32, true},   {206, 408, 66, 32, true},
    {207, 60, 20, 32, true},    {208, 26, 13, 24, false}, {209, 146, 24, 32, true},  {210, 311, 32, 32, true},
    {211, 152, 32, 32, true},   {212, 288, 48, 32, true}, {213, 500, 15, 32, true},  {214, 100, 25, 32, true},
    {215, 300, 150, 32, true},  {216, 144, 26, 32, true}, {217, 144, 26, 32, true},  {218, 5, 13, 24, false},
    {219, 1, 13, 24, false},    {220, 5, 13, 24, false},  {221, 20, 13, 24, false},  {222, 20, 13, 24, false},
    {223, 20, 13, 24, false},   {225, 306, 93, 32, true}, {226, 470, 170, 32, true}, {227, 240, 73, 32, true},
    {228, 144, 26, 32, true},   {229, 144, 26, 32, true}, {230, 144, 26, 32, true},  {233, 400, 300, 24, false},
    {234, 292, 46, 24, false},  {235, 116, 29, 32, true},
};

BYTE* Pixel(Image& image, int x, int y) {
    return image.Bits() + image.Pitch() * y + image.BitsPerPixel() * x / 8;
}

TEST(LoadSkinImage, EveryImageDecodesAsTheTableSays) {
    for (const Decoded& d : kSkin) {
        Image image;
        ASSERT_TRUE(LoadSkinImage(image, d.id, L"PNG")) << d.id;
        ASSERT_FALSE(image.IsNull()) << d.id;
        EXPECT_EQ(image.Width(), d.width) << d.id;
        EXPECT_EQ(image.Height(), d.height) << d.id;
        EXPECT_EQ(image.BitsPerPixel(), d.bitsPerPixel) << d.id;
        EXPECT_EQ(image.HasAlpha(), d.hasAlpha) << d.id;
        // Bottom-up layout: the top row is reached with a negative pitch.
        EXPECT_LT(image.Pitch(), 0) << d.id;
        EXPECT_GE(-image.Pitch(), d.width * d.bitsPerPixel / 8) << d.id;
    }
}

TEST(LoadSkinImage, PixelsMatchWhatGdiReadsFromTheBitmap) {
    // The byte layout the drawing code relies on, checked against GDI's own view.
    for (int id : {201, 215, 233, 234}) {
        Image image;
        ASSERT_TRUE(LoadSkinImage(image, id, L"PNG"));
        HDC dc = image.GetDC();
        ASSERT_NE(dc, nullptr);
        const POINT probes[] = {{0, 0},
                                {image.Width() - 1, 0},
                                {image.Width() / 2, image.Height() / 2},
                                {0, image.Height() - 1},
                                {image.Width() - 1, image.Height() - 1}};
        for (POINT p : probes) {
            BYTE* px = Pixel(image, p.x, p.y);
            COLORREF c = GetPixel(dc, p.x, p.y);
            EXPECT_EQ(GetBValue(c), px[0]) << id << " " << p.x << "," << p.y;
            EXPECT_EQ(GetGValue(c), px[1]) << id;
            EXPECT_EQ(GetRValue(c), px[2]) << id;
        }
        image.ReleaseDC();
    }
}

TEST(LoadSkinImage, MissingResourceEmptiesTheImage) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 215, L"PNG"));
    ASSERT_FALSE(image.IsNull());
    for (int id : {203, 204, 224}) {
        EXPECT_FALSE(LoadSkinImage(image, id, L"PNG")) << id;
        EXPECT_TRUE(image.IsNull()) << id;
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.Height(), 0);
    }
    EXPECT_FALSE(LoadSkinImage(image, 215, L"NOPE"));
    EXPECT_TRUE(image.IsNull());
}

TEST(LoadSkinImage, UndecodableBytesGiveTrueAndAnEmptyImage) {
    // The manifest is a resource of this program but no picture.
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 215, L"PNG"));
    EXPECT_TRUE(LoadSkinImage(image, 1, MAKEINTRESOURCEW(24)));
    EXPECT_TRUE(image.IsNull());
}

// The picture in resource `id` as GDI+ decodes it, as every picture was before the skin had a
// decoder of its own.
bool LoadWithGdiplus(Image& image, int id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    HGLOBAL block = CopyToGlobalBlock(bytes, SizeofResource(nullptr, found));
    if (!block)
        return false;
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put()))) {
        GlobalFree(block);
        return false;
    }
    return image.Load(stream.get());
}

TEST(LoadSkinImage, SkinPngsDecodeWithoutGdiplusToWhatGdiplusGives) {
    int compared = 0;
    for (int base = 201; base <= 235; ++base) {
        for (int id : {base, base + 1000}) {
            HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
            if (!found || SizeofResource(nullptr, found) < 4)
                continue;
            const auto* magic = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
            if (std::memcmp(magic, "\x89PNG", 4) != 0)
                continue;  // the JPEG and the bitmap go to GDI+ as before
            SCOPED_TRACE(id);
            Image own;
            ASSERT_TRUE(LoadSkinImage(own, id, L"PNG"));
            ASSERT_FALSE(own.IsNull());
            EXPECT_FALSE(Image::GdiplusRunning()) << "a skin PNG started GDI+";
            Image system;
            ASSERT_TRUE(LoadWithGdiplus(system, id));
            ASSERT_FALSE(system.IsNull());
            ASSERT_EQ(own.Width(), system.Width());
            ASSERT_EQ(own.Height(), system.Height());
            ASSERT_EQ(own.BitsPerPixel(), system.BitsPerPixel());
            EXPECT_EQ(own.HasAlpha(), system.HasAlpha());
            size_t rowBytes = static_cast<size_t>(own.Width()) * own.BitsPerPixel() / 8;
            int differing = 0;
            for (int y = 0; y < own.Height(); ++y) {
                if (std::memcmp(own.Bits() + own.Pitch() * y, system.Bits() + system.Pitch() * y, rowBytes) != 0)
                    ++differing;
            }
            EXPECT_EQ(differing, 0) << "rows that differ from GDI+'s";
            ++compared;
        }
    }
    // Both drawn sizes of every PNG of the skin: 28 at each.
    EXPECT_EQ(compared, 56);
}

TEST(LoadSkinImage, LastImageShutsGdiplusDownAndANewLoadStartsItAgain) {
    {
        Image first;
        Image second;
        // The JPEG: the skin's PNGs do not need GDI+.
        ASSERT_TRUE(LoadSkinImage(first, 233, L"PNG"));
        EXPECT_TRUE(Image::GdiplusRunning());
        { Image third; }
        EXPECT_TRUE(Image::GdiplusRunning()) << "other images are still alive";
    }
    EXPECT_FALSE(Image::GdiplusRunning());
    Image again;
    ASSERT_TRUE(LoadSkinImage(again, 233, L"PNG"));
    EXPECT_TRUE(Image::GdiplusRunning());
    EXPECT_EQ(again.Width(), 400);
    EXPECT_EQ(again.BitsPerPixel(), 24);
}

TEST(LoadSkinImage, TwoThreadsLoadAtOnce) {
    auto work = [](int id, int* ok) {
        for (int i = 0; i < 25; ++i) {
            Image image;
            if (LoadSkinImage(image, id, L"PNG") && !image.IsNull())
                ++*ok;
        }
    };
    int okA = 0;
    int okB = 0;
    std::thread a(work, 215, &okA);
    std::thread b(work, 226, &okB);
    a.join();
    b.join();
    EXPECT_EQ(okA, 25);
    EXPECT_EQ(okB, 25);
}

// A page of one colour that images are blended onto.
struct Page {
    MemoryBitmap bitmap;
    explicit Page(COLORREF colour, int w = 16, int h = 16) {
        HDC screen = GetDC(nullptr);
        bitmap.Create(screen, w, h);
        ReleaseDC(nullptr, screen);
        UniqueBrush brush(CreateSolidBrush(colour));
        RECT r = {0, 0, w, h};
        FillRect(bitmap.dc(), &r, brush.get());
    }
    COLORREF At(int x, int y) const { return GetPixel(bitmap.dc(), x, y); }
};

// An image with alpha whose first pixels are set by the test.
void SetPixels(Image& image, const std::vector<std::vector<BYTE>>& bgra) {
    for (size_t i = 0; i < bgra.size(); ++i) {
        BYTE* px = Pixel(image, static_cast<int>(i), 0);
        for (int c = 0; c < 4; ++c)
            px[c] = bgra[i][c];
    }
}

TEST(PremultiplyAlpha, RealBitmapsKeepThePageAndTheLettering) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 215, L"PNG"));
    ASSERT_TRUE(image.HasAlpha());
    // 0: transparent blue; 1: opaque white lettering; 2: half-transparent white; 3: opaque colour.
    SetPixels(image, {{200, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 128}, {20, 40, 60, 255}});
    PremultiplyAlpha(image, true);
    const BYTE expected[4][3] = {{0, 0, 0}, {254, 255, 255}, {128, 128, 128}, {20, 40, 60}};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(image, i, 0)[c], expected[i][c]) << i << " " << c;
        EXPECT_EQ(Pixel(image, i, 0)[3], i == 2 ? 128 : (i == 0 ? 0 : 255));
    }

    // Onto a coloured page: the transparent pixel leaves it unchanged.
    Page coloured(RGB(10, 120, 200));
    image.AlphaBlend(coloured.bitmap.dc(), 0, 0, 4, 1, 0, 0, 4, 1, 255);
    EXPECT_EQ(coloured.At(0, 0), RGB(10, 120, 200));
    EXPECT_EQ(coloured.At(1, 0), RGB(255, 255, 254));

    // Onto white and then through the white key onto the coloured page: the lettering
    // survives, the half-transparent white is keyed out.
    Page white(RGB(255, 255, 255));
    image.AlphaBlend(white.bitmap.dc(), 0, 0, 4, 1, 0, 0, 4, 1, 255);
    EXPECT_EQ(white.At(2, 0), RGB(255, 255, 255));
    Page target(RGB(10, 120, 200));
    GdiTransparentBlt(target.bitmap.dc(), 0, 0, 4, 1, white.bitmap.dc(), 0, 0, 4, 1, RGB(255, 255, 255));
    EXPECT_EQ(target.At(0, 0), RGB(10, 120, 200));
    EXPECT_EQ(target.At(1, 0), RGB(255, 255, 254));
    EXPECT_EQ(target.At(2, 0), RGB(10, 120, 200));
    EXPECT_EQ(target.At(3, 0), RGB(60, 40, 20));
}

TEST(PremultiplyAlpha, WithoutAvoidWhiteOpaqueWhiteStaysWhite) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 215, L"PNG"));
    SetPixels(image, {{255, 255, 255, 255}});
    PremultiplyAlpha(image, false);
    EXPECT_EQ(Pixel(image, 0, 0)[0], 255);
}

TEST(PremultiplyAlpha, TwentyFourBitBitmapKeepsItsColoursExceptPureWhite) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 234, L"PNG"));
    ASSERT_EQ(image.BitsPerPixel(), 24);
    // One pure white pixel, whatever the picture holds there.
    BYTE* corner = Pixel(image, 0, 0);
    corner[0] = corner[1] = corner[2] = 255;
    std::vector<BYTE> before;
    for (int y = 0; y < image.Height(); ++y)
        before.insert(before.end(), Pixel(image, 0, y), Pixel(image, 0, y) + image.Width() * 3);
    PremultiplyAlpha(image, true);
    size_t at = 0;
    int whites = 0;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x, at += 3) {
            const BYTE* now = Pixel(image, x, y);
            bool white = before[at] == 255 && before[at + 1] == 255 && before[at + 2] == 255;
            whites += white;
            ASSERT_EQ(now[0], white ? 254 : before[at]) << x << "," << y;
            ASSERT_EQ(now[1], before[at + 1]);
            ASSERT_EQ(now[2], before[at + 2]);
        }
    }
    EXPECT_GE(whites, 1);
}

}  // namespace

namespace {

struct FormatCase {
    const char* name;
    int id;
    int width;
    int height;
    int bitsPerPixel;
    bool hasAlpha;
    std::vector<std::pair<POINT, COLORREF>> pixels;
};

// Formats outside the skin: palettes keep their depth and colour table, 16-bit channels
// with alpha become 32-bit with alpha.
TEST(Decode, ResultFollowsTheSourceFormat) {
    const FormatCase cases[] = {
        {"palette8",
         9001,
         8,
         4,
         8,
         false,
         {{{0, 0}, RGB(10, 120, 250)}, {{5, 3}, RGB(200, 30, 40)}, {{7, 3}, RGB(0, 0, 0)}}},
        {"bilevel", 9002, 9, 3, 1, false, {{{0, 0}, RGB(0, 0, 0)}, {{8, 2}, RGB(255, 255, 255)}}},
        {"rgba64", 9003, 6, 2, 32, true, {}},
    };
    for (const FormatCase& c : cases) {
        Image image;
        ASSERT_TRUE(LoadSkinImage(image, c.id, L"PNG")) << c.name;
        ASSERT_FALSE(image.IsNull()) << c.name;
        EXPECT_EQ(image.Width(), c.width) << c.name;
        EXPECT_EQ(image.Height(), c.height) << c.name;
        EXPECT_EQ(image.BitsPerPixel(), c.bitsPerPixel) << c.name;
        EXPECT_EQ(image.HasAlpha(), c.hasAlpha) << c.name;
        HDC dc = image.GetDC();
        for (const auto& p : c.pixels)
            EXPECT_EQ(GetPixel(dc, p.first.x, p.first.y), p.second) << c.name << " " << p.first.x << "," << p.first.y;
        image.ReleaseDC();
    }
}

TEST(Decode, StraightColoursOfHalfTransparentPixels) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 9003, L"PNG"));
    ASSERT_EQ(image.BitsPerPixel(), 32);
    const BYTE* px = image.Bits();
    EXPECT_NEAR(px[3], 128, 1);
    EXPECT_NEAR(px[0], 30, 1);
    EXPECT_NEAR(px[1], 20, 1);
    EXPECT_NEAR(px[2], 10, 1);
}

TEST(Decode, TruncatedPictureIsFoundButEmpty) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 215, L"PNG"));
    EXPECT_TRUE(LoadSkinImage(image, 9005, L"PNG"));
    EXPECT_TRUE(image.IsNull());
}

TEST(PremultiplyAlpha, PaletteImagesChangeOnlyPureWhiteInTheirTable) {
    Image image;
    ASSERT_TRUE(LoadSkinImage(image, 9002, L"PNG"));
    PremultiplyAlpha(image, true);
    HDC dc = image.GetDC();
    EXPECT_EQ(GetPixel(dc, 8, 2), RGB(255, 255, 254));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    image.ReleaseDC();
}

}  // namespace
