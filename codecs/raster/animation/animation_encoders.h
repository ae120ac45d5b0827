// The compressor's line encoders and line driver: key-frame and temporal
// encoders for each depth class, and the driver that frames their lines
// and keeps the header's start line and line count.
#pragma once

#include <cstddef>

#include "codecs/raster/animation/animation_instance.h"

// A bounded output cursor: writes past the capacity are dropped and marked,
// so that a buffer that is too small is an error, never an overrun.
struct RleOutput {
    uint8_t* base = nullptr;
    size_t capacity = 0;
    size_t position = 0;
    bool overflow = false;

    void Put(uint8_t b) {
        if (position < capacity) {
            base[position] = b;
        } else {
            overflow = true;
        }
        ++position;
    }
    void Put16(uint16_t v) {
        Put(static_cast<uint8_t>(v >> 8));
        Put(static_cast<uint8_t>(v));
    }
    void Put32(uint32_t v) {
        Put16(static_cast<uint16_t>(v >> 16));
        Put16(static_cast<uint16_t>(v));
    }
    // Rewrites bytes already written (chunk word and header).
    void PutAt16(size_t at, uint16_t v) {
        if (at + 2 <= capacity) StoreBigEndian16(base + at, v);
    }
    void PutAt32(size_t at, uint32_t v) {
        if (at + 4 <= capacity) StoreBigEndian32(base + at, v);
    }
};

// Squared threshold of a threshold (the encoders compare metrics with it).
inline uint32_t RleSquared(uint16_t threshold) {
    const uint32_t t = threshold > 1023 ? 1023 : threshold;
    return t * t;
}

// Quality (its low 16 bits, signed) to a colour-difference threshold for the
// depth class.
uint16_t RleQualityToThreshold(uint32_t quality, int16_t depthClass);

// What the line driver asks of each line, and how it hands finished lines
// out when the output goes through a flush procedure.
struct RleLineSink {
    // Called after every framed line with the output holding just that
    // line; answers 0 to go on. The output is emptied afterwards.
    ComponentResult (*lineDone)(void* context, RleOutput* out, uint32_t line, uint32_t lines) = nullptr;
    void* context = nullptr;
};

// Codes the instance's line count of lines from its source (and previous
// frame, when previousPixels is set) into out: the encoder of the
// compressed class, line framing, the run-mode word (leading uncoded lines
// dropped while bit 31 is set, trailing ones dropped unless banded), then
// the end marker. *codedUnits gets the units coded. Needs the instance's
// line buffers (RleEnsureLineBuffers).
ComponentResult RleCompressLines(RleInstance* instance, RleOutput* out, const RleLineSink* sink,
                                 uint64_t* codedUnits);

// The bytes of the end marker of a frame of the class.
inline size_t RleEndMarkerBytes(int16_t depthClass) { return depthClass == kRleClass1 ? 2 : 1; }
void RleWriteEndMarker(int16_t depthClass, RleOutput* out);

// Allocates the instance's two line buffers of units (source and previous)
// for lines of that many units; -108 when they can't be had.
ComponentResult RleEnsureLineBuffers(RleInstance* instance, int32_t units);
void RleFreeLineBuffers(RleInstance* instance);
