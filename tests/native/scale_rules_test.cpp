// Display scaling: lengths, rectangles and the drawn size a picture is taken from.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/scale_rules.h"

namespace velora {
namespace {

struct LengthCase {
    int pixels;
    int dpi;
    int scaled;
};

TEST(ScaleLength, Table) {
    const LengthCase cases[] = {
        // 100 %: every length as given, including the negative font heights.
        {550, 96, 550},
        {-12, 96, -12},
        {0, 96, 0},
        {1, 96, 1},
        // 125 %: 1.25 x, halves away from zero in both directions.
        {550, 120, 688},
        {400, 120, 500},
        {-12, 120, -15},
        {-13, 120, -16},
        {13, 120, 16},
        {2, 120, 3},
        {-2, 120, -3},
        {1, 120, 1},
        {300, 120, 375},
        // 150 %
        {550, 144, 825},
        {-12, 144, -18},
        {13, 144, 20},
        {-13, 144, -20},
        {1, 144, 2},
        {17, 144, 26},
        // 175 % and 200 %
        {550, 168, 963},
        {-14, 168, -25},
        {550, 192, 1100},
        {-12, 192, -24},
        {13, 192, 26},
        // Nothing usable reported: as at 100 %.
        {550, 0, 550},
        {550, -96, 550},
        {550, 100000, 550},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(ScaleLength(c.pixels, c.dpi), c.scaled) << c.pixels << " px at " << c.dpi << " DPI";
}

// Against an independent formula over every length the skin uses and the usual DPIs: the
// nearest pixel, and the same size for a length and its negative.
TEST(ScaleLength, NearestPixelAndSymmetric) {
    for (int dpi : {72, 96, 108, 120, 144, 168, 192, 240, 288, 384}) {
        for (int px = -1200; px <= 1200; ++px) {
            double exact = px * dpi / 96.0;
            int got = ScaleLength(px, dpi);
            ASSERT_LE(std::fabs(got - exact), 0.5) << px << " at " << dpi;
            ASSERT_EQ(got, -ScaleLength(-px, dpi)) << px << " at " << dpi;
        }
    }
}

TEST(ScaleBox, EdgesScaledOneByOneSoNeighboursStillTouch) {
    // The minimise and close buttons share the edge 510.
    ScaledBox minimise = ScaleBox({480, 13, 510, 33}, 120);
    ScaledBox close = ScaleBox({510, 13, 540, 33}, 120);
    EXPECT_EQ(minimise.right, close.left);
    EXPECT_EQ(minimise.left, 600);
    EXPECT_EQ(close.right, 675);
    ScaledBox same = ScaleBox({174, 193, 378, 259}, 96);
    EXPECT_EQ(same.left, 174);
    EXPECT_EQ(same.top, 193);
    EXPECT_EQ(same.right, 378);
    EXPECT_EQ(same.bottom, 259);
    ScaledBox doubled = ScaleBox({174, 193, 378, 259}, 192);
    EXPECT_EQ(doubled.right - doubled.left, 408);
    EXPECT_EQ(doubled.bottom - doubled.top, 132);
}

TEST(SkinImageFactor, SmallestDrawnSizeAtOrAboveTheScale) {
    const struct {
        int dpi;
        int factor;
    } cases[] = {
        {72, 1},
        {96, 1},
        {97, 2},
        {120, 2},
        {144, 2},
        {168, 2},
        {192, 2},
        // Above 200 % the largest drawn size, enlarged.
        {240, 2},
        {288, 2},
        // Nothing usable: 100 %.
        {0, 1},
        {-1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkinImageFactor(c.dpi), c.factor) << c.dpi << " DPI";
}

TEST(SkinImageCells, ButtonsHaveTheirCells) {
    const struct {
        int id;
        int cells;
    } cases[] = {
        {201, 1}, {202, 1}, {205, 2}, {206, 2}, {208, 2}, {209, 2}, {210, 1}, {212, 2}, {213, 1}, {215, 1},
        {216, 2}, {219, 1}, {221, 1}, {225, 1}, {227, 1}, {230, 2}, {233, 1}, {234, 2}, {235, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkinImageCells(c.id), c.cells) << "picture " << c.id;
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

TEST(KeepCoverageWhole, HalfCoveredOrMoreBecomesOpaqueColoursKept) {
    const struct {
        uint8_t alpha;
        uint8_t kept;
    } cases[] = {{0, 0}, {1, 0}, {127, 0}, {128, 255}, {200, 255}, {255, 255}};
    for (const auto& c : cases) {
        uint8_t pixel[4] = {10, 20, 30, c.alpha};
        KeepCoverageWhole(pixel, 1);
        EXPECT_EQ(pixel[3], c.kept) << int(c.alpha);
        EXPECT_EQ(pixel[0], 10);
        EXPECT_EQ(pixel[1], 20);
        EXPECT_EQ(pixel[2], 30);
    }
}

}  // namespace
}  // namespace velora
