#include "skin/skin_image.h"

#include <objbase.h>

#include <cstring>
#include <utility>

#include "common/handle.h"
#include "framework/scale_rules.h"
#include "framework/window.h"
#include "skin/skin_rules.h"

namespace velora {

namespace {

INIT_ONCE pageImageOnce = INIT_ONCE_STATIC_INIT;
// Written once under pageImageOnce, only read after it. A bitmap can be selected into one
// DC at a time, so copies from it take turns.
UniqueBitmap pageImage;
SIZE pageImageSize = {};
SRWLOCK pageImageCopyLock = SRWLOCK_INIT;

// A copy of the page image per DPI other than 96 that a window of the process was drawn at:
// a few at most (one per monitor scale the pages were moved across).
struct ScaledPageImage {
    int dpi = 0;
    UniqueBitmap bitmap;
    SIZE size = {};
};
constexpr int kScaledPageImages = 6;
ScaledPageImage scaledPageImages[kScaledPageImages];
SRWLOCK scaledPageImagesLock = SRWLOCK_INIT;

// A 32-bit section holding `image` copied opaque.
bool CopyToSection(const Image& image, UniqueBitmap* section) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.Width();
    info.bmiHeader.biHeight = image.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap made(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!made || !dc)
        return false;
    {
        SelectedObject selected(dc.get(), made.get());
        if (!image.BitBlt(dc.get(), 0, 0, image.Width(), image.Height(), 0, 0))
            return false;
    }
    *section = std::move(made);
    return true;
}

// The entry for `dpi`, made on first use; null when the picture could not be had. Called
// with the lock held exclusively.
ScaledPageImage* ScaledPageImageFor(int dpi) {
    ScaledPageImage* free = nullptr;
    for (ScaledPageImage& entry : scaledPageImages) {
        if (entry.dpi == dpi)
            return entry.bitmap ? &entry : nullptr;
        if (!free && entry.dpi == 0)
            free = &entry;
    }
    // More scales than entries: the last one is made again for each new scale.
    ScaledPageImage* entry = free ? free : &scaledPageImages[kScaledPageImages - 1];
    entry->dpi = dpi;
    entry->bitmap.reset();
    entry->size = {};
    Image image;
    LoadSkinImageAt(image, kPageImageId, dpi);
    if (image.IsNull() || !CopyToSection(image, &entry->bitmap))
        return nullptr;
    entry->size = {image.Width(), image.Height()};
    return entry;
}

// Kept in a section of its own rather than as an image object, so that it holds neither
// GDI+ running nor an image's lent DC, both of which belong to one thread's use.
BOOL CALLBACK DecodePageImage(INIT_ONCE*, void*, void**) {
    Image image;
    LoadSkinImage(image, kPageImageId);
    UniqueBitmap section;
    if (image.IsNull() || !CopyToSection(image, &section))
        return TRUE;
    pageImageSize = {image.Width(), image.Height()};
    pageImage = std::move(section);
    return TRUE;
}

}  // namespace

HGLOBAL CopyToGlobalBlock(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return nullptr;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    return block;
}

bool LoadSkinImage(Image& image, int id, const wchar_t* type) {
    image.Destroy();
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded)
        return false;
    const void* bytes = LockResource(loaded);
    DWORD size = SizeofResource(module, found);
    if (!bytes)
        return false;
    // The skin's own pictures need no GDI+; anything else is decoded by the system.
    if (image.LoadPng(bytes, size))
        return true;
    HGLOBAL block = CopyToGlobalBlock(bytes, size);
    if (!block)
        return false;
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put()))) {
        GlobalFree(block);
        return true;
    }
    image.Load(stream.get());
    return true;
}

void PreparePageImage() {
    InitOnceExecuteOnce(&pageImageOnce, DecodePageImage, nullptr, nullptr);
}

bool LoadSkinImageAt(Image& image, int id, int dpi, int cellWidth, int cellHeight) {
    dpi = UsableDpi(dpi);
    if (dpi == kBaseDpi)
        return LoadSkinImage(image, id);
    image.Destroy();
    Image source;
    int factor = SkinImageFactor(dpi);
    if (factor == 1 || !LoadSkinImage(source, id + kDoubleImageOffset) || source.IsNull()) {
        factor = 1;
        if (!LoadSkinImage(source, id))
            return false;
    }
    if (source.IsNull())
        return true;
    int cells = SkinImageCells(id);
    int sourceCellWidth = source.Width() / cells;
    if (cellWidth <= 0)
        cellWidth = ScaleLength(sourceCellWidth / factor, dpi);
    if (cellHeight <= 0)
        cellHeight = ScaleLength(source.Height() / factor, dpi);
    // A drawn size that is already the size wanted (2x at 200 %) is taken as it is.
    if (cellWidth == sourceCellWidth && cellHeight == source.Height())
        return LoadSkinImage(image, factor == 1 ? id : id + kDoubleImageOffset);
    if (image.ResampleFrom(source, cells, cellWidth, cellHeight) && cells > 1 && image.HasAlpha()) {
        for (int y = 0; y < image.Height(); ++y)
            KeepCoverageWhole(image.Bits() + static_cast<ptrdiff_t>(image.Pitch()) * y,
                              static_cast<size_t>(image.Width()));
    }
    return true;
}

SIZE PageImageSize(int dpi) {
    dpi = UsableDpi(dpi);
    if (dpi != kBaseDpi) {
        AcquireSRWLockExclusive(&scaledPageImagesLock);
        ScaledPageImage* entry = ScaledPageImageFor(dpi);
        SIZE size = entry ? entry->size : SIZE{};
        ReleaseSRWLockExclusive(&scaledPageImagesLock);
        return size;
    }
    PreparePageImage();
    return pageImageSize;
}

bool CopyPageImage(HDC dest, int x, int y, int w, int h, int sx, int sy, int dpi) {
    dpi = UsableDpi(dpi);
    if (dpi != kBaseDpi) {
        AcquireSRWLockExclusive(&scaledPageImagesLock);
        bool copied = false;
        if (ScaledPageImage* entry = ScaledPageImageFor(dpi)) {
            UniqueMemoryDc source(CreateCompatibleDC(nullptr));
            if (source) {
                SelectedObject selected(source.get(), entry->bitmap.get());
                copied = ::BitBlt(dest, x, y, w, h, source.get(), sx, sy, SRCCOPY) != FALSE;
            }
        }
        ReleaseSRWLockExclusive(&scaledPageImagesLock);
        return copied;
    }
    PreparePageImage();
    if (!pageImage)
        return false;
    AcquireSRWLockExclusive(&pageImageCopyLock);
    bool copied = false;
    {
        UniqueMemoryDc source(CreateCompatibleDC(nullptr));
        if (source) {
            SelectedObject selected(source.get(), pageImage.get());
            copied = ::BitBlt(dest, x, y, w, h, source.get(), sx, sy, SRCCOPY) != FALSE;
        }
    }
    ReleaseSRWLockExclusive(&pageImageCopyLock);
    return copied;
}

void PremultiplyAlpha(Image& image, bool avoidWhite) {
    if (image.IsNull())
        return;
    int bpp = image.BitsPerPixel();
    if (bpp == 32 || bpp == 24) {
        // A 32-bit image without alpha has an unused fourth byte: count it as opaque.
        bool perPixel = bpp == 32 && image.HasAlpha();
        for (int y = 0; y < image.Height(); ++y) {
            BYTE* row = image.Bits() + static_cast<ptrdiff_t>(image.Pitch()) * y;
            if (perPixel) {
                PremultiplyRow(row, image.Width(), 4, avoidWhite);
            } else {
                for (int x = 0; x < image.Width(); ++x)
                    PremultiplyPixel(row + x * (bpp / 8), 255, avoidWhite);
            }
        }
        return;
    }
    if (bpp <= 8) {
        // Palette pictures are opaque; their colours live in the colour table.
        RGBQUAD table[256];
        UINT count = 256;
        if (!image.GetColorTable(table, &count))
            return;
        for (UINT i = 0; i < count; ++i)
            PremultiplyPixel(&table[i].rgbBlue, 255, avoidWhite);
        image.SetColorTable(table, count);
    }
    // 16-bit pictures carry no alpha and the skin has none; they stay as decoded.
}

}  // namespace velora
