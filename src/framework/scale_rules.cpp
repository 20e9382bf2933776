/*
 * Converts 96 DPI lengths to a screen's DPI and tells which drawn size and how many cells a skin
 * picture has, keeping no state between calls.
 */
#include "framework/scale_rules.h"

namespace velora {

namespace {

// Beyond 8x no screen of today; above it the arithmetic would only grow fonts past reason.
constexpr int kLargestDpi = kBaseDpi * 8;

}  // namespace

int UsableDpi(int reported) {
    return reported > 0 && reported <= kLargestDpi ? reported : kBaseDpi;
}

int ScaleLength(int pixels, int dpi) {
    dpi = UsableDpi(dpi);
    // Rounds the magnitude and puts the sign back afterwards, since integer division cuts toward
    // zero. For -13 at 144 DPI, (1872 + 48) / 96 is 20, returned as -20.
    long long scaled = static_cast<long long>(pixels < 0 ? -pixels : pixels) * dpi;
    int rounded = static_cast<int>((scaled + kBaseDpi / 2) / kBaseDpi);
    return pixels < 0 ? -rounded : rounded;
}

ScaledBox ScaleBox(const ScaledBox& box, int dpi) {
    return {ScaleLength(box.left, dpi), ScaleLength(box.top, dpi), ScaleLength(box.right, dpi),
            ScaleLength(box.bottom, dpi)};
}

int SkinImageFactor(int dpi) {
    return UsableDpi(dpi) <= kBaseDpi ? 1 : 2;
}

void KeepCoverageWhole(uint8_t* row, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t& alpha = row[i * 4 + 3];
        // 128 becomes 255 and 127 becomes 0.
        alpha = alpha >= 128 ? 255 : 0;
    }
}

int SkinImageCells(int id) {
    switch (id) {
        case 205:
        case 206:
        case 207:
        case 208:
        case 209:
        case 211:
        case 212:
        case 214:
        case 216:
        case 217:
        case 228:
        case 229:
        case 230:
        case 234:
            return 2;
        case 235:
            return 4;
        default:
            return 1;
    }
}

}  // namespace velora
