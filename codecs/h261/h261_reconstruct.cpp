/*
 * Writes one macroblock's samples into the current picture, block by block: four luma blocks, then
 * one for each chroma plane. An intra block is stored straight from its samples. The others start
 * from the reference picture, displaced by the vector when the type has one and smoothed when it
 * asks for the filter, and the residual is added only where the pattern marks a block as coded.
 * Both pictures are indexed with the same offsets, so their planes must share one layout.
 */
#include "codecs/h261/h261_reconstruct.h"

#include <cstring>

namespace h261 {

// The row order must match the values in kMtypeCodes, since a decoded type indexes this table
// directly. Types without a pattern column get theirs from the group decoder: 63 for intra,
// otherwise 0.
const H261MacroblockTypeInfo kMacroblockTypes[kMacroblockTypeCount] = {
    // intra  quant  motion pattern coeffs filter
    {true, false, false, false, true, false},    // 0 intra
    {true, true, false, false, true, false},     // 1 intra + quantiser
    {false, false, false, true, true, false},    // 2 inter
    {false, true, false, true, true, false},     // 3 inter + quantiser
    {false, false, true, false, false, false},   // 4 motion compensated, nothing coded
    {false, false, true, true, true, false},     // 5 motion compensated, coded
    {false, true, true, true, true, false},      // 6 ... + quantiser
    {false, false, true, false, false, true},    // 7 motion compensated + filter, nothing coded
    {false, false, true, true, true, true},      // 8 ... coded
    {false, true, true, true, true, true},       // 9 ... + quantiser
};

namespace {

// The strides are separate because the source can be the packed 8 x 8 filter output, while the
// destination is a picture plane.
inline void Copy8(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride) {
    for (int row = 0; row < 8; ++row) std::memcpy(dst + row * dstStride, src + row * srcStride, 8);
}

// Samples lie within -256..255 and predictions within 0..255; clamping
// gives what the clipping table gives and runs several samples at a time.
inline uint8_t Clip(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void H261PutIntraBlock(const int32_t* samples, uint8_t* dst, int32_t stride) {
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) dst[row * stride + col] = Clip(samples[8 * row + col]);
    }
}

// The prediction (co-located, displaced or filtered) plus the residual.
inline void H261AddResidual(const int32_t* samples, const uint8_t* pred, int32_t predStride, uint8_t* dst,
                            int32_t stride) {
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            dst[row * stride + col] = Clip(pred[row * predStride + col] + samples[8 * row + col]);
        }
    }
}

}  // namespace

// A 1-2-1 filter across, then down, that reads nothing outside the block. Edge samples are scaled
// by 4 instead of filtered, so the whole first pass has one gain. The second pass therefore
// divides top and bottom rows by 4 and inner rows by 16, both rounded. Corners come out unchanged;
// a vertical line of 100 between zeros inside the block becomes (200 + 400 + 200 + 8) >> 4 = 50.
void H261LoopFilter(const uint8_t* src, int32_t stride, uint8_t out[64]) {
    int32_t h[64];
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        int32_t* r = h + 8 * row;
        r[0] = 4 * p[0];
        r[7] = 4 * p[7];
        for (int i = 1; i < 7; ++i) r[i] = p[i - 1] + 2 * p[i] + p[i + 1];
    }
    for (int col = 0; col < 8; ++col) {
        out[col] = static_cast<uint8_t>((h[col] + 2) >> 2);
        out[56 + col] = static_cast<uint8_t>((h[56 + col] + 2) >> 2);
        for (int i = 1; i < 7; ++i) {
            out[8 * i + col] =
                static_cast<uint8_t>((h[8 * (i - 1) + col] + 2 * h[8 * i + col] + h[8 * (i + 1) + col] + 8) >> 4);
        }
    }
}

void H261ReconstructMacroblock(const H261Frame& reference, const H261Frame& current,
                               const H261MacroblockPlacement& place, int type, int pattern, int mvx, int mvy,
                                const int32_t (*blocks)[64]) {
    const H261MacroblockTypeInfo& info = H261TypeInfo(type);
    const int32_t W = place.lumaStride, Wc = place.chromaStride;
    // Chroma vectors are the luma vector halved, truncated toward zero.
    const int32_t lumaShift = info.motion ? mvy * W + mvx : 0;
    // Each component is halved before the stride is applied, exactly as VectorInside does when it
    // checks the range. A component of -3 gives -1, where a right shift would give -2 and leave
    // the checked position.
    const int32_t chromaShift = info.motion ? (mvy / 2) * Wc + mvx / 2 : 0;
    const int32_t lumaBlock[4] = {0, 8, 8 * W, 8 * W + 8};
    for (int k = 0; k < 6; ++k) {
        const uint8_t* refPlane;
        uint8_t* curPlane;
        int32_t offset, stride, shift;
        if (k < 4) {
            refPlane = reference.y;
            curPlane = current.y;
            offset = place.lumaOffset + lumaBlock[k];
            stride = W;
            shift = lumaShift;
        } else {
            refPlane = k == 4 ? reference.cb : reference.cr;
            curPlane = k == 4 ? current.cb : current.cr;
            offset = place.chromaOffset;
            stride = Wc;
            shift = chromaShift;
        }
        uint8_t* dst = curPlane + offset;
        // The pattern is not consulted here, so all six blocks must hold decoded samples for an
        // intra type.
        if (info.intra) {
            H261PutIntraBlock(blocks[k], dst, stride);
            continue;
        }
        const uint8_t* pred = refPlane + offset + shift;
        int32_t predStride = stride;
        uint8_t filtered[64];
        if (info.filter) {
            H261LoopFilter(pred, stride, filtered);
            pred = filtered;
            predStride = 8;
        }
        // Pattern 60 (111100) codes the four luma blocks and neither chroma block. The test is
        // needed because the block decoder skips uncoded blocks without clearing them, so they
        // still hold values from an earlier macroblock.
        if ((pattern & (32 >> k)) != 0) {
            H261AddResidual(blocks[k], pred, predStride, dst, stride);
        } else {
            Copy8(pred, predStride, dst, stride);
        }
    }
}

void H261CopyMacroblock(const H261Frame& reference, const H261Frame& current,
                    const H261MacroblockPlacement& place) {
    for (int row = 0; row < 16; ++row) {
        int32_t at = place.lumaOffset + row * place.lumaStride;
        std::memcpy(current.y + at, reference.y + at, 16);
    }
    Copy8(reference.cb + place.chromaOffset, place.chromaStride, current.cb + place.chromaOffset,
          place.chromaStride);
    Copy8(reference.cr + place.chromaOffset, place.chromaStride, current.cr + place.chromaOffset,
          place.chromaStride);
}

}  // namespace h261
