// Pen stroking as the render driver uses it: the outline of a stroked path,
// written into the work buffer's scratch regions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Strokes the path (fill types 0-2) into an outline path record at
// resultRegion (at most resultBytes long) and answers it with its byte size,
// or 0 when nothing was produced. regionA and regionB each hold capacity
// points.
const uint8_t* CurveStrokePath(Fixed miterLimit, const uint8_t* path, uint8_t* regionA, uint8_t* regionB,
                               int32_t capacity, uint8_t* resultRegion, size_t resultBytes, int32_t fillType,
                               Fixed penWidth, uint32_t joinStyle, size_t* resultSize);
