// The spin tweener: rotations about the origin growing with the position,
// whole turns dropped.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tweeners/tween_test_support.h"

namespace {

using namespace tween_test;

// Checks a tweener that turns two Fixed words, a start and a rate counted in turns, into a
// rotation by start + rate x position. SpinTween packs the words into a container, SetUp reads
// them, and Run delivers the matrix to an Output. Quarter turns are compared exactly and other
// angles within one Fixed unit. Several tests reuse one tweener on purpose, because a refused
// SetUp and a Reset both clear the rate but keep the start.
const uint32_t kSpin = FourCharCode("spin");

// The data is the start word followed by the rate word, 8 bytes. The casts keep the two's
// complement bits, so a start of -0.25 is stored as 0xFFFFC000. The Bytes constructor lets a test
// supply data of other sizes.
struct SpinTween {
    Container box;
    Atom tween = 0;
    explicit SpinTween(const Bytes& data) { tween = InsertTween(box, kAtomRoot, kSpin, &data); }
    SpinTween(Fixed start, Fixed rate) : SpinTween(Big32s({static_cast<uint32_t>(start), static_cast<uint32_t>(rate)})) {}
};

// The rotation by a quarter-turn multiple, exact.
TransformMatrix Quarter(int quarters) {
    static const Fixed cosines[] = {0x10000, 0, -0x10000, 0};
    static const Fixed sines[] = {0, 0x10000, 0, -0x10000};
    TransformMatrix m = Identity();
    // Masking with 3 wraps the index into one turn. One quarter gives the rows (0, 1) and (-1, 0),
    // which send +x to +y.
    m.matrix[0][0] = cosines[quarters & 3];
    m.matrix[0][1] = sines[quarters & 3];
    m.matrix[1][0] = -sines[quarters & 3];
    m.matrix[1][1] = cosines[quarters & 3];
    return m;
}

void ExpectMatrix(const TransformMatrix& got, const TransformMatrix& want) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(got.matrix[i][j], want.matrix[i][j]) << MatrixText(got);
    }
}

TEST(SpinTweener, QuarterTurnsAreExact) {
    // Only the fraction of a turn counts, also below zero: -0.25 - 1 = -1.25 turns, which is the
    // same as 0.75, three quarters. In the last row 0.9 has no exact Fixed form, but the rate of 0
    // cancels it.
    const struct {
        double start, rate, position;
        int quarters;
    } cases[] = {
        {0, 2, 0.25, 2},      // half a turn
        {0, 2, 0.5, 0},       // a whole turn is dropped
        {0, 2, 0.75, 2},
        {0.75, 0.5, 1.0, 1},  // 0.75 + 0.5 = 1.25 turns
        {-0.25, 0, 0, 3},     // a negative start: 0.75 turn
        {-0.25, -1, 1.0, 3},  // -1.25 turns
        {0, 4, 1.0, 0},
        {0.5, 0, 0.9, 2},
    };
    for (const auto& c : cases) {
        SpinTween spin(F(c.start), F(c.rate));
        Tweener t(kSpin);
        ASSERT_EQ(t.SetUp(spin.box, spin.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(F(c.position), &out), noErr);
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.rate << " x " << c.position);
        ExpectMatrix(out.Matrix(), Quarter(c.quarters));
    }
}

TEST(SpinTweener, OtherAnglesFollowTheirCosineAndSine) {
    // Rate 1 turn: position 1/12 is 0x1555 turns, 0x1555 x 360 = 1965960
    // sixty-five-thousandths of a degree.
    const struct {
        Fixed position;
        double degrees;
    } cases[] = {{0x1555, 1965960 / 65536.0}, {0x2000, 45}, {0x6000, 135}, {0xF000, 337.5}};
    for (const auto& c : cases) {
        SpinTween spin(0, 0x10000);
        Tweener t(kSpin);
        ASSERT_EQ(t.SetUp(spin.box, spin.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(c.position, &out), noErr);
        const TransformMatrix m = out.Matrix();
        const double radians = c.degrees * M_PI / 180;
        // One Fixed unit of slack covers the rounding between the double cosine and the 16.16
        // entry.
        EXPECT_NEAR(m.matrix[0][0], std::cos(radians) * 65536, 1.0) << c.degrees;
        EXPECT_NEAR(m.matrix[0][1], std::sin(radians) * 65536, 1.0) << c.degrees;
        EXPECT_EQ(m.matrix[1][0], -m.matrix[0][1]);
        EXPECT_EQ(m.matrix[1][1], m.matrix[0][0]);
        EXPECT_EQ(m.matrix[2][0], 0);
        EXPECT_EQ(m.matrix[2][1], 0);
        // The third column is 2.30 and not 16.16, so 0x40000000 is 1.0.
        EXPECT_EQ(m.matrix[2][2], 0x40000000);
    }
}

TEST(SpinTweener, DataOfTheWrongSizeIsRefusedAndDropsTheRate) {
    // Shared by all the set-ups below, so that what the good one loaded can be seen after the
    // refused ones.
    Tweener t(kSpin);
    SpinTween good(F(0.25), F(1));
    ASSERT_EQ(t.SetUp(good.box, good.tween), noErr);
    for (size_t size : {size_t{0}, size_t{4}, size_t{7}}) {
        SpinTween bad(Bytes(size, 0x11));
        EXPECT_NE(t.SetUp(bad.box, bad.tween), noErr) << size;
    }
    // The start stays, the rate is gone: a quarter turn at any position.
    Output out;
    ASSERT_EQ(t.Run(F(0.5), &out), noErr);
    // With the rate still in place this would be 0.25 + 0.5 = 0.75 turn, or Quarter(3).
    ExpectMatrix(out.Matrix(), Quarter(1));
    // No data atom at all.
    Container empty;
    const Atom tween = InsertTween(empty, kAtomRoot, kSpin, nullptr);
    EXPECT_NE(t.SetUp(empty.get(), tween, 0), noErr);
}

TEST(SpinTweener, ResetDropsTheRate) {
    SpinTween spin(F(0.5), F(1));
    Tweener t(kSpin);
    ASSERT_EQ(t.SetUp(spin.box, spin.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(F(0.25), &out), noErr);
    // 0.5 + 1 x 0.25 is three quarters; after the reset the same position gives only the start,
    // two quarters.
    ExpectMatrix(out.Matrix(), Quarter(3));
    EXPECT_EQ(t.Reset(), noErr);
    ASSERT_EQ(t.Run(F(0.25), &out), noErr);
    ExpectMatrix(out.Matrix(), Quarter(2));
}

TEST(SpinTweener, RunsThroughTheTweenServices) {
    SpinTween spin(0, F(2));
    FrameworkTween tween(spin.box, spin.tween);
    ASSERT_EQ(tween.newResult(), noErr);
    Output out;
    ASSERT_EQ(tween.Run(F(0.25), &out), noErr);
    // Two turns x 0.25 is half a turn.
    ExpectMatrix(out.Matrix(), Quarter(2));
}

}  // namespace
