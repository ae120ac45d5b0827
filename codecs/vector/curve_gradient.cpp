// Linear and radial gradients: per-path geometry, per-row start values, the
// per-pixel step with the ramp lookup, ordered dithering and packing.
//
// The ramp is read only through its whole-entry count: the cursor never
// moves before the first entry or past the last, and a one-entry ramp is a
// flat colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/byte_order.h"

#include "codecs/vector/curve_span.h"
#include "common/pixel_packing.h"

namespace {

struct RampEntry {
    int32_t channel[4];   // red, blue, green, alpha: the order of channelOffset
    Fixed position;
};

RampEntry ReadEntry(const uint8_t* e) {
    return RampEntry{{LoadBigEndian16(e + 2), LoadBigEndian16(e + 6), LoadBigEndian16(e + 4), LoadBigEndian16(e)}, LoadBigEndianSigned32(e + 8)};
}

uint32_t EntryIndex(const SpanContext* c) {
    return static_cast<uint32_t>((c->rampEntry - c->rampStart) / kCurveRampEntrySize);
}

}  // namespace

namespace {

// The squared-distance root of two Fixed differences.
// The floor of the square root, as Int64SquareRoot answers it, from a
// floating-point first guess corrected to the exact integer: radial
// gradients take one a pixel.
uint32_t FloorSquareRoot(uint64_t x) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
    if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
    while (r > 0 && r * r > x) --r;
    while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= x) ++r;
    return static_cast<uint32_t>(r);
}

Fixed Distance(int64_t dx, int64_t dy) {
    auto clampDiff = [](int64_t v) { return std::min<uint64_t>(static_cast<uint64_t>(std::llabs(v)), 0x7FFFFFFFu); };
    const uint64_t ax = clampDiff(dx), ay = clampDiff(dy);
    return static_cast<Fixed>(FloorSquareRoot(ax * ax + ay * ay));
}

struct AxisPoint {
    Fixed x, y;
};

AxisPoint AxisPointOf(const SpanContext* c, Fixed X, Fixed Y) {
    const Fixed s = c->axisSlope;
    const Fixed u = CurveFixDiv(CurveWrapSub(c->axisIntercept, CurveWrapAdd(CurveFixMul(s, X), Y)), c->minusTwoSlope);
    return AxisPoint{u, CurveWrapAdd(CurveFixMul(s, u), c->axisIntercept)};
}

Fixed DistanceFromReference(const SpanContext* c, AxisPoint p) {
    return Distance(int64_t{p.x} - c->refX, int64_t{p.y} - c->refY);
}

// Slopes per channel of the ramp segment that starts at the current entry;
// 0 for the last entry and for a segment of no length.
void SegmentSlopes(SpanContext* c) {
    const uint32_t index = EntryIndex(c);
    if (index + 1 >= c->rampCount) {
        for (Fixed& s : c->channelSlope) s = 0;
        return;
    }
    const RampEntry a = ReadEntry(c->rampEntry);
    const RampEntry b = ReadEntry(c->rampEntry + kCurveRampEntrySize);
    const int64_t span = int64_t{b.position} - a.position;
    for (int k = 0; k < 4; ++k) {
        c->channelSlope[k] = span <= 0 ? 0 : CurveDivideRound((int64_t{b.channel[k]} - a.channel[k]) * 65536, static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX)));
    }
}

void Offsets(SpanContext* c, bool withSteps) {
    const RampEntry e = ReadEntry(c->rampEntry);
    for (int k = 0; k < 4; ++k) {
        if (withSteps) c->channelStep[k] = CurveFixMul(c->positionStep, c->channelSlope[k]);
        c->channelOffset[k] = CurveFixMul(c->channelSlope[k], CurveWrapSub(c->position, e.position));
    }
}

}  // namespace

void CurveGradientPathSetup(SpanContext* c, float angleOrRadius) {
    c->rampEntry = c->rampStart;
    c->slopeEntry = nullptr;
    if (c->gradientType == 1) {
        c->radius = DoubleToFixed(angleOrRadius);
        c->centerX = CurveWrapAdd(c->centerX, 1);
        return;
    }
    const int32_t w = c->boxRight - c->boxLeft, h = c->boxBottom - c->boxTop;
    float a = angleOrRadius;
    c->flipX = c->flipY = -1;
    int32_t originX = 0, originY = 0;
    if (a > 90.0f) {
        a = static_cast<float>(180.0f - a);
        c->flipY = 1;
        originY = h;
    } else if (a < -90.0f) {
        a = static_cast<float>(-180.0f - a);
        c->flipY = 1;
        originY = h;
    }
    if (a < 0.0f) {
        a = -a;
        c->flipX = 1;
        originX = w;
    }
    c->originX = static_cast<int16_t>(originX + c->centerX);
    c->originY = static_cast<int16_t>(originY + c->centerY);
    Fixed s;
    if (a > 89.0f && a < 91.0f) {
        s = w == 0 ? 100 * 65536 : CurveWrapShl(16000 / w, 16);
    } else {
        s = DoubleToFixed(std::tan(static_cast<double>(a) / 180.0 * 3.1414999961853027));
        s = std::max(s, 0x800);
    }
    c->axisSlope = s;
    c->axisIntercept = CurveWrapSub(CurveFixDiv(CurveWrapShl(h, 16), 0x20000),
                                    CurveFixMul(CurveFixDiv(CurveWrapShl(w, 16), 0x20000), s));
    c->minusTwoSlope = CurveFixMul(-0x20000, s);
    if (s == 0) {
        c->axisLength = CurveWrapShl(h, 16);
        c->refX = c->refY = 0;
        return;
    }
    const AxisPoint ref = AxisPointOf(c, 0, 0);
    c->refX = ref.x;
    c->refY = ref.y;
    c->axisLength = DistanceFromReference(c, AxisPointOf(c, CurveWrapShl(w, 16), CurveWrapShl(h, 16)));
}

void CurveGradientSpanSetup(SpanContext* c, int) {
    if ((c->skipEvenRows && (c->row & 1) == 0) || (c->skipOddRows && (c->row & 1) != 0)) return;
    if (c->row != c->previousRow) {
        c->rampEntry = c->rampStart;
        if (c->gradientType == 1) {
            c->distance = Distance((int64_t{c->boxLeft} - c->centerX) * 65536, (int64_t{c->row} - c->centerY) * 65536);
            c->positionStep = 0;
            for (Fixed& v : c->channelOffset) v = 0;
            for (Fixed& v : c->channelStep) v = 0;
        } else {
            SegmentSlopes(c);
            const int32_t w = c->boxRight - c->boxLeft;
            if (c->axisSlope != 0) {
                const Fixed Y = CurveWrapShl(c->originY - (c->row - c->boxTop) * c->flipY, 16);
                const Fixed d0 = DistanceFromReference(c, AxisPointOf(c, CurveWrapShl(c->originX, 16), Y));
                const Fixed d1 = DistanceFromReference(c, AxisPointOf(c, CurveWrapShl(c->originX - c->flipX * w, 16), Y));
                c->positionStep = CurveFixDiv(CurveFixDiv(CurveWrapSub(d1, d0), CurveWrapShl(w, 16)), c->axisLength);
                c->position = CurveFixDiv(d0, c->axisLength);
            } else {
                c->position = CurveFixDiv(CurveWrapShl(c->row - c->boxTop, 16), c->axisLength);
                c->positionStep = 0;
            }
            Offsets(c, true);
        }
        c->previousRow = c->row;
        c->gradX = c->boxLeft;
    }
    c->rowParity = static_cast<uint32_t>(c->row - 1) & 1;
    if (c->pixelFiller != nullptr) c->pixelFiller(c, 0);
}

void CurveGradientStep(SpanContext* c) {
    const bool radial = c->gradientType == 1;
    if (radial) c->position = CurveFixDiv(CurveWrapSub(c->radius, c->distance), c->radius);
    const uint8_t* before = c->rampEntry;
    const uint8_t* last = c->rampStart + kCurveRampEntrySize * (c->rampCount - 1);
    while (c->rampEntry > c->rampStart && c->position < ReadEntry(c->rampEntry).position) {
        c->rampEntry -= kCurveRampEntrySize;
    }
    while (c->rampEntry < last && c->position > ReadEntry(c->rampEntry + kCurveRampEntrySize).position) {
        c->rampEntry += kCurveRampEntrySize;
    }
    if (radial) {
        // The slopes belong to the entry; the offset follows the position.
        if (c->rampEntry != c->slopeEntry) {
            SegmentSlopes(c);
            c->slopeEntry = c->rampEntry;
        }
        Offsets(c, false);
    } else if (c->rampEntry != before) {
        SegmentSlopes(c);
        Offsets(c, true);
    }
    if (radial) {
        // The next pixel's distance, stepped from this one's: d += (x - cx +
        // 1/2) / d. A distance below one pixel gives no usable step (on the
        // centre it would divide by 0), so the next one is then measured.
        if (c->distance < 0x10000) {
            c->distance = Distance((int64_t{c->gradX} + 1 - c->centerX) * 65536, (int64_t{c->row} - c->centerY) * 65536);
        } else {
            const Fixed along = static_cast<Fixed>(CurveWrapShl(CurveWrapSub(c->gradX, c->centerX), 16) | 0x8000);
            c->distance = CurveWrapAdd(c->distance, CurveFixDiv(along, c->distance));
        }
    } else {
        for (int k = 0; k < 4; ++k) c->channelOffset[k] = CurveWrapAdd(c->channelOffset[k], c->channelStep[k]);
        c->position = std::clamp(CurveWrapAdd(c->position, c->positionStep), 0, 0x10000);
    }
    c->gradX = CurveWrapAdd(c->gradX, 1);
}

uint32_t CurveGradientNextPixel(SpanContext* c, int32_t column) {
    // Columns are met left to right; one already passed takes the current colour.
    for (int32_t guard = 0; c->gradX < column && guard < 0x10000; ++guard) CurveGradientStep(c);
    const RampEntry e = ReadEntry(c->rampEntry);
    const uint32_t size = c->pixelSize;
    const uint32_t k = (size == 16 || size < 16) ? (static_cast<uint32_t>(column) & 1) * 2 : 0;
    static constexpr int32_t kDither[4] = {-512, 256, 512, -768};
    const int32_t dither = (size == 16 || size == 32) ? kDither[(k + c->rowParity) & 3] : 0;
    uint32_t top[4];   // red, blue, green, alpha
    for (int i = 0; i < 4; ++i) {
        const int64_t v = int64_t{e.channel[i]} + c->channelOffset[i] + dither;
        top[i] = static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 65535)) >> 8;
    }
    const uint32_t red = top[0], blue = top[1], green = top[2], alpha = top[3];
    uint32_t pixel;
    if (size == 32) {
        pixel = alpha << 24 | red << 16 | green << 8 | blue;
    } else if (size == 16) {
        pixel = Pack555(uint8_t(red), uint8_t(green), uint8_t(blue));
    } else if (c->inverseTable != nullptr) {
        const uint32_t key = (red >> 3) << 9 | (green >> 3) << 4 | (blue >> 4);
        pixel = c->inverseTable[4 * key + ((k + c->rowParity) & 3)];
    } else {
        pixel = 0;
    }
    if (c->gradX <= column) CurveGradientStep(c);
    return pixel;
}
