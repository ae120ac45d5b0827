// The per-frame record of the vector codec and the interpreter that walks a
// frame's stream and hands each path to the render driver.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_render.h"
#include "platform/types.h"

struct CurveCodecStorage;

// One queued frame: where its data is and where and how it is drawn.
struct CurveFrameRecord {
    CurveCodecStorage* codec;
    const uint8_t* data;          // the frame's vector stream
    uint32_t dataLength;          // bytes of frame data; 0 = not given
    Handle colorTable;            // one converted 'argb' pixel (u32) per 'argb' atom, in stream order
    Handle spool;
    const FixedRectRecord* clip;  // &clipRect when the request carries a mask region
    FixedRectRecord clipRect;
    RenderWorkBuffer* workBuffer;
    TransformMatrix matrix;       // pixel-map origin taken out of the translation
    uint8_t* baseAddress;         // pixel (0, 0) of the pixel map
    uint32_t rowBytes;
    int16_t pixelSize;
    uint32_t pixelFormat;
    RectRecord drawRect;          // pixel-map coordinates, within the pixel map
    Handle deviceColorTable;
    uint32_t defaultPixel;
    const RectRecord* band;       // &bandRect when only the band's rows are written, else 0
    RectRecord bandRect;          // rows of the band being drawn, pixel-map coordinates
};

// Draws the frame's paths with the drawing state its atoms set. In hit-test
// mode only geometry, pen and fill rule count: colours, gradients,
// anti-aliasing and colour transforms are skipped. A frame without a
// length draws nothing: nothing else bounds its stream. A path whose edges
// do not fit the frame's work buffer grows it: the frame's workBuffer may
// be a new block afterwards (the old one freed), for its owner to keep.
void CurveRenderStream(CurveFrameRecord* frame, bool hitTest, Handle translationTable);
