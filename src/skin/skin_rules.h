// Pixel and geometry rules of the skin that need no window: colour premultiplication and
// the white colour key, the progress bar's layout, the fade's alpha steps and the
// outlines of the small dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

// Multiplies one pixel's colour bytes (blue, green, red) by `alpha` / 255, rounding down.
// With `avoidWhite` a result of pure white becomes blue 254, so that it is not taken for
// the transparent white of the state bitmaps.
void PremultiplyPixel(uint8_t* bgr, uint8_t alpha, bool avoidWhite);

// One row of pixels of `bytesPerPixel` 3 (opaque) or 4 (blue, green, red, alpha).
void PremultiplyRow(uint8_t* row, size_t pixels, size_t bytesPerPixel, bool avoidWhite);

// One channel of a premultiplied source blended over a destination (source over).
uint8_t BlendChannel(uint8_t premultiplied, uint8_t destination, uint8_t alpha);

// True when a pixel of a state bitmap is the transparent colour and is not drawn.
bool IsWhiteKey(uint8_t blue, uint8_t green, uint8_t red);

// Where the progress bar's fill and head go for a head position.
struct BarLayout {
    int fillX;
    int fillY;
    int fillWidth;
    int fillHeight;
    bool drawHead;
    int headX;
    int headY;
};
constexpr int kBarLeft = 31;
constexpr int kBarTop = 341;
constexpr int kBarHeight = 13;
constexpr int kBarHeadWidth = 20;
constexpr int kBarHeadLast = 500;  // beyond this the bar is full and has no head
constexpr int kBarFullWidth = 490;
BarLayout ProgressBarLayout(int barHeadX);

// Fade steps: the alpha a tick with counter `n` sets, and whether that tick ends the fade.
enum class FadeKind { In, Out };
constexpr int kFadeStep = 15;
constexpr uint32_t kFadeLastTick = 17;
struct FadeTick {
    uint8_t alpha;
    bool finished;  // the timer's end action runs after this tick
};
// `step` and `ceiling` are 15 and 255 for the pages; the finish notice fades by 9 up to 153.
FadeTick FadeTickFor(FadeKind kind, uint32_t n, uint32_t step = kFadeStep, uint8_t ceiling = 255);

// Cut-corner outlines, eight vertices each, in window coordinates.
struct Vertex {
    int x;
    int y;
};
constexpr size_t kOutlineVertices = 8;
// Null for sizes that have no outline.
const Vertex* DialogOutline(int width, int height);

}  // namespace velora
