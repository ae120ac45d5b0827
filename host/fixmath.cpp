// Fixed-point arithmetic, integer square root and bit arrays.
#include "platform/fixmath.h"

#include <cmath>
#include <cstdlib>

namespace {

Fixed SaturateToFixed(int64_t value) {
    if (value > INT32_MAX) return kFixedMax;
    if (value < INT32_MIN) return kFixedMin;
    return static_cast<Fixed>(value);
}

}  // namespace

Fixed FixedMultiply(Fixed a, Fixed b) {
    // |a x b| <= 2^62, so adding the half cannot overflow; >> on a negative
    // int64 is arithmetic in C++20.
    const int64_t product = int64_t{a} * int64_t{b};
    return SaturateToFixed((product + 0x8000) >> 16);
}

Fixed FixedRatio(int32_t numerator, int32_t denominator) {
    if (denominator == 0) return numerator < 0 ? kFixedMin : kFixedMax;
    // Divide magnitudes so that the half added before truncating rounds
    // halves away from zero, then give the quotient its sign.
    const bool negative = (numerator < 0) != (denominator < 0);
    const uint64_t n = static_cast<uint64_t>(std::abs(int64_t{numerator})) << 16;
    const uint64_t d = static_cast<uint64_t>(std::abs(int64_t{denominator}));
    const uint64_t q = (n + d / 2) / d;
    if (q >= (uint64_t{1} << 31)) return negative ? kFixedMin : kFixedMax;
    return negative ? -static_cast<Fixed>(q) : static_cast<Fixed>(q);
}

double FixedToDouble(Fixed x) { return x / 65536.0; }

Fixed DoubleToFixed(double x) {
    if (std::isnan(x)) return 0;
    const double scaled = x * 65536.0;   // exact: a power-of-two scale
    if (scaled >= 2147483647.0) return kFixedMax;
    if (scaled <= -2147483648.0) return kFixedMin;
    // floor(scaled + 0.5) could round the sum itself; comparing the exact
    // fraction with a half does not.
    double whole = std::floor(scaled);
    if (scaled - whole >= 0.5) whole += 1.0;
    return SaturateToFixed(static_cast<int64_t>(whole));
}

uint32_t Int64SquareRoot(uint64_t x) {
    // Digit-by-digit root, two bits of x per result bit: exact, no floating
    // point and no overflow.
    uint64_t remainder = x;
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > remainder) bit >>= 2;
    while (bit != 0) {
        if (remainder >= root + bit) {
            remainder -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<uint32_t>(root);
}

namespace {

constexpr uint8_t MaskOf(int32_t index) { return static_cast<uint8_t>(0x80u >> (index & 7)); }

}  // namespace

void BitArraySet(void* bits, int32_t index) {
    if (bits == nullptr || index < 0) return;
    static_cast<uint8_t*>(bits)[index >> 3] |= MaskOf(index);
}

void BitArrayClear(void* bits, int32_t index) {
    if (bits == nullptr || index < 0) return;
    static_cast<uint8_t*>(bits)[index >> 3] &= static_cast<uint8_t>(~MaskOf(index));
}

bool BitArrayTest(const void* bits, int32_t index) {
    if (bits == nullptr || index < 0) return false;
    return (static_cast<const uint8_t*>(bits)[index >> 3] & MaskOf(index)) != 0;
}

Fixed FixedMultiplyDivide(Fixed a, Fixed b, Fixed c) {
    using Wide = unsigned __int128;
    const __int128 product = static_cast<__int128>(a) * b;
    const bool negative = (product < 0) != (c < 0) && product != 0;
    if (c == 0) return negative ? kFixedMin : kFixedMax;
    const Wide n = static_cast<Wide>(product < 0 ? -product : product);
    const Wide d = static_cast<Wide>(c < 0 ? -static_cast<int64_t>(c) : int64_t{c});
    const Wide q = (n + d / 2) / d;
    const Wide limit = Wide{1} << 31;
    if (negative) return q > limit ? kFixedMin : static_cast<Fixed>(-static_cast<int64_t>(q));
    return q >= limit ? kFixedMax : static_cast<Fixed>(q);
}
