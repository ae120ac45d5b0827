// Fixed-point, 2.30 and 64-bit arithmetic of the vector renderer, the point
// transform and the byte sizes of path records.
//
// Every routine has exact, defined results for every input: products and
// sums that the formats let wrap are computed through unsigned arithmetic,
// quotients saturate. Geometry code accumulates Fixed values only through
// the wrapping helpers below, never with plain signed + or <<.
#pragma once

#include <cstdint>

#include "platform/fixmath.h"
#include "platform/geometry.h"

// A signed 64-bit value kept as {low word, high word}, low word first.
struct WideValue {
    uint32_t low;
    int32_t high;
};

inline int64_t WideToInt64(const WideValue& w) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w.high)) << 32) | w.low);
}
inline WideValue WideFromInt64(int64_t v) {
    return WideValue{static_cast<uint32_t>(static_cast<uint64_t>(v)),
                     static_cast<int32_t>(static_cast<uint64_t>(v) >> 32)};
}

// ---- Wrapping helpers -----------------------------------------------------

inline int32_t CurveWrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t CurveWrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t CurveWrapShl(int32_t a, unsigned n) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (n & 31));
}
inline int32_t CurveWrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
inline int32_t CurveLow32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// ---- Arithmetic -------------------------------------------------------------

// The exact average rounded down; never overflows.
inline int32_t CurveAverage(int32_t a, int32_t b) { return (a >> 1) + (b >> 1) + (a & b & 1); }

// n > 0: arithmetic right shift by n, incremented when the last bit shifted
// out is 1; n < 0: left shift by -n (wrapping); n = 0: unchanged.
void CurveWideShift(WideValue* value, int32_t n);
int64_t CurveShiftRound(int64_t value, int32_t n);   // the same on int64

WideValue* CurveWideMultiply(int32_t a, int32_t b, WideValue* out);
void CurveWideAdd(WideValue* target, const WideValue* source);
void CurveWideSubtract(WideValue* target, const WideValue* source);

// Divides magnitudes, the quotient taking the sign of dividend x divisor.
// With a remainder pointer the quotient is truncated and the remainder has
// the dividend's sign; without one, half the divisor's magnitude is added
// first (rounding). A quotient whose magnitude reaches 2^31 (a zero divisor
// included) gives 0x7FFFFFFF / 0x80000000 by its sign, and the remainder
// pointer receives 0x80000000. The pinned form rounds and answers
// 0x80000000 on overflow whatever the sign.
int32_t CurveWideDivide(const WideValue* dividend, int32_t divisor, int32_t* remainder);
int32_t CurveWideDividePinned(const WideValue* dividend, int32_t divisor);
int32_t CurveDivideRound(int64_t dividend, int32_t divisor);   // CurveWideDivide, rounding, on int64

// Fixed x Fixed, rounded (halves up), low 32 bits: no saturation.
inline Fixed CurveFixMul(Fixed a, Fixed b) { return CurveLow32(CurveShiftRound(int64_t{a} * b, 16)); }
// a x 65536 / b, rounded, saturating.
inline Fixed CurveFixDiv(Fixed a, Fixed b) { return CurveDivideRound(int64_t{a} * 65536, b); }
// Product shifted right 30 with rounding, low word.
inline int32_t CurveFracMul(int32_t a, int32_t b) { return CurveLow32(CurveShiftRound(int64_t{a} * b, 30)); }
// a x 2^30 / b, rounded, saturating.
inline Fract CurveFracDiv(int32_t a, int32_t b) { return CurveDivideRound(int64_t{a} * (int64_t{1} << 30), b); }
// a x b / c over 64 bits, rounded, saturating.
inline int32_t CurveMulDiv(int32_t a, int32_t b, int32_t c) { return CurveDivideRound(int64_t{a} * b, c); }

// target += addend (wrapping); 1 when the signed addition overflowed.
int CurveAddOverflows(int32_t* target, int32_t addend);
// *out = CurveFixMul(a, b); 1 when the rounded product does not fit.
int CurveFixMulOverflows(Fixed a, Fixed b, int32_t* out);
// target += rounded (a x b) >> 16; 1 when the 64-bit sum does not fit.
int CurveFixMulAddOverflows(Fixed a, Fixed b, int32_t* target);
// target += (a x b + c x d) >> n rounded; 1 when the sum does not fit.
int CurveDotShiftAddOverflows(int32_t a, int32_t b, int32_t c, int32_t d, int32_t n, int32_t* target);

// Sum over |count| terms of v1[i x stride1] x v2[i x stride2]; a negative
// count alternates the signs (+, -, +, ...). The sum wraps at 64 bits.
WideValue* CurveWideScalarProduct(int32_t count, const int32_t* v1, int32_t stride1, const int32_t* v2,
                                  int32_t stride2, WideValue* out);
int32_t CurveScalarProductDivide(int32_t count, const int32_t* v1, int32_t stride1, const int32_t* v2,
                                 int32_t stride2, int32_t divisor);

// |a| when b = 0, |b| when a = 0, else the integer square root of a^2 + b^2.
uint32_t CurveHypot(int32_t a, int32_t b);
// sqrt(b^2 - a c), or -1 when that is negative.
int64_t CurveDiscriminantRoot(int32_t a, int32_t c, int32_t b);
// The extreme value of the quadratic with end values end0, end1 and control
// value control.
int32_t CurveQuadraticExtreme(int32_t control, int32_t end0, int32_t end1);

// ---- Point transform ----------------------------------------------------------

// Transforms count points in place by a matrix of the given kind (the
// numbering of MatrixGetKind). Answers 0, or 1 on overflow (the points done
// so far stay transformed) and for kind 0 or above 6. A perspective point
// whose weight falls below 1/65536 is an overflow.
int CurveTransformPoints(int kind, const TransformMatrix* m, FixedPointRecord* points, int32_t count);

// ---- Path records ----------------------------------------------------------------

// Byte sizes, computed over 64 bits from the counts at the record (which the
// caller has bounded): 4 + 4 x ((n + 31) / 32) + 8n for a contour of n
// points, 4 for an empty one; 4 plus the contours' sizes for a path.
uint64_t CurveContourByteSizeOfCount(uint32_t pointCount);
uint64_t CurveContourByteSize(const uint8_t* contour);
uint64_t CurvePathByteSize(const uint8_t* path, uint64_t availableBytes);

// Copies count bits of a control-bit array (big-endian words, bit 0 the most
// significant bit of the first byte), as if through a temporary: runs may
// overlap. Bits outside the destination run keep their values.
void CurveMoveBits(const uint8_t* sourceWords, uint32_t sourceBit, uint8_t* destinationWords,
                   uint32_t destinationBit, uint32_t count);
