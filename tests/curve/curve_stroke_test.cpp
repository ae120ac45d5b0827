// Pen stroking: the outline points of ends, miter and round joins, closed
// contours, degenerate contours and quadratics, and the limits of the
// regions the outlines are written in.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/vector/curve_stream.h"
#include "codecs/vector/curve_stroke.h"
#include "common/byte_order.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

struct OutlinePoint {
    double x, y;
    bool off;
    bool operator==(const OutlinePoint&) const = default;
};
using Outline = std::vector<OutlinePoint>;

void PrintTo(const OutlinePoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << (p.off ? " off)" : ")"); }

struct StrokeResult {
    bool produced = false;
    std::vector<Outline> contours;
};

StrokeResult Stroke(const Shape& shape, int fill, double pen, double miter, uint32_t join, int32_t capacity = 256,
                    size_t resultBytes = 0) {
    const std::vector<uint8_t> path = PathBytes(shape);
    std::vector<uint8_t> scratch(48 * static_cast<size_t>(capacity) + 64, 0xEE);
    uint8_t* result = scratch.data() + 32 * static_cast<size_t>(capacity);
    if (resultBytes == 0) resultBytes = 16 * static_cast<size_t>(capacity);
    size_t size = 0;
    const uint8_t* out = CurveStrokePath(ToFixed(miter), path.data(), scratch.data(), scratch.data() + 16 * capacity,
                                         capacity, result, resultBytes, fill, ToFixed(pen), join, &size);
    // Nothing is written past the result region.
    for (size_t i = 32 * static_cast<size_t>(capacity) + resultBytes; i < scratch.size(); ++i) {
        EXPECT_EQ(scratch[i], 0xEE) << "written past the result at " << i;
    }
    StrokeResult r;
    if (out == nullptr) return r;
    r.produced = true;
    CurvePathInfo info;
    EXPECT_TRUE(CurveValidatePath(out, size, &info));
    const uint8_t* p = out + 4;
    for (uint32_t c = 0; c < LoadBigEndian32(out); ++c) {
        const uint32_t n = LoadBigEndian32(p);
        const uint8_t* bits = p + 4;
        const uint8_t* points = bits + 4 * ((n + 31) / 32);
        Outline outline;
        for (uint32_t i = 0; i < n; ++i) {
            const bool off = (bits[i / 8] >> (7 - i % 8)) & 1;
            outline.push_back({LoadBigEndianSigned32(points + 8 * i) / 65536.0, LoadBigEndianSigned32(points + 8 * i + 4) / 65536.0, off});
        }
        r.contours.push_back(outline);
        p = points + 8 * n;
    }
    return r;
}

TEST(CurveStroke, AnOpenLineIsARectangleWithFlatEnds) {
    const StrokeResult r = Stroke({{{0, 0}, {10, 0}}}, 0, 2, 1, 0);
    ASSERT_TRUE(r.produced);
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0], (Outline{{10, 1, false}, {0, 1, false}, {0, -1, false}, {10, -1, false}}));
}

TEST(CurveStroke, ARightAngleMitersWithinTheLimit) {
    const StrokeResult r = Stroke({{{0, 0}, {10, 0}, {10, 10}}}, 0, 2, 1, 0);
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0], (Outline{{9, 10, false}, {9, 1, false}, {0, 1, false}, {0, -1, false}, {11, -1, false},
                                      {11, 10, false}}));
}

TEST(CurveStroke, AMiterBeyondItsLengthIsCut) {
    // 'mitr' 0.25 of a pen of 2: the miter may reach 0.5 along each leg.
    const StrokeResult r = Stroke({{{0, 0}, {10, 0}, {10, 10}}}, 0, 2, 0.25, 0);
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0], (Outline{{9, 10, false}, {9, 1, false}, {0, 1, false}, {0, -1, false}, {10.5, -1, false},
                                      {11, -0.5, false}, {11, 10, false}}));
}

TEST(CurveStroke, RoundJoinsAreTwoQuadraticArcs) {
    const StrokeResult r = Stroke({{{0, 0}, {10, 0}, {10, 10}}}, 0, 2, 1, 1);
    ASSERT_EQ(r.contours.size(), 1u);
    const Outline& o = r.contours[0];
    ASSERT_EQ(o.size(), 9u);
    // The inner side keeps its single point; the outer side has on, off,
    // off, on around the corner, at w tan(45/2) along each leg.
    EXPECT_EQ(o[1], (OutlinePoint{9, 1, false}));
    const double t = std::tan(M_PI / 8);
    EXPECT_EQ(o[4], (OutlinePoint{10, -1, false}));
    EXPECT_TRUE(o[5].off && !o[4].off && o[6].off && !o[7].off);
    EXPECT_NEAR(o[5].x, 10 + t, 1e-4);
    EXPECT_NEAR(o[5].y, -1, 1e-4);
    EXPECT_NEAR(o[6].x, 11, 1e-4);
    EXPECT_NEAR(o[6].y, -t, 1e-4);
    EXPECT_EQ(o[7], (OutlinePoint{11, 0, false}));
    // A straight continuation gives one on-curve point on each side.
    const StrokeResult straight = Stroke({{{0, 0}, {5, 0}, {10, 0}}}, 0, 2, 1, 1);
    ASSERT_EQ(straight.contours.size(), 1u);
    EXPECT_EQ(straight.contours[0], (Outline{{10, 1, false}, {5, 1, false}, {0, 1, false}, {0, -1, false},
                                             {5, -1, false}, {10, -1, false}}));
}

TEST(CurveStroke, AHalfTurnWithRoundJoinIsAHalfCircle) {
    const StrokeResult r = Stroke({{{0, 0}, {10, 0}, {0, 0}}}, 0, 2, 1, 1);
    ASSERT_EQ(r.contours.size(), 1u);
    const Outline& o = r.contours[0];
    // Side A, reversed, comes first: its half circle runs P - o1, P - o1 +
    // |w| u1, P + o1 + |w| u1, P + o1 backwards.
    ASSERT_GE(o.size(), 6u);
    EXPECT_EQ(o[1], (OutlinePoint{10, -1, false}));
    EXPECT_EQ(o[2], (OutlinePoint{11, -1, true}));
    EXPECT_EQ(o[3], (OutlinePoint{11, 1, true}));
    EXPECT_EQ(o[4], (OutlinePoint{10, 1, false}));
}

TEST(CurveStroke, ClosedAndDegenerateContours) {
    const Shape square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const StrokeResult closed = Stroke(square, 2, 2, 1, 0);
    ASSERT_EQ(closed.contours.size(), 2u);
    EXPECT_EQ(closed.contours[0].size(), 4u);
    EXPECT_EQ(closed.contours[1].size(), 4u);
    // Side A runs inside, reversed; side B outside. Both start at the
    // second vertex: the first is joined when the contour closes.
    EXPECT_EQ(closed.contours[0], (Outline{{1, 1, false}, {1, 9, false}, {9, 9, false}, {9, 1, false}}));
    EXPECT_EQ(closed.contours[1], (Outline{{11, -1, false}, {11, 11, false}, {-1, 11, false}, {-1, -1, false}}));
    // Two points closed: side A's loop and an empty second contour.
    const StrokeResult two = Stroke({{{0, 0}, {10, 0}}}, 2, 2, 1, 0);
    ASSERT_EQ(two.contours.size(), 2u);
    EXPECT_GT(two.contours[0].size(), 0u);
    EXPECT_EQ(two.contours[1].size(), 0u);
    // One point: empty outlines.
    const StrokeResult one = Stroke({{{3, 3}}}, 0, 2, 1, 0);
    ASSERT_TRUE(one.produced);
    ASSERT_EQ(one.contours.size(), 1u);
    EXPECT_EQ(one.contours[0].size(), 0u);
    // No contour at all: nothing.
    EXPECT_FALSE(Stroke({}, 0, 2, 1, 0).produced);
}

TEST(CurveStroke, QuadraticsAreOffsetWithControlPoints) {
    const StrokeResult r = Stroke({{{0, 0}, {10, 10, true}, {20, 0}}}, 0, 2, 1, 0);
    ASSERT_EQ(r.contours.size(), 1u);
    int off = 0;
    for (const OutlinePoint& p : r.contours[0]) off += p.off;
    EXPECT_GT(off, 0);
    // A curve whose control polygon is shorter than 1/16 is a corner at its
    // control point: no off-curve point on the inner side of a miter.
    const StrokeResult tiny = Stroke({{{0, 0}, {0.02, 0.02, true}, {0.04, 0}}}, 0, 2, 1, 0);
    ASSERT_TRUE(tiny.produced);
    for (const OutlinePoint& p : tiny.contours[0]) {
        EXPECT_LE(std::hypot(p.x - 0.02, p.y - 0.02), 1.5) << p.x << "," << p.y;
    }
}

TEST(CurveStroke, OutlinesBeyondTheirRoomDrawNothing) {
    Contour zigzag;
    for (int i = 0; i < 200; ++i) zigzag.push_back({double(i), double(i % 2 * 5)});
    EXPECT_FALSE(Stroke({zigzag}, 0, 2, 1, 0, 64).produced);
    EXPECT_TRUE(Stroke({zigzag}, 0, 2, 1, 0, 1024).produced);
    // Fault: the outlines were copied to the result region unchecked.
    EXPECT_FALSE(Stroke({zigzag}, 0, 2, 1, 0, 1024, 200).produced);
    EXPECT_FALSE(Stroke({{{0, 0}, {10, 0}}}, 0, 2, 1, 0, 256, 40).produced);
}

TEST(CurveStroke, StrokedPathsDrawThroughTheRenderer) {
    Destination dest(32, 32, 32, 32, 0xFF);
    Draw(dest, Shape{{{4, 4}, {28, 4}, {28, 28}}}, {.fill = 0, .penWidth = ToFixed(4)});
    EXPECT_EQ(dest.Pixel32(10, 3), 0xFF000000u);
    EXPECT_EQ(dest.Pixel32(10, 5), 0xFF000000u);
    EXPECT_EQ(dest.Pixel32(10, 7), 0xFFFFFFFFu);
    EXPECT_EQ(dest.Pixel32(29, 20), 0xFF000000u);
    EXPECT_EQ(dest.Pixel32(20, 20), 0xFFFFFFFFu);   // the inside of an open stroke stays empty
    EXPECT_TRUE(dest.GuardsIntact());
    Destination ring(32, 32, 32, 32, 0xFF);
    Draw(ring, Shape{{{4, 4}, {28, 4}, {28, 28}, {4, 28}}}, {.fill = 2, .penWidth = ToFixed(4), .joinStyle = 1});
    EXPECT_EQ(ring.Pixel32(16, 16), 0xFFFFFFFFu);
    EXPECT_EQ(ring.Pixel32(16, 4), 0xFF000000u);
    EXPECT_EQ(ring.Pixel32(4, 16), 0xFF000000u);
    EXPECT_TRUE(ring.GuardsIntact());
}

}  // namespace
