// Fixed-point arithmetic against its stated examples and against an exact
// 128-bit model of the rounding rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/vector/curve_math.h"

namespace {

// Checks the fixed-point routines first against small values worked out by hand and then, over
// many pseudo-random operands, against exact 128-bit arithmetic. ModelShift and ModelDivide hold
// the rounding and saturation rules that the routines are measured by, so a change of rule has to
// be made there as well as in the single examples. The remaining tests cover overflow reports,
// scalar products, roots, point transforms, contour sizes and overlapping bit moves.
TEST(CurveMath, StatedExamples) {
    EXPECT_EQ(CurveFixMul(0x18000, 0x18000), 0x24000);
    EXPECT_EQ(CurveFixMul(1, 0x8000), 1);
    // The exact product is half of the smallest unit below zero. Halves round upward, so this
    // gives 0 while the positive case above gives 1.
    EXPECT_EQ(CurveFixMul(-1, 0x8000), 0);
    EXPECT_EQ(CurveFixDiv(0x10000, 0), 0x7FFFFFFF);
    EXPECT_EQ(CurveFixDiv(-0x10000, 0), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(CurveFixDiv(1, 3), 0x5555);
    EXPECT_EQ(CurveAverage(-1, 0), -1);
    EXPECT_EQ(CurveAverage(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST(CurveMath, WideDivideModes) {
    WideValue seven = WideFromInt64(7), minusSeven = WideFromInt64(-7);
    int32_t remainder = 0;
    // Asking for the remainder makes the division truncate, 7 / 2 = 3 with 1 left; passing null
    // rounds halves away from zero, giving 4.
    EXPECT_EQ(CurveWideDivide(&seven, 2, &remainder), 3);
    EXPECT_EQ(remainder, 1);
    EXPECT_EQ(CurveWideDivide(&seven, 2, nullptr), 4);
    EXPECT_EQ(CurveWideDivide(&minusSeven, 2, nullptr), -4);
    EXPECT_EQ(CurveWideDivide(&minusSeven, 2, &remainder), -3);
    EXPECT_EQ(remainder, -1);
    // Overflow: saturation by sign, the pinned form and the remainder word.
    WideValue big = WideFromInt64(int64_t{1} << 40);
    WideValue minusBig = WideFromInt64(-(int64_t{1} << 40));
    EXPECT_EQ(CurveWideDivide(&big, 3, nullptr), 0x7FFFFFFF);
    EXPECT_EQ(CurveWideDivide(&minusBig, 3, nullptr), static_cast<int32_t>(0x80000000u));
    // The pinned form answers 0x80000000 on overflow even for a positive quotient, unlike the
    // saturation by sign above.
    EXPECT_EQ(CurveWideDividePinned(&big, 3), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(CurveWideDivide(&big, 3, &remainder), 0x7FFFFFFF);
    EXPECT_EQ(remainder, static_cast<int32_t>(0x80000000u));
    WideValue zero = WideFromInt64(0);
    EXPECT_EQ(CurveWideDivide(&zero, 0, nullptr), 0x7FFFFFFF);   // 0 / 0 counts as positive
}

// The rules the routines state, computed exactly.
int64_t ModelShift(__int128 v, int n) { return static_cast<int64_t>((v >> n) + ((v >> (n - 1)) & 1)); }
int32_t ModelDivide(__int128 n, int64_t d) {
    const bool negative = (n < 0) != (d < 0);
    const __int128 mn = n < 0 ? -n : n;
    const __int128 md = d < 0 ? -d : d;
    const __int128 q = (mn + md / 2);
    // Tested before dividing, which also covers d = 0: md is then 0, the condition always holds,
    // and the sign of n picks the limit, with 0 / 0 giving INT32_MAX. Otherwise adding md / 2
    // rounds halves away from zero: -7 / 2 becomes (7 + 1) / 2 = 4, then -4.
    if (q >= md * (__int128{1} << 31)) return negative ? INT32_MIN : INT32_MAX;
    const __int128 r = q / md;
    return static_cast<int32_t>(negative ? -r : r);
}

TEST(CurveMath, AgreesWithExactModel) {
    std::mt19937 random(7);
    std::vector<int32_t> specials = {0, 1, -1, 0x7FFFFFFF, INT32_MIN, 0x8000, -0x8000, 0x10000, 3, -3};
    auto pick = [&]() -> int32_t {
        if (random() % 4 == 0) return specials[random() % specials.size()];
        // Shifting right by 0 to 31 bits spreads the operands over all magnitudes; without it
        // nearly all of them would be huge and most quotients tiny or saturated.
        const int bits = static_cast<int>(random() % 32);
        return static_cast<int32_t>(random()) >> bits;
    };
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = pick(), b = pick(), c = pick();
        // Multiplication does not saturate: the casts keep the low 32 bits of the exact result.
        ASSERT_EQ(CurveFixMul(a, b), static_cast<int32_t>(static_cast<uint32_t>(ModelShift(__int128{a} * b, 16))));
        ASSERT_EQ(CurveFracMul(a, b), static_cast<int32_t>(static_cast<uint32_t>(ModelShift(__int128{a} * b, 30))));
        ASSERT_EQ(CurveFixDiv(a, b), ModelDivide(__int128{a} * 65536, b)) << a << " " << b;
        ASSERT_EQ(CurveFracDiv(a, b), ModelDivide(__int128{a} << 30, b));
        ASSERT_EQ(CurveMulDiv(a, b, c), ModelDivide(__int128{a} * b, c));
        int32_t target = c;
        const int overflow = CurveFixMulAddOverflows(a, b, &target);
        const __int128 sum = __int128{c} + ModelShift(__int128{a} * b, 16);
        ASSERT_EQ(overflow, (sum > INT32_MAX || sum < INT32_MIN) ? 1 : 0);
        // Even when overflow is reported, target is written, with the sum wrapped to 32 bits.
        ASSERT_EQ(target, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(sum)))));
        ASSERT_EQ(CurveAverage(a, b), static_cast<int32_t>((int64_t{a} + b) >> 1));
    }
}

TEST(CurveMath, OverflowReports) {
    int32_t t = 0x7FFFFFFF;
    EXPECT_EQ(CurveAddOverflows(&t, 1), 1);
    EXPECT_EQ(t, INT32_MIN);
    t = 5;
    EXPECT_EQ(CurveAddOverflows(&t, -7), 0);
    EXPECT_EQ(t, -2);
    int32_t out;
    // 32767.0 times 2.0 is 65534, beyond the 16.16 range that ends just below 32768.
    EXPECT_EQ(CurveFixMulOverflows(0x7FFF0000, 0x20000, &out), 1);
    EXPECT_EQ(CurveFixMulOverflows(0x10000, 0x20000, &out), 0);
    EXPECT_EQ(out, 0x20000);
    t = 0;
    // Each product is 2^62, so the sum of the two is 2^63, one more than a signed 64-bit value can
    // hold.
    EXPECT_EQ(CurveDotShiftAddOverflows(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 16, &t), 1);
}

TEST(CurveMath, ScalarProducts) {
    const int32_t v1[] = {1, 2, 3}, v2[] = {4, 0, 5, 0, 6, 0};
    WideValue w;
    EXPECT_EQ(WideToInt64(*CurveWideScalarProduct(3, v1, 1, v2, 2, &w)), 4 + 10 + 18);
    // A negative count takes the same number of terms but alternates their signs, starting with
    // plus.
    EXPECT_EQ(WideToInt64(*CurveWideScalarProduct(-3, v1, 1, v2, 2, &w)), 4 - 10 + 18);
    EXPECT_EQ(WideToInt64(*CurveWideScalarProduct(0, v1, 1, v2, 2, &w)), 0);
    EXPECT_EQ(CurveScalarProductDivide(3, v1, 1, v2, 2, 4), 8);   // 32 / 4
}

TEST(CurveMath, RootsAndExtremes) {
    EXPECT_EQ(CurveHypot(-3, 0), 3u);
    EXPECT_EQ(CurveHypot(3, 4), 5u);
    // The exact root is 2^31 * sqrt 2, about 3037000499.98, cut to a whole number; it fits only an
    // unsigned 32-bit result.
    EXPECT_EQ(CurveHypot(INT32_MIN, INT32_MIN), 3037000499u);   // no overflow of the sum
    // The examples fit the third argument squared minus the product of the first two: 4 - 5 is
    // negative and answers -1, while 4 - 3 = 1 below has the root 1.
    EXPECT_EQ(CurveDiscriminantRoot(1, 5, 2), -1);
    EXPECT_EQ(CurveDiscriminantRoot(1, 3, 2), 1);
    // Values 0, control 10, 0: the extreme of the parabola is 5.
    EXPECT_EQ(CurveQuadraticExtreme(10, 0, 0), 5);
    EXPECT_EQ(CurveQuadraticExtreme(0x70000000, -0x70000000, -0x70000000), 0);   // by quarter values
    // At the far ends even the quarter values' sum leaves 32 bits: it wraps
    // (the sanitizer build would stop on an overflow) and answers something.
    (void)CurveQuadraticExtreme(INT32_MIN, INT32_MAX, INT32_MAX);
    (void)CurveQuadraticExtreme(INT32_MAX, INT32_MIN, INT32_MIN);
}

TEST(CurveMath, TransformPointsByKind) {
    TransformMatrix m{};
    m.matrix[0][0] = 0x20000;   // a = 2
    m.matrix[1][1] = 0x30000;   // d = 3
    m.matrix[2][0] = 0x10000;   // tx = 1
    m.matrix[2][1] = -0x10000;  // ty = -1
    m.matrix[2][2] = 0x40000000;
    FixedPointRecord p{0x10000, 0x10000};
    EXPECT_EQ(CurveTransformPoints(3, &m, &p, 1), 0);
    EXPECT_EQ(p.x, 0x30000);
    EXPECT_EQ(p.y, 0x20000);
    // Points are transformed in place, so p has to be set again. Kind 1 only translates: (1 + 1, 1
    // - 1) gives (2, 0), with the scales 2 and 3 ignored.
    p = {0x10000, 0x10000};
    EXPECT_EQ(CurveTransformPoints(1, &m, &p, 1), 0);
    EXPECT_EQ(p.x, 0x20000);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(CurveTransformPoints(0, &m, &p, 1), 1);
    EXPECT_EQ(CurveTransformPoints(7, &m, &p, 1), 1);
    // Perspective with w = 0 and no u, v fails for every point.
    TransformMatrix flat{};
    flat.matrix[0][0] = flat.matrix[1][1] = 0x10000;
    FixedPointRecord q[2] = {{0, 0}, {0x10000, 0x10000}};
    EXPECT_EQ(CurveTransformPoints(6, &flat, q, 2), 1);
    // Perspective with w = 1.0 is the affine map; w = 2.0 halves it.
    flat.matrix[2][2] = 0x40000000;
    FixedPointRecord r{0x40000, 0x20000};
    EXPECT_EQ(CurveTransformPoints(6, &flat, &r, 1), 0);
    EXPECT_EQ(r.x, 0x40000);
    flat.matrix[2][2] = static_cast<int32_t>(0x80000000u) >> 0;   // -2.0: weight below 1 fails
    EXPECT_EQ(CurveTransformPoints(6, &flat, &r, 1), 1);
}

TEST(CurveMath, ContourAndPathSizes) {
    EXPECT_EQ(CurveContourByteSizeOfCount(0), 4u);
    EXPECT_EQ(CurveContourByteSizeOfCount(1), 16u);
    EXPECT_EQ(CurveContourByteSizeOfCount(32), 4u + 4 + 256);
    // A contour takes 4 bytes for the count, one 4-byte word of flags for each 32 points begun,
    // and 8 bytes per point. The 33rd point therefore needs a second flag word.
    EXPECT_EQ(CurveContourByteSizeOfCount(33), 4u + 8 + 264);
    EXPECT_EQ(CurveContourByteSizeOfCount(0xFFFFFFFFu), 4 + 4 * uint64_t{134217728} + 8 * uint64_t{0xFFFFFFFF});
}

TEST(CurveMath, MoveBitsOverlapsAsThroughATemporary) {
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        uint8_t words[16], expected[16];
        for (auto& b : words) b = static_cast<uint8_t>(random());
        std::memcpy(expected, words, sizeof words);
        // The highest bit touched is 63 + 62 = 125, inside the 128 bits of the buffer.
        const uint32_t src = random() % 64, dst = random() % 64, count = random() % 64;
        bool temp[128];
        // Bits are numbered from the top of each byte. All of them are read before any is written,
        // so an overlap cannot disturb the expected result.
        for (uint32_t i = 0; i < count; ++i) temp[i] = (words[(src + i) / 8] >> (7 - (src + i) % 8)) & 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bit = dst + i;
            expected[bit / 8] = static_cast<uint8_t>((expected[bit / 8] & ~(0x80 >> (bit % 8))) | (temp[i] ? 0x80 >> (bit % 8) : 0));
        }
        CurveMoveBits(words, src, words, dst, count);
        ASSERT_EQ(0, std::memcmp(words, expected, sizeof words)) << src << " " << dst << " " << count;
    }
    // Bits 3..40 of two words moved up by one: bit 3 unchanged, bit 41 = old bit 40.
    uint8_t w[8] = {0x10, 0, 0, 0, 0, 0x80, 0, 0};
    // Read before the move, which overwrites bit 40 with the old bit 39.
    const bool old40 = (w[5] >> 7) & 1;
    CurveMoveBits(w, 3, w, 4, 38);
    EXPECT_EQ((w[0] >> 4) & 1, 1);
    EXPECT_EQ(((w[5] >> 6) & 1) != 0, old40);
}

}  // namespace
