// Path measurement: the measuring walk's contour rule, arc lengths against an
// independent numeric integration, points and tangents at a distance,
// crossings, nearest points and the length near a point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "codecs/vector/curve_measure.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

// Builds a record from plain units; fixed-point values count 65536 steps to the unit, so a
// coordinate of 100 is stored as 0x640000.
FixedPointRecord P(double x, double y) { return FixedPointRecord{ToFixed(x), ToFixed(y)}; }

// Inverse of ToFixed apart from its rounding. Dividing by a power of two is exact in double, so
// comparisons made in units lose nothing of the stored value.
double Units(Fixed v) { return v / 65536.0; }

// ---- The walk ------------------------------------------------------------------------

std::string Pt(const FixedPointRecord& p) {
    char text[64];
    // %g keeps six significant digits: whole coordinates print without a decimal point, as the
    // expected walk strings need, but differences beyond the sixth digit would not show.
    snprintf(text, sizeof text, "%g,%g", Units(p.x), Units(p.y));
    return text;
}

// Context handed through the walk's void pointer. The callbacks append to one string, so it
// records the order of the calls as well as their arguments.
struct Recorder {
    std::string text;
};

// The index printed here counts contours from 0, whereas the length and point requests below
// number them from 1 and use 0 for the whole path.
bool RecordStart(void* c, uint32_t index, const FixedPointRecord& p) {
    std::string& text = static_cast<Recorder*>(c)->text;
    text += 'S';
    text += std::to_string(index);
    text += '(';
    text += Pt(p);
    text += ')';
    // After false the walk goes on; the expected strings with several segments depend on the
    // callbacks returning it.
    return false;
}
// Prints both ends, so a segment that does not begin where the previous one ended shows up in the
// string. The space comes first, which leaves none trailing after the last segment.
bool RecordLine(void* c, const FixedPointRecord& from, const FixedPointRecord& to) {
    static_cast<Recorder*>(c)->text += " L(" + Pt(from) + " " + Pt(to) + ")";
    return false;
}
// The three points are start, control and end. Points implied between two off-curve points arrive
// here already worked out as starts or ends.
bool RecordQuadratic(void* c, const FixedPointRecord q[3]) {
    static_cast<Recorder*>(c)->text += " Q(" + Pt(q[0]) + " " + Pt(q[1]) + " " + Pt(q[2]) + ")";
    return false;
}

// Runs the walk with the three recorders and returns what they wrote. The recorder lives on this
// stack frame, so the context pointer is good just for the duration of the call. A path that is
// refused yields an empty string.
std::string Walk(const std::vector<uint8_t>& path) {
    Recorder r;
    CurveWalkPath(path.data(), path.size(), CurveWalkCallbacks{RecordStart, RecordLine, RecordQuadratic}, &r);
    return r.text;
}

// Each case pairs a shape with the exact calls expected. In the all-off case the start is the
// midpoint of the last and first points: (0,2) and (0,0) give (0,1), and the final quadratic
// returns there.
TEST(CurveMeasureWalk, ContourRuleByEndPointKinds) {
    const struct {
        const char* name;
        Shape shape;
        const char* walk;
    } cases[] = {
        {"two on-curve points: open", {{{0, 0}, {100, 0}}}, "S0(0,0) L(0,0 100,0)"},
        {"square repeating its first point keeps all four sides",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
         "S0(0,0) L(0,0 10,0) L(10,0 10,10) L(10,10 0,10) L(0,10 0,0)"},
        {"last point off and equal to the first is dropped",
         {{{0, 0}, {100, 0}, {0, 0, true}}},
         "S0(0,0) L(0,0 100,0)"},
        {"first on, last off: closes back with a quadratic",
         {{{0, 0}, {100, 0}, {100, 100, true}}},
         "S0(0,0) L(0,0 100,0) Q(100,0 100,100 0,0)"},
        {"first off, last on: starts at the last point",
         {{{0, 0, true}, {100, 0}, {100, 100}}},
         "S0(100,100) Q(100,100 0,0 100,0) L(100,0 100,100)"},
        {"all off: starts at the implied midpoint and runs through the implied points",
         {{{0, 0, true}, {2, 0, true}, {2, 2, true}, {0, 2, true}}},
         "S0(0,1) Q(0,1 0,0 1,0) Q(1,0 2,0 2,1) Q(2,1 2,2 1,2) Q(1,2 0,2 0,1)"},
        {"one on-curve point: a line of no length", {{{5, 5}}}, "S0(5,5) L(5,5 5,5)"},
        {"an empty contour keeps its number", {{}, {{0, 0}, {1, 0}}}, "S1(0,0) L(0,0 1,0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(PathBytes(c.shape)), c.walk) << c.name;
}

TEST(CurveMeasureWalk, PathThatDoesNotFitItsLengthIsNotWalked) {
    std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}}});
    // One byte short is enough to refuse the contour: not even its start callback may run, or the
    // string would hold S0.
    EXPECT_EQ(Walk(std::vector<uint8_t>(path.begin(), path.end() - 1)), "");
    std::vector<uint8_t> huge;
    AppendU32(huge, 1);
    AppendU32(huge, 0xFFFFFFFF);   // four billion points in 8 bytes
    EXPECT_EQ(Walk(huge), "");
}

// ---- Arc length against numeric integration -------------------------------------------

// Adaptive Simpson integration of the speed |B'(u)|, split where the speed
// is least (the kink of a motion that turns back).
double SimpsonStep(const std::function<double(double)>& f, double a, double b, double fa, double fm, double fb,
                   double whole, int depth) {
    const double m = 0.5 * (a + b);
    const double lm = 0.5 * (a + m);
    const double rm = 0.5 * (m + b);
    // Only the two quarter points are new at each level; the values at the ends and the middle are
    // handed down, which saves evaluating the speed again.
    const double flm = f(lm);
    const double frm = f(rm);
    const double left = (m - a) / 6 * (fa + 4 * flm + fm);
    const double right = (b - m) / 6 * (fm + 4 * frm + fb);
    // Stops when the two halves agree with the whole estimate, relative to its size for long
    // pieces and absolutely for short ones. The depth limit ends the recursion where rounding
    // keeps them from agreeing.
    if (depth <= 0 || std::fabs(left + right - whole) < 1e-13 * (1 + std::fabs(whole))) {
        // Halving the step cuts Simpson's error about sixteenfold, so a fifteenth of the change
        // estimates the error still left, and adding it refines the sum.
        return left + right + (left + right - whole) / 15;
    }
    return SimpsonStep(f, a, m, fa, flm, fm, left, depth - 1) + SimpsonStep(f, m, b, fm, frm, fb, right, depth - 1);
}

// Evaluates the ends and middle once and starts the recursion with at most 40 levels. A constant
// speed of 2 over 0 to 1 gives a whole of 2 and halves of 1 and 1, so it returns 2 without
// splitting.
double Integrate(const std::function<double(double)>& f, double a, double b) {
    const double fa = f(a);
    const double fb = f(b);
    const double fm = f(0.5 * (a + b));
    return SimpsonStep(f, a, b, fa, fm, fb, (b - a) / 6 * (fa + 4 * fm + fb), 40);
}

// Length of the quadratic from its start to parameter t, for t from 0 to 1. It reads the stored
// fixed-point values, not the decimals they were written from, so rounding in ToFixed affects the
// expected and the measured length alike.
double ReferenceLength(const FixedPointRecord q[3], double t) {
    const double x0 = Units(q[0].x), y0 = Units(q[0].y);
    const double x1 = Units(q[1].x), y1 = Units(q[1].y);
    const double x2 = Units(q[2].x), y2 = Units(q[2].y);
    // B'(u) = 2 (1 - u) (P1 - P0) + 2 u (P2 - P1)
    auto speed = [&](double u) {
        const double dx = 2 * (1 - u) * (x1 - x0) + 2 * u * (x2 - x1);
        const double dy = 2 * (1 - u) * (y1 - y0) + 2 * u * (y2 - y1);
        return std::hypot(dx, dy);
    };
    // The speed's minimum: where B'(u) is perpendicular to B''.
    const double ax = x2 - 2 * x1 + x0, ay = y2 - 2 * y1 + y0;
    // With a = P2 - 2 P1 + P0 and b = P1 - P0, B'(u) is 2(b + u a) and B'' is 2a, so they are
    // perpendicular at u = -(b.a)/(a.a). For x values 0, 10, 5 that is 150/225 = 2/3, the place
    // where the motion turns back.
    const double bx = x1 - x0, by = y1 - y0;
    const double cc = ax * ax + ay * ay;
    // A zero here means the control lies at the midpoint of the ends: the speed is constant, there
    // is no minimum to split at, and the division would be by zero.
    if (cc > 0) {
        const double u = -(bx * ax + by * ay) / cc;
        // A minimum outside the range needs no split, since the speed then just rises or just
        // falls between 0 and t. Inside it, splitting puts the kink at an end of both integrals,
        // where Simpson's rule handles it well.
        if (u > 0 && u < t) return Integrate(speed, 0, u) + Integrate(speed, u, t);
    }
    return Integrate(speed, 0, t);
}

// Prepares the measure once and queries it at several parameters, so a fault near the start is not
// hidden by a correct total.
void ExpectLengthsMatch(const FixedPointRecord q[3], const std::string& name) {
    CurveQuadraticMeasure m;
    CurveQuadraticPrepare(q, &m);
    for (double t : {0.1, 0.37, 0.5, 0.9, 1.0}) {
        const double expected = ReferenceLength(q, t);
        // A measure marked straight is read as length proportional to t; the others go through
        // CurveQuadraticLengthTo.
        const double got = m.straight ? m.total * t : CurveQuadraticLengthTo(m, t);
        // A failure here leaves this helper only, so the calling test still goes on to its next
        // curve.
        ASSERT_TRUE(std::isfinite(got)) << name << " t=" << t;
        // The relative part scales with the curve, about 0.00015 for a length of 147.9; the small
        // absolute part keeps the bound above zero for tiny curves.
        EXPECT_NEAR(got, expected, 1e-6 * expected + 1e-9) << name << " t=" << t;
    }
}

TEST(CurveMeasureLength, QuadraticsMatchNumericIntegration) {
    // The shapes sit at or near the places where a closed formula for arc length divides by, or
    // takes the logarithm of, something close to zero. An offset of 0.0001 is only about six and a
    // half fixed-point steps.
    const struct {
        const char* name;
        FixedPointRecord q[3];
    } cases[] = {
        {"the arch", {P(0, 0), P(50, 100), P(100, 0)}},
        {"control equal to the start", {P(0, 0), P(0, 0), P(100, 0)}},
        {"control equal to the end", {P(0, 0), P(100, 0), P(100, 0)}},
        {"collinear, control beyond the end: turns back", {P(0, 0), P(10, 0), P(5, 0)}},
        {"collinear, diagonal, control before the start", {P(10, 10), P(0, 0), P(30, 30)}},
        {"nearly straight", {P(0, 0), P(50, 0.0001), P(100, 0)}},
        {"nearly collinear turn-back", {P(0, 0), P(100, 0.0001), P(0, 0.0002)}},
        {"sharp cusp", {P(0, 0), P(1000, 1000), P(0, 0.5)}},
        {"large coordinates", {P(-30000, -30000), P(30000, 0), P(-30000, 30000)}},
        {"tiny", {P(0, 0), P(0.0001, 0.0002), P(0.0003, 0)}},
    };
    for (const auto& c : cases) ExpectLengthsMatch(c.q, c.name);

    // The fixed seed makes repeated runs of one build use the same curves, and the index in the
    // name identifies a curve that fails.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> coordinate(-2000, 2000);
    for (int i = 0; i < 300; ++i) {
        const FixedPointRecord q[3] = {P(coordinate(random), coordinate(random)), P(coordinate(random), coordinate(random)),
                                       P(coordinate(random), coordinate(random))};
        ExpectLengthsMatch(q, "random " + std::to_string(i));
    }
}

TEST(CurveMeasureLength, DegenerateQuadraticsHaveExactFiniteLengths) {
    const struct {
        const char* name;
        Shape shape;
        double length;
    } cases[] = {
        {"control equal to the start", {{{0, 0}, {0, 0, true}, {100, 0}}}, 100},
        {"control equal to the end", {{{0, 0}, {100, 0, true}, {100, 0}}}, 100},
        // x(t) = 20t - 15t^2 runs out to 20/3 and back to 5.
        {"control beyond the end", {{{0, 0}, {10, 0, true}, {5, 0}}}, 20.0 / 3 + (20.0 / 3 - 5)},
        {"all three points equal", {{{7, 7}, {7, 7, true}, {7, 7}}}, 0},
        {"control at the midpoint", {{{0, 0}, {50, 0, true}, {100, 0}}}, 100},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> path = PathBytes(c.shape);
        // Both fields start with values no case expects, so a field left unwritten is noticed.
        PathLengthRecord out{-1, 7};
        PathMeasureLength(path.data(), path.size(), 0, &out);
        EXPECT_NEAR(Units(out.length), c.length, 1e-4) << c.name;
        EXPECT_EQ(out.reserved, 0u);
        // Every distance along it ends its search.
        for (double d = -5; d < c.length + 5; d += 0.37) {
            FixedPointRecord point{};
            PathPointAtLength(path.data(), path.size(), 0, ToFixed(d), &point, nullptr);
        }
    }
}

TEST(CurveMeasureLength, LinesContoursAndClamping) {
    const std::vector<uint8_t> line = PathBytes({{{0, 0}, {100, 0}}});
    PathLengthRecord out{};
    PathMeasureLength(line.data(), line.size(), 0, &out);
    // 100 units times 65536, compared exactly because a horizontal line needs no rounding.
    EXPECT_EQ(out.length, 0x640000);

    // Contours 1, 2 and 3 by place; the empty second one measures 0.
    const std::vector<uint8_t> three = PathBytes({{{0, 0}, {100, 0}}, {}, {{0, 0}, {30, 40}}});
    // Contour 0 asks for the sum, 100 + 0 + 50 = 150. Numbers past the last contour measure 0 and
    // are not treated as the whole path.
    const struct {
        uint32_t contour;
        double length;
    } cases[] = {{0, 150}, {1, 100}, {2, 0}, {3, 50}, {4, 0}, {1000, 0}};
    for (const auto& c : cases) {
        PathMeasureLength(three.data(), three.size(), c.contour, &out);
        EXPECT_EQ(out.length, ToFixed(c.length)) << "contour " << c.contour;
    }

    // Lengths beyond the Fixed range are held at its end.
    const std::vector<uint8_t> wide = PathBytes({{{-30000, 0}, {30000, 0}}});
    PathMeasureLength(wide.data(), wide.size(), 0, &out);
    EXPECT_EQ(out.length, 0x7FFFFFFF);

    const std::vector<uint8_t> truncated(line.begin(), line.end() - 4);
    // Seeded with 5 to show that a malformed path has its length written as 0. PathNearestPoint
    // differs: it leaves its outputs alone.
    out = PathLengthRecord{5, 5};
    PathMeasureLength(truncated.data(), truncated.size(), 0, &out);
    EXPECT_EQ(out.length, 0);
}

// ---- Point and tangent at a distance -------------------------------------------------------

TEST(CurveMeasurePoint, AlongLines) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}, {100, 50}}});
    // The path is 150 long with its corner at 100. A distance of 120 uses up the first side and
    // goes 20 into the second, giving (100,20) and a tangent along y.
    const struct {
        double distance;
        FixedPointRecord point;
        FixedPointRecord tangent;
    } cases[] = {
        {25, P(25, 0), {0x10000, 0}},
        {0, P(0, 0), {0x10000, 0}},
        {-10, P(-10, 0), {0x10000, 0}},   // extrapolated back from the start
        {100, P(100, 0), {0x10000, 0}},   // reached at the end of the first side
        {120, P(100, 20), {0, 0x10000}},
        {150, P(100, 50), {0, 0x10000}},
    };
    for (const auto& c : cases) {
        FixedPointRecord point{};
        FixedPointRecord tangent{};
        ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(c.distance), &point, &tangent));
        EXPECT_EQ(point.x, c.point.x) << c.distance;
        EXPECT_EQ(point.y, c.point.y) << c.distance;
        EXPECT_EQ(tangent.x, c.tangent.x) << c.distance;
        EXPECT_EQ(tangent.y, c.tangent.y) << c.distance;
    }
}

TEST(CurveMeasurePoint, BeyondTheEndLeavesTheOutputs) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}}});
    // These are raw fixed-point steps, far too small to be mistaken for a computed coordinate or a
    // unit tangent.
    FixedPointRecord point{1, 2};
    FixedPointRecord tangent{3, 4};
    EXPECT_FALSE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(100.5), &point, &tangent));
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, 2);
    EXPECT_EQ(tangent.x, 3);
    EXPECT_EQ(tangent.y, 4);
    // A line of no length gives its point and no tangent.
    const std::vector<uint8_t> dot = PathBytes({{{5, 6}}});
    EXPECT_TRUE(PathPointAtLength(dot.data(), dot.size(), 0, 0, &point, &tangent));
    EXPECT_EQ(point.x, ToFixed(5));
    // Still the value seeded above, as neither request wrote the tangent. Callers must not rely on
    // one being set merely because the call returned true.
    EXPECT_EQ(tangent.x, 3);
}

TEST(CurveMeasurePoint, AlongTheArch) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {50, 100, true}, {100, 0}}});
    PathLengthRecord whole{};
    PathMeasureLength(path.data(), path.size(), 0, &whole);
    EXPECT_NEAR(Units(whole.length), 147.894, 0.001);

    FixedPointRecord point{};
    FixedPointRecord tangent{};
    // The arch is symmetric, so half its length falls at t = 0.5, where y = 2 * 0.5 * 0.5 * 100 =
    // 50 and the direction is horizontal. The search stops within a tolerance, hence the loose
    // bounds.
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, whole.length / 2, &point, &tangent));
    EXPECT_NEAR(Units(point.x), 50, 0.1);
    EXPECT_NEAR(Units(point.y), 50, 0.1);
    EXPECT_NEAR(Units(tangent.x), 1, 0.01);
    EXPECT_NEAR(Units(tangent.y), 0, 0.01);

    // A distance before the start gives the start point of a quadratic.
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(-3), &point, &tangent));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);

    // Every point found lies within the tolerance of its distance along the curve.
    for (double d = 1; d < 147; d += 7.3) {
        ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(d), &point, &tangent));
        const double t = 0.5 * Units(point.x) / 50;   // x(t) = 100 t on this arch
        const FixedPointRecord q[3] = {P(0, 0), P(50, 100), P(100, 0)};
        // Turns the point back into a parameter and integrates up to it. The 0.1 is the search
        // tolerance; the extra 0.001 covers fixed-point rounding.
        EXPECT_NEAR(ReferenceLength(q, t), d, 0.1 + 1e-3) << d;
        EXPECT_NEAR(std::hypot(Units(tangent.x), Units(tangent.y)), 1.0, 1e-4);
    }
}

TEST(CurveMeasurePoint, InAChosenContour) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}}, {{0, 10}, {0, 60}}});
    FixedPointRecord point{};
    // Distance is counted from the start of the chosen contour: 20 on from (0,10) is (0,30).
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 2, ToFixed(20), &point, nullptr));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, ToFixed(30));
    // Over the whole path the first contour uses up 100 and the remaining 20 reach the same point;
    // the gap between the contours adds no length.
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(120), &point, nullptr));
    EXPECT_EQ(point.y, ToFixed(30));
    // A contour number that does not exist is not reached, even at distance 0.
    EXPECT_FALSE(PathPointAtLength(path.data(), path.size(), 3, 0, &point, nullptr));
}

// Fault: a distance beyond contour k with later contours in the path was
// answered as reached, with the point (0, 0). It is not reached: the outputs
// keep their values, through the request as well.
TEST(CurveMeasurePoint, BeyondAChosenContourWithMoreAfterIt) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}}, {{0, 10}, {0, 60}}, {{5, 5}, {9, 5}}});
    // 101 lies past the end of either contour, of lengths 100 and 50, yet within the whole path's
    // 154, so running on into a later contour would wrongly succeed.
    for (uint32_t contour : {1u, 2u}) {
        SCOPED_TRACE(contour);
        FixedPointRecord point{7, 8};
        FixedPointRecord tangent{9, 10};
        EXPECT_FALSE(PathPointAtLength(path.data(), path.size(), contour, ToFixed(101), &point, &tangent));
        EXPECT_EQ(point.x, 7);
        EXPECT_EQ(point.y, 8);
        EXPECT_EQ(tangent.x, 9);
        EXPECT_EQ(tangent.y, 10);
    }
    // Within the contour it is still found.
    FixedPointRecord point{};
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 1, ToFixed(100), &point, nullptr));
    EXPECT_EQ(point.x, ToFixed(100));
}

TEST(CurveMeasurePoint, TangentOfALineLongerThanAFixedLength) {
    const std::vector<uint8_t> path = PathBytes({{{-30000, 0}, {30000, 30000}}});
    FixedPointRecord point{};
    FixedPointRecord tangent{};
    // The line is about 67082 units long, beyond the Fixed range. Dividing by a length held at
    // 32768 would give a tangent x of about 1.83 instead of 0.894.
    ASSERT_TRUE(PathPointAtLength(path.data(), path.size(), 0, ToFixed(100), &point, &tangent));
    EXPECT_NEAR(Units(tangent.x), 2 / std::sqrt(5.0), 1e-4);
    EXPECT_NEAR(Units(tangent.y), 1 / std::sqrt(5.0), 1e-4);
}

// ---- Crossings -------------------------------------------------------------------------

TEST(CurveMeasureCrossing, LinesAndQuadratics) {
    // With axis 1 the value is an x and the answer a y; with axis 0 it is the other way round. On
    // the arch, y = 200t(1 - t) = 25 first at t = 0.146447, so x = 14.6447.
    const struct {
        const char* name;
        Shape shape;
        double value;
        uint8_t axis;
        Fixed expected;
    } cases[] = {
        {"increasing line in x", {{{0, 0}, {100, 50}}}, 50, 1, ToFixed(25)},
        {"decreasing line in x", {{{100, 0}, {0, 50}}}, 50, 1, kPathNoCrossing},
        {"outside the line", {{{0, 0}, {100, 50}}}, 150, 1, kPathNoCrossing},
        {"increasing line in y", {{{0, 0}, {50, 100}}}, 40, 0, ToFixed(20)},
        {"vertical line at the value", {{{10, 5}, {10, 90}}}, 10, 1, ToFixed(5)},
        {"arch at its middle", {{{0, 0}, {50, 100, true}, {100, 0}}}, 50, 1, ToFixed(50)},
        // An end that lies on the value answers with its own other coordinate.
        {"quadratic starting on the value", {{{0, 10}, {50, 100, true}, {100, 30}}}, 0, 1, ToFixed(10)},
        {"quadratic ending on the value", {{{0, 10}, {50, 100, true}, {100, 30}}}, 100, 1, ToFixed(30)},
        {"first of two crossings", {{{0, 0}, {50, 100, true}, {100, 0}}}, 25, 0, ToFixed(14.6446609)},
        {"first segment that crosses wins", {{{0, 0}, {10, 10}, {20, 0}, {30, 10}}}, 5, 0, ToFixed(5)},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> path = PathBytes(c.shape);
        const Fixed got = PathFindCrossing(path.data(), path.size(), ToFixed(c.value), c.axis);
        // The no-crossing marker is compared exactly, since a tolerance would let a neighbouring
        // ordinary coordinate pass for it.
        if (c.expected == kPathNoCrossing) {
            EXPECT_EQ(got, kPathNoCrossing) << c.name;
        } else {
            EXPECT_NEAR(Units(got), Units(c.expected), 2e-4) << c.name;
        }
    }
    EXPECT_EQ(PathFindCrossing(nullptr, 0, 0, 1), kPathNoCrossing);
}

TEST(CurveMeasureCrossing, WideDifferencesDoNotWrap) {
    // The ends differ by 60000 units on each axis, which does not fit in a signed 32-bit
    // fixed-point value, so the interpolation needs wider arithmetic.
    const std::vector<uint8_t> path = PathBytes({{{-30000, -30000}, {30000, 30000}}});
    EXPECT_NEAR(Units(PathFindCrossing(path.data(), path.size(), ToFixed(29000), 1)), 29000, 1e-3);
}

// ---- Nearest point and length near a point ------------------------------------------------

TEST(CurveMeasureNearest, EveryStoredPointCountsAndTheFirstTieWins) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {10, 0, true}}, {}, {{20, 0}, {0, 20}}});
    const struct {
        FixedPointRecord point;
        // Both answers count from 0, and the empty contour keeps its place, so the points of the
        // last contour report contour 2. The index includes off-curve points.
        uint32_t contour, index;
        double distance;
    } cases[] = {
        {P(9, 1), 0, 1, std::sqrt(2.0)},   // an off-curve point
        {P(20, 20), 2, 0, 20},              // (20, 0) and (0, 20) are equally near: the first
        {P(20, 3), 2, 0, 3},
        {P(0, 19), 2, 1, 1},
    };
    for (const auto& c : cases) {
        uint32_t contour = 99, index = 99;
        Fixed distance = -1;
        PathNearestPoint(path.data(), path.size(), c.point, &contour, &index, &distance);
        EXPECT_EQ(contour, c.contour);
        EXPECT_EQ(index, c.index);
        EXPECT_NEAR(Units(distance), c.distance, 1e-4);
    }
}

TEST(CurveMeasureNearest, PathWithoutPointsAndMalformedPaths) {
    const std::vector<uint8_t> empty = PathBytes({{}});
    uint32_t contour = 99, index = 99;
    Fixed distance = 0;
    // A well-formed path with no points reports the largest distance and leaves contour and index
    // alone, so the distance must be checked before those are used.
    PathNearestPoint(empty.data(), empty.size(), P(0, 0), &contour, &index, &distance);
    EXPECT_EQ(distance, 0x7FFFFFFF);
    EXPECT_EQ(contour, 99u);
    EXPECT_EQ(index, 99u);
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {1, 0}}});
    distance = 5;
    // One byte short makes the path malformed, and then the distance keeps its old value as well,
    // which tells this case from an empty path.
    PathNearestPoint(path.data(), path.size() - 1, P(0, 0), &contour, &index, &distance);
    EXPECT_EQ(distance, 5);
}

TEST(CurveMeasureNearLength, HalvesTowardThePoint) {
    const std::vector<uint8_t> path = PathBytes({{{0, 0}, {100, 0}}});
    // The search narrows low to high by halving until 1/256 of a unit is left, so 1/64 allows four
    // such widths. Where high lies past the end, the answer settles at the path's end, as with 100
    // for the point at 150.
    const struct {
        const char* name;
        double low, high;
        FixedPointRecord point;
        double expected, tolerance;
    } cases[] = {
        {"within the interval", 0, 100, P(30, 5), 30, 1.0 / 64},
        {"high beyond the end", 0, 200, P(90, 5), 90, 1.0 / 64},
        {"point past the end", 0, 1000, P(150, 0), 100, 1.0 / 64},
        {"low beyond the end answers low", 120, 130, P(0, 0), 120, 0},
    };
    for (const auto& c : cases) {
        Fixed out = -1;
        PathLengthNearPoint(path.data(), path.size(), ToFixed(c.low), ToFixed(c.high), c.point, &out);
        EXPECT_NEAR(Units(out), c.expected, c.tolerance) << c.name;
    }
    // An interval already 1/256 wide answers low at once.
    Fixed out = 0;
    // 256 raw steps are 1/256 of a unit. The point lies at the far end of the line, so even one
    // halving would move the answer up from low and fail the exact comparison.
    PathLengthNearPoint(path.data(), path.size(), ToFixed(10), ToFixed(10) + 256, P(100, 0), &out);
    EXPECT_EQ(out, ToFixed(10));
}

}  // namespace
