// The polygon tweener: the perspective matrix mapping the shape's own
// quadrilateral onto the one moved from start to end, checked against a
// homography solved here from the four point pairs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "tests/tweeners/tween_test_support.h"

namespace {

using namespace tween_test;

const uint32_t kPoly = FourCharCode("poly");

using Quad = std::array<std::pair<double, double>, 4>;

Bytes PolygonData(const Quad& source, const Quad& start, const Quad& end) {
    Bytes b;
    for (const Quad* q : {&source, &start, &end}) {
        PutBig32(b, 4);
        for (const auto& [x, y] : *q) {
            PutBig32(b, static_cast<uint32_t>(F(x)));
            PutBig32(b, static_cast<uint32_t>(F(y)));
        }
    }
    return b;
}

struct PolygonTween {
    Container box;
    Atom tween = 0;
    explicit PolygonTween(const Bytes& data) { tween = InsertTween(box, kAtomRoot, kPoly, &data); }
};

// The 3x3 matrix (row vectors, w = 1) that maps the four source corners
// onto the four destination corners: eight linear equations in
// a, b, c, d, tx, ty, u, v, solved by Gaussian elimination.
std::array<long double, 9> Homography(const Quad& src, const Quad& dst) {
    long double m[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const long double x = src[i].first, y = src[i].second;
        const long double X = dst[i].first, Y = dst[i].second;
        // X (u x + v y + 1) = a x + c y + tx;  Y (u x + v y + 1) = b x + d y + ty.
        // Unknown order: a, b, c, d, tx, ty, u, v.
        long double* r = m[2 * i];
        r[0] = x, r[2] = y, r[4] = 1, r[6] = -x * X, r[7] = -y * X, r[8] = X;
        r = m[2 * i + 1];
        r[1] = x, r[3] = y, r[5] = 1, r[6] = -x * Y, r[7] = -y * Y, r[8] = Y;
    }
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 8; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        }
        for (int k = 0; k < 9; ++k) std::swap(m[col][k], m[pivot][k]);
        for (int row = 0; row < 8; ++row) {
            if (row == col) continue;
            const long double f = m[row][col] / m[col][col];
            for (int k = col; k < 9; ++k) m[row][k] -= f * m[col][k];
        }
    }
    long double s[8];
    for (int i = 0; i < 8; ++i) s[i] = m[i][8] / m[i][i];
    // Rows {a, b, u}, {c, d, v}, {tx, ty, 1}.
    return {s[0], s[1], s[6], s[2], s[3], s[7], s[4], s[5], 1.0L};
}

void ExpectMatches(const TransformMatrix& got, const std::array<long double, 9>& want) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double scale = j == 2 ? 1073741824.0 : 65536.0;
            EXPECT_NEAR(got.matrix[i][j] / scale, static_cast<double>(want[3 * i + j]), 1.0 / 65536)
                << "entry " << i << "," << j << ": " << MatrixText(got);
        }
    }
}

Quad Between(const Quad& a, const Quad& b, double p) {
    Quad q;
    for (int i = 0; i < 4; ++i) {
        q[i] = {a[i].first + (b[i].first - a[i].first) * p, a[i].second + (b[i].second - a[i].second) * p};
    }
    return q;
}

const Quad kSource = {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}};

TEST(PolygonTweener, MatchesTheHomographyOfTheMovedCornersAtEveryPosition) {
    const Quad start = {{{20, 10}, {120, 10}, {120, 60}, {20, 60}}};
    const Quad end = {{{10, 5}, {120, -10}, {92, 72}, {-4, 40}}};
    PolygonTween poly(PolygonData(kSource, start, end));
    Tweener t(kPoly);
    ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
    // Quarter positions move whole-unit corners by exact quarter units.
    for (double p : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        Output out;
        ASSERT_EQ(t.Run(F(p), &out), noErr);
        SCOPED_TRACE(p);
        ExpectMatches(out.Matrix(), Homography(kSource, Between(start, end, p)));
    }
}

TEST(PolygonTweener, MatchesTheHomographyForOtherShapes) {
    const struct {
        Quad source, end;
    } cases[] = {
        // A trapezoid: v = 0.5.
        {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {{{0, 0}, {12, 0}, {8, 8}, {4, 8}}}},
        {{{{-30, -20}, {40, -25}, {35, 30}, {-25, 20}}}, {{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}},
        {{{{0, 0}, {200, 0}, {200, 100}, {0, 100}}}, {{{50, 0}, {150, 0}, {200, 100}, {0, 100}}}},
    };
    for (const auto& c : cases) {
        PolygonTween poly(PolygonData(c.source, c.source, c.end));
        Tweener t(kPoly);
        ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(0x10000, &out), noErr);
        ExpectMatches(out.Matrix(), Homography(c.source, c.end));
    }
}

TEST(PolygonTweener, StartAndEndOnTheSourceGiveTheIdentity) {
    PolygonTween poly(PolygonData(kSource, kSource, kSource));
    Tweener t(kPoly);
    ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
    for (Fixed p : {0, 0x5555, 0x10000}) {
        Output out;
        ASSERT_EQ(t.Run(p, &out), noErr);
        const TransformMatrix m = out.Matrix();
        const TransformMatrix id = Identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.matrix[i][j], id.matrix[i][j], 1) << MatrixText(m);
        }
    }
}

TEST(PolygonTweener, CornersInOnePointBecomeTheSmallestSquareAtTheOrigin) {
    const Quad point = {{{50, 50}, {50, 50}, {50, 50}, {50, 50}}};
    PolygonTween poly(PolygonData(kSource, kSource, point));
    Tweener t(kPoly);
    ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    const double u = 1.0 / 65536;
    const Quad square = {{{0, 0}, {u, 0}, {u, u}, {0, u}}};
    ExpectMatches(out.Matrix(), Homography(kSource, square));
}

TEST(PolygonTweener, AQuadrilateralWithoutAMatrixKeepsThePreviousOne) {
    // The end corners lie on one line: the previous run's matrix stays.
    const Quad line = {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}};
    const Quad start = {{{0, 0}, {50, 0}, {50, 25}, {0, 25}}};
    PolygonTween poly(PolygonData(kSource, start, line));
    Tweener t(kPoly);
    ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
    Output first, last;
    ASSERT_EQ(t.Run(0, &first), noErr);
    ASSERT_EQ(t.Run(0x10000, &last), noErr);
    EXPECT_EQ(last.calls, 1);
    EXPECT_EQ(last.value, first.value);
    ExpectMatches(first.Matrix(), Homography(kSource, start));
}

TEST(PolygonTweener, DataOfTheWrongSizeIsRefusedAndTheStateKeepsItsZeros) {
    for (size_t size : {size_t{0}, size_t{4}, size_t{107}}) {
        PolygonTween poly(Bytes(size, 0x40));
        Tweener t(kPoly);
        EXPECT_NE(t.SetUp(poly.box, poly.tween), noErr) << size;
        // All corners 0: no matrix maps them, the identity of open stays.
        Output out;
        ASSERT_EQ(t.Run(0x8000, &out), noErr);
        const TransformMatrix m = out.Matrix();
        const TransformMatrix id = Identity();
        EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0) << MatrixText(m);
    }
}

TEST(PolygonTweener, ResetMakesTheOutputTheIdentityAgain) {
    const Quad end = {{{0, 0}, {50, 0}, {50, 25}, {0, 25}}};
    PolygonTween poly(PolygonData(kSource, kSource, end));
    Tweener t(kPoly);
    ASSERT_EQ(t.SetUp(poly.box, poly.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    EXPECT_EQ(out.Matrix().matrix[0][0], 0x8000);
    EXPECT_EQ(t.Reset(), noErr);
    // The data stays; only the output matrix was reset, and the next run
    // computes it again.
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    EXPECT_EQ(out.Matrix().matrix[0][0], 0x8000);
}

TEST(PolygonTweener, RunsThroughTheTweenServices) {
    const Quad end = {{{10, 10}, {110, 10}, {110, 60}, {10, 60}}};
    PolygonTween poly(PolygonData(kSource, kSource, end));
    FrameworkTween tween(poly.box, poly.tween);
    ASSERT_EQ(tween.newResult(), noErr);
    Output out;
    ASSERT_EQ(tween.Run(0x8000, &out), noErr);
    ExpectMatches(out.Matrix(), Homography(kSource, Between(kSource, end, 0.5)));
}

}  // namespace
