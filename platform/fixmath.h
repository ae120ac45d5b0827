// Fixed-point arithmetic, integer square root and bit arrays of the framework.
//
// Rounding follows one rule throughout: a product or shifted value rounds to
// nearest with halves going up (add half, then shift arithmetically), the
// rule the vector codec's own multiply uses; a quotient rounds to nearest with
// halves going away from zero, the rule of the codec's own divide. Results
// that do not fit saturate to 0x7FFFFFFF / 0x80000000 rather than wrap.
#pragma once

#include "platform/types.h"

inline constexpr Fixed kFixedOne = 0x00010000;   // 1.0 in 16.16
inline constexpr Fract kFractOne = 0x40000000;   // 1.0 in 2.30
inline constexpr Fixed kFixedMax = 0x7FFFFFFF;
inline constexpr Fixed kFixedMin = static_cast<Fixed>(0x80000000u);

// a x b as 16.16: the exact 64-bit product plus 0x8000, shifted right 16
// (arithmetic), so halves round up: (1, 0x8000) -> 1, (-1, 0x8000) -> 0.
// A result above 0x7FFFFFFF gives 0x7FFFFFFF, one below -0x80000000 gives
// 0x80000000.
Fixed FixedMultiply(Fixed a, Fixed b);

// numerator / denominator as 16.16: (n << 16) / d over 64 bits, rounded to
// nearest with halves away from zero ((1, 3) -> 0x5555, (2, 3) -> 0xAAAB,
// (1, 0x20000) -> 1, (-1, 0x20000) -> -1). A quotient whose magnitude reaches
// 2^31 saturates by its sign. A zero denominator saturates by the sign of the
// numerator: 0x7FFFFFFF for n >= 0 (0 / 0 included), 0x80000000 for n < 0.
Fixed FixedRatio(int32_t numerator, int32_t denominator);

// x / 65536.0, exact.
double FixedToDouble(Fixed x);

// x x 65536 rounded to nearest, halves up (as FixedMultiply); saturated to
// 0x7FFFFFFF / 0x80000000, infinities included. NaN gives 0.
Fixed DoubleToFixed(double x);

// floor(sqrt(x)), exact for every 64-bit value.
uint32_t Int64SquareRoot(uint64_t x);

// Bit arrays: bit i is bit (7 - i % 8) of byte i / 8, so bit 0 is the most
// significant bit of byte 0. A null array or a negative index changes nothing
// and tests as clear.
void BitArraySet(void* bits, int32_t index);
void BitArrayClear(void* bits, int32_t index);
bool BitArrayTest(const void* bits, int32_t index);

// n as 16.16 (n << 16, wrapping as the framework's does).
constexpr Fixed FixedFromLong(int32_t n) { return static_cast<Fixed>(static_cast<uint32_t>(n) << 16); }

// value x numerator / denominator in 64 bits, truncated toward zero; a zero
// denominator gives the largest value of value's sign.
int64_t Int64ScaleByRatio(int64_t value, int64_t numerator, int64_t denominator);
// ---- Fract (signed 2.30) --------------------------------------------------

// Sine and cosine of an angle in Fixed degrees, as Fracts rounded to
// nearest; multiples of 90 degrees give exact values. Either out pointer
// may be null.
void FractSineCosine(Fixed degrees, Fract* outSine, Fract* outCosine);

// The square root of x read as an unsigned 2.30 number (0 .. 4), as a Fract
// rounded to nearest; 0x7FFFFFFF when it does not fit. A raw integer n gives
// sqrt(n) x 2^15, so 2 x FractSquareRoot(n) is sqrt(n) as a Fixed.
Fract FractSquareRoot(uint32_t x);

// x as 16.16, rounded to nearest with halves up.
Fixed FractToFixed(Fract x);

// value / divisor, truncated toward zero; 0 for a divisor of 0.
int64_t Int64Divide(int64_t value, int64_t divisor);
// a x b / c computed over the exact 128-bit product, rounded to nearest
// with halves away from zero (the quotient rule above): (50, 255.0, 100.0)
// gives 128. The scale of the operands cancels, so integers and Fixed
// values alike may be scaled by a Fixed ratio. A zero c, or a result that
// does not fit, saturates by the result's sign (0x7FFFFFFF when a x b is 0).
Fixed FixedMultiplyDivide(Fixed a, Fixed b, Fixed c);
