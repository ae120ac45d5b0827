// Scan conversion: the sorted edge list of a path becomes horizontal spans,
// one destination row at a time, under the fill rule, each handed to the
// span filler chosen for the path.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_span.h"
#include "platform/geometry.h"

struct CurveScanParams {
    Fixed angleOrRadius;              // 'angl' for linear gradients, the scaled 'radi' for radial ones
    EdgeListHeader* header;           // sorted edge list; consumed
    FixedRectRecord pathBounds;       // the path's device bounds (their integer parts place gradients)
    uint32_t pixelValue;
    const uint8_t* colorTransform;    // classified 'xfer' block, or 0
    uint32_t gradientType;
    const uint8_t* ramp;              // 'grad' entries, or 0
    uint32_t rampCount;
    int32_t centerX, centerY;         // gradient centre in whole pixels
    uint8_t skipEvenRows, skipOddRows;
    uint8_t* baseAddress;             // pixel (0, 0) of the destination
    int32_t clipLeft;                 // the clip's left side rounded to a pixel
    uint32_t rowBytes;
    uint32_t pixelSize;
    uint32_t pixelFormat;
    RectRecord destinationRect;       // the only pixels that may be written
    const uint8_t* inverseTable;      // translation table entries (past its header), or 0
    const uint8_t* deviceColorTable;  // colour table data, or 0
    CurveTransferProc transfer;       // the colour transform of one pixel
};

void CurveScanConvert(const CurveScanParams& params);

// Moves the edge (already unlinked) to its place in the list by the integer
// part of its current x: before the first edge whose integer x is equal or
// greater.
void CurveReinsertEdge(EdgeRecord* edges, int32_t edge, int32_t* listHead);

enum class CurveEdgeSide { Left, Right };
// The width in pixels over which the edge crosses the current row.
int32_t CurveEdgeSpread(const EdgeRecord& edge, Fixed centre, Fixed nextEvent, CurveEdgeSide side);
