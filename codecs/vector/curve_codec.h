// The Curve codec component's instance storage and the frame pre-pass that
// begin band and the hit test share.
//
// A frame's way from the band requests to pixels, in order:
//  1. Open: CurveOpen (curve_component.cpp) makes the storage, with the
//     base image decompressor as its delegate for the band protocol.
//  2. Prepare: CurvePreflight (curve_component.cpp) reads the image
//     description and says which destinations it draws.
//  3. Begin band: CurveBeginBand (curve_band.cpp) rebuilds the translation
//     table for indexed destinations (RebuildTranslationTable), finds the
//     frame's size (CurveFrameBytes), spools data that is loaded piece by
//     piece (SpoolFrame), and runs the pre-pass that builds the frame's
//     colour table (CurveBuildColorTable); the frame record then holds the
//     matrix, clip and rectangle of the band.
//  4. Draw band: CurveDrawBand (curve_band.cpp) calls CurveRenderStream
//     (curve_interpreter.cpp), which walks the frame's atoms with the
//     bounded stream readers (curve_stream.h): paths, colours, the colour
//     transform (curve_transform.h), pen, matrix, clip and gradients.
//  5. Each path: CurveRenderPath (curve_render.cpp) takes the outline of
//     a stroked one (CurveStrokePath, curve_stroke.cpp, checked again with
//     CurveValidatePath), maps its bounds through the matrix and clips them.
//  6. Edges: CurveBuildEdges and CurveSortEdges (curve_edges.cpp) turn its
//     contours (curve_geometry.cpp) into sorted, y-monotonic device-space
//     edges.
//  7. Scan conversion: CurveScanConvert (curve_scan.cpp) walks the edges
//     row by row into spans with coverage.
//  8. Spans to pixels: the span fillers (curve_fillers.cpp) write solid,
//     anti-aliased, masked or gradient (curve_gradient.cpp) pixels, colours
//     packed by curve_color.cpp.
//  9. The hit test, CurveHitTestData (curve_band.cpp), runs the same
//     pre-pass and stream without anti-aliasing into one 32-bit pixel at
//     the point, and answers whether anything was drawn there.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_frame.h"
#include "frame/shared_handlers.h"
#include "platform/types.h"

inline constexpr int kCurveSlotCount = 31;
inline constexpr uint32_t kCurveCodecVersion = 0x0003001A;
inline constexpr int16_t kCurveCodecInfoId = -19100;

// Zero-filled at open. Slots are free while their entry is 0 and are found
// again through the pointers a frame record keeps; they are released only
// at close.
struct CurveCodecStorage {
    frame::StorageWithTarget words;   // own instance, target, the base decompressor (the delegate)
    uint8_t tableLocked;              // the translation table is locked
    uint8_t opaqueArgb;               // the image depth is not 32: colours draw with full alpha
    Handle translationTable;          // for destinations of 8 bits or fewer
    Handle formatList;                // the formats offered in prepare bands (33 words)
    RenderWorkBuffer* workBuffers[kCurveSlotCount];
    Handle colorTables[kCurveSlotCount];   // belong with workBuffers, slot by slot
    Handle spoolBuffers[kCurveSlotCount];  // numbered on their own
};

// Widens a pixel value to a word: above 16 bits with the alpha's high byte
// on top; at 16 bits with the alpha's top bit in bit 15, twice; below 16
// bits repeated until it fills the word.
uint32_t CurveExpandPixel(uint32_t value, uint16_t alpha, int16_t pixelSize);

// The image description's data size (+44); false when the description can't
// be read (missing, or shorter than its 86 bytes).
bool CurveDescriptionDataSize(Handle description, uint32_t* size);

// The bytes a frame's stream may be read in: the byte count given, or for a
// frame given without one (0), which runs to its end atom, the image
// description's data size and the end of the memory block that holds the
// data, whichever of them is known and smaller. 0 when none is known.
uint32_t CurveFrameBytes(const uint8_t* data, uint32_t given, Handle description);

// The pre-pass over a frame's atoms: a table of one converted pixel per
// 'argb' atom (grown or made in *colorTable) and a render work buffer large
// enough for every path (*outWorkBuffer, from workBuffer). Answers 0 or the
// first error kept; a failed work buffer gives -108 and the walk goes on.
OSErr CurveBuildColorTable(const uint8_t* data, RenderWorkBuffer* workBuffer, Handle* colorTable, int16_t pixelSize,
                           uint32_t dataLength, RenderWorkBuffer** outWorkBuffer, bool opaqueArgb);
