// Conversion of the decoded 4:2:0 picture into the destination: 32-bit
// pixels (bytes A, R, G, B, each colour clipped to 0..255) or packed 4:2:2 (bytes Y0 Cb Y1 Cr; 'yuvu' keeps
// the chroma as signed values). Only the top-left clipped width x clipped
// height pixels are written.
#pragma once

#include <cstdint>

#include "codecs/h261/h261_reconstruct.h"

namespace h261 {

// YCbCr -> RGB contributions of a chroma sample c = 0..255.
struct H261ColorTables {
    int16_t crR[256];   // round((c - 128) x 1.402)
    int16_t cbG[256];   // round((c - 128) x 0.344)
    int16_t crG[256];   // round((c - 128) x 0.714)
    int16_t cbB[256];   // round((c - 128) x 1.772)
};
void H261BuildColorTables(H261ColorTables* tables);

// The widest picture (CIF).
inline constexpr int32_t kMaxPictureWidth = 352;

struct H261OutputTarget {
    uint8_t* destination;   // first pixel
    int32_t rowBytes;
    int32_t clippedWidth;
    int32_t clippedHeight;
};

// pictureWidth: the luma plane's width (the chroma planes are half as wide).
// The 32-bit conversion works in 8 x 8 tiles: a partial tile at the right or
// bottom edge is not written.
void H261ConvertToArgb32(const H261Frame& picture, int32_t pictureWidth, const H261OutputTarget& target,
                     const H261ColorTables& colors);
// Pairs of rows and columns: an odd last row or column is not written.
void H261ConvertToYuv422(const H261Frame& picture, int32_t pictureWidth, const H261OutputTarget& target,
                     bool signedChroma);

}  // namespace h261
