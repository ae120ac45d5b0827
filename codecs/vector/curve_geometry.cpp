// Contour walking, rectangle helpers, quadratic geometry and clipping.
#include "codecs/vector/curve_geometry.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/path_contours.h"
#include "common/saturate.h"

namespace {

// Reads eight big-endian bytes, x first and then y, so consecutive points of a contour lie 8 bytes
// apart.
FixedPointRecord ReadPoint(const uint8_t* p) { return FixedPointRecord{LoadBigEndianSigned32(p), LoadBigEndianSigned32(p + 4)}; }

// Rounded a / b over 128 bits (halves away from zero), saturated to 32 bits.
int32_t DivideRound128(__int128 a, __int128 b) {
    // A zero divisor saturates by the sign of a instead of trapping; a zero numerator gives the
    // maximum.
    if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
    const bool negative = (a < 0) != (b < 0);
    const __int128 n = a < 0 ? -a : a;
    const __int128 d = b < 0 ? -b : b;
    // Magnitudes are rounded and the sign is put back afterwards, which sends halves away from
    // zero: 7 / 2 gives (7 + 1) / 2 = 4, and -7 / 2 gives -4.
    const __int128 q = (n + d / 2) / d;
    return SaturateToInt32(negative ? -q : q);
}

// The quotient carries 30 fraction bits, so 1 / 2 gives 0x20000000. Ratios too large for 32 bits
// saturate, and callers that want a curve parameter then drop them as outside [0, 1.0].
Fract FractRatio(int64_t numerator, int64_t denominator) {
    return DivideRound128(static_cast<__int128>(numerator) << 30, denominator);
}

int64_t FracMul64(int64_t value, Fract t) {
    const __int128 p = static_cast<__int128>(value) * t;
    // Adding bit 29 rounds to nearest with halves going up, unlike DivideRound128: by 0.5, a value
    // of 1 gives 1 and -1 gives 0.
    return static_cast<int64_t>((p >> 30) + ((p >> 29) & 1));
}

Fixed Clamp(Fixed v, Fixed lo, Fixed hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- Control bits of the iterator ----

bool NextIsOff(const ContourIterator* it) { return it->useBits && (it->bits & 0x80000000u) != 0; }

// Consumes one point together with its control bit, so bits and points stay in step. The caller
// must know that pointsLeft is above 0.
FixedPointRecord TakePoint(ContourIterator* it) {
    const FixedPointRecord p = ReadPoint(it->points);
    it->points += 8;
    --it->pointsLeft;
    it->bits <<= 1;
    // The next control word is loaded only while points remain. After the last of exactly 32
    // points the bytes that follow are already point data, not control bits.
    if (--it->bitsLeft == 0 && it->pointsLeft > 0) {
        it->bits = LoadBigEndian32(it->bitWords);
        it->bitWords += 4;
        it->bitsLeft = 32;
    }
    return p;
}

}  // namespace

// A contour is a point count, its control words and then its points. The returned address is
// worked out from the count before the short-contour exit, so a caller can step over a contour
// that yields no segments.
const uint8_t* CurveContourBegin(ContourIterator* it, const uint8_t* contour, bool useBits, bool close) {
    *it = ContourIterator{};
    const uint32_t n = LoadBigEndian32(contour);
    const uint8_t* bitWords = contour + 4;
    const uint8_t* points = bitWords + PathControlBytesOfCount(n);
    const uint8_t* after = points + 8 * static_cast<size_t>(n);
    it->useBits = useBits;
    it->close = close;
    if (n < 2) {
        it->done = 1;
        return after;
    }
    it->bits = LoadBigEndian32(bitWords);
    it->bitWords = bitWords + 4;
    it->bitsLeft = 32;
    it->points = points;
    it->pointsLeft = static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX));
    const uint32_t last = static_cast<uint32_t>(it->pointsLeft) - 1;
    // An on-curve first point is consumed here and becomes the start. In the other two cases
    // nothing is consumed, because the first point is still needed as a control point.
    if (!NextIsOff(it)) {
        it->first = TakePoint(it);
    } else {
        // Looks up the last point's bit directly: for last = 33 it is word 1, shifted right by 30.
        const bool lastOff = (LoadBigEndian32(bitWords + 4 * (last / 32)) >> (31 - last % 32)) & 1;
        const FixedPointRecord lastPoint = ReadPoint(points + 8 * static_cast<size_t>(last));
        if (!lastOff) {
            // The walk ends with the last point, which is the start.
            it->first = lastPoint;
            // The last point is already the end of the final segment, so a closing line would only
            // add a zero-length piece.
            it->closesItself = 1;
        } else {
            // With both the first and last points off the curve, the start is the midpoint between
            // them, and the final quadratic returns to it.
            const FixedPointRecord p0 = ReadPoint(points);
            it->first = FixedPointRecord{CurveAverage(lastPoint.x, p0.x), CurveAverage(lastPoint.y, p0.y)};
            it->firstImplied = 1;
        }
    }
    // CurveNextSegment takes its first start from next, since isCurve is still 0 at this point.
    it->next = it->first;
    it->implied = it->firstImplied;
    return after;
}

// Each call begins where the previous segment ended, so the iterator must not be altered between
// calls. prevImplied and implied tell whether the segment's start and end are computed midpoints
// rather than stored points.
bool CurveNextSegment(ContourIterator* it) {
    if (it->done) return false;
    it->start = it->isCurve ? it->end : it->next;
    it->prevImplied = it->implied;
    it->implied = 0;
    if (it->pointsLeft <= 0) {
        // Adds one line back to the first point when closing was asked for and the walk has not
        // returned there. Setting closesItself makes the following call finish.
        if (it->close && !it->closesItself) {
            it->closesItself = 1;
            it->isCurve = 0;
            it->next = it->first;
            return true;
        }
        it->done = 1;
        return false;
    }
    const bool off = NextIsOff(it);
    const FixedPointRecord p = TakePoint(it);
    if (!off) {
        it->isCurve = 0;
        it->next = p;
        return true;
    }
    it->isCurve = 1;
    it->next = p;
    // An off-curve last point has no stored end, so its quadratic ends at the contour's start even
    // when close is false.
    if (it->pointsLeft == 0) {
        it->end = it->first;
        it->implied = it->firstImplied;
        it->closesItself = 1;
    } else if (!NextIsOff(it)) {
        it->end = TakePoint(it);
    } else {
        // Two off-curve points in a row imply an on-curve point halfway: controls at x = 10 and x
        // = 20 meet at 15. The second is only peeked at, because it is the next segment's control
        // point.
        const FixedPointRecord q = ReadPoint(it->points);
        it->end = FixedPointRecord{CurveAverage(p.x, q.x), CurveAverage(p.y, q.y)};
        it->implied = 1;
    }
    return true;
}

// ---- Rectangles and points ----

void CurveRoundRect(CurveIntRect* out, const FixedRectRecord& r) {
    // Adding a half before the shift rounds halves up: 1.5 gives 2 and -1.5 gives -1.
    auto round = [](Fixed v) { return static_cast<int16_t>((int64_t{v} + 0x8000) >> 16); };
    *out = CurveIntRect{round(r.left), round(r.top), round(r.right), round(r.bottom)};
}

void CurveNormalizeRect(CurveIntRect* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// All four edges count as inside, so a point pinned to a well-ordered rectangle passes this test.
bool CurvePointInRect(const FixedPointRecord& p, const FixedRectRecord& r) {
    return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

FixedPointRecord CurvePinPoint(const FixedPointRecord& p, const FixedRectRecord& r) {
    // An inverted rectangle pins to its left/top, never to undefined order.
    const Fixed x = p.x < r.left ? r.left : (p.x > r.right ? r.right : p.x);
    const Fixed y = p.y < r.top ? r.top : (p.y > r.bottom ? r.bottom : p.y);
    return FixedPointRecord{x, y};
}

int CurveRegionCode(const FixedPointRecord& p, const FixedRectRecord& r) {
    const int row = p.y < r.top ? 0 : (p.y > r.bottom ? 2 : 1);
    const int column = p.x < r.left ? 0 : (p.x > r.right ? 2 : 1);
    // Numbers the nine zones row by row from the top left: 2 is above right, 4 is inside and 6 is
    // below left.
    return 3 * row + column;
}

int CurveOutcode(const FixedPointRecord& p, const FixedRectRecord& r) {
    // Bits are 1 left, 2 right, 4 above and 8 below, so above left gives 5. A point on an edge
    // gives 0.
    return (p.x < r.left ? 1 : 0) | (p.x > r.right ? 2 : 0) | (p.y < r.top ? 4 : 0) | (p.y > r.bottom ? 8 : 0);
}

bool CurveContourMayShow(const FixedRectRecord& r, const uint8_t* points, uint32_t count) {
    int common = 0xF;
    // Keeps only the sides that every point so far lies beyond. Control points may be included
    // because a quadratic stays within the hull of its three points. True is only a maybe: a line
    // can pass diagonally outside a corner. No points gives false.
    for (uint32_t i = 0; i < count && common != 0; ++i) common &= CurveOutcode(ReadPoint(points + 8 * size_t{i}), r);
    return common == 0;
}

FixedPointRecord CurvePathFirstPoint(const uint8_t* path) {
    PathContours contours(path, kUnboundedPath);
    for (PathContour c; contours.Next(&c);) {
        if (c.pointCount > 0) return c.Point(0);
    }
    return FixedPointRecord{0, 0};
}

bool CurveRectContains(const FixedRectRecord& outer, const FixedRectRecord& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

bool CurveRectIntersect(const FixedRectRecord& a, const FixedRectRecord& b, FixedRectRecord* out) {
    const FixedRectRecord common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                                 std::min(a.bottom, b.bottom)};
    // Rectangles that merely share an edge count as empty: 0..10 and 10..20 have no common part.
    if (common.left >= common.right || common.top >= common.bottom) {
        *out = FixedRectRecord{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
        return false;
    }
    *out = common;
    return true;
}

// ---- Quadratics ----

Fixed CurveQuadraticAt(Fixed s, Fixed c, Fixed e, Fract t) {
    if (t == 0) return s;
    if (t == kFractOne) return e;
    // Differences over 64 bits: the same value as the quarter-value fallback
    // for coordinates whose differences do not fit 32 bits, without its loss.
    const int64_t a = 2 * (int64_t{c} - s);
    const int64_t b = int64_t{s} - 2 * int64_t{c} + e;
    // Evaluates s + t * (a + t * b). For s = 0, c = 10, e = 0 and t = 0.5, a is 20 and b is -20,
    // so the result is 0.5 * (20 - 10) = 5.
    return CurveLow32(int64_t{s} + FracMul64(a + FracMul64(b, t), t));
}

FixedPointRecord CurveQuadraticPointAt(const FixedPointRecord q[3], Fract t) {
    return FixedPointRecord{CurveQuadraticAt(q[0].x, q[1].x, q[2].x, t), CurveQuadraticAt(q[0].y, q[1].y, q[2].y, t)};
}

void CurveQuadraticBounds(const FixedPointRecord q[3], FixedRectRecord* out) {
    FixedRectRecord r{std::min(q[0].x, q[2].x), std::min(q[0].y, q[2].y), std::max(q[0].x, q[2].x),
                      std::max(q[0].y, q[2].y)};
    // The curve turns back on an axis only when its control value lies outside the range of the
    // ends; otherwise the ends already bound it. For x values 0, 10, 0 the turn is at 5, not at
    // the control's 10.
    if (q[1].x < r.left || q[1].x > r.right) {
        const Fixed extreme = CurveQuadraticExtreme(q[1].x, q[0].x, q[2].x);
        r.left = std::min(r.left, extreme);
        r.right = std::max(r.right, extreme);
    }
    if (q[1].y < r.top || q[1].y > r.bottom) {
        const Fixed extreme = CurveQuadraticExtreme(q[1].y, q[0].y, q[2].y);
        r.top = std::min(r.top, extreme);
        r.bottom = std::max(r.bottom, extreme);
    }
    *out = r;
}

namespace {

// Roots in [0, 1.0] of the quadratic with values a, b, c over 64 bits.
int Roots64(int64_t a, int64_t b, int64_t c, Fract out[2]) {
    // The values are Bezier coefficients, so the equation solved is curvature * t^2 - 2 * (a - b)
    // * t + a = 0. The -1 for an all-zero curve makes callers that loop up to the count do
    // nothing.
    if (a == 0 && b == 0 && c == 0) return -1;
    Fract found[4];
    int n = 0;
    // A zero at either end is recorded exactly. The formula below may find it again, which the
    // duplicate test absorbs; two ends and two formula roots fill the four slots.
    if (a == 0) found[n++] = 0;
    if (c == 0) found[n++] = kFractOne;
    const int64_t curvature = a - 2 * b + c;
    if (curvature == 0) {
        // Without curvature the values change linearly: a = -10, b = 0, c = 10 gives -10 / -20 =
        // 0.5. If a equals b as well, the value is a non-zero constant with no root.
        if (a != b) found[n++] = FractRatio(a, 2 * (a - b));
    } else {
        // Coordinate differences can need 33 bits, so their products need more than 64.
        const __int128 disc = static_cast<__int128>(b) * b - static_cast<__int128>(a) * c;
        if (disc >= 0) {
            const __int128 root128 = disc;
            // The square root of a value below 2^68 fits 35 bits.
            uint64_t lo = 0, hi = uint64_t{1} << 35;
            while (lo < hi) {
                // Rounding the middle up guarantees progress when lo and hi are neighbours;
                // otherwise lo = mid could repeat forever. The search ends on the square root
                // rounded down.
                const uint64_t mid = (lo + hi + 1) / 2;
                if (static_cast<__int128>(mid) * mid <= root128) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            const int64_t root = static_cast<int64_t>(lo);
            // Example: a = -32, b = 68, c = -32 has curvature -200, discriminant 3600 and root 60,
            // giving 0.8 here and 0.2 on the next line.
            found[n++] = FractRatio(a - b - root, curvature);
            found[n++] = FractRatio(a - b + root, curvature);
        }
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const Fract t = found[i];
        if (t < 0 || t > kFractOne) continue;
        bool duplicate = false;
        // A discriminant of 0 gives the same root twice, which must be reported once.
        for (int j = 0; j < count; ++j) duplicate |= out[j] == t;
        if (!duplicate && count < 2) out[count++] = t;
    }
    // The sign of the curvature decides which formula root is smaller, so the order is restored
    // here.
    if (count == 2 && out[0] > out[1]) std::swap(out[0], out[1]);
    return count;
}

}  // namespace

int CurveQuadraticRoots(int32_t a, int32_t b, int32_t c, Fract out[2]) { return Roots64(a, b, c, out); }

int CurveQuadraticCrossings(Fixed s, Fixed c, Fixed e, Fixed value, Fract out[2]) {
    // Subtracting the value turns crossings into zeros. The subtraction is done over 64 bits
    // because a difference of two 32-bit coordinates may not fit 32.
    return Roots64(int64_t{s} - value, int64_t{c} - value, int64_t{e} - value, out);
}

void CurveSortParameters(FixedPointRecord* points, Fract* t, int count) {
    for (int i = 1; i < count; ++i) {
        // The strict comparison keeps entries with equal parameters in the order they were added,
        // and each point moves with its parameter.
        for (int j = i; j > 0 && t[j - 1] > t[j]; --j) {
            std::swap(t[j - 1], t[j]);
            std::swap(points[j - 1], points[j]);
        }
    }
}

int CurveQuadraticRectCrossings(Fract* outT, const FixedPointRecord q[3], FixedPointRecord* outPoints,
                                const FixedRectRecord& rect, const FixedRectRecord& bounds) {
    int n = 0;
    outT[n] = 0;
    outPoints[n++] = CurvePinPoint(q[0], rect);
    const Fixed horizontal[2] = {rect.top, rect.bottom};
    for (Fixed line : horizontal) {
        // A line the curve only touches at its extreme is skipped, since the curve does not change
        // sides there.
        if (!(bounds.top < line && line < bounds.bottom)) continue;
        Fract t[2];
        const int count = CurveQuadraticCrossings(q[0].y, q[1].y, q[2].y, line, t);
        for (int i = 0; i < count; ++i) {
            // Roots at the two ends are dropped because the pinned start and end already stand for
            // them.
            if (t[i] <= 0 || t[i] >= kFractOne) continue;
            outT[n] = t[i];
            // The crossing takes the side's own y rather than an evaluated one, so rounding cannot
            // move it off the line. Its x is clamped, as the curve may cross the line beyond the
            // rectangle's corners.
            outPoints[n++] = FixedPointRecord{Clamp(CurveQuadraticAt(q[0].x, q[1].x, q[2].x, t[i]), rect.left, rect.right), line};
        }
    }
    const Fixed vertical[2] = {rect.left, rect.right};
    for (Fixed line : vertical) {
        if (!(bounds.left < line && line < bounds.right)) continue;
        Fract t[2];
        const int count = CurveQuadraticCrossings(q[0].x, q[1].x, q[2].x, line, t);
        for (int i = 0; i < count; ++i) {
            if (t[i] <= 0 || t[i] >= kFractOne) continue;
            outT[n] = t[i];
            outPoints[n++] = FixedPointRecord{line, Clamp(CurveQuadraticAt(q[0].y, q[1].y, q[2].y, t[i]), rect.top, rect.bottom)};
        }
    }
    outT[n] = kFractOne;
    outPoints[n++] = CurvePinPoint(q[2], rect);
    // Crossings were gathered side by side, horizontal lines first; sorting puts them in order of
    // travel.
    CurveSortParameters(outPoints, outT, n);
    return n;
}

bool CurveSplitAtYExtreme(const FixedPointRecord q[3], FixedPointRecord first[3], FixedPointRecord second[3]) {
    const int64_t y0 = q[0].y, y1 = q[1].y, y2 = q[2].y;
    // Flat stretches count as monotonic, so a control level with one end needs no split.
    if ((y0 <= y1 && y1 <= y2) || (y2 <= y1 && y1 <= y0)) return false;
    const int64_t curvature = y0 - 2 * y1 + y2;   // non-zero: y1 lies outside [y0, y2]
    const Fract t = FractRatio(y0 - y1, curvature);
    int64_t extreme;
    // The extreme is measured from the nearer end. For y values 0, 120, 80 the curvature is -160
    // and t is 0.75, so the second form applies: 80 + 40 * 40 / 160 = 90.
    if (t <= 0x20000000) {
        extreme = y0 - FracMul64(y0 - y1, t);
    } else {
        extreme = y2 - DivideRound128(static_cast<__int128>(y2 - y1) * (y2 - y1), curvature);
    }
    const Fixed ey = CurveLow32(extreme);
    const Fixed sx = CurveQuadraticAt(q[0].x, q[1].x, q[2].x, t);
    // The new control x values come from moving along the two control legs by t from the start and
    // by 1.0 - t from the end.
    const Fixed c1 = CurveLow32(int64_t{q[0].x} + FracMul64(int64_t{q[1].x} - q[0].x, t));
    const Fixed c2 = CurveLow32(int64_t{q[2].x} + FracMul64(int64_t{q[1].x} - q[2].x, kFractOne - t));
    first[0] = q[0];
    // The tangent is level at the extreme, so both new controls share its y and each half is
    // monotonic in y. The halves also share the identical joining point, leaving no gap.
    first[1] = FixedPointRecord{c1, ey};
    first[2] = FixedPointRecord{sx, ey};
    second[0] = FixedPointRecord{sx, ey};
    second[1] = FixedPointRecord{c2, ey};
    second[2] = q[2];
    return true;
}

// ---- Clipping ----

int CurveClipSegment(const FixedPointRecord line[2], FixedPointRecord* outPoints, const FixedRectRecord& rect) {
    const FixedPointRecord p0 = line[0], p1 = line[1];
    const int64_t dx = int64_t{p1.x} - p0.x, dy = int64_t{p1.y} - p0.y;
    FixedPointRecord points[kCurveClipSegmentMaxPoints];
    Fract t[kCurveClipSegmentMaxPoints];
    int n = 0;
    // Only a strict change of side counts, which also guarantees that the difference used as
    // divisor is not 0.
    auto crosses = [](Fixed a, Fixed b, Fixed line) { return (a < line && b > line) || (a > line && b < line); };
    const Fixed verticalLines[2] = {rect.left, rect.right};
    // Crossings beyond the rectangle are kept and pinned, because they make the result follow the
    // corners. In a rectangle 0..100, the line (-50, 70) to (50, 170) becomes (0, 70), (0, 100),
    // (0, 100), (50, 100); without the middle points it would cut across the corner.
    for (Fixed x : verticalLines) {
        if (!crosses(p0.x, p1.x, x)) continue;
        const int64_t y = p0.y + DivideRound128(static_cast<__int128>(int64_t{x} - p0.x) * dy, dx);
        t[n] = FractRatio(int64_t{x} - p0.x, dx);
        points[n++] = CurvePinPoint(FixedPointRecord{x, SaturateToInt32(y)}, rect);
    }
    const Fixed horizontalLines[2] = {rect.top, rect.bottom};
    for (Fixed y : horizontalLines) {
        if (!crosses(p0.y, p1.y, y)) continue;
        const int64_t x = p0.x + DivideRound128(static_cast<__int128>(int64_t{y} - p0.y) * dx, dy);
        t[n] = FractRatio(int64_t{y} - p0.y, dy);
        points[n++] = CurvePinPoint(FixedPointRecord{SaturateToInt32(x), y}, rect);
    }
    // Both axes measure the parameter along the same line, so their crossings can be sorted
    // together.
    CurveSortParameters(points, t, n);
    int count = 0;
    outPoints[count++] = CurvePinPoint(p0, rect);
    for (int i = 0; i < n; ++i) outPoints[count++] = points[i];
    outPoints[count++] = CurvePinPoint(p1, rect);
    return count - 1;
}

int CurveClipQuadratic(FixedPointRecord* outPoints, const FixedPointRecord q[3], const FixedRectRecord& rect,
                       uint32_t* controlMask) {
    FixedRectRecord bounds;
    CurveQuadraticBounds(q, &bounds);
    const bool allInside = CurvePointInRect(q[0], rect) && CurvePointInRect(q[1], rect) && CurvePointInRect(q[2], rect);
    // The second test accepts a curve whose control point lies outside although the curve itself
    // does not. The quadratic then passes through unchanged, with only point 1 flagged as
    // off-curve.
    if (allInside || CurveRectContains(rect, bounds)) {
        outPoints[0] = q[0];
        outPoints[1] = q[1];
        outPoints[2] = q[2];
        *controlMask = 0x40000000u;
        return 3;
    }
    const bool overlaps = bounds.left <= rect.right && bounds.right >= rect.left && bounds.top <= rect.bottom &&
                          bounds.bottom >= rect.top;
    if (!overlaps) {
        // Bounds that miss the rectangle lie wholly beyond one of its sides, so both pinned ends
        // fall on that side and one line joins them.
        outPoints[0] = CurvePinPoint(q[0], rect);
        outPoints[1] = CurvePinPoint(q[2], rect);
        *controlMask = 0;
        return 2;
    }
    Fract t[10];
    FixedPointRecord crossings[10];
    const int count = CurveQuadraticRectCrossings(t, q, crossings, rect, bounds);
    uint32_t mask = 0;
    int n = 0;
    outPoints[n++] = crossings[0];
    for (int i = 0; i + 1 < count; ++i) {
        const FixedPointRecord s = crossings[i], e = crossings[i + 1];
        // No side is crossed between neighbouring parameters, so the curve's middle point decides
        // whether the whole piece is inside.
        const Fract middle = CurveAverage(t[i], t[i + 1]);
        const FixedPointRecord m = CurveQuadraticPointAt(q, middle);
        if (CurvePointInRect(m, rect)) {
            // Solves for the control that makes the piece pass through m at its own midpoint: 2m -
            // s/2 - e/2. With s = 0, m = 5 and e = 0 it is 10.
            const FixedPointRecord control{CurveWrapSub(CurveWrapSub(CurveWrapShl(m.x, 1), s.x >> 1), e.x >> 1),
                                           CurveWrapSub(CurveWrapSub(CurveWrapShl(m.y, 1), s.y >> 1), e.y >> 1)};
            // The flag must be set before n advances, so that it marks the control's own index.
            // Ten crossings give at most 19 points, which fit the 32-bit mask.
            mask |= 0x80000000u >> n;
            outPoints[n++] = control;
        }
        // A piece outside the rectangle adds no control point, leaving a straight line to the next
        // pinned point.
        outPoints[n++] = e;
    }
    *controlMask = mask;
    return n;
}
