#include "framework/image.h"

#include <cstring>
#include <vector>

#include "framework/gdiplus_library.h"
#include "framework/png_rules.h"

namespace velora {

namespace gp = gdiplus_api;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;

namespace {

// Process-wide state shared by all images on all threads.
SRWLOCK stateLock = SRWLOCK_INIT;
ULONG_PTR gdiplusToken = 0;
bool gdiplusRunning = false;
long liveImages = 0;

class StateLock {
public:
    StateLock() { AcquireSRWLockExclusive(&stateLock); }
    ~StateLock() { ReleaseSRWLockExclusive(&stateLock); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

bool EnsureGdiplus() {
    StateLock lock;
    if (gdiplusRunning)
        return true;
    // Without GDI+ no picture is decoded: the skin draws without it.
    if (!gp::Load())
        return false;
    Gdiplus::GdiplusStartupInput input;
    if (gp::GdiplusStartup(&gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        return false;
    gdiplusRunning = true;
    return true;
}

class GdipImageGuard {
public:
    explicit GdipImageGuard(GpImage* image) : image_(image) {}
    ~GdipImageGuard() {
        if (image_)
            gp::GdipDisposeImage(image_);
    }
    GdipImageGuard(const GdipImageGuard&) = delete;
    GdipImageGuard& operator=(const GdipImageGuard&) = delete;

private:
    GpImage* image_;
};

bool IsIndexed(Gdiplus::PixelFormat format) {
    return (format & PixelFormatIndexed) != 0;
}

// Reads the palette of an indexed picture; an empty vector when there is none.
std::vector<BYTE> ReadPalette(GpImage* image) {
    INT size = 0;
    if (gp::GdipGetImagePaletteSize(image, &size) != Gdiplus::Ok ||
        size < static_cast<INT>(sizeof(Gdiplus::ColorPalette)))
        return {};
    std::vector<BYTE> buffer(size);
    auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(buffer.data());
    if (gp::GdipGetImagePalette(image, palette, size) != Gdiplus::Ok)
        return {};
    // Count beyond what the buffer holds is as unusable as a wrong count.
    size_t room = (buffer.size() - offsetof(Gdiplus::ColorPalette, Entries)) / sizeof(Gdiplus::ARGB);
    if (palette->Count > room)
        return {};
    return buffer;
}

bool PaletteHasAlpha(const std::vector<BYTE>& buffer) {
    if (buffer.empty())
        return false;
    auto* palette = reinterpret_cast<const Gdiplus::ColorPalette*>(buffer.data());
    if (palette->Flags & Gdiplus::PaletteFlagsHasAlpha)
        return true;
    for (UINT i = 0; i < palette->Count && i < 256; ++i) {
        if ((palette->Entries[i] >> 24) != 0xFF)
            return true;
    }
    return false;
}

bool IsGdiCopyable(Gdiplus::PixelFormat format) {
    switch (format) {
        case PixelFormat1bppIndexed:
        case PixelFormat4bppIndexed:
        case PixelFormat8bppIndexed:
        // A 16-bit section with BI_RGB is 5-5-5; 5-6-5 pictures go through the conversion.
        case PixelFormat16bppRGB555:
        case PixelFormat24bppRGB:
        case PixelFormat32bppRGB:
            return true;
        default:
            return false;
    }
}

}  // namespace

Image::Image() {
    StateLock lock;
    ++liveImages;
}

Image::~Image() {
    Destroy();
    StateLock lock;
    if (--liveImages == 0 && gdiplusRunning) {
        gp::GdiplusShutdown(gdiplusToken);
        gdiplusRunning = false;
        gdiplusToken = 0;
    }
}

bool Image::GdiplusRunning() {
    StateLock lock;
    return gdiplusRunning;
}

void Image::Destroy() {
    if (dc_) {
        if (previous_)
            SelectObject(dc_, previous_);
        DeleteDC(dc_);
        dc_ = nullptr;
        previous_ = nullptr;
        dcUses_ = 0;
    }
    bitmap_.reset();
    top_ = nullptr;
    width_ = height_ = pitch_ = bitsPerPixel_ = 0;
    hasAlpha_ = false;
}

bool Image::CreateSection(int width, int height, int bitsPerPixel) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = height;  // bottom-up
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.header.biCompression = BI_RGB;
    void* base = nullptr;
    HBITMAP section =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &base, nullptr, 0);
    if (!section || !base) {
        if (section)
            DeleteObject(section);
        return false;
    }
    bitmap_.reset(section);
    int stride = ((width * bitsPerPixel + 31) / 32) * 4;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    pitch_ = -stride;
    top_ = static_cast<BYTE*>(base) + static_cast<size_t>(stride) * (height - 1);
    return true;
}

bool Image::LoadPng(const void* bytes, size_t size) {
    Destroy();
    const auto* png = static_cast<const uint8_t*>(bytes);
    PngInfo info;
    if (!ReadPngInfo(png, size, &info))
        return false;
    bool alpha = info.layout == PngLayout::Bgra32;
    if (!CreateSection(info.width, info.height, alpha ? 32 : 24))
        return false;
    if (!DecodePng(png, size, info, top_, pitch_)) {
        Destroy();
        return false;
    }
    hasAlpha_ = alpha;
    return true;
}

bool Image::Load(IStream* stream) {
    Destroy();
    if (!stream || !EnsureGdiplus())
        return false;
    GpBitmap* source = nullptr;
    if (gp::GdipCreateBitmapFromStream(stream, &source) != Gdiplus::Ok || !source)
        return false;
    GpImage* image = reinterpret_cast<GpImage*>(source);
    GdipImageGuard guard(image);

    UINT width = 0;
    UINT height = 0;
    Gdiplus::PixelFormat format = 0;
    if (gp::GdipGetImageWidth(image, &width) != Gdiplus::Ok || gp::GdipGetImageHeight(image, &height) != Gdiplus::Ok ||
        gp::GdipGetImagePixelFormat(image, &format) != Gdiplus::Ok || width == 0 || height == 0 || width > 0x7FFF ||
        height > 0x7FFF)
        return false;

    std::vector<BYTE> palette;
    if (IsIndexed(format))
        palette = ReadPalette(image);

    Gdiplus::PixelFormat target;
    int bitsPerPixel;
    bool alpha = false;
    if ((format & PixelFormatAlpha) || (IsIndexed(format) && PaletteHasAlpha(palette))) {
        target = PixelFormat32bppARGB;
        bitsPerPixel = 32;
        alpha = true;
    } else if (IsGdiCopyable(format)) {
        target = format;
        bitsPerPixel = static_cast<int>(Gdiplus::GetPixelFormatSize(format));
    } else {
        target = PixelFormat32bppRGB;
        bitsPerPixel = 32;
    }
    if (!CreateSection(static_cast<int>(width), static_cast<int>(height), bitsPerPixel))
        return false;
    hasAlpha_ = alpha;

    if (bitsPerPixel <= 8) {
        if (palette.empty())
            return true;
        auto* colors = reinterpret_cast<const Gdiplus::ColorPalette*>(palette.data());
        if (colors->Count == 0 || colors->Count > 256)
            return true;
        RGBQUAD table[256] = {};
        for (UINT i = 0; i < colors->Count; ++i) {
            Gdiplus::ARGB c = colors->Entries[i];
            table[i].rgbRed = static_cast<BYTE>(c >> 16);
            table[i].rgbGreen = static_cast<BYTE>(c >> 8);
            table[i].rgbBlue = static_cast<BYTE>(c);
        }
        SetColorTable(table, colors->Count);
    }

    if (target == format) {
        Gdiplus::GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
        Gdiplus::BitmapData data = {};
        if (gp::GdipBitmapLockBits(source, &rect, Gdiplus::ImageLockModeRead, format, &data) != Gdiplus::Ok)
            return true;
        size_t rowBytes = (static_cast<size_t>(bitsPerPixel) * width + 7) / 8;
        for (UINT y = 0; y < height; ++y) {
            std::memcpy(top_ + static_cast<ptrdiff_t>(pitch_) * y,
                        static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(data.Stride) * y, rowBytes);
        }
        gp::GdipBitmapUnlockBits(source, &data);
    } else {
        GpBitmap* wrapper = nullptr;
        if (gp::GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), pitch_, target, top_,
                                          &wrapper) != Gdiplus::Ok)
            return true;
        GdipImageGuard wrapperGuard(reinterpret_cast<GpImage*>(wrapper));
        GpGraphics* graphics = nullptr;
        if (gp::GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(wrapper), &graphics) != Gdiplus::Ok)
            return true;
        // Copy, not blend: the straight colours of transparent pixels are kept.
        gp::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy);
        // Drawn at the pixel size, so a picture that records another resolution is not scaled.
        gp::GdipDrawImageRectI(graphics, image, 0, 0, static_cast<INT>(width), static_cast<INT>(height));
        gp::GdipDeleteGraphics(graphics);
    }
    return true;
}

bool Image::ResampleFrom(const Image& source, int cells, int cellWidth, int cellHeight) {
    Destroy();
    if (source.IsNull() || &source == this || cells < 1 || cellWidth < 1 || cellHeight < 1 ||
        cellWidth > 0x7FFF / cells || cellHeight > 0x7FFF || !EnsureGdiplus())
        return false;
    // GDI+ reads 24- and 32-bit rows in place; other depths are copied to 32 bits first.
    const Image* from = &source;
    Image converted;
    if (source.bitsPerPixel_ != 24 && source.bitsPerPixel_ != 32) {
        if (!converted.CreateSection(source.width_, source.height_, 32))
            return false;
        HDC dc = converted.GetDC();
        bool copied = dc && source.BitBlt(dc, 0, 0, source.width_, source.height_, 0, 0);
        converted.ReleaseDC();
        if (!copied)
            return false;
        from = &converted;
    }
    Gdiplus::PixelFormat inFormat = from->bitsPerPixel_ == 24 ? PixelFormat24bppRGB
                                    : source.hasAlpha_        ? PixelFormat32bppARGB
                                                              : PixelFormat32bppRGB;
    Gdiplus::PixelFormat outFormat = source.hasAlpha_ ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    if (!CreateSection(cells * cellWidth, cellHeight, 32))
        return false;
    hasAlpha_ = source.hasAlpha_;
    GpBitmap* in = nullptr;
    GpBitmap* out = nullptr;
    if (gp::GdipCreateBitmapFromScan0(from->width_, from->height_, from->pitch_, inFormat, from->top_, &in) !=
        Gdiplus::Ok) {
        Destroy();
        return false;
    }
    GdipImageGuard inGuard(reinterpret_cast<GpImage*>(in));
    if (gp::GdipCreateBitmapFromScan0(width_, height_, pitch_, outFormat, top_, &out) != Gdiplus::Ok) {
        Destroy();
        return false;
    }
    GdipImageGuard outGuard(reinterpret_cast<GpImage*>(out));
    GpGraphics* graphics = nullptr;
    Gdiplus::GpImageAttributes* attributes = nullptr;
    if (gp::GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(out), &graphics) != Gdiplus::Ok) {
        Destroy();
        return false;
    }
    gp::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy);
    gp::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
    gp::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHighQuality);
    // Pixels beyond a cell's edge are its own, mirrored: the filter neither fades the edge
    // into transparency nor takes in the neighbouring cell.
    if (gp::GdipCreateImageAttributes(&attributes) == Gdiplus::Ok)
        gp::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
    int sourceCell = from->width_ / cells;
    bool drawn = true;
    for (int i = 0; i < cells && drawn; ++i) {
        drawn = gp::GdipDrawImageRectRectI(graphics, reinterpret_cast<GpImage*>(in), i * cellWidth, 0, cellWidth,
                                           cellHeight, i * sourceCell, 0, sourceCell, from->height_, Gdiplus::UnitPixel,
                                           attributes, nullptr, nullptr) == Gdiplus::Ok;
    }
    if (attributes)
        gp::GdipDisposeImageAttributes(attributes);
    gp::GdipDeleteGraphics(graphics);
    if (!drawn)
        Destroy();
    return drawn;
}

HDC Image::GetDC() const {
    if (IsNull())
        return nullptr;
    if (dcUses_ == 0) {
        dc_ = CreateCompatibleDC(nullptr);
        if (!dc_)
            return nullptr;
        previous_ = SelectObject(dc_, bitmap_.get());
    }
    ++dcUses_;
    return dc_;
}

void Image::ReleaseDC() const {
    if (dcUses_ == 0 || --dcUses_ > 0)
        return;
    if (previous_)
        SelectObject(dc_, previous_);
    DeleteDC(dc_);
    dc_ = nullptr;
    previous_ = nullptr;
}

bool Image::GetColorTable(RGBQUAD* entries, UINT* count) const {
    if (IsNull() || bitsPerPixel_ > 8)
        return false;
    HDC dc = GetDC();
    UINT got = dc ? GetDIBColorTable(dc, 0, *count, entries) : 0;
    ReleaseDC();
    *count = got;
    return got > 0;
}

bool Image::SetColorTable(const RGBQUAD* entries, UINT count) {
    if (IsNull() || bitsPerPixel_ > 8)
        return false;
    HDC dc = GetDC();
    UINT set = dc ? SetDIBColorTable(dc, 0, count, entries) : 0;
    ReleaseDC();
    return set == count;
}

bool Image::AlphaBlend(HDC dest, int x, int y, int w, int h, int sx, int sy, int sw, int sh, BYTE alpha) const {
    HDC source = GetDC();
    if (!source)
        return false;
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, static_cast<BYTE>(hasAlpha_ ? AC_SRC_ALPHA : 0)};
    bool ok = GdiAlphaBlend(dest, x, y, w, h, source, sx, sy, sw, sh, blend) != FALSE;
    ReleaseDC();
    return ok;
}

bool Image::BitBlt(HDC dest, int x, int y, int w, int h, int sx, int sy, DWORD rop) const {
    HDC source = GetDC();
    if (!source)
        return false;
    bool ok = ::BitBlt(dest, x, y, w, h, source, sx, sy, rop) != FALSE;
    ReleaseDC();
    return ok;
}

bool Image::Draw(HDC dest, int x, int y, int w, int h, int sx, int sy, int sw, int sh) const {
    if (hasAlpha_)
        return AlphaBlend(dest, x, y, w, h, sx, sy, sw, sh, 255);
    HDC source = GetDC();
    if (!source)
        return false;
    bool ok = ::StretchBlt(dest, x, y, w, h, source, sx, sy, sw, sh, SRCCOPY) != FALSE;
    ReleaseDC();
    return ok;
}

}  // namespace velora
