// Skin pictures from the executable's own resources, and their preparation for blending.
#pragma once

#include <windows.h>

#include "framework/image.h"

namespace velora {

// A movable global block holding a copy of `bytes`, for a stream the decoder reads from;
// null when none could be made.
HGLOBAL CopyToGlobalBlock(const void* bytes, size_t size);

// Fills `image` from resource `id` of type `type`. False when the resource is missing or
// its bytes could not be handed to the decoder; true does not mean it decoded, so callers
// look at image.IsNull() or draw regardless (an empty image draws nothing).
bool LoadSkinImage(Image& image, int id, const wchar_t* type = L"PNG");

// Fills `image` with skin picture `id` as drawn at `dpi`: each of its cells at
// cellWidth x cellHeight (0 for the cell's size at 96 DPI scaled). At 96 DPI this is the
// picture itself. Otherwise it is taken from the smallest drawn size (1x, or 2x = id + 1000)
// that is at least the scale, and reduced to the size with high-quality filtering: callers
// do this once per DPI, when they build their bitmaps, never when they paint.
bool LoadSkinImageAt(Image& image, int id, int dpi, int cellWidth = 0, int cellHeight = 0);

// Premultiplies the colours by alpha in place (images without alpha count as opaque).
// `avoidWhite` keeps pixels from ending up pure white, the colour key of the state bitmaps.
void PremultiplyAlpha(Image& image, bool avoidWhite);

// Skin image 201, the wizard pages' background, which the pages and the pictures over it
// are composed on. It is decoded once for the process, by the first thread that needs it,
// and kept as a bitmap that any thread copies from: the pages run on two threads.
constexpr int kPageImageId = 201;
// Decodes it now unless that has happened; the interactive start calls it early.
void PreparePageImage();
// Its size at `dpi`; 0 x 0 when it could not be decoded.
SIZE PageImageSize(int dpi = 96);
// Copies its part at (sx, sy), w x h, to (x, y) of `dest`, as drawn at `dpi` (coordinates at
// that DPI); false when there is nothing to copy. Each DPI's copy is made once per process.
bool CopyPageImage(HDC dest, int x, int y, int w, int h, int sx, int sy, int dpi = 96);

}  // namespace velora
