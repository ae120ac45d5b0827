// Contour walking, clipping and edge lists.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>

#include "codecs/vector/curve_edges.h"
#include "codecs/vector/curve_render.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

// Feeds small outlines to the contour iterator, the clipping functions, the quadratic helpers and
// the edge builder, and compares the results with coordinates worked out by hand. Walk drains the
// iterator into a list of Segments in doubles, where x1, y1 is the end of a line but the control
// point of a curve, and x2, y2 is used by curves alone. Build runs a whole path through
// CurveBuildEdges and copies the edges out. Clipping is also tried on random polygons, whose
// winding numbers must be the same before and after.
struct Segment {
    bool curve;
    double x0, y0, x1, y1, x2, y2;
};

std::vector<Segment> Walk(const Contour& contour) {
    const std::vector<uint8_t> bytes = PathBytes({contour});
    ContourIterator it;
    // The iterator starts out uninitialised and is set up here, so this call has to come before
    // the first CurveNextSegment. The contour begins 4 bytes into the path data.
    CurveContourBegin(&it, bytes.data() + 4, true, true);
    std::vector<Segment> out;
    // Dividing a 16.16 value by 65536 is exact in a double, which is why the tests can compare
    // coordinates with EXPECT_EQ.
    auto d = [](Fixed v) { return v / 65536.0; };
    while (CurveNextSegment(&it)) {
        out.push_back({it.isCurve != 0, d(it.start.x), d(it.start.y), d(it.next.x), d(it.next.y),
                       it.isCurve ? d(it.end.x) : 0, it.isCurve ? d(it.end.y) : 0});
    }
    return out;
}

TEST(CurveContour, FourOffCurvePointsMakeFourQuadraticsThroughMidpoints) {
    // With no point on the curve, the walk starts halfway between the last point (0,2) and the
    // first (0,0), at (0,1), and the fourth quadratic ends there again.
    const auto s = Walk({{0, 0, true}, {2, 0, true}, {2, 2, true}, {0, 2, true}});
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(s[0].curve);
    EXPECT_EQ(s[0].x0, 0);
    EXPECT_EQ(s[0].y0, 1);
    const double ends[4][2] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(s[i].curve);
        EXPECT_EQ(s[i].x2, ends[i][0]);
        EXPECT_EQ(s[i].y2, ends[i][1]);
    }
}

TEST(CurveContour, LastOffCurveClosesWithAQuadraticAndNoLine) {
    const auto s = Walk({{0, 0}, {10, 0}, {10, 10, true}});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(s[0].curve);
    EXPECT_TRUE(s[1].curve);
    EXPECT_EQ(s[1].x2, 0);
    EXPECT_EQ(s[1].y2, 0);
}

TEST(CurveContour, PolygonGetsAClosingLine) {
    const auto s = Walk({{0, 0}, {10, 0}, {10, 10}});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].x0, 10);
    EXPECT_EQ(s[2].y0, 10);
    EXPECT_EQ(s[2].x1, 0);
    EXPECT_EQ(s[2].y1, 0);
}

TEST(CurveContour, OffCurveFirstPointStartsAtAnOnCurveLastPoint) {
    const auto s = Walk({{5, 0, true}, {10, 10}, {0, 10}});
    ASSERT_EQ(s.size(), 2u);   // quadratic (0,10)-(5,0)-(10,10), line back to (0,10)
    EXPECT_TRUE(s[0].curve);
    EXPECT_EQ(s[0].x0, 0);
    EXPECT_EQ(s[0].y0, 10);
    EXPECT_EQ(s[1].x1, 0);
    EXPECT_EQ(s[1].y1, 10);
}

TEST(CurveContour, SinglePointHasNoSegments) { EXPECT_TRUE(Walk({{3, 3}}).empty()); }

FixedRectRecord Rect(double l, double t, double r, double b) { return {ToFixed(l), ToFixed(t), ToFixed(r), ToFixed(b)}; }

TEST(CurveClip, LinesRunAlongTheBorderOutside) {
    const FixedRectRecord r = Rect(0, 0, 10, 10);
    FixedPointRecord out[kCurveClipSegmentMaxPoints];
    const FixedPointRecord a[2] = {{ToFixed(-10), ToFixed(5)}, {ToFixed(20), ToFixed(5)}};
    // The result is the index of the last point, not the number of points: n segments use out[0]
    // to out[n].
    int n = CurveClipSegment(a, out, r);
    // Pinned start (0,5), crossings (0,5) and (10,5), pinned end (10,5).
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[n].x, ToFixed(10));
    for (int i = 0; i <= n; ++i) EXPECT_EQ(out[i].y, ToFixed(5));
    const FixedPointRecord b[2] = {{ToFixed(-10), ToFixed(-10)}, {ToFixed(20), ToFixed(20)}};
    n = CurveClipSegment(b, out, r);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[0].y, 0);
    EXPECT_EQ(out[n].x, ToFixed(10));
    EXPECT_EQ(out[n].y, ToFixed(10));
}

// Winding number of a closed polyline / quadratic outline around a point, by
// crossings in double precision: the clipped outline must keep it inside.
double Winding(const std::vector<std::array<double, 2>>& poly, double px, double py) {
    int w = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        // Counts an edge only if its ends lie on different sides of the height py, with a point
        // exactly at py belonging to the lower-value side. A vertex shared by two edges is
        // therefore not counted twice, and a horizontal edge is skipped before the division by
        // b[1] - a[1] could be by zero.
        if ((a[1] <= py) != (b[1] <= py)) {
            const double x = a[0] + (py - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            if (x > px) w += b[1] > a[1] ? 1 : -1;
        }
    }
    return w;
}

TEST(CurveClip, ClippingKeepsTheWindingOfInsidePoints) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coord(-30, 40);
    const FixedRectRecord r = Rect(0, 0, 10, 10);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::array<double, 2>> poly, clipped;
        // Multiples of 1/8 are exact in 16.16, so the polygon kept in doubles and the one passed
        // to the clipper are the same.
        for (int i = 0; i < 5; ++i) poly.push_back({std::round(coord(random) * 8) / 8, std::round(coord(random) * 8) / 8});
        for (size_t i = 0; i < poly.size(); ++i) {
            const FixedPointRecord seg[2] = {{ToFixed(poly[i][0]), ToFixed(poly[i][1])},
                                             {ToFixed(poly[(i + 1) % 5][0]), ToFixed(poly[(i + 1) % 5][1])}};
            FixedPointRecord out[kCurveClipSegmentMaxPoints];
            const int n = CurveClipSegment(seg, out, r);
            // The last point, out[n], is left out because the next side's output begins with the
            // same corner after pinning.
            for (int k = 0; k < n; ++k) clipped.push_back({out[k].x / 65536.0, out[k].y / 65536.0});
        }
        for (double px = 0.37; px < 10; px += 1.3) {
            for (double py = 0.41; py < 10; py += 1.7) {
                ASSERT_EQ(Winding(poly, px, py), Winding(clipped, px, py)) << round;
            }
        }
    }
}

TEST(CurveClip, QuadraticInsideStaysWholeOutsideBecomesBorderLines) {
    const FixedRectRecord r = Rect(0, 0, 100, 100);
    FixedPointRecord out[kCurveClipQuadraticMaxPoints];
    uint32_t mask;
    const FixedPointRecord inside[3] = {{ToFixed(10), ToFixed(10)}, {ToFixed(50), ToFixed(90)}, {ToFixed(90), ToFixed(10)}};
    // Unlike CurveClipSegment, this function returns the number of points.
    EXPECT_EQ(CurveClipQuadratic(out, inside, r, &mask), 3);
    // Bit 0x80000000 >> i marks point i as a control point, so 0x40000000 says that only the
    // middle one of the three is off the curve.
    EXPECT_EQ(mask, 0x40000000u);
    const FixedPointRecord beyond[3] = {{ToFixed(120), ToFixed(10)}, {ToFixed(150), ToFixed(50)}, {ToFixed(120), ToFixed(90)}};
    EXPECT_EQ(CurveClipQuadratic(out, beyond, r, &mask), 2);
    EXPECT_EQ(out[0].x, ToFixed(100));
    EXPECT_EQ(out[1].x, ToFixed(100));
    // Crossing the right side: inside pieces stay quadratics, the rest runs
    // along x = 100.
    const FixedPointRecord across[3] = {{ToFixed(50), ToFixed(10)}, {ToFixed(200), ToFixed(50)}, {ToFixed(50), ToFixed(90)}};
    const int n = CurveClipQuadratic(out, across, r, &mask);
    EXPECT_GT(n, 3);
    for (int i = 0; i < n; ++i) {
        // Control points are left out of the check, since only the points on the curve are tested
        // against the border.
        if (!(mask & (0x80000000u >> i))) {
            EXPECT_LE(out[i].x, ToFixed(100));
        }
    }
}

TEST(CurveQuadratic, SplitAtTheYExtremeKeepsTravelOrder) {
    const FixedPointRecord q[3] = {{0, 0}, {ToFixed(5), ToFixed(10)}, {ToFixed(10), 0}};
    FixedPointRecord first[3], second[3];
    ASSERT_TRUE(CurveSplitAtYExtreme(q, first, second));
    // The extreme is at t = 0.5, where y = 2 * 0.5 * 0.5 * 10 = 5. Both new control points share
    // that height because the tangent is level there, so neither half turns back in y.
    EXPECT_EQ(first[2].x, ToFixed(5));
    EXPECT_EQ(first[2].y, ToFixed(5));
    EXPECT_EQ(first[1].y, ToFixed(5));
    EXPECT_EQ(second[1].y, ToFixed(5));
    const FixedPointRecord monotonic[3] = {{0, 0}, {ToFixed(5), ToFixed(5)}, {ToFixed(10), ToFixed(10)}};
    EXPECT_FALSE(CurveSplitAtYExtreme(monotonic, first, second));
    Fract t[2];
    // All three values are zero, so every t is a root; -1 reports that case instead of a count.
    EXPECT_EQ(CurveQuadraticRoots(0, 0, 0, t), -1);
    // The other root, -1/sqrt 2, lies outside 0 to 1 and is not counted.
    ASSERT_EQ(CurveQuadraticRoots(ToFixed(-1), ToFixed(-1), ToFixed(1), t), 1);
    // (-1)(1-t)^2 + 2(-1)t(1-t) + t^2 = 2t^2 - 1 = 0 at t = 1/sqrt 2.
    EXPECT_NEAR(t[0] / double(kFractOne), std::sqrt(0.5), 2e-5);   // the root is an integer root of Fixed values
}

// Edge lists of a path under the identity, inside a large clip.
struct EdgeList {
    std::vector<uint8_t> storage;
    // Points into storage. Moving an EdgeList keeps it valid because the vector hands over its
    // buffer, but in a copy it would still point into the original's storage.
    EdgeListHeader* header = nullptr;
    std::vector<EdgeRecord> edges;
};

EdgeList Build(const Shape& shape, int fill = 3) {
    EdgeList out;
    const std::vector<uint8_t> path = PathBytes(shape);
    // The edges lie directly behind the header in one block; the 400 here must match the capacity
    // given to the builder below.
    out.storage.resize(sizeof(EdgeListHeader) + 400 * sizeof(EdgeRecord));
    auto* header = reinterpret_cast<EdgeListHeader*>(out.storage.data());
    *header = EdgeListHeader{};
    header->fillType = static_cast<uint32_t>(fill);
    const FixedRectRecord clip = Rect(-1000, -1000, 1000, 1000);
    const FixedRectRecord device = CurvePathBounds(path.data());
    EdgeBuildContext c{};
    c.header = header;
    c.path = path.data();
    c.pathClip = &clip;
    c.deviceRect = &device;
    c.sx = c.sy = 0x10000;
    c.fill = fill;
    c.capacity = 400;
    out.header = CurveBuildEdges(&c);
    if (out.header) {
        for (uint32_t i = 0; i < out.header->edgeCount; ++i) out.edges.push_back(CurveHeaderEdges(header)[i]);
    }
    return out;
}

TEST(CurveEdges, SquareGivesTwoVerticalEdges) {
    const EdgeList list = Build({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    ASSERT_NE(list.header, nullptr);
    ASSERT_EQ(list.edges.size(), 2u);
    // Edges store x with half a pixel added, so the side at 10 becomes 10.5. The right side runs
    // down the page and has direction 1, the left side runs up and has -1, and the two horizontal
    // sides give no edge.
    EXPECT_EQ(list.edges[0].x, ToFixed(10.5));
    EXPECT_EQ(list.edges[0].direction, 1);
    EXPECT_EQ(list.edges[1].x, ToFixed(0.5));
    EXPECT_EQ(list.edges[1].direction, -1);
}

TEST(CurveEdges, ThereAndBackAlongAVerticalLineCancels) {
    // The outline goes down 10, then up 5 and, on closing, up 5 more. Nothing is left over, and
    // the builder answers null instead of an empty list.
    EXPECT_EQ(Build({{{0, 0}, {0, 10}, {0, 5}}}).header, nullptr);
}

TEST(CurveEdges, OnlyLinesCrossingACentreAreStored) {
    // 0.5 -> 1.5 is kept (first centre 1.5); 0.6 -> 1.4 is not.
    const EdgeList kept = Build({{{0, 0.5}, {3, 1.5}, {0, 1.5}}});
    ASSERT_NE(kept.header, nullptr);
    EXPECT_EQ(kept.edges.size(), 2u);
    EXPECT_EQ(Build({{{0, 0.6}, {3, 1.4}, {0, 1.4}}}).header, nullptr);
}

TEST(CurveEdges, QuadraticSplitsIntoEdgesOfOppositeDirection) {
    const EdgeList list = Build({{{0, 0}, {5, 10, true}, {10, 0}}});
    ASSERT_NE(list.header, nullptr);
    std::vector<const EdgeRecord*> curves;
    for (const auto& e : list.edges) if (!e.isLine) curves.push_back(&e);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0]->direction, 1);
    EXPECT_EQ(curves[0]->bottom, ToFixed(5));
    // The curve is split at its extreme (5,5). The half pixel is added to x alone, so x2 is 5.5
    // while bottom stays 5.
    EXPECT_EQ(curves[0]->x2, ToFixed(5.5));
    EXPECT_EQ(curves[1]->direction, -1);
}

// The mirrored case: the half containing the start runs upward and must say so.
TEST(CurveEdges, SplitHalvesTakeTheirOwnDirection) {
    const EdgeList list = Build({{{0, 10}, {5, 0, true}, {10, 10}}});
    ASSERT_NE(list.header, nullptr);
    std::vector<const EdgeRecord*> curves;
    for (const auto& e : list.edges) if (!e.isLine) curves.push_back(&e);
    ASSERT_EQ(curves.size(), 2u);
    // Tells the halves apart by position, so the test does not depend on their order in the list:
    // the half from (0,10) lies left of the one ending at (10,10).
    const EdgeRecord* startHalf = curves[0]->x2 < curves[1]->x2 ? curves[0] : curves[1];
    const EdgeRecord* endHalf = startHalf == curves[0] ? curves[1] : curves[0];
    EXPECT_EQ(startHalf->direction, -1);
    EXPECT_EQ(endHalf->direction, 1);
}

TEST(CurveEdges, CurveLevelFromSecondDifferences) {
    // ddx = x0 - 2x1 + x2 in 1/16 units; with ddy = 0, s = 2|ddx|.
    auto levelOf = [](int32_t ddxSixteenths, int32_t ddySixteenths) {
        std::vector<uint8_t> storage(sizeof(EdgeListHeader) + 2 * sizeof(EdgeRecord));
        auto* header = reinterpret_cast<EdgeListHeader*>(storage.data());
        *header = EdgeListHeader{};
        EdgeRecord& e = CurveHeaderEdges(header)[0];
        e = EdgeRecord{};
        e.isLine = 0;
        e.x = 0;
        e.top = 0;
        // With both ends at 0, ddx is -2 * x1, hence the division by -2. Shifting by 12 turns
        // sixteenths into 16.16, as 1/16 is 0x1000.
        e.x1 = -(ddxSixteenths << 12) / 2;   // x0 = x2 = 0
        e.y1 = ToFixed(5);
        e.x2 = 0;
        // The top is 0 and the control is at 5, so a bottom of 10 gives ddy = 0 - 10 + 10 = 0; the
        // bottom is moved from there by the wanted amount.
        e.bottom = (160 + ddySixteenths) << 12;
        header->edgeCount = 1;
        int32_t scratch[2];
        CurveSortEdges(header, scratch);
        // CurveSortEdges also fills in shift, which is 12 - 2 * level; this turns it back into the
        // level.
        return (12 - e.shift) / 2;
    };
    // s = |ddx| + max(|ddx|, |ddy|) + |ddy|: 85 -> level 1, 86 -> level 2.
    EXPECT_EQ(levelOf(42, 1), 1);
    EXPECT_EQ(levelOf(43, 0), 2);
    EXPECT_EQ(levelOf(4000, 0), 5);
    EXPECT_EQ(levelOf(20000, 0), 6);
    // Ten times the previous difference still gives level 6.
    EXPECT_EQ(levelOf(200000, 0), 6);
}

}  // namespace
