// Fixed-point arithmetic of the vector renderer.
#include "codecs/vector/curve_math.h"

#include "common/byte_order.h"
#include "common/path_contours.h"

namespace {

bool FitsInt32(__int128 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Halves round towards positive infinity: -3 shifted by 1 gives -2 + 1 = -1. Unlike
// CurveShiftRound, a negative n leaves the value unchanged instead of shifting left.
__int128 ShiftRound128(__int128 v, int32_t n) {
    if (n <= 0) return v;
    if (n > 126) n = 126;
    return (v >> n) + ((v >> (n - 1)) & 1);
}

// The negation is done in unsigned arithmetic so that INT64_MIN gives 2^63 instead of overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The division shared by every mode; rounding adds half the divisor first.
int32_t Divide(int64_t dividend, int32_t divisor, bool round, bool pinned, int32_t* remainder) {
    const bool negative = (dividend < 0) != (divisor < 0);
    uint64_t n = Magnitude(dividend);
    const uint64_t d = Magnitude(divisor);
    // Rounding works on magnitudes, so halves move away from zero: -7 / 2 becomes (7 + 1) / 2 = 4,
    // then -4. Truncated, the same division gives -3 with remainder -1.
    if (round) n += d >> 1;   // n <= 2^63 + 2^30: no wrap in 64 unsigned bits
    // This catches quotients of 2^31 or more. A zero divisor makes the right side 0, so it always
    // leaves here and n / d below never divides by zero.
    if (n >= (d << 31)) {
        if (remainder != nullptr) *remainder = kFixedMin;
        if (pinned) return kFixedMin;
        return negative ? kFixedMin : kFixedMax;
    }
    const uint64_t q = n / d;
    if (remainder != nullptr) {
        // r is less than d, which is at most 2^31, so it fits an int32_t with either sign.
        const uint64_t r = n % d;
        *remainder = dividend < 0 ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
    }
    return negative ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

}  // namespace

int64_t CurveShiftRound(int64_t value, int32_t n) {
    if (n == 0) return value;
    if (n < 0) {
        const int32_t left = -n;
        // A C++ shift by the full width is undefined, so the result is given directly: all bits
        // have left the word.
        if (left >= 64) return 0;
        return static_cast<int64_t>(static_cast<uint64_t>(value) << left);
    }
    // Larger counts act as 63. Small values of either sign then give 0; for -1 that is -1 + 1.
    if (n > 63) n = 63;
    // Adding the last bit shifted out rounds halves up: with n = 16, 0x18000 (1.5) gives 2 and
    // -0x18000 gives -1.
    return (value >> n) + ((value >> (n - 1)) & 1);
}

void CurveWideShift(WideValue* value, int32_t n) {
    if (value == nullptr) return;
    *value = WideFromInt64(CurveShiftRound(WideToInt64(*value), n));
}

WideValue* CurveWideMultiply(int32_t a, int32_t b, WideValue* out) {
    *out = WideFromInt64(int64_t{a} * b);
    return out;
}

void CurveWideAdd(WideValue* target, const WideValue* source) {
    *target = WideFromInt64(static_cast<int64_t>(static_cast<uint64_t>(WideToInt64(*target)) +
                                                 static_cast<uint64_t>(WideToInt64(*source))));
}

void CurveWideSubtract(WideValue* target, const WideValue* source) {
    *target = WideFromInt64(static_cast<int64_t>(static_cast<uint64_t>(WideToInt64(*target)) -
                                                 static_cast<uint64_t>(WideToInt64(*source))));
}

int32_t CurveWideDivide(const WideValue* dividend, int32_t divisor, int32_t* remainder) {
    return Divide(WideToInt64(*dividend), divisor, remainder == nullptr, false, remainder);
}

int32_t CurveWideDividePinned(const WideValue* dividend, int32_t divisor) {
    return Divide(WideToInt64(*dividend), divisor, true, true, nullptr);
}

int32_t CurveDivideRound(int64_t dividend, int32_t divisor) { return Divide(dividend, divisor, true, false, nullptr); }

int CurveAddOverflows(int32_t* target, int32_t addend) {
    // The sum is exact in 64 bits, so the range test sees the true value. The target receives the
    // wrapped result even when 1 is returned.
    const int64_t sum = int64_t{*target} + addend;
    *target = CurveLow32(sum);
    return FitsInt32(sum) ? 0 : 1;
}

int CurveFixMulOverflows(Fixed a, Fixed b, int32_t* out) {
    const int64_t rounded = CurveShiftRound(int64_t{a} * b, 16);
    *out = CurveLow32(rounded);
    return FitsInt32(rounded) ? 0 : 1;
}

// The target is read as well as written, so it must hold a start value, such as the translation in
// CurveTransformPoints.
int CurveFixMulAddOverflows(Fixed a, Fixed b, int32_t* target) {
    const __int128 sum = __int128{*target} + CurveShiftRound(int64_t{a} * b, 16);
    *target = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(sum)));
    return FitsInt32(sum) ? 0 : 1;
}

int CurveDotShiftAddOverflows(int32_t a, int32_t b, int32_t c, int32_t d, int32_t n, int32_t* target) {
    // Two products of 2^62 already exceed int64_t, hence 128 bits. Rounding is applied once to the
    // sum: with n = 16, two products of 0x8000 give 1, where rounding each would give 2.
    const __int128 dot = __int128{a} * b + __int128{c} * d;
    const __int128 sum = __int128{*target} + ShiftRound128(dot, n);
    *target = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(sum)));
    return FitsInt32(sum) ? 0 : 1;
}

WideValue* CurveWideScalarProduct(int32_t count, const int32_t* v1, int32_t stride1, const int32_t* v2,
                                  int32_t stride2, WideValue* out) {
    const bool alternate = count < 0;
    // Widening before the negation keeps a count of INT32_MIN valid.
    const int64_t terms = alternate ? -int64_t{count} : count;
    uint64_t sum = 0;
    for (int64_t i = 0; i < terms; ++i) {
        // Strides count elements, not bytes, and the index is formed in 64 bits.
        const uint64_t term = static_cast<uint64_t>(int64_t{v1[i * stride1]} * v2[i * stride2]);
        sum = (alternate && (i & 1)) ? sum - term : sum + term;
    }
    *out = WideFromInt64(static_cast<int64_t>(sum));
    return out;
}

int32_t CurveScalarProductDivide(int32_t count, const int32_t* v1, int32_t stride1, const int32_t* v2,
                                 int32_t stride2, int32_t divisor) {
    WideValue sum;
    CurveWideScalarProduct(count, v1, stride1, v2, stride2, &sum);
    return CurveWideDivide(&sum, divisor, nullptr);
}

uint32_t CurveHypot(int32_t a, int32_t b) {
    if (b == 0) return static_cast<uint32_t>(Magnitude(a));
    if (a == 0) return static_cast<uint32_t>(Magnitude(b));
    const uint64_t ma = Magnitude(a), mb = Magnitude(b);
    return Int64SquareRoot(ma * ma + mb * mb);   // each square <= 2^62
}

int64_t CurveDiscriminantRoot(int32_t a, int32_t c, int32_t b) {
    const __int128 value = __int128{b} * b - __int128{a} * c;   // within [-2^62, 2^63]
    // Real roots are never negative, so -1 is unambiguous. The 64-bit return type is needed
    // because a root can reach about 3.04 x 10^9, above INT32_MAX.
    if (value < 0) return -1;
    return Int64SquareRoot(static_cast<uint64_t>(value));
}

// The extreme is control + d0 x d1 / (d0 + d1), with both differences taken from the control
// value. Ends 0 and 0 with control 100 give 100 + 10000 / -200 = 50. The curve must really turn:
// with the control midway between the ends the sum is 0 and the division only saturates.
int32_t CurveQuadraticExtreme(int32_t control, int32_t end0, int32_t end1) {
    const int64_t d0 = int64_t{end0} - control;
    const int64_t d1 = int64_t{end1} - control;
    const int64_t sum = d0 + d1;
    if (FitsInt32(d0) && FitsInt32(d1) && FitsInt32(sum)) {
        return CurveWrapAdd(control, CurveMulDiv(static_cast<int32_t>(d0), static_cast<int32_t>(d1),
                                                 static_cast<int32_t>(sum)));
    }
    // Differences of 32-bit values can need 33 bits, so this path works on rounded quarters and
    // scales the quotient back by 4, at the cost of the low bits.
    const int32_t qc = CurveLow32((int64_t{control} + 2) >> 2);
    // Quarter values can still sum past 32 bits at the extremes; the sums
    // wrap like the rest of the 32-bit arithmetic instead of overflowing.
    const int32_t q0 = CurveWrapSub(CurveLow32((int64_t{end0} + 2) >> 2), qc);
    const int32_t q1 = CurveWrapSub(CurveLow32((int64_t{end1} + 2) >> 2), qc);
    return CurveWrapAdd(control, CurveWrapShl(CurveMulDiv(q0, q1, CurveWrapAdd(q0, q1)), 2));
}

int CurveTransformPoints(int kind, const TransformMatrix* m, FixedPointRecord* points, int32_t count) {
    if (kind <= 0 || kind > 6 || m == nullptr) return 1;
    // Points are row vectors: x' = a x + c y + tx and y' = b x + d y + ty. The third column u, v,
    // w matters only for the perspective kind.
    const Fixed a = m->matrix[0][0], b = m->matrix[0][1], u = m->matrix[0][2];
    const Fixed c = m->matrix[1][0], d = m->matrix[1][1], v = m->matrix[1][2];
    const Fixed tx = m->matrix[2][0], ty = m->matrix[2][1], w = m->matrix[2][2];
    for (int32_t i = 0; i < count; ++i) {
        FixedPointRecord& p = points[i];
        int overflow = 0;
        switch (kind) {
            case 1:
                overflow |= CurveAddOverflows(&p.x, tx);
                overflow |= CurveAddOverflows(&p.y, ty);
                break;
            case 2: {
                int32_t x, y;
                overflow |= CurveFixMulOverflows(a, p.x, &x);
                overflow |= CurveFixMulOverflows(d, p.y, &y);
                p = {x, y};
                break;
            }
            case 3: {
                int32_t x = tx, y = ty;
                overflow |= CurveFixMulAddOverflows(a, p.x, &x);
                overflow |= CurveFixMulAddOverflows(d, p.y, &y);
                p = {x, y};
                break;
            }
            case 4:
            case 5: {
                // Both results are built in locals because each formula reads the old p.x and p.y;
                // writing p.x first would spoil y.
                int32_t x = tx, y = ty;
                overflow |= CurveDotShiftAddOverflows(p.x, a, p.y, c, 16, &x);
                overflow |= CurveDotShiftAddOverflows(p.x, b, p.y, d, 16, &y);
                p = {x, y};
                break;
            }
            default: {
                // u, v and w are 2.30 values, while the weight is 16.16. Shifting w by 14, with
                // 8192 added to round, turns 0x40000000 into 65536, which is 1.0.
                const int64_t weight = int64_t{CurveFracMul(v, p.y)} + CurveFracMul(u, p.x) +
                                       ((int64_t{w} + 8192) >> 14);
                if (weight < 1 || weight > INT32_MAX) return 1;
                const int32_t W = static_cast<int32_t>(weight);
                // The third component, 1.0, picks up the translation row. Stride 3 walks down one
                // matrix column, so the nine entries must lie contiguously, row by row. With W =
                // 65536 and an identity upper part, x comes out as p.x + tx.
                const int32_t in[3] = {p.x, p.y, kFixedOne};
                const int32_t x = CurveScalarProductDivide(3, in, 1, &m->matrix[0][0], 3, W);
                const int32_t y = CurveScalarProductDivide(3, in, 1, &m->matrix[0][1], 3, W);
                p = {x, y};
                break;
            }
        }
        // The point that overflowed has already been overwritten with its wrapped coordinates.
        if (overflow) return 1;
    }
    return 0;
}

uint64_t CurveContourByteSizeOfCount(uint32_t n) { return PathContourBytesOfCount(n); }

uint64_t CurveContourByteSize(const uint8_t* contour) { return CurveContourByteSizeOfCount(LoadBigEndian32(contour)); }

// A result above availableBytes means the path does not fit, and callers must compare the two. One
// contour of 3 points takes 4 + (4 + 4 + 24) = 36 bytes.
uint64_t CurvePathByteSize(const uint8_t* path, uint64_t availableBytes) {
    if (availableBytes < 4) return 4;
    const uint32_t contours = LoadBigEndian32(path);
    uint64_t size = 4;
    for (uint32_t i = 0; i < contours; ++i) {
        // The contour's count word must lie inside the data before it is read. Each contour adds
        // at least 4 bytes, so even a huge contour count ends the loop once the data runs out.
        if (size + 4 > availableBytes) return size + 4;   // larger than what is there
        size += CurveContourByteSize(path + size);
        if (size > availableBytes) return size;
    }
    return size;
}

namespace {

// Bit 0 is the top bit of byte 0; bit 10 is in byte 1 under mask 0x20.
bool GetBit(const uint8_t* words, uint64_t bit) { return (words[bit >> 3] >> (7 - (bit & 7))) & 1; }
void PutBit(uint8_t* words, uint64_t bit, bool value) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
    if (value) {
        words[bit >> 3] |= mask;
    } else {
        words[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

}  // namespace

void CurveMoveBits(const uint8_t* sourceWords, uint32_t sourceBit, uint8_t* destinationWords,
                   uint32_t destinationBit, uint32_t count) {
    if (count == 0) return;
    // Big-endian words numbered from the most significant bit of the first
    // byte are the same as bytes numbered that way.
    const uintptr_t src = reinterpret_cast<uintptr_t>(sourceWords) * 8 + sourceBit;
    // Absolute bit addresses let runs be compared even when their base pointers differ.
    const uintptr_t dst = reinterpret_cast<uintptr_t>(destinationWords) * 8 + destinationBit;
    if (src == dst) return;
    // Copying forwards works unless the destination starts inside the source run. Moving 8 bits
    // from bit 0 to bit 3 forwards would overwrite bit 3 before it was read, so that case runs
    // from the last bit down.
    if (dst < src || dst >= src + count) {
        for (uint64_t i = 0; i < count; ++i) PutBit(destinationWords, destinationBit + i, GetBit(sourceWords, sourceBit + i));
    } else {
        for (uint64_t i = count; i-- > 0;) PutBit(destinationWords, destinationBit + i, GetBit(sourceWords, sourceBit + i));
    }
}
