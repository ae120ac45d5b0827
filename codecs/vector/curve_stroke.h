// Pen stroking as the render driver uses it: the outline of a stroked path,
// written into the work buffer's scratch regions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Strokes the path (fill types 0 and 1 open, 2 closed) into an outline path
// record at resultRegion (at most resultBytes long) and answers it with its
// byte size, or 0 when nothing was produced (no contour, an outline needing
// more than capacity points, or outlines that do not fit the result). Each
// working region holds 16 x capacity bytes. Only bit 0 of the join style
// counts: 0 mitered corners, 1 round ones; ends are always flat.
const uint8_t* CurveStrokePath(Fixed miterLimit, const uint8_t* path, uint8_t* regionA, uint8_t* regionB,
                               int32_t capacity, uint8_t* resultRegion, size_t resultBytes, int32_t fillType,
                               Fixed penWidth, uint32_t joinStyle, size_t* resultSize);

// Strokes one contour into an outline contour in each region (side B only
// when asked, and never for a closed contour of two points) and answers the
// address after the contour, or 0 when an outline overflowed.
const uint8_t* CurveStrokeContour(const uint8_t* contour, Fixed halfWidth, bool buildB, bool closed, bool round,
                                  Fixed miterLength, uint8_t* regionA, uint8_t* regionB, int32_t capacity);

// Contour operations on big-endian contours: the address after one; its
// points and control bits in reverse order, in place; the source's points
// appended to the destination's (false, nothing changed, when the result
// would not fit destinationBytes).
const uint8_t* CurveSkipContour(const uint8_t* contour);
void CurveReverseContour(uint8_t* contour);
bool CurveAppendContour(uint8_t* destination, size_t destinationBytes, const uint8_t* source);
