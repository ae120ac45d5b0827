// Fixed-point arithmetic, integer square root and bit arrays of the framework
// stand-in. Expected values are worked out by hand from the rounding rules
// (products: halves up; quotients: halves away from zero) or checked against
// an exact oracle in wider arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/fixmath.h"

namespace {

// Saturation limits as raw 16.16 values: kMin is -32768.0 and kMax is one raw unit, 1/65536, short
// of 32768.0. The range is lopsided, so negating kMin does not fit and the tables expect kMax for
// it.
constexpr Fixed kMin = static_cast<Fixed>(0x80000000u);
constexpr Fixed kMax = 0x7FFFFFFF;

// Shared by the multiply and ratio tables, which read the operands differently: raw 16.16 values
// for FixedMultiply, plain integers for FixedRatio. So {1, 3} in the ratio table gives 0x5555, one
// third in 16.16.
struct BinaryCase {
    int32_t a;
    int32_t b;
    Fixed expected;
};
// GoogleTest finds this by argument type, so it has to stay in the namespace of the struct;
// otherwise a failing parameter would be printed as raw bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) { *os << "(" << c.a << ", " << c.b << ")"; }

class FixedMultiplyTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(FixedMultiplyTest, RoundsHalvesUpAndSaturates) {
    const BinaryCase& c = GetParam();
    EXPECT_EQ(FixedMultiply(c.a, c.b), c.expected) << c.a << " x " << c.b;
    EXPECT_EQ(FixedMultiply(c.b, c.a), c.expected) << "commuted";
}

INSTANTIATE_TEST_SUITE_P(FixedMultiply, FixedMultiplyTest, testing::Values(
    BinaryCase{0x18000, 0x18000, 0x24000},          // 1.5 x 1.5 = 2.25
    BinaryCase{1, 0x8000, 1},                        // +0.5 raw rounds up
    BinaryCase{-1, 0x8000, 0},                       // -0.5 raw rounds up to 0
    BinaryCase{3, 0x8000, 2},                        // +1.5 raw -> 2
    BinaryCase{-3, 0x8000, -1},                      // -1.5 raw -> -1
    BinaryCase{1, 0x7FFF, 0},                        // just below a half
    BinaryCase{-1, 0x7FFF, 0},
    BinaryCase{-1, 0x8001, -1},                      // just beyond a half
    BinaryCase{0x00FF0000, 0x8000, 0x007F8000},      // 255.0 x 0.5 = 127.5
    BinaryCase{0x00FF0000, 0x10000, 0x00FF0000},     // 255.0 x 1.0
    BinaryCase{1664, 2835 << 16, 1664 * 2835},       // resolution from pixels per metre
    BinaryCase{0x4000, 4 << 16, 0x10000},            // 0.25 x 4 elements
    BinaryCase{0x10000, -12345, -12345},
    BinaryCase{-0x10000, -0x10000, 0x10000},
    BinaryCase{0x7FFF0000, 0x10000, 0x7FFF0000},
    BinaryCase{0x7FFF0000, 0x20000, kMax},           // 65534 does not fit
    BinaryCase{kMin, 0x10000, kMin},                 // exactly the minimum
    BinaryCase{kMin, -0x10000, kMax},                // +32768 does not fit
    BinaryCase{kMin, kMin, kMax},
    BinaryCase{kMax, kMax, kMax},
    BinaryCase{kMax, kMin, kMin},
    BinaryCase{-0x7FFF0000, 0x20000, kMin}));

// Exact oracle: the product and the half fit a 64-bit mantissa exactly.
TEST(FixedMultiplyOracle, AgreesWithExactRounding) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // 0x3FFFFF raw is just under 64.0, so two small operands multiply to less than 4096.0 and
    // exercise the rounding without saturation. Two full-range operands mostly exercise the
    // limits.
    std::uniform_int_distribution<int32_t> small(-0x3FFFFF, 0x3FFFFF);
    // The two low bits of the counter choose the range of either operand independently, so the
    // four pairings of small and full range come up equally often.
    for (int i = 0; i < 20000; ++i) {
        const int32_t a = (i & 1) ? any(random) : small(random);
        const int32_t b = (i & 2) ? any(random) : small(random);
        // The cast must come before the multiplication, since the product of two int32_t values
        // would overflow. Adding a half and taking the floor sends halves upward: a raw product of
        // -32768 gives floor(-0.5 + 0.5) = 0, not -1.
        const long double exact = std::floor(static_cast<long double>(a) * b / 65536.0L + 0.5L);
        // Clamping has to precede the cast to Fixed, because converting an out-of-range
        // floating-point value to an integer is undefined.
        const long double clamped = std::fmin(std::fmax(exact, -2147483648.0L), 2147483647.0L);
        ASSERT_EQ(FixedMultiply(a, b), static_cast<Fixed>(clamped)) << a << " x " << b;
    }
}

class FixedRatioTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(FixedRatioTest, RoundsHalvesAwayFromZeroAndSaturates) {
    const BinaryCase& c = GetParam();
    EXPECT_EQ(FixedRatio(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

INSTANTIATE_TEST_SUITE_P(FixedRatio, FixedRatioTest, testing::Values(
    BinaryCase{1, 3, 0x5555},                 // 0x5555.55 rounds down
    BinaryCase{2, 3, 0xAAAB},                 // 0xAAAA.AA rounds up
    BinaryCase{-1, 3, -0x5555},
    BinaryCase{-2, 3, -0xAAAB},
    BinaryCase{2, -3, -0xAAAB},
    BinaryCase{-2, -3, 0xAAAB},
    BinaryCase{1, 0x20000, 1},                // exactly half a unit
    BinaryCase{-1, 0x20000, -1},
    BinaryCase{1, -0x20000, -1},
    BinaryCase{3, 0x20000, 2},
    BinaryCase{-3, 0x20000, -2},
    BinaryCase{1, 0x20001, 0},                // just below a half
    BinaryCase{3, 4, 0xC000},                 // progress: row 3 of 4
    BinaryCase{4, 4, 0x10000},
    BinaryCase{32767, 1, 0x7FFF0000},
    BinaryCase{32768, 1, kMax},               // 2^31 does not fit
    BinaryCase{-32768, 1, kMin},              // -2^31 does
    BinaryCase{-32769, 1, kMin},
    BinaryCase{INT32_MIN, -1, kMax},
    BinaryCase{INT32_MIN, INT32_MIN, 0x10000},
    BinaryCase{INT32_MAX, INT32_MIN, -0x10000},
    BinaryCase{5, 0, kMax},                   // division by zero: by the numerator's sign
    BinaryCase{-5, 0, kMin},
    BinaryCase{0, 0, kMax},
    BinaryCase{0, 7, 0},
    BinaryCase{0, -7, 0}));

// Exact oracle from the signed remainder: round to nearest, halves away.
TEST(FixedRatioOracle, AgreesWithRemainderRounding) {
    std::mt19937 random(2);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-2000, 2000);
    for (int i = 0; i < 20000; ++i) {
        const int32_t n = (i & 1) ? any(random) : small(random);
        const int32_t d = (i & 2) ? any(random) : small(random);
        // The oracle itself divides by d, so a zero divisor is skipped here; the table above holds
        // the expected results for it.
        if (d == 0) continue;
        const __int128 num = static_cast<__int128>(n) * 65536;
        // Integer division truncates toward zero and leaves a remainder with the sign of num. For
        // -2 / 3, num is -131072, q is -43690 and r is -2; twice 2 reaches 3, so q moves away from
        // zero to -43691, which is -0xAAAB.
        __int128 q = num / d;
        const __int128 r = num % d;
        const __int128 twiceR = r < 0 ? -2 * r : 2 * r;
        // Widened before negation, because -INT32_MIN does not fit 32 bits.
        const __int128 absD = d < 0 ? -__int128{d} : __int128{d};
        // The direction comes from the operands, not from q, which may be 0 and carry no sign: -1
        // / 0x20000 has q = 0 and a remainder of exactly half the divisor, and must become -1.
        if (twiceR >= absD) q += ((num < 0) != (d < 0)) ? -1 : 1;
        if (q > INT32_MAX) q = INT32_MAX;
        if (q < INT32_MIN) q = INT32_MIN;
        ASSERT_EQ(FixedRatio(n, d), static_cast<Fixed>(q)) << n << " / " << d;
    }
}

struct DoubleCase {
    double value;
    Fixed expected;
};
void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.value; }

class FixedDoubleTest : public testing::TestWithParam<DoubleCase> {};

TEST_P(FixedDoubleTest, DoubleToFixedRoundsHalvesUpAndSaturates) {
    EXPECT_EQ(DoubleToFixed(GetParam().value), GetParam().expected) << GetParam().value;
}

// One raw unit as a double. It is a power of two, so scaling by it is exact and the table can
// place values on a half unit or right beside it.
constexpr double kUnit = 1.0 / 65536.0;

// -32768.00001 lies about 0.66 raw units below kMin, so it would round to kMin - 1 and has to be
// clamped. NaN compares false with either limit, and the expected result for it is 0.
INSTANTIATE_TEST_SUITE_P(FixedDouble, FixedDoubleTest, testing::Values(
    DoubleCase{0.0, 0},
    DoubleCase{1.0, 0x10000},
    DoubleCase{-1.0, -0x10000},
    DoubleCase{100.0, 100 << 16},
    DoubleCase{0.5 * kUnit, 1},
    DoubleCase{-0.5 * kUnit, 0},
    DoubleCase{1.5 * kUnit, 2},
    DoubleCase{-1.5 * kUnit, -1},
    DoubleCase{0.49999999999999994 * kUnit, 0},   // adding 0.5 would round it up to 1
    DoubleCase{-0.50000000000000011 * kUnit, -1},
    DoubleCase{1.0 / 3.0, 0x5555},
    DoubleCase{32767.99998, kMax},                // rounds to 0x7FFFFFFF exactly
    DoubleCase{32768.0, kMax},
    DoubleCase{1e300, kMax},
    DoubleCase{std::numeric_limits<double>::infinity(), kMax},
    DoubleCase{-32768.0, kMin},
    DoubleCase{-32768.00001, kMin},
    DoubleCase{-std::numeric_limits<double>::infinity(), kMin},
    DoubleCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(FixedDoubleConversion, FixedToDoubleIsExactAndRoundTrips) {
    EXPECT_EQ(FixedToDouble(0x10000), 1.0);
    EXPECT_EQ(FixedToDouble(1), kUnit);
    EXPECT_EQ(FixedToDouble(kMin), -32768.0);
    EXPECT_EQ(FixedToDouble(-0x18000), -1.5);
    // A double has 53 bits of precision, enough for a 32-bit raw value divided by 65536, so exact
    // equality is the right check, at the limits too.
    for (const Fixed x : {0, 1, -1, 0x5555, -0x12345678, kMax, kMin})
        EXPECT_EQ(DoubleToFixed(FixedToDouble(x)), x) << x;
}

TEST(Int64SquareRootTest, FloorAtAndBelowPerfectSquares) {
    for (const uint64_t n : {1ull, 2ull, 3ull, 15ull, 16ull, 255ull, 256ull, 65535ull, 65536ull,
                             46341ull, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFEull, 0xFFFFFFFFull}) {
        // n is 64 bits wide, so even the square of 0xFFFFFFFF fits. The square and the value one
        // below it must give different roots, which catches an estimate in floating point that
        // rounds up.
        EXPECT_EQ(Int64SquareRoot(n * n), n) << n;
        EXPECT_EQ(Int64SquareRoot(n * n - 1), n - 1) << n;
        // For the largest n, n * n + 2 * n is exactly UINT64_MAX, which the last check of this
        // test covers.
        if (n < 0xFFFFFFFFull) {
            EXPECT_EQ(Int64SquareRoot(n * n + 2 * n), n) << n;   // (n + 1)^2 - 1
        }
    }
    EXPECT_EQ(Int64SquareRoot(0), 0u);
    EXPECT_EQ(Int64SquareRoot(UINT64_MAX), 0xFFFFFFFFu);
}

TEST(Int64SquareRootTest, FloorPropertyOnRandomValues) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        // The shift runs from 0 to 63, so inputs of widely different bit lengths occur; unshifted
        // 64-bit values would nearly all be huge.
        const uint64_t x = random() >> (i % 64);
        // Held in 128 bits because (r + 1) squared reaches 2^64 when r is 0xFFFFFFFF. The two
        // assertions together admit a single integer, the floor of the root.
        const unsigned __int128 r = Int64SquareRoot(x);
        ASSERT_LE(r * r, x) << x;
        ASSERT_GT((r + 1) * (r + 1), x) << x;
    }
}

TEST(BitArrayTest, BitsCountFromTheTopOfByteZeroAcrossBytes) {
    struct Case {
        int32_t index;
        int byte;
        uint8_t mask;
    };
    for (const Case c : {Case{0, 0, 0x80}, Case{1, 0, 0x40}, Case{7, 0, 0x01}, Case{8, 1, 0x80},
                         Case{15, 1, 0x01}, Case{16, 2, 0x80}, Case{23, 2, 0x01}}) {
        uint8_t bits[3] = {};
        BitArraySet(bits, c.index);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bits[i], i == c.byte ? c.mask : 0) << "set " << c.index << ", byte " << i;
        // Reading back all 24 positions shows that testing uses the same bit order as setting.
        // Index 15, for example, is byte 1 with mask 0x80 >> 7 = 0x01.
        for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(BitArrayTest(bits, i), i == c.index) << i;

        uint8_t full[3] = {0xFF, 0xFF, 0xFF};
        BitArrayClear(full, c.index);
        // The complement is computed as an int, so the cast is needed to bring ~0x80 back to the
        // byte value 0x7F before comparing.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(full[i], i == c.byte ? uint8_t(~c.mask) : 0xFF) << "clear " << c.index;
    }
}

TEST(BitArrayTest, SetAndClearAroundAByteBoundaryKeepNeighbours) {
    uint8_t bits[2] = {};
    BitArraySet(bits, 7);
    BitArraySet(bits, 8);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0x80);
    // Adding the mask instead of OR-ing it would turn byte 0 into 0x02 here, and the clear that
    // follows would not remove that.
    BitArraySet(bits, 7);   // setting twice changes nothing
    BitArrayClear(bits, 7);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0x80);
    EXPECT_FALSE(BitArrayTest(bits, 7));
    EXPECT_TRUE(BitArrayTest(bits, 8));
}

TEST(BitArrayTest, NullArrayAndNegativeIndexChangeNothing) {
    uint8_t bits[1] = {0x5A};
    // Shifted right by 3, both -1 and -8 would select byte -1, ahead of the array, so a negative
    // index has to be refused before memory is touched.
    BitArraySet(bits, -1);
    BitArrayClear(bits, -8);
    EXPECT_EQ(bits[0], 0x5A);
    EXPECT_FALSE(BitArrayTest(bits, -1));
    BitArraySet(nullptr, 3);
    BitArrayClear(nullptr, 3);
    EXPECT_FALSE(BitArrayTest(nullptr, 3));
}

TEST(FixedMultiplyDivideTest, RoundsHalvesAwayFromZeroAndSaturates) {
    // The scales of b and c cancel, so the result is in the units of a: 50 x 255.0 / 100.0 =
    // 127.5, which rounds to 128. With a zero divisor the numerator's sign picks the limit, and a
    // zero numerator counts as positive.
    struct Case {
        Fixed a, b, c, expected;
    } cases[] = {
        {50, 0x00FF0000, 0x00640000, 128},         // 127.5
        {49, 0x00FF0000, 0x00640000, 125},         // 124.95
        {100, 0x00FF0000, 0x00640000, 255},
        {-50, 0x00FF0000, 0x00640000, -128},
        {50, 0x00FF0000, -0x00640000, -128},
        {kFixedOne, kFixedOne, kFixedOne, kFixedOne},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},   // the product needs 62 bits
        {0x7FFFFFFF, 4, 2, kFixedMax},
        {kFixedMin, 1, -1, kFixedMax},
        {kFixedMin, 1, 1, kFixedMin},
        {-0x7FFFFFFF, 4, 2, kFixedMin},
        {5, 7, 0, kFixedMax},
        {-5, 7, 0, kFixedMin},
        {0, 7, 0, kFixedMax},
        {0, -7, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMultiplyDivide(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
    }
    // Against exact rational arithmetic over random operands.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // The conversion to Fixed turns values with the top bit set into negative ones. The
        // differing shift periods, 24 for b and 31 for c, vary the two magnitudes against each
        // other, so both tiny and saturating quotients occur.
        const Fixed a = static_cast<Fixed>(random()), b = static_cast<Fixed>(random() >> (i % 24));
        Fixed c = static_cast<Fixed>(random() >> (i % 31));
        if (c == 0) c = 1;
        const __int128 n = static_cast<__int128>(a) * b;
        // Adding half the divisor to the magnitude before dividing rounds halves away from zero
        // once the sign is put back: 5 / 2 gives (5 + 1) / 2 = 3. For an odd divisor the dropped
        // half does no harm: 7 / 3 gives (7 + 1) / 3 = 2.
        const __int128 mag = ((n < 0 ? -n : n) + (c < 0 ? -static_cast<__int128>(c) : c) / 2) /
                             (c < 0 ? -static_cast<__int128>(c) : c);
        const __int128 q = ((n < 0) != (c < 0)) ? -mag : mag;
        const Fixed expected = q > INT32_MAX ? kFixedMax : q < INT32_MIN ? kFixedMin : static_cast<Fixed>(q);
        ASSERT_EQ(FixedMultiplyDivide(a, b, c), expected) << a << " " << b << " " << c;
    }
}

}  // namespace
