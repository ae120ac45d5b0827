// Reconstruction of one macroblock into the current frame: intra blocks,
// residuals added to the co-located or motion-displaced prediction from the
// reference frame, the loop filter, and the copies of skipped macroblocks.
#pragma once

#include <cstdint>

namespace h261 {

// The three planes of a 4:2:0 picture; each plane's row stride is its width.
struct H261Frame {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

// Where a macroblock lies and how it is predicted.
struct H261MacroblockPlacement {
    int32_t lumaOffset;      // of its top-left luma sample
    int32_t chromaOffset;    // of its top-left chroma sample
    int32_t lumaStride;      // plane widths
    int32_t chromaStride;
};

// The attributes of each macroblock type 0..9.
struct H261MacroblockTypeInfo {
    bool intra;
    bool quantiser;
    bool motion;
    bool pattern;
    bool coefficients;
    bool filter;
};
inline constexpr int32_t kMacroblockTypeCount = 10;
extern const H261MacroblockTypeInfo kMacroblockTypes[kMacroblockTypeCount];

// The attributes of a type; a value outside 0..9 (an invalid code, which the
// layers refuse) has none, so a lookup never leaves the table.
inline const H261MacroblockTypeInfo& H261TypeInfo(int32_t type) {
    static constexpr H261MacroblockTypeInfo kNone{};
    return type >= 0 && type < kMacroblockTypeCount ? kMacroblockTypes[type] : kNone;
}

// Every pixel is clipped to 0..255. blocks: six blocks of 64 samples (luma 1-4, Cb, Cr) as the inverse
// transform left them; pattern: bit 32 >> k set when block k is coded.
// (mvx, mvy): the luma vector; the caller has checked that the displaced
// macroblock lies inside the reference planes.
void H261ReconstructMacroblock(const H261Frame& reference, const H261Frame& current,
                               const H261MacroblockPlacement& place, int type, int pattern, int mvx, int mvy,
                               const int32_t (*blocks)[64]);

// Copies a macroblock unchanged from the reference at the same place.
void H261CopyMacroblock(const H261Frame& reference, const H261Frame& current,
                    const H261MacroblockPlacement& place);

// The H.261 loop filter on the 8 x 8 block at src (row stride given).
void H261LoopFilter(const uint8_t* src, int32_t stride, uint8_t out[64]);

}  // namespace h261
