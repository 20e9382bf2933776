#include "skin/skin_image.h"

#include <objbase.h>

#include <cstring>
#include <utility>

#include "common/handle.h"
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

// Kept in a section of its own rather than as an image object, so that it holds neither
// GDI+ running nor an image's lent DC, both of which belong to one thread's use.
BOOL CALLBACK DecodePageImage(INIT_ONCE*, void*, void**) {
    Image image;
    LoadSkinImage(image, kPageImageId);
    if (image.IsNull())
        return TRUE;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.Width();
    info.bmiHeader.biHeight = image.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap section(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!section || !dc)
        return TRUE;
    {
        SelectedObject selected(dc.get(), section.get());
        if (!image.BitBlt(dc.get(), 0, 0, image.Width(), image.Height(), 0, 0))
            return TRUE;
    }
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

SIZE PageImageSize() {
    PreparePageImage();
    return pageImageSize;
}

bool CopyPageImage(HDC dest, int x, int y, int w, int h, int sx, int sy) {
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
