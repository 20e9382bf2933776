#include "skin/skin_rules.h"

namespace velora {

namespace {

const Vertex kMessageOutline[kOutlineVertices] = {{0, 2},     {2, 0},     {298, 0}, {300, 2},
                                                  {300, 147}, {297, 150}, {3, 150}, {0, 147}};
const Vertex kFinishOutline[kOutlineVertices] = {{0, 2},    {2, 0},    {304, 0}, {306, 2},
                                                 {306, 91}, {304, 93}, {2, 93},  {0, 91}};

}  // namespace

void PremultiplyPixel(uint8_t* bgr, uint8_t alpha, bool avoidWhite) {
    for (int i = 0; i < 3; ++i)
        bgr[i] = static_cast<uint8_t>(static_cast<unsigned>(bgr[i]) * alpha / 255);
    if (avoidWhite && bgr[0] == 255 && bgr[1] == 255 && bgr[2] == 255)
        bgr[0] = 254;
}

void PremultiplyRow(uint8_t* row, size_t pixels, size_t bytesPerPixel, bool avoidWhite) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* pixel = row + i * bytesPerPixel;
        PremultiplyPixel(pixel, bytesPerPixel == 4 ? pixel[3] : 255, avoidWhite);
    }
}

uint8_t BlendChannel(uint8_t premultiplied, uint8_t destination, uint8_t alpha) {
    unsigned value = premultiplied + static_cast<unsigned>(destination) * (255u - alpha) / 255u;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

bool IsWhiteKey(uint8_t blue, uint8_t green, uint8_t red) {
    return blue == 255 && green == 255 && red == 255;
}

BarLayout ProgressBarLayout(int barHeadX) {
    BarLayout layout = {kBarLeft, kBarTop, 0, kBarHeight, false, 0, kBarTop};
    if (barHeadX > kBarHeadLast) {
        layout.fillWidth = kBarFullWidth;
        return layout;
    }
    // A head left of the bar's start would stretch the fill backwards (mirrored); the
    // fill is simply empty then.
    layout.fillWidth = barHeadX > kBarLeft ? barHeadX - kBarLeft : 0;
    layout.drawHead = true;
    layout.headX = barHeadX;
    return layout;
}

FadeTick FadeTickFor(FadeKind kind, uint32_t n, uint32_t step, uint8_t ceiling) {
    // The step count wraps at 256 like the byte the alpha is kept in.
    uint32_t up = (step * n) % 256u;
    uint8_t alpha = kind == FadeKind::In ? static_cast<uint8_t>(up) : static_cast<uint8_t>(ceiling - up);
    return {alpha, n + 1 > kFadeLastTick};
}

const Vertex* DialogOutline(int width, int height) {
    if (width == 300 && height == 150)
        return kMessageOutline;
    if (width == 306 && height == 93)
        return kFinishOutline;
    return nullptr;
}

}  // namespace velora
