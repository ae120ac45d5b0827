// The state shared by the scan converter, the span fillers and the gradient
// generator while one path is drawn, and the operations on it.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_edges.h"
#include "codecs/vector/curve_stream.h"

struct SpanContext;

// A span filler writes the span described by the context.
using CurveSpanFiller = void (*)(SpanContext*, int);

// The colour transform of one pixel: the paint colour and the destination
// pixel, both described by pixelKind (0x0501: 16-bit 1-5-5-5, 0x0801: 32-bit
// A, R, G, B), give the pixel to write.
using CurveTransferProc = uint32_t (*)(const uint8_t* block, uint32_t source, uint32_t destination,
                                       uint32_t pixelKind);

struct CurveTransferCacheEntry {
    uint8_t valid;
    uint32_t source;
    uint32_t destination;
    uint32_t result;
};
inline constexpr int kCurveTransferCacheEntries = 16;

struct SpanContext {
    const EdgeListHeader* bounds;
    uint8_t* wordAddress;      // first destination word of the span
    uint32_t color;            // pixel value, repeated to fill 32 bits below 32 bits
    uint32_t firstMask;        // bits of the span in its first word, bit 31 the leftmost pixel
    uint32_t lastMask;         // in its last word; 0 when it ends on a word boundary or lies in one word
    int32_t middleWords;       // whole words between first and last, minus one
    CurveSpanFiller filler;
    int32_t row;
    int32_t previousRow;
    uint8_t skipEvenRows;
    uint8_t skipOddRows;
    uint8_t* rowAddress;
    uint32_t pixelFormat;
    uint32_t rowBytes;
    uint32_t pixelSize;
    uint32_t bitsPerPixel;
    uint32_t pixelsPerWord;
    uint32_t firstWordIndex;
    const uint8_t* deviceColorTable;   // colour table data {seed, flags, count - 1, entries}

    // Gradient state.
    int32_t gradX;
    Fixed position;
    Fixed positionStep;
    uint32_t gradientType;
    int32_t boxLeft, boxTop, boxRight, boxBottom;
    int16_t originX, originY, flipX, flipY;
    Fixed refX, refY;
    Fixed axisLength;
    Fixed axisSlope, minusTwoSlope, axisIntercept;
    Fixed channelOffset[4];   // red, blue, green, alpha
    Fixed channelStep[4];
    Fixed radius;
    Fixed distance;
    int32_t centerX, centerY;
    const uint8_t* rampEntry;
    const uint8_t* slopeEntry;   // the entry channelSlope was computed for (radial), or 0
    const uint8_t* rampStart;

    const uint8_t* inverseTable;   // 16384 entries of 4 bytes
    uint32_t rowParity;
    uint8_t antiAlias;
    Fixed leftCoverage, rightCoverage;
    int16_t leftSpread, rightSpread;
    const uint8_t* colorTransform;
    CurveTransferCacheEntry transferCache[kCurveTransferCacheEntries];
    uint32_t transferNext;

    // Beyond the shared fields: the span in pixel columns after clipping to
    // the destination, the columns that may be written at all (ramps
    // included), the ramp's extent, the table sizes that bound lookups, the
    // channel slopes of the current ramp segment and the filler a gradient
    // path runs after its row set-up.
    int32_t spanLeft, spanRight;
    int32_t clipLeft, clipRight;
    uint32_t rampCount;
    uint32_t deviceColorCount;
    Fixed channelSlope[4];
    CurveTransferProc transfer;
    CurveSpanFiller pixelFiller;
    uint32_t log2BitsPerPixel;
};

// The number of entries of a colour table's data (count - 1 at +6; 0xFFFF
// is empty), 0 for none.
uint32_t CurveColorTableCount(const uint8_t* tableData);

// Chooses the filler (once per path) and sets the row fields. ramp is the
// 'grad' data with rampCount whole entries, or 0.
void CurveSelectSpanFiller(uint32_t gradientType, SpanContext* context, uint32_t pixelValue, bool antiAliasRequest,
                           const uint8_t* ramp, uint32_t rampCount, float angleOrRadius, uint8_t* baseAddress);

// The colour to write over a destination pixel through the colour transform.
uint32_t CurveTransferCache(SpanContext* context, uint32_t source, uint32_t destination);

Fixed CurveBlendChannel32(int coverage, uint32_t destination, uint32_t source);
uint32_t CurveBlend32(Fixed coverage, uint32_t destination, uint32_t source);
uint32_t CurveBlend555(uint32_t halfMask, Fixed coverage, uint32_t destination, uint32_t source);
uint32_t CurveBlendIndexed(const uint8_t* destinationWord, uint32_t pixelMask, uint32_t colorWord,
                           const SpanContext* context, Fixed coverage);

// Gradients.
void CurveGradientPathSetup(SpanContext* context, float angleOrRadius);
void CurveGradientSpanSetup(SpanContext* context, int unused);
// The next pixel of the gradient in the destination's packing, then one
// pixel step.
uint32_t CurveGradientNextPixel(SpanContext* context, int32_t column);
void CurveGradientStep(SpanContext* context);
