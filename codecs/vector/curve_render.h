// The render driver: one path of a vector frame into a destination pixel
// buffer, with all working storage in a render work buffer that the caller
// sized beforehand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/vector/curve_edges.h"
#include "platform/geometry.h"

// The work block: the capacity in units (one unit = room for one edge), the
// edge-list header, the edge records, then scratch (the stroker's regions,
// the sort's index array). 128 x units + 32 bytes.
struct RenderWorkBuffer {
    int32_t capacity;
    EdgeListHeader header;
    // units x EdgeRecord follow, then the scratch.
};
static_assert(sizeof(RenderWorkBuffer) == 36);

inline constexpr size_t kCurveUnitBytes = 128;
inline constexpr size_t kCurveBufferExtraBytes = 32;
inline uint8_t* CurveBufferScratch(RenderWorkBuffer* b) {
    return reinterpret_cast<uint8_t*>(CurveHeaderEdges(&b->header) + b->capacity);
}
inline size_t CurveBufferScratchBytes(const RenderWorkBuffer* b) {
    return kCurveUnitBytes * static_cast<size_t>(b->capacity) + kCurveBufferExtraBytes - sizeof(RenderWorkBuffer) -
           sizeof(EdgeRecord) * static_cast<size_t>(b->capacity);
}

// One path to draw, as the path request carries it: the framework's 98-byte
// record, with pointer-sized pointers; comments give each field's offset
// there. It bounds neither its path nor its ramp (see CurveRenderLimits).
struct PathRenderRecord {
    RenderWorkBuffer* workBuffer;        // 0x00
    const uint8_t* path;                 // 0x04 big-endian path record, read in place
    int32_t fillType;                    // 0x08 0-2 strokes, 3 even-odd, 4 winding, 5 and 6 inverse
    const TransformMatrix* matrix;       // 0x0C 0 = identity
    const FixedRectRecord* clip;         // 0x10 0 = the destination rectangle
    uint8_t skipEvenRows;                // 0x14
    uint8_t skipOddRows;                 // 0x15
    uint32_t color;                      // 0x16 destination pixel value
    uint8_t antiAlias;                   // 0x1A
    uint8_t unused[3];                   // 0x1B
    const uint8_t* colorTransform;       // 0x1E classified 'xfer' block, or 0
    uint32_t gradientType;               // 0x22 0 linear, 1 radial
    const uint8_t* ramp;                 // 0x26 'grad' data, or 0
    Fixed angleOrRadius;                 // 0x2A
    Fixed centerX;                       // 0x2E
    Fixed centerY;                       // 0x32
    Fixed penWidth;                      // 0x36
    Fixed miterLimit;                    // 0x3A
    uint32_t joinStyle;                  // 0x3E
    uint32_t capStyle;                   // 0x42
    uint8_t* baseAddress;                // 0x46 pixel (0, 0) of the destination
    const RectRecord* destinationRect;   // 0x4A
    uint32_t rowBytes;                   // 0x4E
    uint32_t pixelSize;                  // 0x52
    uint32_t pixelFormat;                // 0x56
    const uint8_t* translationTable;     // 0x5A colour translation table (with its header), or 0
    const uint8_t* deviceColorTable;     // 0x5E colour table data, or 0
};

// What bounds the drawing of a record beyond the record itself: the bytes
// its path and its ramp may be read in, and the rows of the band being drawn
// (the geometry is clipped to the whole destination rectangle either way, so
// every band computes the same pixels).
struct CurveRenderLimits {
    size_t pathLength;
    uint32_t rampLength;
    const RectRecord* bandRows;   // rows that may be written (its top and bottom), or 0 for all
};

// Units a path needs: from its point count (at least 80) and fill type.
uint64_t CurveRenderUnits(uint64_t pointCount, int32_t fillType);

// Returns the buffer to use for the path (the same one when it is large
// enough), or 0 when memory ran out (the old buffer is then freed). A path
// that does not fit its length leaves the buffer as it is.
RenderWorkBuffer* CurveEnsureRenderBuffer(RenderWorkBuffer* buffer, const uint8_t* path, size_t pathLength,
                                          int32_t fillType);
void CurveFreeRenderBuffer(RenderWorkBuffer* buffer);

// Draws the path. A work buffer too small for the path's points or edges
// is not a reason to drop it: a larger buffer is made and the path drawn
// with that. With `grown` (which then holds the record's buffer) the larger
// buffer replaces the old one, which is freed, so that later paths find it;
// without, it serves this path only. Nothing is drawn for a missing or
// malformed path, a path with nothing to show, or when no larger buffer can
// be had.
void CurveRenderPath(const PathRenderRecord* record, const CurveRenderLimits& limits,
                     RenderWorkBuffer** grown = nullptr);

// The path's bounding box in path space (quadratic extrema included); the
// inverted box {max, max, min, min} for a path without segments.
FixedRectRecord CurvePathBounds(const uint8_t* path);

// The bounding box of a rectangle mapped by any matrix, perspective
// included: false when a corner does not map (a weight at or below 0).
bool CurveMapBounds(const TransformMatrix* m, int kind, const FixedRectRecord& in, FixedRectRecord* out);
