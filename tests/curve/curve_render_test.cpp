// The render driver end to end into guarded destinations: fill rules,
// inverse fills, anti-aliasing, matrices, buffer sizing and the faults the
// driver guards against.
#include <gtest/gtest.h>

#include "codecs/vector/curve_frame.h"
#include "codecs/vector/curve_render.h"
#include "host/memory_hooks.h"
#include "platform/memory.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

Contour Square(double x, double y, double size) { return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}; }

TEST(CurveRender, SquareAtIntegersPaintsExactlyItsPixels) {
    Destination dest(32, 32, 32, 32, 0xFF);
    Draw(dest, Shape{Square(5, 7, 10)}, {});
    EXPECT_EQ(CountPainted(dest, kWhite), 100);
    EXPECT_EQ(dest.Pixel32(5, 7), kBlack);
    EXPECT_EQ(dest.Pixel32(14, 16), kBlack);
    EXPECT_EQ(dest.Pixel32(15, 16), kWhite);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(CurveRender, OverlapFollowsTheFillRule) {
    const Shape two = {Square(2, 2, 10), Square(6, 6, 10)};   // same orientation
    Destination evenOdd(32, 32, 32, 32, 0xFF), winding(32, 32, 32, 32, 0xFF);
    Draw(evenOdd, two, {.fill = 3});
    Draw(winding, two, {.fill = 4});
    EXPECT_EQ(evenOdd.Pixel32(8, 8), kWhite);
    EXPECT_EQ(winding.Pixel32(8, 8), kBlack);
    EXPECT_EQ(CountPainted(evenOdd, kWhite), 200 - 2 * 36);
    EXPECT_EQ(CountPainted(winding, kWhite), 200 - 36);
}

TEST(CurveRender, InverseFillsPaintTheBoundsButThePath) {
    // A ring: outer square with an inner square of the other orientation;
    // the inverse fill paints the hole only, within the path's bounds.
    const Shape ring = {Square(4, 4, 12), {{8, 8}, {8, 12}, {12, 12}, {12, 8}}};
    for (int fill : {5, 6}) {
        Destination dest(32, 32, 32, 32, 0xFF);
        Draw(dest, ring, {.fill = fill});
        EXPECT_EQ(CountPainted(dest, kWhite), 16) << fill;
        EXPECT_EQ(dest.Pixel32(9, 9), kBlack) << fill;
        EXPECT_EQ(dest.Pixel32(2, 2), kWhite) << fill;
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST(CurveRender, EdgeOnARowCentreIsNotActiveThere) {
    Destination dest(16, 16, 32, 32, 0xFF);
    Draw(dest, Shape{{{2, 2.5}, {8, 2.5}, {8, 6.5}, {2, 6.5}}}, {});
    EXPECT_EQ(dest.Pixel32(4, 2), kWhite);   // top on the centre of row 2
    EXPECT_EQ(dest.Pixel32(4, 3), kBlack);
    EXPECT_EQ(dest.Pixel32(4, 6), kBlack);   // bottom on the centre of row 6: active
    EXPECT_EQ(dest.Pixel32(4, 7), kWhite);
}

TEST(CurveRender, AntiAliasedVerticalEdgeAtAWholeColumnGivesHalfCoverage) {
    Destination dest(16, 8, 32, 32, 0xFF);
    Draw(dest, Shape{{{1, 1}, {3, 1}, {3, 6}, {1, 6}}}, {.antiAlias = true});
    // Pixel 3 on the right of the span: half-way between white and black.
    const uint32_t p = dest.Pixel32(3, 3);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
    EXPECT_EQ(dest.Pixel32(2, 3), kBlack);
    EXPECT_EQ(dest.Pixel32(5, 3), kWhite);
}

TEST(CurveRender, NullMatrixDrawsAsIdentityAndMatricesMove) {
    Destination a(32, 32, 32, 32, 0xFF), b(32, 32, 32, 32, 0xFF);
    const TransformMatrix id = Matrix(1, 0, 0, 1, 0, 0);
    Draw(a, Shape{Square(3, 3, 5)}, {});
    Draw(b, Shape{Square(3, 3, 5)}, {.matrix = &id});
    EXPECT_EQ(CountPainted(a, kWhite), 25);
    EXPECT_EQ(CountPainted(b, kWhite), 25);
    // A mirror (a = -1) is general: x -> 20 - x.
    Destination m(32, 32, 32, 32, 0xFF);
    const TransformMatrix mirror = Matrix(-1, 0, 0, 1, 20, 0);
    Draw(m, Shape{Square(3, 3, 5)}, {.matrix = &mirror});
    EXPECT_EQ(CountPainted(m, kWhite), 25);
    EXPECT_EQ(m.Pixel32(12, 4), kBlack);
    EXPECT_EQ(m.Pixel32(16, 4), kBlack);
    EXPECT_EQ(m.Pixel32(17, 4), kWhite);
    // A scale by 2 with a translation.
    Destination s(32, 32, 32, 32, 0xFF);
    const TransformMatrix scale = Matrix(2, 0, 0, 2, 1, 1);
    Draw(s, Shape{Square(3, 3, 5)}, {.matrix = &scale});
    EXPECT_EQ(CountPainted(s, kWhite), 100);
    EXPECT_EQ(s.Pixel32(7, 7), kBlack);
}

TEST(CurveRender, PathsReachingPastTheDestinationAreClipped) {
    for (int fill : {3, 4, 5, 6}) {
        for (bool aa : {false, true}) {
            Destination dest(20, 20, 32, 32, 0xFF);
            Draw(dest, Shape{{{-15, -5}, {40, 3}, {25, 40}, {-3, 30}}, {{5, 5, true}, {50, 10}, {0, 60, true}}},
                 {.fill = fill, .antiAlias = aa});
            EXPECT_TRUE(dest.GuardsIntact()) << fill << aa;
        }
    }
}

// Fault: inverse fills under a down-scaling matrix mixed path and device
// space and ran past the destination.
TEST(CurveRender, InverseFillUnderScaleStaysInsideTheDestination) {
    Destination dest(100, 60, 32, 32, 0xFF);
    const TransformMatrix half = Matrix(0.5, 0, 0, 0.5, 10, 5);
    Draw(dest, Shape{Square(0, 0, 380), {{40, 40}, {40, 60}, {60, 60}, {60, 40}}}, {.fill = 6, .matrix = &half});
    EXPECT_TRUE(dest.GuardsIntact());
    // The hole maps to (30..40, 25..35); everything else of the bounds is painted.
    EXPECT_EQ(dest.Pixel32(35, 30), kBlack);
    EXPECT_EQ(dest.Pixel32(50, 30), kWhite);
    // The same inverse fill translated draws the same picture moved.
    Destination a(64, 64, 32, 32, 0xFF), b(64, 64, 32, 32, 0xFF);
    const TransformMatrix move = Matrix(1, 0, 0, 1, 7, 3);
    const Shape ring = {Square(4, 4, 20), {{10, 10}, {10, 16}, {16, 16}, {16, 10}}};
    Draw(a, ring, {.fill = 5});
    Draw(b, ring, {.fill = 5, .matrix = &move});
    for (int y = 0; y + 3 < 64; ++y) {
        for (int x = 0; x + 7 < 64; ++x) ASSERT_EQ(a.Pixel32(x, y), b.Pixel32(x + 7, y + 3)) << x << "," << y;
    }
    // Rotated: general matrix, inverse area in device space once.
    Destination r(64, 64, 32, 32, 0xFF);
    const TransformMatrix rotate = Matrix(0, 1, -1, 0, 40, 2);
    Draw(r, ring, {.fill = 6, .matrix = &rotate});
    EXPECT_TRUE(r.GuardsIntact());
    EXPECT_EQ(CountPainted(r, kWhite), 36);
}

// Fault: the halves of a split quadratic took the segment's direction,
// which flipped one of these two lenses and emptied their overlap.
TEST(CurveRender, SplitQuadraticsWindCorrectly) {
    const Shape lenses = {{{0, 10}, {10, -10, true}, {20, 11}}, {{5, 11}, {15, -10, true}, {25, 10}}};
    Destination dest(32, 32, 32, 32, 0xFF);
    Draw(dest, lenses, {.fill = 4});
    EXPECT_EQ(dest.Pixel32(12, 4), kBlack);   // inside both
}

// Fault: appends were unbounded. A path whose clipped pieces outnumber
// the units its points give is refused, nothing written outside.
TEST(CurveRender, EdgeAppendsStayWithinTheBuffer) {
    Shape zigzag(1);
    for (int i = 0; i < 200; ++i) zigzag[0].push_back({i % 2 ? -50.0 : 60.0, 0.5 * i});
    Destination dest(10, 100, 32, 32, 0xFF);
    const std::vector<uint8_t> path = PathBytes(zigzag);
    RenderWorkBuffer* buffer = CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), 3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity, 400);
    CurveFreeRenderBuffer(buffer);
    Draw(dest, path, {.fill = 5});
    EXPECT_TRUE(dest.GuardsIntact());
}

// What an inverse even-odd fill paints against the even-odd fill of the same
// path: inside the box, every pixel in exactly one of them; two pixels or
// more outside it, none in the inverse fill.
void ExpectInverseOfEvenOdd(const Destination& evenOdd, const Destination& inverse, int left, int top, int right,
                            int bottom) {
    for (int y = 0; y < evenOdd.height; ++y) {
        for (int x = 0; x < evenOdd.width; ++x) {
            const bool a = evenOdd.Pixel32(x, y) != kWhite, b = inverse.Pixel32(x, y) != kWhite;
            if (x >= left && x < right && y >= top && y < bottom) {
                ASSERT_NE(a, b) << x << "," << y;
            } else if (x < left - 2 || x >= right + 2 || y < top - 2 || y >= bottom + 2) {
                ASSERT_FALSE(b) << x << "," << y;
            }
        }
    }
}

// Fault: the work buffer, sized at 2 units a point, could not hold every
// quadratic of a wave split at its extreme plus the inverse fill's two
// sides, and the whole path was dropped. Such paths are drawn in full.
TEST(CurveRender, PathsWithMoreEdgesThanTheirPointsGiveAreDrawn) {
    Shape wave(1);
    for (int i = 0; i < 100; ++i) wave[0].push_back({4 + 0.6 * i, i % 2 ? 30.0 : 2.0, true});
    Destination evenOdd(72, 36, 32, 32, 0xFF), inverse(72, 36, 32, 32, 0xFF);
    Draw(evenOdd, wave, {.fill = 3});
    Draw(inverse, wave, {.fill = 5});
    EXPECT_GT(CountPainted(evenOdd, kWhite), 300);
    EXPECT_GT(CountPainted(inverse, kWhite), 300);
    // The arches reach from row 9 to row 23, the wave from column 4 to 63.
    ExpectInverseOfEvenOdd(evenOdd, inverse, 6, 10, 61, 22);
    EXPECT_TRUE(inverse.GuardsIntact());
}

// The same for clip pieces: a wave whose arches reach just past both sides
// of a narrow destination, where every quadratic becomes three edges (in,
// along the side, in again), draws what the unclipped wave draws there but
// for pixels on its outline (the pieces step differently from the whole).
TEST(CurveRender, PathsClippedIntoMorePiecesThanPointsAreDrawn) {
    Shape wave(1);
    for (int i = 0; i < 100; ++i) wave[0].push_back({i % 2 ? -7.0 : 17.0, 2 + 4.0 * i, true});
    const TransformMatrix move = Matrix(1, 0, 0, 1, 25, 0);
    for (int fill : {3, 4}) {
        SCOPED_TRACE(fill);
        Destination clipped(10, 404, 32, 32, 0xFF), whole(60, 404, 32, 32, 0xFF);
        Draw(clipped, wave, {.fill = fill});
        Draw(whole, wave, {.fill = fill, .matrix = &move});
        EXPECT_GT(CountPainted(clipped, kWhite), 1500);
        auto painted = [&](int x, int y) { return whole.Pixel32(x + 25, y) != kWhite; };
        int outline = 0;
        for (int y = 0; y < 404; ++y) {
            for (int x = 0; x < 10; ++x) {
                if ((clipped.Pixel32(x, y) != kWhite) == painted(x, y)) continue;
                const bool onOutline = (y > 0 && painted(x, y - 1) != painted(x, y)) ||
                                       (y < 403 && painted(x, y + 1) != painted(x, y)) ||
                                       painted(x - 1, y) != painted(x, y) || painted(x + 1, y) != painted(x, y);
                ASSERT_TRUE(onOutline) << x << "," << y;
                ++outline;
            }
        }
        EXPECT_LE(outline, 150);   // about a pixel for each of the 100 clipped quadratics
        EXPECT_TRUE(clipped.GuardsIntact());
    }
}

TEST(CurveRender, BufferSizing) {
    auto unitsFor = [](int points, int fill) {
        Shape s(1);
        for (int i = 0; i < points; ++i) s[0].push_back({double(i), double(i % 3)});
        const std::vector<uint8_t> path = PathBytes(s);
        RenderWorkBuffer* b = CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), fill);
        const int units = b ? b->capacity : -1;
        if (b) {
            EXPECT_EQ(PtrGetSize(b), 128 * units + 32);
        }
        CurveFreeRenderBuffer(b);
        return units;
    };
    EXPECT_EQ(unitsFor(1, 3), 320);
    EXPECT_EQ(unitsFor(80, 4), 320);
    EXPECT_EQ(unitsFor(81, 3), 162);
    EXPECT_EQ(unitsFor(80, 0), 1280);
    EXPECT_EQ(unitsFor(100, 2), 800);
    // A second, smaller path keeps the buffer as it is.
    const std::vector<uint8_t> big = PathBytes({std::vector<Point>(200, Point{1, 1})});
    const std::vector<uint8_t> small = PathBytes({Square(0, 0, 1)});
    RenderWorkBuffer* b = CurveEnsureRenderBuffer(nullptr, big.data(), big.size(), 3);
    EXPECT_EQ(CurveEnsureRenderBuffer(b, small.data(), small.size(), 3), b);
    CurveFreeRenderBuffer(b);
}

// Fault: point counts summed without bound wrapped the size; a path that
// does not fit its data is refused before anything is sized or drawn.
TEST(CurveRender, DeclaredCountsBeyondTheDataAreRefused) {
    std::vector<uint8_t> path;
    AppendU32(path, 1);
    AppendU32(path, 1u << 24);   // 2^24 points claimed
    path.resize(256, 0x11);
    EXPECT_EQ(CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), 0), nullptr);
    Destination dest(8, 8, 32, 32, 0xFF);
    Draw(dest, path, {});
    EXPECT_EQ(CountPainted(dest, kWhite), 0);
}

// A buffer made for a small path draws a larger one with a larger buffer
// made for it: the caller's stays as it was, or is replaced when the caller
// asks for that. Without memory for it the path is dropped.
TEST(CurveRender, ABufferTooSmallForThePathIsGrown) {
    const std::vector<uint8_t> small = PathBytes({Square(0, 0, 4)});
    Shape big(1);
    for (int i = 0; i < 300; ++i) big[0].push_back({1 + double(i % 7), 1 + double(i % 5)});
    const std::vector<uint8_t> large = PathBytes(big);
    Destination expected(10, 10, 32, 32, 0xFF);
    Draw(expected, large, {});
    ASSERT_GT(CountPainted(expected, kWhite), 10);

    RenderWorkBuffer* buffer = CurveEnsureRenderBuffer(nullptr, small.data(), small.size(), 3);
    ASSERT_NE(buffer, nullptr);
    const int32_t capacity = buffer->capacity;
    ASSERT_LT(capacity, 600);
    Destination dest(10, 10, 32, 32, 0xFF);
    const RectRecord rect = dest.Rect();
    PathRenderRecord r{};
    r.workBuffer = buffer;
    r.path = large.data();
    r.fillType = 3;
    r.color = kBlack;
    r.baseAddress = dest.Base();
    r.destinationRect = &rect;
    r.rowBytes = dest.RowBytes();
    r.pixelSize = 32;
    r.pixelFormat = 32;
    const int pointers = host::LivePointerCount();
    CurveRenderPath(&r, {.pathLength = large.size()});
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(buffer->capacity, capacity);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dest.Pixel32(x, y), expected.Pixel32(x, y)) << x << "," << y;
    }
    {
        auto failure = host::AllocationFailureScope::Above(50000);   // the square's buffer is 40992 bytes
        Destination none(10, 10, 32, 32, 0xFF);
        r.baseAddress = none.Base();
        CurveRenderPath(&r, {.pathLength = large.size()});
        EXPECT_EQ(CountPainted(none, kWhite), 0);
    }
    Destination again(10, 10, 32, 32, 0xFF);
    r.baseAddress = again.Base();
    RenderWorkBuffer* owned = buffer;
    CurveRenderPath(&r, {.pathLength = large.size()}, &owned);
    EXPECT_EQ(CountPainted(again, kWhite), CountPainted(expected, kWhite));
    ASSERT_NE(owned, nullptr);
    EXPECT_GE(owned->capacity, 600);
    EXPECT_EQ(host::LivePointerCount(), pointers);
    CurveFreeRenderBuffer(owned);
}

TEST(CurveRender, PerspectiveIsClippedAndBehindTheEyeIsDropped) {
    Destination dest(40, 40, 32, 32, 0xFF);
    TransformMatrix m = Matrix(1, 0, 0, 1, 0, 0);
    m.matrix[0][2] = 0x00400000;   // u: weight grows with x
    Draw(dest, Shape{Square(-100, -100, 300)}, {.matrix = &m});
    EXPECT_TRUE(dest.GuardsIntact());
    m.matrix[0][2] = -0x04000000;   // weight below zero for x > 16
    Destination d2(40, 40, 32, 32, 0xFF);
    Draw(d2, Shape{Square(0, 0, 35)}, {.antiAlias = true, .matrix = &m});
    EXPECT_TRUE(d2.GuardsIntact());
}

TEST(CurveRender, ClipRectangleLimitsTheDrawing) {
    Destination dest(32, 32, 32, 32, 0xFF);
    const FixedRectRecord clip{ToFixed(4), ToFixed(4), ToFixed(8), ToFixed(8)};
    Draw(dest, Shape{Square(0, 0, 20)}, {.clip = &clip});
    EXPECT_EQ(CountPainted(dest, kWhite), 16);
    // A clip reaching past the destination draws only inside it.
    const FixedRectRecord wide{ToFixed(-50), ToFixed(-50), ToFixed(500), ToFixed(500)};
    Destination d2(16, 16, 32, 32, 0xFF);
    Draw(d2, Shape{Square(-40, -40, 100)}, {.fill = 6, .clip = &wide});
    EXPECT_TRUE(d2.GuardsIntact());
}

TEST(CurveStreamRender, DefaultStateDrawsBlackEvenOddAntiAliased) {
    StreamBuilder s;
    s.Path({Square(2, 2, 4)}).End();
    Destination dest(16, 16, 32, 32, 0xFF);
    const std::vector<uint8_t> unit = PathBytes({Square(2, 2, 4)});
    CurveFrameRecord frame{};
    frame.data = s.Bytes().data();
    frame.dataLength = static_cast<uint32_t>(s.Bytes().size());
    frame.workBuffer = CurveEnsureRenderBuffer(nullptr, unit.data(), unit.size(), 3);
    MatrixSetIdentity(&frame.matrix);
    frame.baseAddress = dest.Base();
    frame.rowBytes = dest.RowBytes();
    frame.pixelSize = 32;
    frame.pixelFormat = 32;
    frame.drawRect = dest.Rect();
    frame.defaultPixel = 0x00000000;
    CurveRenderStream(&frame, false, nullptr);
    EXPECT_EQ(dest.Pixel32(3, 3), 0x00000000u);
    EXPECT_EQ(CountPainted(dest, kWhite), 16 + 4);   // the anti-aliased right side reaches one more column
    // Without a length nothing bounds the stream: nothing is drawn.
    Destination d2(16, 16, 32, 32, 0xFF);
    frame.baseAddress = d2.Base();
    frame.dataLength = 0;
    CurveRenderStream(&frame, false, nullptr);
    EXPECT_EQ(CountPainted(d2, kWhite), 0);
    CurveFreeRenderBuffer(frame.workBuffer);
}

}  // namespace
