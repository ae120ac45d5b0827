// The path component face of the vector codec: the path requests of range
// 0x100 (creating and editing path records, building vector streams atom by
// atom, measuring paths and drawing single paths), and the editing and
// stream functions under them.
//
// Paths that a request hands over by address carry no length. They are read
// only within the framework memory block that holds them (a fixed block, or
// the bytes of a handle, such as a path made by PathCreate or an atom's data
// inside a stream), up to that block's end; a path anywhere else reads as
// malformed. Paths and streams handed over as handles are bounded by the
// handle's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/vector/curve_measure.h"
#include "codecs/vector/curve_render.h"
#include "platform/types.h"

struct CurveCodecStorage;

enum : int16_t {
    kPathRequestGetLength = 0x100,
    kPathRequestPointAtLength = 0x101,
    kPathRequestNewPath = 0x102,
    kPathRequestCountPoints = 0x103,
    kPathRequestGetPoint = 0x104,
    kPathRequestInsertPoint = 0x105,
    kPathRequestSetPoint = 0x106,
    kPathRequestNearestPoint = 0x107,
    kPathRequestLengthAtPoint = 0x108,
    kPathRequestNewStream = 0x109,
    kPathRequestAppendAtom = 0x10A,
    kPathRequestAppendPath = 0x10B,
    kPathRequestAppendEnd = 0x10C,
    kPathRequestFindAtom = 0x10D,
    kPathRequestCrossing = 0x10E,
    kPathRequestPrepareRender = 0x10F,
    kPathRequestFreeRender = 0x110,
    kPathRequestRender = 0x111,
};

// The bytes a path handed over by address may be read in: from it to the
// end of the framework memory block that holds it. False for a null path
// or an address no block holds. Sets the framework's last memory error.
bool CurvePathBytesAtAddress(const uint8_t* path, size_t* length);

// ---- Path editing -------------------------------------------------------------------

// A new path holding one contour of no points, or 0 when memory ran out.
Handle PathCreate();
// The point count of contour `contour` (from 0); 0 for a null or malformed
// path or a contour index not below the count.
uint32_t PathContourPointCount(const uint8_t* path, size_t length, uint32_t contour);
// The point in host order and 1 when it is on the curve (each output when
// not null); -50 for a null or malformed path, a contour index not below
// the count or a point index not below the contour's point count.
OSErr PathReadPoint(const uint8_t* path, size_t length, uint32_t contour, uint32_t index, FixedPointRecord* point,
                    uint8_t* onCurve);
// Stores the point (when not null) and its on-curve flag; -50 as for reading.
OSErr PathWritePoint(uint8_t* path, size_t length, uint32_t contour, uint32_t index, const FixedPointRecord* point,
                     uint8_t onCurve);
// Inserts the point before index (index may equal the point count, to
// append). Nothing changes for a null point or handle, a malformed path, a
// contour index not below the count, an index above the point count, or a
// handle that cannot grow.
void PathInsertPointAt(const FixedPointRecord* point, Handle path, uint32_t contour, uint32_t index, uint8_t onCurve);

// ---- Stream building ----------------------------------------------------------------

// An empty stream, or 0 when memory ran out.
Handle VectorFrameDataCreate();
// Appends {size + 8, type} and exactly size data bytes (nothing pads them).
// -50 for a null stream, null data of a non-zero size or a size the atom
// header cannot carry; a failed growth answers the memory error and leaves
// the stream as it was.
OSErr VectorFrameDataAppendAtom(OSType type, uint32_t size, const void* data, Handle stream);
// Appends {path size + 8, 'path'} and the path handle's bytes.
OSErr VectorFrameDataAppendPath(Handle path, Handle stream);
// Appends the end atom {0, 'zero'}.
OSErr VectorFrameDataAppendEnd(Handle stream);
// The first atom of the type: its data size and the address of its data
// (each when not null). Atoms are stepped over by their exact sizes; an atom
// shorter than its header or one that runs past the stream ends the search
// with -2101 and leaves the outputs untouched. -50 when both outputs are null
// or the stream is null.
OSErr VectorFrameDataFindAtom(Handle stream, OSType type, uint32_t* size, uint8_t** data);

// ---- The request handlers -----------------------------------------------------------
// Parameters after the instance storage, as the requests carry them.

ComponentResult PathRequestGetLength(CurveCodecStorage* storage, const uint8_t* path, uint32_t contour,
                                     PathLengthRecord* length);
ComponentResult PathRequestPointAtLength(CurveCodecStorage* storage, const uint8_t* path, uint32_t contour,
                                         Fixed length, FixedPointRecord* point, FixedPointRecord* tangent);
ComponentResult PathRequestNewPath(CurveCodecStorage* storage, Handle* path);
ComponentResult PathRequestCountPoints(CurveCodecStorage* storage, const uint8_t* path, uint32_t contour,
                                       uint32_t* count);
ComponentResult PathRequestGetPoint(CurveCodecStorage* storage, const uint8_t* path, uint32_t contour, uint32_t index,
                                    FixedPointRecord* point, uint8_t* onCurve);
ComponentResult PathRequestInsertPoint(CurveCodecStorage* storage, const FixedPointRecord* point, Handle path,
                                       uint32_t contour, uint32_t index, uint8_t onCurve);
ComponentResult PathRequestSetPoint(CurveCodecStorage* storage, uint8_t* path, uint32_t contour, uint32_t index,
                                    const FixedPointRecord* point, uint8_t onCurve);
ComponentResult PathRequestNearestPoint(CurveCodecStorage* storage, const uint8_t* path,
                                        const FixedPointRecord* point, uint32_t* contour, uint32_t* index,
                                        Fixed* distance);
ComponentResult PathRequestLengthAtPoint(CurveCodecStorage* storage, const uint8_t* path, Fixed low, Fixed high,
                                         const FixedPointRecord* point, Fixed* length);
ComponentResult PathRequestNewStream(CurveCodecStorage* storage, Handle* stream);
ComponentResult PathRequestAppendAtom(CurveCodecStorage* storage, OSType type, uint32_t size, const void* data,
                                      Handle stream);
ComponentResult PathRequestAppendPath(CurveCodecStorage* storage, Handle path, Handle stream);
ComponentResult PathRequestAppendEnd(CurveCodecStorage* storage, Handle stream);
ComponentResult PathRequestFindAtom(CurveCodecStorage* storage, Handle stream, OSType type, uint32_t* size,
                                    uint8_t** data);
ComponentResult PathRequestCrossing(CurveCodecStorage* storage, const uint8_t* path, Fixed value, uint8_t axis,
                                    Fixed* crossing);
ComponentResult PathRequestPrepareRender(CurveCodecStorage* storage, RenderWorkBuffer** buffer, const uint8_t* path,
                                         int32_t fillType);
ComponentResult PathRequestFreeRender(CurveCodecStorage* storage, RenderWorkBuffer* buffer);
ComponentResult PathRequestRender(CurveCodecStorage* storage, const PathRenderRecord* record);
