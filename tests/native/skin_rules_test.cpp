// Pixel, bar, fade, outline and centring rules of the skin, without windows.
#include <gtest/gtest.h>

#include <vector>

#include "framework/center_rules.h"
#include "skin/skin_rules.h"

namespace velora {
namespace {

// One pixel before and after premultiplying. The three colours are compared with out; alpha is
// expected back as it went in.
struct PixelCase {
    const char* name;
    uint8_t in[4];  // blue, green, red, alpha
    bool avoidWhite;
    uint8_t out[3];
};

// Each colour becomes colour * alpha / 255, rounded down: 100 at alpha 127 is 49.8 and gives 49.
// avoidWhite looks at the result of that product, not at the input: half-covered white ends at 128
// and is left alone, while opaque white would stay 255, 255, 255 and has its blue lowered to 254.
// A pixel with one channel at 254 already differs from white and is kept.
const PixelCase kPixelCases[] = {
    {"transparent_blue", {200, 0, 0, 0}, false, {0, 0, 0}},
    {"transparent_white_avoid", {255, 255, 255, 0}, true, {0, 0, 0}},
    {"opaque_white_avoid", {255, 255, 255, 255}, true, {254, 255, 255}},
    {"opaque_white_plain", {255, 255, 255, 255}, false, {255, 255, 255}},
    {"half_white", {255, 255, 255, 128}, false, {128, 128, 128}},
    {"half_white_avoid", {255, 255, 255, 128}, true, {128, 128, 128}},
    {"opaque_colour_kept", {13, 150, 13, 255}, true, {13, 150, 13}},
    {"rounds_down", {100, 1, 254, 127}, false, {49, 0, 126}},
    {"near_white_not_touched", {255, 254, 255, 255}, true, {255, 254, 255}},
};

TEST(PremultiplyPixel, Cases) {
    for (const PixelCase& c : kPixelCases) {
        uint8_t pixel[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        PremultiplyPixel(pixel, c.in[3], c.avoidWhite);
        EXPECT_EQ(pixel[0], c.out[0]) << c.name;
        EXPECT_EQ(pixel[1], c.out[1]) << c.name;
        EXPECT_EQ(pixel[2], c.out[2]) << c.name;
        EXPECT_EQ(pixel[3], c.in[3]) << c.name << ": alpha is not changed";
    }
}

// Every channel value against every alpha: the floor of the exact product.
TEST(PremultiplyPixel, MatchesFloorOfProductEverywhere) {
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
            // Three bytes are enough, as alpha is passed separately. Green runs against blue, so
            // one call covers two different values.
            uint8_t pixel[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v)};
            PremultiplyPixel(pixel, static_cast<uint8_t>(a), false);
            // The small addend catches quotients that should be whole but land just below in
            // floating point. It can't lift another value to the next integer, because a true
            // fraction here is at most 254/255.
            ASSERT_EQ(pixel[0], static_cast<int>(static_cast<double>(v) * a / 255.0 + 1e-9)) << v << " " << a;
            ASSERT_EQ(pixel[1], static_cast<int>(static_cast<double>(255 - v) * a / 255.0 + 1e-9)) << v << " " << a;
        }
    }
}

// The third argument is the number of bytes per pixel. With 3 there is no alpha byte and the pixel
// counts as opaque; with 4 the last byte of each pixel is its alpha, so the same colour vanishes
// at 0 and stays at 255.
TEST(PremultiplyRow, OpaqueRowsCountAsAlpha255AndFourByteRowsUseTheirOwn) {
    uint8_t opaque[6] = {255, 255, 255, 10, 20, 30};
    PremultiplyRow(opaque, 2, 3, true);
    EXPECT_EQ(std::vector<uint8_t>(opaque, opaque + 6), (std::vector<uint8_t>{254, 255, 255, 10, 20, 30}));
    uint8_t withAlpha[8] = {200, 100, 50, 0, 200, 100, 50, 255};
    PremultiplyRow(withAlpha, 2, 4, false);
    EXPECT_EQ(std::vector<uint8_t>(withAlpha, withAlpha + 8), (std::vector<uint8_t>{0, 0, 0, 0, 200, 100, 50, 255}));
}

// A transparent pixel leaves every page colour unchanged; opaque lettering kept at blue 254
// survives the white key; half-transparent white over white turns into the key.
TEST(BlendAndKey, TransparentKeepsTheDestination) {
    for (int d = 0; d < 256; ++d) {
        uint8_t pixel[3] = {200, 17, 255};
        PremultiplyPixel(pixel, 0, true);
        // A premultiplied transparent pixel is 0 in each channel, so blending adds nothing and d
        // must come back exactly, without a rounding loss.
        for (uint8_t channel : pixel)
            ASSERT_EQ(BlendChannel(channel, static_cast<uint8_t>(d), 0), d);
    }
}

TEST(BlendAndKey, WhiteLetteringSurvivesHalfWhiteIsKeyedOut) {
    uint8_t lettering[3] = {255, 255, 255};
    PremultiplyPixel(lettering, 255, true);
    uint8_t onWhite[3];
    for (int i = 0; i < 3; ++i)
        onWhite[i] = BlendChannel(lettering[i], 255, 255);
    // Opaque lettering replaces the page completely, so its blue of 254 arrives unchanged and
    // keeps the pixel from matching the key.
    EXPECT_FALSE(IsWhiteKey(onWhite[0], onWhite[1], onWhite[2]));

    uint8_t half[3] = {255, 255, 255};
    PremultiplyPixel(half, 128, true);
    for (int i = 0; i < 3; ++i)
        onWhite[i] = BlendChannel(half[i], 255, 128);
    // Half-covered white premultiplies to 128, and the white page adds 255 * 127 / 255 = 127. The
    // sum is 255 in all three channels, which is the key, even though avoidWhite was set.
    EXPECT_TRUE(IsWhiteKey(onWhite[0], onWhite[1], onWhite[2]));
    EXPECT_FALSE(IsWhiteKey(254, 255, 255));
}

struct BarCase {
    int headX;
    int fillWidth;
    bool drawHead;
};

// The fill starts at x 31 and reaches to the head, so its width is headX - 31: a head at 500 gives
// 469. A head left of the start, as at 20, gives width 0 and not a negative one, and is still
// drawn where asked. From 501 on the bar is full: width 490, no head.
TEST(ProgressBarLayout, Cases) {
    const BarCase cases[] = {
        {31, 0, true}, {32, 1, true}, {500, 469, true}, {501, 490, false}, {900, 490, false}, {20, 0, true},
    };
    for (const BarCase& c : cases) {
        BarLayout layout = ProgressBarLayout(c.headX);
        EXPECT_EQ(layout.fillX, 31) << c.headX;
        EXPECT_EQ(layout.fillY, 341) << c.headX;
        EXPECT_EQ(layout.fillHeight, 13) << c.headX;
        EXPECT_EQ(layout.fillWidth, c.fillWidth) << c.headX;
        EXPECT_EQ(layout.drawHead, c.drawHead) << c.headX;
        if (c.drawHead) {
            EXPECT_EQ(layout.headX, c.headX);
            EXPECT_EQ(layout.headY, 341);
        }
    }
    // The full bar ends where a head at 500 ends.
    BarLayout full = ProgressBarLayout(501);
    BarLayout last = ProgressBarLayout(500);
    // The full fill ends at 31 + 490 = 521, so the equation holds for a head width of 20. Changing
    // the head picture's width or the full width alone breaks it.
    EXPECT_EQ(full.fillX + full.fillWidth, last.headX + kBarHeadWidth + 1);
}

// Collects the alpha of each tick up to and including the one marked finished. The limit of 40
// ticks keeps a fade that never finishes from hanging the test; finishedAfter then stays -1.
std::vector<int> RunFade(FadeKind kind, int* finishedAfter) {
    std::vector<int> alphas;
    *finishedAfter = -1;
    for (uint32_t n = 0; n < 40; ++n) {
        FadeTick tick = FadeTickFor(kind, n);
        alphas.push_back(tick.alpha);
        if (tick.finished) {
            *finishedAfter = static_cast<int>(n) + 1;
            break;
        }
    }
    return alphas;
}

// Going from 0 to 255 in steps of 15 takes 17 steps and so 18 values. The tick that reports the
// end still carries the last alpha, so that value must be shown before the fade is closed.
TEST(Fade, InAndOutTakeEighteenTicksAndEndOnlyAfterTheLast) {
    struct {
        FadeKind kind;
        int first;
        int last;
        int step;
    } cases[] = {{FadeKind::In, 0, 255, 15}, {FadeKind::Out, 255, 0, -15}};
    for (const auto& c : cases) {
        int finishedAfter = 0;
        std::vector<int> alphas = RunFade(c.kind, &finishedAfter);
        ASSERT_EQ(finishedAfter, 18);
        // Has to stop the test on failure, since front() and back() need a vector that is not
        // empty.
        ASSERT_EQ(alphas.size(), 18u);
        EXPECT_EQ(alphas.front(), c.first);
        EXPECT_EQ(alphas.back(), c.last);
        for (size_t i = 1; i < alphas.size(); ++i)
            EXPECT_EQ(alphas[i] - alphas[i - 1], c.step) << i;
    }
}

// The outline is looked up by dialog size; a size without one, such as 400 by 300, gives null, so
// callers must check before indexing.
TEST(DialogOutline, CornersAreCutByTheirAmounts) {
    const Vertex* message = DialogOutline(300, 150);
    ASSERT_NE(message, nullptr);
    // Top corners by 2, bottom corners by 3.
    EXPECT_EQ(message[0].y, 2);
    EXPECT_EQ(message[1].x, 2);
    EXPECT_EQ(300 - message[2].x, 2);
    EXPECT_EQ(150 - message[4].y, 3);
    EXPECT_EQ(300 - message[5].x, 3);
    EXPECT_EQ(message[6].x, 3);
    EXPECT_EQ(150 - message[7].y, 3);
    const Vertex* finish = DialogOutline(306, 93);
    ASSERT_NE(finish, nullptr);
    // Eight points, clockwise from the left edge's upper end. Points 0 and 1 cut the top left
    // corner, 2 and 3 the top right, 4 and 5 the bottom right, 6 and 7 the bottom left.
    const Vertex expected[8] = {{0, 2}, {2, 0}, {304, 0}, {306, 2}, {306, 91}, {304, 93}, {2, 93}, {0, 91}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(finish[i].x, expected[i].x) << i;
        EXPECT_EQ(finish[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(DialogOutline(400, 300), nullptr);
}

struct CenterCase {
    const char* name;
    Box size;
    Box center;
    Box area;
    Position expected;
};

TEST(CenteredPosition, Cases) {
    const Box screen = {0, 0, 1024, 738};
    // The window's middle is put on the middle of center, then the position is pushed back into
    // area. Over the owner: (100 + 650) / 2 - 150 = 225. At the lower right, x would be 1000 - 150
    // = 850 and is held at 1024 - 300 = 724. The left and top limits win when a window is larger
    // than the area: 1024 - 1200 is negative, so x becomes 0.
    const CenterCase cases[] = {
        {"over_owner", {0, 0, 300, 150}, {100, 100, 650, 500}, screen, {225, 225}},
        {"over_work_area", {0, 0, 300, 150}, screen, screen, {362, 294}},
        {"odd_sizes_halve_down", {0, 0, 301, 151}, {100, 100, 201, 201}, screen, {0, 75}},
        {"clamped_right_bottom", {0, 0, 300, 150}, {900, 700, 1100, 800}, screen, {724, 588}},
        {"clamped_left_top", {0, 0, 300, 150}, {-200, -100, 0, 0}, screen, {0, 0}},
        {"area_not_at_origin", {0, 0, 300, 150}, {1300, 10, 1400, 20}, {1024, 30, 2048, 800}, {1200, 30}},
        {"too_big_keeps_left_top", {0, 0, 1200, 900}, screen, screen, {0, 0}},
    };
    for (const CenterCase& c : cases) {
        Position at = CenteredPosition(c.size, c.center, c.area);
        EXPECT_EQ(at.x, c.expected.x) << c.name;
        EXPECT_EQ(at.y, c.expected.y) << c.name;
    }
}

}  // namespace
}  // namespace velora
