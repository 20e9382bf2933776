// A decoded picture in a device-independent bitmap section that the drawing code reads
// pixel by pixel and blends onto memory bitmaps. The skin's PNG forms are decoded here
// (framework/png_rules.h); other pictures, and resizing, go through the GDI+ flat API,
// which is started by the first such use and shut down when the last image object of the
// process is destroyed. Pixel layout: 32-bit pixels are blue, green, red, alpha;
// 24-bit pixels blue, green, red; the pixel at (x, y) starts at
// Bits() + Pitch() * y + BitsPerPixel() * x / 8. Colours of images with alpha are straight.
#pragma once

#include <windows.h>

#include <objidl.h>

#include "common/handle.h"

namespace velora {

class Image {
public:
    Image();
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Replaces the contents with the picture in `stream`. On failure the object is empty,
    // or holds a zeroed bitmap of the right size when only the pixel copy failed.
    bool Load(IStream* stream);
    // Replaces the contents with the PNG in `bytes` when it is of a form framework/png_rules.h
    // decodes, without GDI+. False leaves the object empty: the bytes are another picture, for
    // Load(IStream*), or damaged.
    bool LoadPng(const void* bytes, size_t size);
    void Destroy();
    // Replaces the contents with `source` redrawn at another size: its `cells` equal cells,
    // side by side, each drawn at cellWidth x cellHeight with high-quality filtering. Colours
    // stay straight; the result has alpha when the source has. False leaves the object empty.
    bool ResampleFrom(const Image& source, int cells, int cellWidth, int cellHeight);

    bool IsNull() const { return !bitmap_.valid(); }
    HBITMAP Handle() const { return bitmap_.get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    bool HasAlpha() const { return hasAlpha_; }
    // First byte of the top row.
    BYTE* Bits() const { return top_; }

    // AlphaBlend with the given constant alpha, per-pixel alpha when the image has it.
    bool AlphaBlend(HDC dest, int x, int y, int w, int h, int sx, int sy, int sw, int sh, BYTE alpha = 255) const;
    bool BitBlt(HDC dest, int x, int y, int w, int h, int sx, int sy, DWORD rop = SRCCOPY) const;
    // AlphaBlend for images with alpha, StretchBlt otherwise.
    bool Draw(HDC dest, int x, int y, int w, int h, int sx, int sy, int sw, int sh) const;

    // Lends the DC in which the bitmap is selected; every GetDC needs its ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;

    // The image's colour table (images of up to 8 bits per pixel); false for other images.
    bool GetColorTable(RGBQUAD* entries, UINT* count) const;
    bool SetColorTable(const RGBQUAD* entries, UINT count);

    // True while GDI+ is started; for tests of the start and shutdown rule.
    static bool GdiplusRunning();

private:
    bool CreateSection(int width, int height, int bitsPerPixel);

    UniqueBitmap bitmap_;
    BYTE* top_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    int bitsPerPixel_ = 0;
    bool hasAlpha_ = false;
    mutable HDC dc_ = nullptr;
    mutable HGDIOBJ previous_ = nullptr;
    mutable int dcUses_ = 0;
};

}  // namespace velora
