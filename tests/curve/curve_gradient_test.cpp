// Gradients: linear geometry across a box, radial positions around the
// centre, dithering, and ramps that must be read only within their data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

Contour Box(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }
int Red(uint32_t argb) { return (argb >> 16) & 0xFF; }

TEST(CurveGradient, LinearAt90DegreesRunsLeftToRight) {
    Destination dest(120, 12, 32, 32, 0);
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 1}});
    Draw(dest, Shape{Box(10, 1, 100, 10)}, {.ramp = ramp, .angleOrRadius = ToFixed(90)});
    EXPECT_LE(Red(dest.Pixel32(10, 5)), 4);
    EXPECT_GE(Red(dest.Pixel32(109, 5)), 250);
    EXPECT_NEAR(Red(dest.Pixel32(60, 5)), 128, 6);
    // Down a column the position changes very little.
    EXPECT_NEAR(Red(dest.Pixel32(60, 2)), Red(dest.Pixel32(60, 9)), 4);
    for (int x = 11; x < 110; x += 7) EXPECT_GE(Red(dest.Pixel32(x, 5)) + 3, Red(dest.Pixel32(x - 7, 5)));
}

TEST(CurveGradient, FlatRampDithersVerticalNeighbours) {
    Destination dest(16, 16, 32, 32, 0);
    const auto ramp = RampBytes({{32768, 32768, 32768, 32768, 0}, {32768, 32768, 32768, 32768, 1}});
    Draw(dest, Shape{Box(0, 0, 16, 16)}, {.ramp = ramp, .angleOrRadius = ToFixed(30)});
    const int a = Red(dest.Pixel32(5, 4)), b = Red(dest.Pixel32(5, 5));
    EXPECT_EQ(std::abs(a - b), 3);   // +256 against -512 in 16-bit units
}

// The red of each pixel of a row as the radial stepping gives it: the row
// starts at the exact distance of its first column, and each step takes the
// position from the distance and then adds (x - cx + 1/2) / d to it, where a
// distance below one pixel is measured again instead. A pixel shows the
// colour of the step before it (the first one the ramp's first entry). Red
// runs 0 to 65535 over the ramp; 32-bit dither by row parity.
std::vector<int> SteppedRadialRow(int radius, int centreX, int centreY, int left, int right, int row) {
    auto divide = [](int64_t n, int64_t d) {   // n / d rounded half away from zero
        const int64_t q = (std::llabs(n) + std::llabs(d) / 2) / std::llabs(d);
        return (n < 0) != (d < 0) ? -q : q;
    };
    auto exact = [&](int x) {
        const int64_t dx = int64_t{x - centreX} << 16, dy = int64_t{row - centreY} << 16;
        return static_cast<int64_t>(std::sqrt(static_cast<long double>(dx * dx + dy * dy)));
    };
    const int64_t r = int64_t{radius} << 16;
    const int dither[4] = {-512, 256, 512, -768};
    int64_t d = exact(left);
    int64_t value = 0;
    std::vector<int> red;
    for (int x = left; x < right; ++x) {
        red.push_back(static_cast<int>(std::clamp<int64_t>(value + dither[(row - 1) & 1], 0, 65535) >> 8));
        const int64_t position = divide((r - d) * 65536, r);
        const int64_t slope = divide(int64_t{65535} * 65536, 0x10000);
        value = position > 0x10000 ? 65535 : (slope * position + 0x8000) >> 16;
        d = d < 0x10000 ? exact(x + 1) : d + divide(((int64_t{x - centreX} << 16) | 0x8000) * 65536, d);
    }
    return red;
}

TEST(CurveGradient, RadialIsBrightestNearTheCentreAndFallsToTheRadius) {
    Destination dest(64, 64, 32, 32, 0);
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 1}});
    Draw(dest, Shape{Box(0, 0, 64, 64)},
         {.gradientType = 1, .ramp = ramp, .angleOrRadius = ToFixed(20), .centerX = ToFixed(30), .centerY = ToFixed(30)});
    // The distance is stepped along the row, which overestimates it near
    // the centre: the peak lies near the pixel right of the given centre and
    // falls short of the ramp's end.
    int peak = 0, peakX = 0;
    for (int x = 0; x < 64; ++x) {
        if (Red(dest.Pixel32(x, 30)) > peak) {
            peak = Red(dest.Pixel32(x, 30));
            peakX = x;
        }
    }
    EXPECT_GE(peak, 180);
    EXPECT_NEAR(peakX, 31, 3);
    EXPECT_LE(Red(dest.Pixel32(54, 30)), 30);
    EXPECT_LE(Red(dest.Pixel32(2, 2)), 3);   // beyond the radius the channels clamp
}

// The distance from the centre is followed along the row by its step, not
// measured afresh at every pixel: the peak of a row through the centre falls
// short of the ramp's end and the two sides are not mirror images.
TEST(CurveGradient, RadialStepsTheDistanceAlongEachRow) {
    Destination dest(64, 64, 32, 32, 0);
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 1}});
    Draw(dest, Shape{Box(0, 0, 64, 64)},
         {.gradientType = 1, .ramp = ramp, .angleOrRadius = ToFixed(20), .centerX = ToFixed(30), .centerY = ToFixed(30)});
    for (int row : {12, 25, 30, 31, 40, 49}) {
        const std::vector<int> expected = SteppedRadialRow(20, 31, 30, 0, 64, row);
        for (int x = 0; x < 64; ++x) ASSERT_NEAR(Red(dest.Pixel32(x, row)), expected[x], 1) << x << "," << row;
    }
    EXPECT_LT(Red(dest.Pixel32(31, 30)), 200);
}

// Fault: a radial centre ignored the translation and the radius scaled by
// max(a, d) vanished under rotations.
TEST(CurveGradient, RadialFollowsTheMatrix) {
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 1}});
    Destination plain(64, 64, 32, 32, 0), moved(64, 64, 32, 32, 0), turned(64, 64, 32, 32, 0);
    const DrawOptions base{.gradientType = 1, .ramp = ramp, .angleOrRadius = ToFixed(12), .centerX = ToFixed(20),
                           .centerY = ToFixed(20)};
    Draw(plain, Shape{Box(0, 0, 40, 40)}, base);
    DrawOptions m = base;
    const TransformMatrix move = Matrix(1, 0, 0, 1, 10, 8);   // even: the same dither phase
    m.matrix = &move;
    Draw(moved, Shape{Box(0, 0, 40, 40)}, m);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) ASSERT_EQ(plain.Pixel32(x, y), moved.Pixel32(x + 10, y + 8)) << x << "," << y;
    }
    const TransformMatrix rotate = Matrix(0, 1, -1, 0, 60, 0);
    m.matrix = &rotate;
    Draw(turned, Shape{Box(0, 0, 40, 40)}, m);
    // The rotated centre (20, 20) -> (40, 20) and the radius kept: the row
    // through the centre, over the rotated box's columns 20 to 59.
    const std::vector<int> expected = SteppedRadialRow(12, 41, 20, 20, 60, 20);
    for (int x = 20; x < 60; ++x) ASSERT_NEAR(Red(turned.Pixel32(x, 20)), expected[x - 20], 1) << x;
    EXPECT_GE(Red(turned.Pixel32(42, 20)), 150);
    EXPECT_LE(Red(turned.Pixel32(41 + 14, 20)), 20);
}

// Fault: a row through the centre starting at distance 0 made the next
// step divide by zero; the row must still fall off smoothly.
TEST(CurveGradient, RowThroughTheCentreStaysSmooth) {
    Destination dest(64, 8, 32, 32, 0);
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 1}});
    Draw(dest, Shape{Box(9, 0, 40, 8)},
         {.gradientType = 1, .ramp = ramp, .angleOrRadius = ToFixed(30), .centerX = ToFixed(8), .centerY = ToFixed(4)});
    for (int x = 12; x < 40; ++x) EXPECT_LE(Red(dest.Pixel32(x, 4)), Red(dest.Pixel32(x - 1, 4)) + 3) << x;
}

// Fault: ramps of fewer than two entries were read past their data. One
// whole entry is a flat colour; a partial entry is no gradient.
TEST(CurveGradient, ShortRampsStayWithinTheirData) {
    Destination one(16, 16, 32, 32, 0);
    auto ramp = RampBytes({{65535, 1000, 60000, 2000, 0}});
    Draw(one, Shape{Box(0, 0, 16, 16)}, {.ramp = ramp, .angleOrRadius = ToFixed(45)});
    EXPECT_NEAR((one.Pixel32(8, 8) >> 8) & 0xFF, 60000 >> 8, 3);
    Destination partial(16, 16, 32, 32, 0);
    ramp.resize(7);
    Draw(partial, Shape{Box(0, 0, 16, 16)}, {.color = 0xFF0000FFu, .ramp = ramp, .angleOrRadius = ToFixed(45)});
    EXPECT_EQ(partial.Pixel32(8, 8), 0xFF0000FFu);
    // Positions beyond the last entry keep the cursor on it.
    Destination past(40, 8, 32, 32, 0);
    const auto shortRamp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 0, 0, 0.5}});
    Draw(past, Shape{Box(0, 0, 40, 8)}, {.ramp = shortRamp, .angleOrRadius = ToFixed(90)});
    EXPECT_GE(Red(past.Pixel32(38, 4)), 250);
    EXPECT_TRUE(past.GuardsIntact());
}

TEST(CurveGradient, SixteenBitAndIndexedGradientsStayInside) {
    const auto ramp = RampBytes({{65535, 0, 0, 0, 0}, {65535, 65535, 65535, 0, 1}});
    for (uint32_t format : {16u, 8u, 4u}) {
        const int size = static_cast<int>(format);
        Destination dest(33, 9, size, format, 0);
        Draw(dest, Shape{Box(-3, -2, 40, 20)}, {.antiAlias = true, .ramp = ramp, .angleOrRadius = ToFixed(120)});
        EXPECT_TRUE(dest.GuardsIntact()) << format;
    }
}

}  // namespace
