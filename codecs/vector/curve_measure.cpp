// The measuring questions over a path: length, point and tangent at a
// distance, crossing of a coordinate, nearest point, length near a point.
#include <cmath>
#include <cstdlib>

#include "codecs/vector/curve_geometry.h"
#include "codecs/vector/curve_math.h"
#include "codecs/vector/curve_measure.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/path_contours.h"
#include "common/saturate.h"
#include "platform/fixmath.h"

namespace {

// Answers questions about a path by handing CurveWalkPath a context and a table of callbacks. The
// walk feeds lines and quadratics in path order, the callbacks add up or test them, and a callback
// that returns true ends the walk. The public functions fill the context beforehand and read the
// answer from it afterwards. The nearest stored point is instead found by looping over the
// contours directly, and the length near a point is found by repeatedly asking for the points at
// trial distances. Lengths are doubles in path units, while coordinates are 16.16 integers whose
// differences are taken in 64 bits.
bool FitsFixed(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// numerator / denominator as 16.16, by the framework's FixedRatio when both
// fit its 32-bit operands, else the same rounding (halves away from zero)
// and saturation over wider integers. Differences of Fixed coordinates need
// 33 bits.
Fixed WideRatio(int64_t numerator, int64_t denominator) {
    if (FitsFixed(numerator) && FitsFixed(denominator)) {
        return FixedRatio(static_cast<int32_t>(numerator), static_cast<int32_t>(denominator));
    }
    // Zero itself fits 32 bits, so this is reached only with a numerator too wide for FixedRatio;
    // the result saturates by the numerator's sign.
    if (denominator == 0) return numerator >= 0 ? kFixedMax : kFixedMin;
    const __int128 n = static_cast<__int128>(numerator) * 65536;
    const __int128 d = denominator;
    // Dividing magnitudes and restoring the sign afterwards rounds halves away from zero on both
    // sides: an = 3 and ad = 2 give (3 + 1) / 2 = 2, or -2 when the signs differ.
    const __int128 an = n < 0 ? -n : n;
    const __int128 ad = d < 0 ? -d : d;
    __int128 q = (an + ad / 2) / ad;
    if ((n < 0) != (d < 0)) q = -q;
    return SaturateToInt32(q);
}

// a x b as 16.16 (halves up, saturating), by FixedMultiply when a fits.
int64_t WideMultiply(int64_t a, Fixed b) {
    if (FitsFixed(a)) return FixedMultiply(static_cast<int32_t>(a), b);
    const __int128 product = static_cast<__int128>(a) * b + 0x8000;
    return static_cast<int64_t>(product >> 16);   // |a| < 2^34: fits
}

// ---- Length and point at a length -------------------------------------------------

struct MeasureContext {
    uint32_t wanted;       // 0 = every contour, k = the k-th
    uint32_t counter = 0;  // the number of the contour being walked
    bool findPoint = false;
    double target = 0;
    // Length in path units of the counted segments already passed; target minus this is the
    // distance left to go inside the current segment.
    double accumulated = 0;
    FixedPointRecord point{};
    FixedPointRecord tangent{};
    bool hasTangent = false;
    bool reached = false;   // the walk stopped at the distance, not after the wanted contour
};

// Relies on MeasureStart having set counter before the contour's first segment arrives.
bool Counts(const MeasureContext& c) { return c.wanted == 0 || c.wanted == c.counter; }

// A contour without points gets no start call but still uses up a number, so counter is taken from
// contourIndex instead of being incremented. Once the wanted contour is passed, nothing later can
// count and the walk ends.
bool MeasureStart(void* context, uint32_t contourIndex, const FixedPointRecord&) {
    auto* c = static_cast<MeasureContext*>(context);
    c->counter = contourIndex + 1;
    return c->wanted != 0 && c->counter > c->wanted;
}

// The point at distance d along the line, with its direction when the
// line has a length.
void PointOnLine(MeasureContext* c, const FixedPointRecord& from, const FixedPointRecord& to, double lineLength,
                 double d) {
    const int64_t dx = int64_t{to.x} - from.x;
    const int64_t dy = int64_t{to.y} - from.y;
    // A d below 0 gives a negative t and so a point before the start. A line of no length yields
    // its start point and no tangent.
    const double t = lineLength != 0 ? d / lineLength : 0;
    // Each product is truncated toward zero before it is added.
    c->point.x = SaturateToInt32(int64_t{from.x} + static_cast<int64_t>(SaturateToInt32(static_cast<double>(dx) * t)));
    c->point.y = SaturateToInt32(int64_t{from.y} + static_cast<int64_t>(SaturateToInt32(static_cast<double>(dy) * t)));
    c->hasTangent = lineLength != 0;
    if (c->hasTangent) {
        // With the length in 16.16 like dx and dy, the ratios are the components of a unit vector:
        // dx = 3 and length 5 give 196608 / 327680, stored as 39322, about 0.6.
        const int64_t lengthFixed = static_cast<int64_t>(lineLength * 65536.0);
        c->tangent = FixedPointRecord{WideRatio(dx, lengthFixed), WideRatio(dy, lengthFixed)};
    }
}

bool MeasureLine(void* context, const FixedPointRecord& from, const FixedPointRecord& to) {
    auto* c = static_cast<MeasureContext*>(context);
    if (!Counts(*c)) return false;
    const double length = CurveLineLength(from, to);
    // A distance that falls on a joint belongs to the earlier segment. With lines of 10 and 5,
    // target 10 gives the end of the first, and target 12 fails here once, then lands 2 along the
    // second.
    if (c->findPoint && c->accumulated + length >= c->target) {
        PointOnLine(c, from, to, length, c->target - c->accumulated);
        c->reached = true;
        return true;
    }
    c->accumulated += length;
    return false;
}

bool MeasureQuadratic(void* context, const FixedPointRecord q[3]) {
    auto* c = static_cast<MeasureContext*>(context);
    if (!Counts(*c)) return false;
    CurveQuadraticMeasure m;
    CurveQuadraticPrepare(q, &m);
    if (c->findPoint && c->accumulated + m.total >= c->target) {
        c->reached = true;
        const double d = c->target - c->accumulated;
        // A straight quadratic is measured between its two points farthest apart, so the point
        // must be taken on that same line for the distance to agree with total.
        if (m.straight) {
            PointOnLine(c, m.lineFrom, m.lineTo, m.total, d);
            return true;
        }
        // The parameter comes from a bisection that stops within 0.1 path units of arc length, so
        // the point is approximate by that much along the curve.
        const double t = CurveQuadraticParameterAt(m, d);
        c->point = FixedPointRecord{SaturateToInt32((m.ax + m.bx * t + m.cx * t * t) * 65536.0),
                                    SaturateToInt32((m.ay + m.by * t + m.cy * t * t) * 65536.0)};
        // The direction is the derivative b + 2ct. It vanishes, for example, at t = 0 when the
        // control point equals the start, and then there is no tangent.
        const double dirX = 2 * m.cx * t + m.bx;
        const double dirY = 2 * m.cy * t + m.by;
        const double speed = std::sqrt(dirX * dirX + dirY * dirY);
        c->hasTangent = speed > 0;
        if (c->hasTangent) {
            c->tangent = FixedPointRecord{SaturateToInt32(dirX * 65536.0 / speed), SaturateToInt32(dirY * 65536.0 / speed)};
        }
        return true;
    }
    c->accumulated += m.total;
    return false;
}

constexpr CurveWalkCallbacks kMeasureCallbacks{MeasureStart, MeasureLine, MeasureQuadratic};

// ---- Crossing ---------------------------------------------------------------------------

struct CrossingContext {
    Fixed value;
    bool valueIsX;
    Fixed result = kPathNoCrossing;
};

bool CrossingStart(void*, uint32_t, const FixedPointRecord&) { return false; }

bool CrossingLine(void* context, const FixedPointRecord& from, const FixedPointRecord& to) {
    auto* c = static_cast<CrossingContext*>(context);
    // Along the axis u, across it v.
    const Fixed pu = c->valueIsX ? from.x : from.y;
    const Fixed pv = c->valueIsX ? from.y : from.x;
    const Fixed qu = c->valueIsX ? to.x : to.y;
    const Fixed qv = c->valueIsX ? to.y : to.x;
    if (!(pu <= c->value && c->value <= qu)) return false;
    // A line that lies wholly on the value answers with its start; this also keeps a zero
    // denominator out of the slope.
    if (qu == pu) {
        c->result = pv;
        return true;
    }
    // From (0, 0) to (10, 20) with x = 4 sought, the slope is 2 and the answer is 0 + 4 x 2 = 8.
    const Fixed slope = WideRatio(int64_t{qv} - pv, int64_t{qu} - pu);
    c->result = SaturateToInt32(int64_t{pv} + WideMultiply(int64_t{c->value} - pu, slope));
    return true;
}

bool CrossingQuadratic(void* context, const FixedPointRecord q[3]) {
    auto* c = static_cast<CrossingContext*>(context);
    FixedRectRecord bounds;
    CurveQuadraticBounds(q, &bounds);
    const Fixed low = c->valueIsX ? bounds.left : bounds.top;
    const Fixed high = c->valueIsX ? bounds.right : bounds.bottom;
    // Unlike lines, curves are tested by their extent, so they count whichever way they run.
    if (!(low <= c->value && c->value <= high)) return false;
    const Fixed u[3] = {c->valueIsX ? q[0].x : q[0].y, c->valueIsX ? q[1].x : q[1].y, c->valueIsX ? q[2].x : q[2].y};
    const Fixed v[3] = {c->valueIsX ? q[0].y : q[0].x, c->valueIsX ? q[1].y : q[1].x, c->valueIsX ? q[2].y : q[2].x};
    // An end that lies on the value answers with its own other coordinate.
    if (u[0] == c->value) {
        c->result = v[0];
        return true;
    }
    if (u[2] == c->value) {
        c->result = v[2];
        return true;
    }
    Fract roots[2];
    const int count = CurveQuadraticCrossings(u[0], u[1], u[2], c->value, roots);
    if (count <= 0) return false;
    c->result = CurveQuadraticAt(v[0], v[1], v[2], roots[0]);   // the first in travel
    return true;
}

constexpr CurveWalkCallbacks kCrossingCallbacks{CrossingStart, CrossingLine, CrossingQuadratic};

float SquaredDistance(const FixedPointRecord& a, const FixedPointRecord& b) {
    // The difference is scaled in double and only then narrowed to float, so the result is in
    // squared path units.
    const float dx = static_cast<float>(static_cast<double>(int64_t{a.x} - b.x) / 65536.0);
    const float dy = static_cast<float>(static_cast<double>(int64_t{a.y} - b.y) / 65536.0);
    return dx * dx + dy * dy;
}

}  // namespace

void PathMeasureLength(const uint8_t* path, size_t length, uint32_t contour, PathLengthRecord* out) {
    if (out == nullptr || path == nullptr) return;
    // With findPoint left false, the segment callbacks only add lengths and never stop the walk.
    MeasureContext c{contour};
    CurveWalkPath(path, length, kMeasureCallbacks, &c);
    *out = PathLengthRecord{CurveTruncateToFixed(c.accumulated), 0};
}

bool PathPointAtLength(const uint8_t* path, size_t length, uint32_t contour, Fixed distance,
                       FixedPointRecord* point, FixedPointRecord* tangent) {
    if (path == nullptr) return false;
    MeasureContext c{contour};
    c.findPoint = true;
    c.target = distance / 65536.0;
    // The walk also stops when it passes the wanted contour: that distance
    // lies beyond the contour's end and is not reached.
    if (!CurveWalkPath(path, length, kMeasureCallbacks, &c) || !c.reached) return false;
    if (point != nullptr) *point = c.point;
    // A point can be reached without a direction, as on a line of no length; the caller's tangent
    // then keeps its old value though the answer is true.
    if (tangent != nullptr && c.hasTangent) *tangent = c.tangent;
    return true;
}

Fixed PathFindCrossing(const uint8_t* path, size_t length, Fixed value, uint8_t axis) {
    if (path == nullptr) return kPathNoCrossing;
    CrossingContext c{value, axis != 0};
    CurveWalkPath(path, length, kCrossingCallbacks, &c);
    // The result keeps its initial kPathNoCrossing unless a callback found a crossing, so the
    // walk's own answer is not needed.
    return c.result;
}

void PathNearestPoint(const uint8_t* path, size_t length, const FixedPointRecord& point, uint32_t* contour,
                      uint32_t* index, Fixed* distance) {
    if (path == nullptr || !CurveValidatePath(path, length, nullptr)) return;
    // Larger than any distance between two Fixed points, which is below 92682 units, so the first
    // stored point always replaces it.
    float best = 4294967296.0f;
    bool found = false;
    uint32_t bestContour = 0;
    uint32_t bestIndex = 0;
    {
        PathContours contours(path, length);
        for (PathContour c; contours.Next(&c);) {
            for (uint32_t i = 0; i < c.pointCount; ++i) {
                const float d = std::sqrt(SquaredDistance(c.Point(i), point));
                if (d < best) {
                    best = d;
                    found = true;
                    bestContour = c.index;
                    bestIndex = i;
                }
            }
        }
    }
    if (found) {
        if (contour != nullptr) *contour = bestContour;
        if (index != nullptr) *index = bestIndex;
    }
    if (distance != nullptr) *distance = found ? CurveTruncateToFixed(best) : kFixedMax;
}

void PathLengthNearPoint(const uint8_t* path, size_t length, Fixed low, Fixed high, const FixedPointRecord& point,
                         Fixed* out) {
    if (out == nullptr || path == nullptr || !CurveValidatePath(path, length, nullptr)) return;
    PathLengthRecord whole;
    PathMeasureLength(path, length, 0, &whole);
    // Beyond the path's end there is no point to compare with.
    if (high > whole.length) high = whole.length;
    FixedPointRecord atLow;
    FixedPointRecord atHigh;
    // Both points are set only on success, so the search must not start unless both ends were
    // reached.
    if (!PathPointAtLength(path, length, 0, low, &atLow, nullptr) ||
        !PathPointAtLength(path, length, 0, high, &atHigh, nullptr)) {
        *out = low;
        return;
    }
    // The width is in Fixed units, where 256 is 1/256. A starting width of 10 units, 655360, needs
    // 12 halvings, and each one walks the path again from its start.
    while (int64_t{high} - low > 256) {
        const int32_t half = static_cast<int32_t>((int64_t{high} - low) / 2);
        // The end farther from the point moves in by half the interval; on a tie the low end
        // moves.
        if (SquaredDistance(point, atHigh) > SquaredDistance(point, atLow)) {
            high -= half;
            // The answer can be ignored: the new distance is below one already reached, so it is
            // reached too. The same holds for low, which stays below high.
            PathPointAtLength(path, length, 0, high, &atHigh, nullptr);
        } else {
            low += half;
            PathPointAtLength(path, length, 0, low, &atLow, nullptr);
        }
    }
    *out = low;
}
