// GDI+, loaded from the system folder by the first picture that is decoded: it is no DLL
// that Windows always maps from there, so it has no place in the import table. The flat
// functions the image class uses, under their own names, so that calls read as they would
// through the import library.
#pragma once

#include <windows.h>

#include <gdiplus.h>

namespace velora {
namespace gdiplus_api {

// Loads GDI+ and looks up every function below, once per process; false when the DLL or
// one of them is missing, and then every pointer stays null. Safe from any thread.
bool Load();

#define VELORA_GDIPLUS_FUNCTIONS(X)                                                        \
    X(GdiplusStartup, Gdiplus::GdiplusStartup)                                             \
    X(GdiplusShutdown, Gdiplus::GdiplusShutdown)                                           \
    X(GdipCreateBitmapFromStream, Gdiplus::DllExports::GdipCreateBitmapFromStream)         \
    X(GdipCreateBitmapFromScan0, Gdiplus::DllExports::GdipCreateBitmapFromScan0)           \
    X(GdipDisposeImage, Gdiplus::DllExports::GdipDisposeImage)                             \
    X(GdipGetImageWidth, Gdiplus::DllExports::GdipGetImageWidth)                           \
    X(GdipGetImageHeight, Gdiplus::DllExports::GdipGetImageHeight)                         \
    X(GdipGetImagePixelFormat, Gdiplus::DllExports::GdipGetImagePixelFormat)               \
    X(GdipGetImagePaletteSize, Gdiplus::DllExports::GdipGetImagePaletteSize)               \
    X(GdipGetImagePalette, Gdiplus::DllExports::GdipGetImagePalette)                       \
    X(GdipBitmapLockBits, Gdiplus::DllExports::GdipBitmapLockBits)                         \
    X(GdipBitmapUnlockBits, Gdiplus::DllExports::GdipBitmapUnlockBits)                     \
    X(GdipGetImageGraphicsContext, Gdiplus::DllExports::GdipGetImageGraphicsContext)       \
    X(GdipSetCompositingMode, Gdiplus::DllExports::GdipSetCompositingMode)                 \
    X(GdipDrawImageRectI, Gdiplus::DllExports::GdipDrawImageRectI)                         \
    X(GdipDeleteGraphics, Gdiplus::DllExports::GdipDeleteGraphics)                         \
    X(GdipSetInterpolationMode, Gdiplus::DllExports::GdipSetInterpolationMode)             \
    X(GdipSetPixelOffsetMode, Gdiplus::DllExports::GdipSetPixelOffsetMode)                 \
    X(GdipDrawImageRectRectI, Gdiplus::DllExports::GdipDrawImageRectRectI)                 \
    X(GdipCreateImageAttributes, Gdiplus::DllExports::GdipCreateImageAttributes)           \
    X(GdipSetImageAttributesWrapMode, Gdiplus::DllExports::GdipSetImageAttributesWrapMode) \
    X(GdipDisposeImageAttributes, Gdiplus::DllExports::GdipDisposeImageAttributes)

#define VELORA_GDIPLUS_DECLARE(name, declared) extern decltype(&declared) name;
VELORA_GDIPLUS_FUNCTIONS(VELORA_GDIPLUS_DECLARE)
#undef VELORA_GDIPLUS_DECLARE

}  // namespace gdiplus_api
}  // namespace velora
