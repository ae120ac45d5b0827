// Path measurement: the length of a path or of one of its contours, the
// point and direction at a distance along it, where it crosses a given x or
// y, which of its points lies nearest a given point and at what distance
// along it a given point is reached.
//
// Measurement runs in double precision on coordinates taken from the path's
// Fixed values divided by 65536; results go back as Fixed. Every function
// takes the byte length that bounds the path record and reads nothing of a
// path that does not fit it (such a path has no segments).
//
// Contours are numbered by their place in the record, empty contours
// included, so that contour k of a measuring call (k = 1, 2, ...) is the
// contour that the point-by-index calls know as k - 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/geometry.h"

// ---- The measuring walk ---------------------------------------------------------

// The walk's view of a contour differs from the renderer's: a contour whose
// first and last points are both on the curve is open, and a last point that
// repeats the first is dropped unless both are on the curve. Each callback
// answers true to stop the walk at once.
struct CurveWalkCallbacks {
    // A contour starts; contourIndex counts from 0 in record order.
    bool (*start)(void* context, uint32_t contourIndex, const FixedPointRecord& point);
    bool (*line)(void* context, const FixedPointRecord& from, const FixedPointRecord& to);
    // q = {start, control, end}.
    bool (*quadratic)(void* context, const FixedPointRecord q[3]);
};

// Walks the path's contours into lines and quadratics; true when a callback
// stopped the walk. A path that does not fit its length is not walked.
bool CurveWalkPath(const uint8_t* path, size_t length, const CurveWalkCallbacks& callbacks, void* context);

// ---- Segment geometry -----------------------------------------------------------

double CurveLineLength(const FixedPointRecord& from, const FixedPointRecord& to);

// A quadratic B(t) = a + b t + c t^2 in path units, with what its length
// function needs precomputed.
struct CurveQuadraticMeasure {
    double ax, ay, bx, by, cx, cy;
    bool straight;     // c = 0: the control point is the midpoint, a plain line
    double rootA;      // sqrt(4 |c|^2)
    double halfP;      // (b . c) / (2 |c|^2): the speed is least at t = -halfP
    double d;          // (b x c)^2 / (4 |c|^4): 0 exactly when the three points are collinear
    double total;      // the whole length
    FixedPointRecord lineFrom, lineTo;   // the two points farthest apart, for a straight one
};

void CurveQuadraticPrepare(const FixedPointRecord q[3], CurveQuadraticMeasure* m);
// The length from t = 0 to t (0 <= t <= 1); always finite and never negative.
double CurveQuadraticLengthTo(const CurveQuadraticMeasure& m, double t);
// The parameter at arc length s: 0 for s <= 0, 1 from the whole length on,
// otherwise bisection until the length is within 0.1 of s. Always ends.
double CurveQuadraticParameterAt(const CurveQuadraticMeasure& m, double s);

// A double of path units times 65536, truncated toward zero, held within
// the Fixed range (NaN gives 0).
Fixed CurveTruncateToFixed(double units);

// ---- The questions ---------------------------------------------------------------

struct PathLengthRecord {
    Fixed length;
    uint32_t reserved;   // always 0
};

// The length of contour k (k = 1, 2, ...) or of the whole path (0). A
// contour beyond the path, or a path that does not fit its length, measures
// 0; a null path or output is skipped.
void PathMeasureLength(const uint8_t* path, size_t length, uint32_t contour, PathLengthRecord* out);

// The point and unit tangent at a distance along contour k or the whole
// path (0). Answers true when the distance was reached; only then are the
// outputs (each when not null) written. A distance of 0 or below is reached
// in the first segment: a line extrapolates backwards from its start, a
// quadratic gives its start point.
bool PathPointAtLength(const uint8_t* path, size_t length, uint32_t contour, Fixed distance,
                       FixedPointRecord* point, FixedPointRecord* tangent);

inline constexpr Fixed kPathNoCrossing = static_cast<Fixed>(0x80000000u);

// The other coordinate where the path first reaches value along x (axis set)
// or y (axis 0); kPathNoCrossing when it never does. Lines count only where
// they run toward increasing values.
Fixed PathFindCrossing(const uint8_t* path, size_t length, Fixed value, uint8_t axis);

// The stored point (on or off the curve) nearest to the given one: its
// contour and point index (from 0) and the distance; the first of equally
// near points wins. A path without points reports the largest distance and
// leaves the indices untouched; a null path or one that does not fit its
// length is skipped.
void PathNearestPoint(const uint8_t* path, size_t length, const FixedPointRecord& point, uint32_t* contour,
                      uint32_t* index, Fixed* distance);

// The distance along the whole path, between low and high, at which the
// path comes nearest the given point, by halving the interval until it is
// 1/256 wide. High is held to the path's length, so that both ends of the
// interval are points of the path; when low lies beyond the end the answer
// is low. A null path or one that does not fit its length is skipped.
void PathLengthNearPoint(const uint8_t* path, size_t length, Fixed low, Fixed high, const FixedPointRecord& point,
                         Fixed* out);
