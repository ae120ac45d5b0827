// Rectangles and the 3x3 transformation matrix of the framework stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "platform/fixmath.h"
#include "platform/geometry.h"

// GoogleTest's comparison and printing templates find these operators through the namespace of the
// record types, so they stand outside the unnamed namespace below.
bool operator==(const RectRecord& x, const RectRecord& y) {
    return x.top == y.top && x.left == y.left && x.bottom == y.bottom && x.right == y.right;
}
std::ostream& operator<<(std::ostream& os, const RectRecord& r) {
    return os << "{top " << r.top << ", left " << r.left << ", bottom " << r.bottom << ", right "
              << r.right << "}";
}
bool operator==(const FixedRectRecord& x, const FixedRectRecord& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
}
// std::hex stays in force on the stream, so std::dec at the end keeps later numbers of the same
// failure message decimal. Negative values appear as their two's complement bits.
std::ostream& operator<<(std::ostream& os, const FixedRectRecord& r) {
    return os << std::hex << "{left 0x" << r.left << ", top 0x" << r.top << ", right 0x" << r.right
              << ", bottom 0x" << r.bottom << "}" << std::dec;
}

namespace {

constexpr Fixed kOne = 0x10000;
// 1.0 for the third column, whose entries have 30 fractional bits instead of the 16 of Fixed.
// Putting kOne in the place of w would mean 1/16384 and make the matrix a perspective one.
constexpr Fract kW = 0x40000000;
constexpr Fixed kMin = static_cast<Fixed>(0x80000000u);

// Builds a matrix from its entries in reading order: a b u / c d v / tx ty w.
TransformMatrix Matrix(Fixed a, Fixed b, Fract u, Fixed c, Fixed d, Fract v, Fixed tx, Fixed ty,
                       Fract w) {
    return TransformMatrix{{{a, b, u}, {c, d, v}, {tx, ty, w}}};
}
// With the third column fixed at 0, 0, 1.0, a point maps as x' = a x + c y + tx and y' = b x + d y
// + ty. Note that b feeds y' and c feeds x', because points are row vectors.
TransformMatrix Affine(Fixed a, Fixed b, Fixed c, Fixed d, Fixed tx, Fixed ty) {
    return Matrix(a, b, 0, c, d, 0, tx, ty, kW);
}
const TransformMatrix kIdentity = Affine(kOne, 0, 0, kOne, 0, 0);

TEST(GeometryLayout, RecordsHaveTheFrameworkSizesAndOrder) {
    // These sizes leave no room for padding, which the later tests depend on when they compare
    // whole matrices with memcmp.
    static_assert(sizeof(RectRecord) == 8);
    static_assert(sizeof(PointRecord) == 4);
    static_assert(sizeof(FixedPointRecord) == 8);
    static_assert(sizeof(FixedRectRecord) == 16);
    static_assert(sizeof(TransformMatrix) == 36);
    const RectRecord r{1, 2, 3, 4};
    int16_t words[4];
    std::memcpy(words, &r, sizeof words);
    EXPECT_EQ(words[0], 1);   // top
    EXPECT_EQ(words[1], 2);   // left
    // Nine different values, so that any two swapped entries show up in the copied array.
    TransformMatrix m = Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9);
    int32_t nine[9];
    std::memcpy(nine, &m, sizeof nine);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(nine[i], i + 1);   // a b u c d v tx ty w
}

struct KindCase {
    const char* name;
    TransformMatrix matrix;
    int16_t kind;
};
// Prints the case name in place of the raw bytes of the matrix.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class MatrixGetKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(MatrixGetKindTest, AnswersTheKind) {
    EXPECT_EQ(MatrixGetKind(&GetParam().matrix), GetParam().kind) << GetParam().name;
}

// Kinds 0 to 5 combine a base of 0, 2 or 4 with 1 for a translation. A nonzero b or c gives base 4
// whatever the scale is: "shear and ty" has b = 1.0 and ty = 7, so 4 + 1 = 5. Anything but 0, 0,
// 1.0 in the third column gives 6 and overrides the rest. One raw unit of difference is enough to
// change the kind.
INSTANTIATE_TEST_SUITE_P(MatrixGetKind, MatrixGetKindTest, testing::Values(
    KindCase{"identity", kIdentity, 0},
    KindCase{"tx", Affine(kOne, 0, 0, kOne, 1, 0), 1},
    KindCase{"ty", Affine(kOne, 0, 0, kOne, 0, -5 * kOne), 1},
    KindCase{"a", Affine(2 * kOne, 0, 0, kOne, 0, 0), 2},
    KindCase{"d", Affine(kOne, 0, 0, kOne + 1, 0, 0), 2},
    KindCase{"negative a", Affine(-kOne, 0, 0, kOne, 0, 0), 2},
    KindCase{"zero scale", Affine(0, 0, 0, 0, 0, 0), 2},
    KindCase{"scale and tx", Affine(2 * kOne, 0, 0, 2 * kOne, 3 * kOne, 0), 3},
    KindCase{"scale and ty", Affine(kOne, 0, 0, -kOne, 0, 1), 3},
    KindCase{"b", Affine(kOne, 1, 0, kOne, 0, 0), 4},
    KindCase{"c", Affine(kOne, 0, -1, kOne, 0, 0), 4},
    KindCase{"rotation by 90", Affine(0, kOne, -kOne, 0, 0, 0), 4},
    KindCase{"rotation and tx", Affine(0, kOne, -kOne, 0, kOne, 0), 5},
    KindCase{"shear and ty", Affine(2 * kOne, kOne, 0, kOne, 0, 7), 5},
    KindCase{"u", Matrix(kOne, 0, 1, 0, kOne, 0, 0, 0, kW), 6},
    KindCase{"v", Matrix(kOne, 0, 0, 0, kOne, -1, 0, 0, kW), 6},
    KindCase{"w zero", Matrix(kOne, 0, 0, 0, kOne, 0, 0, 0, 0), 6},
    KindCase{"w is Fixed 1.0, not Fract", Matrix(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne), 6},
    KindCase{"w one below 1.0", Matrix(kOne, 0, 0, 0, kOne, 0, 0, 0, kW - 1), 6},
    KindCase{"perspective with shear and translation",
             Matrix(kOne, 3, 5, 2, kOne, 0, kOne, kOne, kW), 6}));

TEST(MatrixSetIdentityTest, OverwritesEveryEntry) {
    // No entry of the identity is 9, so an entry left unwritten would fail the comparison.
    TransformMatrix m = Matrix(9, 9, 9, 9, 9, 9, 9, 9, 9);
    MatrixSetIdentity(&m);
    EXPECT_EQ(std::memcmp(&m, &kIdentity, sizeof m), 0);
    EXPECT_EQ(MatrixGetKind(&m), 0);
}

TEST(MatrixTranslateTest, TranslationsComposeByAdding) {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    // A zero move must leave kind 0: the kind follows from the entries, not from which calls were
    // made.
    MatrixTranslate(&m, 0, 0);
    EXPECT_EQ(MatrixGetKind(&m), 0);
    MatrixTranslate(&m, 3 * kOne, -2 * kOne);
    EXPECT_EQ(MatrixGetKind(&m), 1);
    MatrixTranslate(&m, kOne / 2, 5 * kOne);
    const TransformMatrix expected = Affine(kOne, 0, 0, kOne, 3 * kOne + kOne / 2, 3 * kOne);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
    // Moves add without rounding, so the opposite move brings both entries back to exactly zero
    // and the matrix is the identity again.
    MatrixTranslate(&m, -(3 * kOne + kOne / 2), -3 * kOne);
    EXPECT_EQ(MatrixGetKind(&m), 0);
}

TEST(MatrixTranslateTest, PostTranslationLeavesTheLinearPartAndMovesAfterIt) {
    // Scaling by 2 then moving by (10, 20): the point (1, 1) lands at (12, 22).
    TransformMatrix m = Affine(2 * kOne, 0, 0, 2 * kOne, 0, 0);
    // The order matters: if the move were applied before the scaling, the point (1, 1) would land
    // at (22, 42).
    MatrixTranslate(&m, 10 * kOne, 20 * kOne);
    EXPECT_EQ(MatrixGetKind(&m), 3);
    RectRecord r{1, 1, 2, 2};
    ASSERT_TRUE(MatrixMapRect(&m, &r));
    EXPECT_EQ(r, (RectRecord{22, 12, 24, 14}));
}

TEST(MatrixTranslateTest, HitTestMatrixMovesThePixelToTheOrigin) {
    const int16_t h = 37, v = -12;
    TransformMatrix m;
    MatrixSetIdentity(&m);
    // The horizontal move comes first here, while the rectangle below lists its vertical edge
    // first. Moving by the negated pixel position takes the one-pixel rectangle at (37, -12) to
    // the origin.
    MatrixTranslate(&m, -h * kOne, -v * kOne);
    RectRecord r{v, h, int16_t(v + 1), int16_t(h + 1)};
    ASSERT_TRUE(MatrixMapRect(&m, &r));
    EXPECT_EQ(r, (RectRecord{0, 0, 1, 1}));
}

TEST(MatrixTranslateTest, SaturatesInsteadOfWrapping) {
    // tx starts at 32767.0 and ty at -32767.0, so a move of 2.0 outward leaves the range on both
    // sides. Wrapping would turn tx into -32767.0 and throw the image to the opposite side.
    TransformMatrix m = Affine(kOne, 0, 0, kOne, 0x7FFF0000, kMin + kOne);
    MatrixTranslate(&m, 2 * kOne, -2 * kOne);
    EXPECT_EQ(m.matrix[2][0], 0x7FFFFFFF);
    EXPECT_EQ(m.matrix[2][1], kMin);
}

TEST(MatrixTranslateTest, PerspectiveRowsGainTheirThirdEntryTimesTheMove) {
    // Row-vector product with {1 0 0 / 0 1 0 / dx dy 1}: each row's first
    // two entries gain third entry x (dx, dy); u = 0.25, v = -0.5, w = 0.5.
    TransformMatrix m = Matrix(kOne, 0, kW / 4, 0, kOne, -kW / 2, 0, 0, kW / 2);
    // Row one becomes 1 + 0.25 x 8 = 3 and 0.25 x 4 = 1; row two -0.5 x 8 = -4 and 1 - 0.5 x 4 =
    // -1; row three 0.5 x 8 = 4 and 0.5 x 4 = 2. For an affine matrix the same rule reduces to
    // adding the move to tx and ty.
    MatrixTranslate(&m, 8 * kOne, 4 * kOne);
    const TransformMatrix expected =
        Matrix(3 * kOne, kOne, kW / 4, -4 * kOne, -kOne, -kW / 2, 4 * kOne, 2 * kOne, kW / 2);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
}

// The expected rectangle counts only when ok is true; refused cases leave it empty.
struct MapCase {
    const char* name;
    TransformMatrix matrix;
    RectRecord in;
    bool ok;
    RectRecord out;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MatrixMapRectTest : public testing::TestWithParam<MapCase> {};

// Two opposite corners are not enough for the box. In the 45 degree case (0, 0) and (10, 10) map
// to (0, 0) and (0, 20), which has no width; the other two corners, at (10, 10) and (-10, 10),
// supply the left and right edges.
TEST_P(MatrixMapRectTest, MapsTheBoundingBoxOfTheCorners) {
    const MapCase& c = GetParam();
    RectRecord r = c.in;
    EXPECT_EQ(MatrixMapRect(&c.matrix, &r), c.ok) << c.name;
    // Mapping works in place, hence the copy of the input. A refused mapping must leave the
    // rectangle as it was, so a caller can go on using it after a false result.
    EXPECT_EQ(r, c.ok ? c.out : c.in) << c.name;
}

// Rectangles are {top, left, bottom, right}.
INSTANTIATE_TEST_SUITE_P(MatrixMapRect, MatrixMapRectTest, testing::Values(
    MapCase{"identity", kIdentity, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
    MapCase{"translate", Affine(kOne, 0, 0, kOne, 10 * kOne, -20 * kOne), {1, 2, 3, 4}, true,
            {-19, 12, -17, 14}},
    MapCase{"translate by +0.5 rounds up", Affine(kOne, 0, 0, kOne, kOne / 2, kOne / 2),
            {0, 0, 2, 2}, true, {1, 1, 3, 3}},
    MapCase{"translate by -0.5 rounds up", Affine(kOne, 0, 0, kOne, -kOne / 2, -kOne / 2),
            {0, 0, 2, 2}, true, {0, 0, 2, 2}},
    MapCase{"translate by -0.50002 rounds down", Affine(kOne, 0, 0, kOne, -kOne / 2 - 1, 0),
            {0, 0, 2, 2}, true, {0, -1, 2, 1}},
    MapCase{"scale 2 by 3", Affine(2 * kOne, 0, 0, 3 * kOne, 0, 0), {1, 2, 3, 4}, true,
            {3, 4, 9, 8}},
    MapCase{"scale 1.5 rounds each corner", Affine(kOne + kOne / 2, 0, 0, kOne + kOne / 2, 0, 0),
            {1, 1, 3, 3}, true, {2, 2, 5, 5}},   // 1.5 -> 2, 4.5 -> 5
    MapCase{"negative scale swaps the corners", Affine(-kOne, 0, 0, -2 * kOne, 0, 0),
            {0, 10, 5, 20}, true, {-10, -20, 0, -10}},
    MapCase{"mirror and translate", Affine(-kOne, 0, 0, kOne, 100 * kOne, 0), {0, 10, 5, 20},
            true, {0, 80, 5, 90}},
    // x' = -y, y' = x: corners x in {2, 10}, y in {1, 5}.
    MapCase{"rotation by 90 degrees", Affine(0, kOne, -kOne, 0, 0, 0), {1, 2, 5, 10}, true,
            {2, -5, 10, -1}},
    // x' = x - y, y' = x + y: a diamond; the box spans its four tips.
    MapCase{"rotation by 45 degrees scaled", Affine(kOne, kOne, -kOne, kOne, 0, 0),
            {0, 0, 10, 10}, true, {0, -10, 20, 10}},
    MapCase{"fits 16 bits exactly", Affine(kOne, 0, 0, kOne, 32767 * kOne - 10 * kOne, 0),
            {0, 0, 1, 10}, true, {0, 32757, 1, 32767}},
    MapCase{"one beyond 16 bits", Affine(kOne, 0, 0, kOne, 32767 * kOne - 9 * kOne, 0),
            {0, 0, 1, 10}, false, {}},
    MapCase{"scale beyond 16 bits", Affine(2 * kOne, 0, 0, kOne, 0, 0), {0, -20000, 1, 0},
            false, {}},
    MapCase{"perspective refused", Matrix(kOne, 0, 0, 0, kOne, 0, 0, 0, kW / 2), {1, 2, 3, 4},
            false, {}},
    MapCase{"perspective from u refused", Matrix(kOne, 0, 1, 0, kOne, 0, 0, 0, kW),
            {1, 2, 3, 4}, false, {}}));

struct FixedMapCase {
    const char* name;
    TransformMatrix matrix;
    // This record starts with left, whereas RectRecord starts with top, so initialisers cannot be
    // carried over from the table above.
    FixedRectRecord in;
    bool ok;
    FixedRectRecord out;
};
void PrintTo(const FixedMapCase& c, std::ostream* os) { *os << c.name; }

class MatrixMapFixedRectTest : public testing::TestWithParam<FixedMapCase> {};

TEST_P(MatrixMapFixedRectTest, MapsTheBoundingBoxOfTheCorners) {
    const FixedMapCase& c = GetParam();
    FixedRectRecord r = c.in;
    // A result out of range is refused, not saturated as in MatrixTranslate: 16384.0 scaled by 2
    // is 32768.0, one raw unit too many. In the extreme case the raw sum a x + c y is 2^62 + 2^62
    // = 2^63, already past a signed 64-bit integer, so the range check must not rely on that sum
    // fitting.
    EXPECT_EQ(MatrixMapFixedRect(&c.matrix, &r), c.ok) << c.name;
    EXPECT_EQ(r, c.ok ? c.out : c.in) << c.name;
}

// Rectangles are {left, top, right, bottom}.
INSTANTIATE_TEST_SUITE_P(MatrixMapFixedRect, MatrixMapFixedRectTest, testing::Values(
    FixedMapCase{"identity", kIdentity, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
    FixedMapCase{"scale 1.5 and translate", Affine(3 * kOne / 2, 0, 0, 2 * kOne, kOne, -kOne),
                 {2 * kOne, kOne, 4 * kOne, 3 * kOne}, true, {4 * kOne, kOne, 7 * kOne, 5 * kOne}},
    // 0.5 x one raw unit = half a unit: halves round up, on either sign.
    FixedMapCase{"half units round up", Affine(kOne / 2, 0, 0, kOne / 2, 0, 0), {-1, -3, 1, 3},
                 true, {0, -1, 1, 2}},
    FixedMapCase{"negative scale swaps the corners", Affine(-kOne, 0, 0, -kOne, 0, 0),
                 {kOne, 2 * kOne, 3 * kOne, 5 * kOne}, true,
                 {-3 * kOne, -5 * kOne, -kOne, -2 * kOne}},
    FixedMapCase{"rotation by 90 degrees", Affine(0, kOne, -kOne, 0, 0, 0),
                 {2 * kOne, kOne, 10 * kOne, 5 * kOne}, true,
                 {-5 * kOne, 2 * kOne, -kOne, 10 * kOne}},
    FixedMapCase{"overflow refused", Affine(2 * kOne, 0, 0, kOne, 0, 0), {0, 0, 0x40000000, 1},
                 false, {}},
    FixedMapCase{"extreme products refused without overflowing",
                 Affine(kMin, kMin, kMin, kMin, kMin, kMin), {kMin, kMin, kMin, kMin}, false, {}},
    FixedMapCase{"perspective refused", Matrix(kOne, 0, 0, 0, kOne, 1, 0, 0, kW), {1, 2, 3, 4},
                 false, {}}));

struct IntersectCase {
    const char* name;
    RectRecord a;
    RectRecord b;
    bool nonEmpty;
    RectRecord out;
};
void PrintTo(const IntersectCase& c, std::ostream* os) { *os << c.name; }

class RectIntersectTest : public testing::TestWithParam<IntersectCase> {};

TEST_P(RectIntersectTest, AnswersTheCommonPart) {
    const IntersectCase& c = GetParam();
    // Filled with 9s so that the zeros expected for an empty result prove that the function wrote
    // them.
    RectRecord out{9, 9, 9, 9};
    // The common part runs from the larger top and left to the smaller bottom and right, and is
    // empty unless both extents are positive. For "touching edges" left is max(0, 10) = 10 and
    // right is min(10, 20) = 10, so no column is shared.
    EXPECT_EQ(RectIntersect(&c.a, &c.b, &out), c.nonEmpty) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(RectIntersect(&c.b, &c.a, &out), c.nonEmpty) << c.name << " (swapped)";
    EXPECT_EQ(out, c.out) << c.name << " (swapped)";
}

// Rectangles are {top, left, bottom, right}, bottom and right exclusive.
INSTANTIATE_TEST_SUITE_P(RectIntersect, RectIntersectTest, testing::Values(
    IntersectCase{"partial", {0, 0, 10, 10}, {5, -5, 15, 5}, true, {5, 0, 10, 5}},
    IntersectCase{"contained", {0, 0, 100, 100}, {10, 20, 30, 40}, true, {10, 20, 30, 40}},
    IntersectCase{"equal", {1, 2, 3, 4}, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
    IntersectCase{"disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, false, {0, 0, 0, 0}},
    IntersectCase{"touching edges", {0, 0, 10, 10}, {0, 10, 10, 20}, false, {0, 0, 0, 0}},
    IntersectCase{"overlap of one pixel", {0, 0, 10, 10}, {9, 9, 20, 20}, true, {9, 9, 10, 10}},
    IntersectCase{"empty input", {5, 5, 5, 10}, {0, 0, 10, 10}, false, {0, 0, 0, 0}},
    IntersectCase{"inverted input", {8, 8, 2, 2}, {0, 0, 10, 10}, false, {0, 0, 0, 0}}));

TEST(RectIntersectAliasing, OutputMayBeAnInput) {
    RectRecord a{0, 0, 10, 10};
    const RectRecord b{5, 5, 20, 20};
    // The first input doubles as the output, so clearing the output before reading the inputs
    // would lose it.
    ASSERT_TRUE(RectIntersect(&a, &b, &a));
    EXPECT_EQ(a, (RectRecord{5, 5, 10, 10}));
}

TEST(RectOffsetTest, MovesBothCorners) {
    RectRecord r{10, 20, 30, 40};
    // The horizontal distance comes first although the record starts with top: -20 takes left and
    // right from 20 and 40 to 0 and 20, and 5 takes top and bottom from 10 and 30 to 15 and 35.
    RectOffset(&r, -20, 5);
    EXPECT_EQ(r, (RectRecord{15, 0, 35, 20}));
    RectOffset(&r, 0, 0);
    EXPECT_EQ(r, (RectRecord{15, 0, 35, 20}));
}

TEST(RectOffsetTest, DrawRectangleRelativeToThePixelMap) {
    // Destination clipped to the pixel map bounds, then made relative to them.
    const RectRecord destination{-5, 90, 50, 300};
    const RectRecord bounds{10, 100, 110, 260};
    RectRecord draw;
    // The common part is {10, 100, 50, 260}. Clipping must come before the offset, because both
    // rectangles have to be in the same coordinates; subtracting the origin of the bounds then
    // gives {0, 0, 40, 160}.
    ASSERT_TRUE(RectIntersect(&destination, &bounds, &draw));
    RectOffset(&draw, int16_t(-bounds.left), int16_t(-bounds.top));
    EXPECT_EQ(draw, (RectRecord{0, 0, 40, 160}));
}

TEST(GeometryNullRecords, AreToleratedWithoutEffect) {
    RectRecord r{1, 2, 3, 4};
    FixedRectRecord f{1, 2, 3, 4};
    // A null matrix gives the same answer as the identity, so the kind alone cannot tell a caller
    // that the pointer was null.
    EXPECT_EQ(MatrixGetKind(nullptr), 0);
    MatrixSetIdentity(nullptr);
    MatrixTranslate(nullptr, 1, 1);
    EXPECT_FALSE(MatrixMapRect(nullptr, &r));
    EXPECT_FALSE(MatrixMapRect(&kIdentity, nullptr));
    EXPECT_FALSE(MatrixMapFixedRect(nullptr, &f));
    EXPECT_FALSE(MatrixMapFixedRect(&kIdentity, nullptr));
    // r is also the output here, and the last check expects it unchanged. A null input therefore
    // differs from an empty intersection, which also answers false but sets the output to zeros.
    EXPECT_FALSE(RectIntersect(nullptr, &r, &r));
    EXPECT_FALSE(RectIntersect(&r, &r, nullptr));
    RectOffset(nullptr, 1, 1);
    EXPECT_EQ(r, (RectRecord{1, 2, 3, 4}));
}

}  // namespace
