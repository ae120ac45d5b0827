// Contour walking, rectangle and point helpers, quadratic geometry and the
// clipping of lines and quadratics against a rectangle.
//
// Rectangles of Fixed values are {left, top, right, bottom} (FixedRectRecord).
// Path records are big-endian and have been validated by CurveValidatePath
// before any of this reads them.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_math.h"

// The state of one contour walk.
struct ContourIterator {
    FixedPointRecord start;   // start of the current segment
    FixedPointRecord next;    // end of a line, control point of a quadratic
    FixedPointRecord end;     // end of a quadratic
    FixedPointRecord first;   // the contour's start point
    const uint8_t* bitWords;  // next control-bit word
    const uint8_t* points;    // next point
    uint32_t bits;            // current control word, next point's bit in bit 31
    int32_t bitsLeft;
    int32_t pointsLeft;
    uint8_t isCurve;
    uint8_t done;
    uint8_t prevImplied;
    uint8_t implied;
    uint8_t useBits;
    uint8_t close;
    uint8_t closesItself;
    uint8_t firstImplied;
};

// Sets the iterator on a contour and answers the address just after it.
// A contour of fewer than 2 points is done at once.
const uint8_t* CurveContourBegin(ContourIterator* it, const uint8_t* contour, bool useBits, bool close);
// The next segment into start, next and (for a quadratic) end; false when
// there is none.
bool CurveNextSegment(ContourIterator* it);

// ---- Rectangles and points ------------------------------------------------------

struct CurveIntRect {   // left, top, right, bottom in whole pixels
    int16_t left, top, right, bottom;
};

void CurveRoundRect(CurveIntRect* out, const FixedRectRecord& rect);
void CurveNormalizeRect(CurveIntRect* rect);
bool CurvePointInRect(const FixedPointRecord& p, const FixedRectRecord& r);
FixedPointRecord CurvePinPoint(const FixedPointRecord& p, const FixedRectRecord& r);
int CurveRegionCode(const FixedPointRecord& p, const FixedRectRecord& r);
int CurveOutcode(const FixedPointRecord& p, const FixedRectRecord& r);
// False when every point has one same outcode bit set (all beyond one side).
// points are big-endian (x, y) pairs of a path record.
bool CurveContourMayShow(const FixedRectRecord& r, const uint8_t* points, uint32_t count);
// The first point of the first contour that has points; (0, 0) when none.
FixedPointRecord CurvePathFirstPoint(const uint8_t* path);
bool CurveRectContains(const FixedRectRecord& outer, const FixedRectRecord& inner);
// The common part; an empty one answers false and gives the inverted
// rectangle {max, max, min, min}.
bool CurveRectIntersect(const FixedRectRecord& a, const FixedRectRecord& b, FixedRectRecord* out);

// ---- Quadratics (p0, p1 control, p2) -------------------------------------------

Fixed CurveQuadraticAt(Fixed s, Fixed c, Fixed e, Fract t);
FixedPointRecord CurveQuadraticPointAt(const FixedPointRecord q[3], Fract t);
void CurveQuadraticBounds(const FixedPointRecord q[3], FixedRectRecord* out);
// Parameters in [0, 1.0] where the quadratic of values a, b, c is 0, in
// ascending order; -1 when a, b and c are all 0.
int CurveQuadraticRoots(int32_t a, int32_t b, int32_t c, Fract out[2]);
int CurveQuadraticCrossings(Fixed s, Fixed c, Fixed e, Fixed value, Fract out[2]);
void CurveSortParameters(FixedPointRecord* points, Fract* t, int count);
// The pinned start, the crossings of the four sides' lines (where the
// bounds strictly span them) and the pinned end, sorted by parameter.
// Room for 10 parameters and points.
int CurveQuadraticRectCrossings(Fract* outT, const FixedPointRecord q[3], FixedPointRecord* outPoints,
                                const FixedRectRecord& rect, const FixedRectRecord& bounds);
// Splits a quadratic that is not monotonic in y at its y extreme. The
// halves keep the order of travel: first = start to extreme, second =
// extreme to end. False (nothing written) when it is monotonic.
bool CurveSplitAtYExtreme(const FixedPointRecord q[3], FixedPointRecord first[3], FixedPointRecord second[3]);

// ---- Clipping ------------------------------------------------------------------------

inline constexpr int kCurveClipSegmentMaxPoints = 6;
inline constexpr int kCurveClipQuadraticMaxPoints = 20;

// The polyline image of a line under the pin map; answers the segment count
// (points - 1). Room for kCurveClipSegmentMaxPoints points.
int CurveClipSegment(const FixedPointRecord line[2], FixedPointRecord* outPoints, const FixedRectRecord& rect);
// The pieces of a clipped quadratic; answers the point count and a mask of
// off-curve flags, bit 31 for point 0. Room for kCurveClipQuadraticMaxPoints.
int CurveClipQuadratic(FixedPointRecord* outPoints, const FixedPointRecord q[3], const FixedRectRecord& rect,
                       uint32_t* controlMask);
