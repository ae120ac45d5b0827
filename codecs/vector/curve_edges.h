// Edge lists: the y-monotonic pieces of a path in device space, built from
// its contours (clipped, transformed, split), prepared for scan conversion
// (first-centre x, forward differences for curves) and sorted.
//
// Records live in the render work buffer and are linked by index (-1 ends a
// list), so that a unit stays 80 bytes with 64-bit pointers.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_geometry.h"
#include "codecs/vector/curve_stream.h"

inline constexpr int32_t kCurveNoEdge = -1;
inline constexpr uint32_t kCurveEdgeFlagAntiAlias = 0x800;
inline constexpr uint32_t kCurveEdgeFlagWinding = 0x20;
inline constexpr int kCurveMaxCurveLevel = 6;

// One monotonic piece. Every x is stored plus one half (0x8000), so that the
// integer part of an edge's x at a scanline is the first pixel whose centre
// lies strictly right of the edge.
struct EdgeRecord {
    int32_t next;         // index of the next record in the sorted and active lists
    int16_t direction;    // +1 downward in the path's order, -1 upward
    uint16_t shift;       // curves: 12 - 2 x level
    Fixed x;              // lines: x at the first centre below the top; curves: the top point's x
    Fixed top;
    Fixed x1, y1;         // control point of a curve; bottom point of a line
    Fixed x2;             // bottom x
    Fixed bottom;
    Fixed slope;          // dx per unit of y
    Fixed currentX;
    Fixed previousX;
    // Forward differences of a curve, in 1/16 units scaled by 2^(2 x level).
    int32_t initialDx, initialDy, secondDx, secondDy, accumX, accumY, stepDx, stepDy;
    uint8_t isLine;
    uint8_t stepsLeft;    // forward-difference steps left before the curve's end
    uint8_t reserved[2];
};
static_assert(sizeof(EdgeRecord) == 80);

// At the start of the work buffer's edge area; the records follow it.
struct EdgeListHeader {
    uint32_t reserved0;
    int16_t left, top, right, bottom;   // device pixels; right and bottom exclusive
    uint32_t flags;                     // kCurveEdgeFlagAntiAlias, kCurveEdgeFlagWinding
    uint32_t fillType;
    uint32_t edgeCount;
    uint32_t reserved1;
    int32_t firstEdge;                  // head of the sorted list
};
static_assert(sizeof(EdgeListHeader) == 32);

inline EdgeRecord* CurveHeaderEdges(EdgeListHeader* header) { return reinterpret_cast<EdgeRecord*>(header + 1); }

// What the render driver passes to the edge builder.
struct EdgeBuildContext {
    EdgeListHeader* header;
    const uint8_t* path;              // validated path record
    const TransformMatrix* matrix;
    const FixedRectRecord* pathClip;  // path space: clipping before the transform, contour rejection, bounds
    const FixedRectRecord* deviceRect;// device space: clipping after a general transform, inverse-fill area
    Fixed tx, ty, sx, sy;
    int32_t fill;                     // 3 to 6
    uint8_t clipInPathSpace;
    uint8_t scaled;
    uint8_t general;
    uint8_t clipInDeviceSpace;
    uint8_t reserved;
    uint8_t hasGradient;
    uint8_t kind;
    int32_t capacity;                 // edge records the buffer holds
};

// The builder's running state.
struct EdgeBuildState {
    EdgeRecord* edges;
    uint32_t count;
    uint32_t capacity;
    bool overflow;     // an append found the buffer full: the list is abandoned
    uint64_t wanted;   // records asked for; once full, every edge that would be
                       // stored counts, so that this bounds what the path needs
};

// Adds one edge: a line of 2 points, or a curve of 3 points stored top to
// bottom with the given direction. Answers whether a record was appended.
bool CurveAddEdge(const FixedPointRecord* points, EdgeBuildState* state, bool isLine, int direction);
void CurveEdgeBounds(EdgeListHeader* header, uint32_t count);
// Builds the list; answers the header, or none when no edge was made, the
// bounds are empty or the buffer could not hold every edge. In the last case
// *wantedRecords (when not null) receives a number of records that holds
// them all.
EdgeListHeader* CurveBuildEdges(const EdgeBuildContext* context, uint64_t* wantedRecords = nullptr);
// Sets up every edge and links them sorted by top, x, bottom x; indexScratch
// holds room for one index per edge.
void CurveSortEdges(EdgeListHeader* header, int32_t* indexScratch);

// Forward-difference stepping shared with the scan converter.
// Steps a curve edge until its accumulated y reaches y (or its steps run
// out); then sets slope and answers the x at y.
Fixed CurveStepCurveTo(EdgeRecord* edge, Fixed y);
