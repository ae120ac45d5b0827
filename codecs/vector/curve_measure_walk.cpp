// The measuring walk over path records and the geometry of one segment:
// lengths of lines and quadratics and the parameter at an arc length.
#include <cmath>

#include "codecs/vector/curve_math.h"
#include "codecs/vector/curve_measure.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/path_contours.h"
#include "common/saturate.h"

namespace {

constexpr double kUnitsPerFixed = 1.0 / 65536.0;
// The arc-length search stops within this many path units of its target.
constexpr double kParameterTolerance = 0.1;
// Bisection halves the interval each step: after 64 steps it no longer
// changes in double precision, so the search ends there whatever the lengths.
constexpr int kMaxBisectionSteps = 64;

struct ContourView {
    const uint8_t* bits;
    const uint8_t* points;
    FixedPointRecord Point(uint32_t i) const {
        return FixedPointRecord{LoadBigEndianSigned32(points + 8 * static_cast<size_t>(i)),
                                LoadBigEndianSigned32(points + 8 * static_cast<size_t>(i) + 4)};
    }
    bool Off(uint32_t i) const { return (bits[i / 8] >> (7 - i % 8)) & 1; }
};

bool SamePoint(const FixedPointRecord& a, const FixedPointRecord& b) { return a.x == b.x && a.y == b.y; }

FixedPointRecord Midpoint(const FixedPointRecord& a, const FixedPointRecord& b) {
    return FixedPointRecord{CurveAverage(a.x, b.x), CurveAverage(a.y, b.y)};
}

bool WalkContour(uint32_t contourIndex, uint32_t n, const ContourView& c, const CurveWalkCallbacks& cb, void* context) {
    if (n == 0) return false;
    uint32_t count = n;
    // A closing point that repeats the first is dropped, unless both ends are
    // on the curve (then the contour is open and the repeat is its last side).
    if (count >= 2 && SamePoint(c.Point(0), c.Point(count - 1)) && (c.Off(0) || c.Off(count - 1))) --count;

    const bool firstOff = c.Off(0);
    const bool lastOff = c.Off(count - 1);
    FixedPointRecord start;
    FixedPointRecord end;
    uint32_t from;   // the points between start and end: [from, to)
    uint32_t to;
    if (!firstOff && !lastOff) {
        start = c.Point(0);
        end = c.Point(count - 1);
        from = 1;
        to = count >= 2 ? count - 1 : 1;
    } else if (!firstOff) {
        start = end = c.Point(0);
        from = 1;
        to = count;
    } else if (!lastOff) {
        start = end = c.Point(count - 1);
        from = 0;
        to = count - 1;
    } else {
        start = end = Midpoint(c.Point(count - 1), c.Point(0));
        from = 0;
        to = count;
    }

    if (cb.start(context, contourIndex, start)) return true;
    FixedPointRecord current = start;
    FixedPointRecord pending{};
    bool hasPending = false;
    for (uint32_t i = from; i < to; ++i) {
        const FixedPointRecord p = c.Point(i);
        if (!c.Off(i)) {
            if (hasPending) {
                const FixedPointRecord q[3] = {current, pending, p};
                if (cb.quadratic(context, q)) return true;
            } else if (cb.line(context, current, p)) {
                return true;
            }
            current = p;
            hasPending = false;
        } else if (hasPending) {
            const FixedPointRecord mid = Midpoint(pending, p);
            const FixedPointRecord q[3] = {current, pending, mid};
            if (cb.quadratic(context, q)) return true;
            current = mid;
            pending = p;
        } else {
            pending = p;
            hasPending = true;
        }
    }
    if (hasPending) {
        const FixedPointRecord q[3] = {current, pending, end};
        return cb.quadratic(context, q);
    }
    return cb.line(context, current, end);
}

__int128 SquaredDistance(const FixedPointRecord& a, const FixedPointRecord& b) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    return static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
}

}  // namespace

bool CurveWalkPath(const uint8_t* path, size_t length, const CurveWalkCallbacks& callbacks, void* context) {
    if (!CurveValidatePath(path, length, nullptr)) return false;
    PathContours contours(path, length);
    for (PathContour c; contours.Next(&c);) {
        const ContourView view{c.controlBits, c.points};
        if (WalkContour(c.index, c.pointCount, view, callbacks, context)) return true;
    }
    return false;
}

double CurveLineLength(const FixedPointRecord& from, const FixedPointRecord& to) {
    const double dx = static_cast<double>(int64_t{to.x} - from.x) * kUnitsPerFixed;
    const double dy = static_cast<double>(int64_t{to.y} - from.y) * kUnitsPerFixed;
    return std::sqrt(dx * dx + dy * dy);
}

void CurveQuadraticPrepare(const FixedPointRecord q[3], CurveQuadraticMeasure* m) {
    // Coefficients in Fixed units are exact integers; as doubles they stay exact.
    const int64_t bx = 2 * (int64_t{q[1].x} - q[0].x);
    const int64_t by = 2 * (int64_t{q[1].y} - q[0].y);
    const int64_t cx = int64_t{q[2].x} - 2 * int64_t{q[1].x} + q[0].x;
    const int64_t cy = int64_t{q[2].y} - 2 * int64_t{q[1].y} + q[0].y;
    *m = CurveQuadraticMeasure{};
    m->ax = q[0].x * kUnitsPerFixed;
    m->ay = q[0].y * kUnitsPerFixed;
    m->bx = static_cast<double>(bx) * kUnitsPerFixed;
    m->by = static_cast<double>(by) * kUnitsPerFixed;
    m->cx = static_cast<double>(cx) * kUnitsPerFixed;
    m->cy = static_cast<double>(cy) * kUnitsPerFixed;
    m->straight = cx == 0 && cy == 0;
    if (m->straight) {
        // The control point is the midpoint: measured as the line between
        // the two points that lie farthest apart.
        int from = 0;
        int to = 2;
        __int128 best = SquaredDistance(q[0], q[2]);
        if (SquaredDistance(q[0], q[1]) > best) {
            best = SquaredDistance(q[0], q[1]);
            to = 1;
        }
        if (SquaredDistance(q[1], q[2]) > best) {
            from = 1;
            to = 2;
        }
        m->lineFrom = q[from];
        m->lineTo = q[to];
        m->total = CurveLineLength(q[from], q[to]);
        return;
    }
    const double cc = m->cx * m->cx + m->cy * m->cy;
    m->rootA = 2.0 * std::sqrt(cc);
    m->halfP = (m->bx * m->cx + m->by * m->cy) / (2.0 * cc);
    // The cross product decides collinearity exactly; the speed's squared
    // minimum d follows from it without the cancellation of q - p^2 / 4.
    const __int128 cross = static_cast<__int128>(bx) * cy - static_cast<__int128>(by) * cx;
    if (cross != 0) {
        const double crossUnits = static_cast<double>(cross) * kUnitsPerFixed * kUnitsPerFixed;
        m->d = crossUnits * crossUnits / (4.0 * cc * cc);
    }
    m->total = CurveQuadraticLengthTo(*m, 1.0);
}

// The closed form of the arc length: with the speed |B'(u)| = sqrt(A) *
// sqrt((u + h)^2 + d), the length to t is sqrt(A) / 2 * [x s - y r + d ln((x
// + s) / (y + r))] for x = t + h, y = h, s = sqrt(x^2 + d), r = sqrt(y^2 + d).
// The terms are rearranged so that nothing cancels: x s - y r = t (s + y (x +
// y) / (s + r)), and the logarithm's arguments below 0 are taken as d / (s -
// x). For collinear points d = 0 and the logarithm drops out, which leaves
// the exact length of a motion that may stop and turn back.
double CurveQuadraticLengthTo(const CurveQuadraticMeasure& m, double t) {
    if (!(t > 0)) return 0;
    if (t > 1) t = 1;
    if (m.straight) return t * std::sqrt(m.bx * m.bx + m.by * m.by);
    const double x = t + m.halfP;
    const double y = m.halfP;
    const double s = std::sqrt(x * x + m.d);
    const double r = std::sqrt(y * y + m.d);
    const double sr = s + r;
    if (!(sr > 0)) return 0;
    double bracket = t * (s + y * (x + y) / sr);
    if (m.d > 0) {
        const double upper = x >= 0 ? x + s : m.d / (s - x);
        const double lower = y >= 0 ? y + r : m.d / (r - y);
        if (upper > 0 && lower > 0) {
            // upper / lower = 1 + t (upper + lower) / ((s + r) lower)
            const double term = m.d * std::log1p(t * (upper + lower) / (sr * lower));
            if (std::isfinite(term)) bracket += term;
        }
    }
    const double length = 0.5 * m.rootA * bracket;
    return std::isfinite(length) && length > 0 ? length : 0;
}

double CurveQuadraticParameterAt(const CurveQuadraticMeasure& m, double s) {
    if (!(s > 0)) return 0;
    if (!(s < m.total)) return 1;
    if (m.straight) return s / m.total;
    double low = 0;
    double high = 1;
    double mid = 0.5;
    for (int step = 0; step < kMaxBisectionSteps; ++step) {
        mid = 0.5 * (low + high);
        const double at = CurveQuadraticLengthTo(m, mid);
        if (!(std::fabs(at - s) > kParameterTolerance)) break;
        if (at <= s) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return mid;
}

Fixed CurveTruncateToFixed(double units) {
    return SaturateToInt32(units * 65536.0);
}
