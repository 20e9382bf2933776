// Display scaling without a window: lengths given for 96 DPI as drawn at another DPI, and
// which of the skin's drawn sizes a picture is taken from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

// The DPI every length of the skin is given for (100 %).
constexpr int kBaseDpi = 96;
// The skin's pictures are drawn at 1x (ids 201-235) and at 2x (the same id + this).
constexpr int kDoubleImageOffset = 1000;

// A DPI the system reported, or the base DPI when it reported nothing usable (0, negative
// or beyond what any screen has).
int UsableDpi(int reported);

// A length of `pixels` at 96 DPI drawn at `dpi`, rounded to the nearest pixel, halves away
// from zero (so -12 and 12 give the same size, as a font height must). The base DPI gives
// the length itself.
int ScaleLength(int pixels, int dpi);

// Edges are scaled one by one, so controls that touch at 96 DPI still touch.
struct ScaledBox {
    int left;
    int top;
    int right;
    int bottom;
};
ScaledBox ScaleBox(const ScaledBox& box, int dpi);

// The drawn size a picture is taken from at `dpi`: the smallest of 1 and 2 that is at least
// the scale, else the largest; a picture is only ever reduced, never enlarged, up to 200 %.
int SkinImageFactor(int dpi);

// How many equal cells lie side by side in skin picture `id` (1x id).
int SkinImageCells(int id);

// Button pictures (every picture of more than one cell) are drawn with white as their
// transparent colour, so each of their pixels is either fully opaque or fully transparent.
// A reduced picture gets half-covered pixels along its edges, which would be blended with
// white: each becomes opaque when at least half covered, else transparent. `row` holds
// blue, green, red, alpha per pixel, colours straight.
void KeepCoverageWhole(uint8_t* row, size_t pixels);

}  // namespace velora
