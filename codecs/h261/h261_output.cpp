/*
 * Turns a decoded 4:2:0 picture into destination pixels, either 32-bit RGB or packed 4:2:2 YUV.
 * The RGB path relies on colour tables that must be built beforehand; the YUV path only repacks
 * samples and needs none. Both walk the target's clipped area, which must lie within the picture,
 * and spread each chroma sample over a 2 x 2 group of pixels.
 */
#include "codecs/h261/h261_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace h261 {
namespace {

int16_t Contribution(int c, float factor) {
    // Chroma is centred on 128, so 128 contributes nothing; with factor 1.402, 255 gives 178 and 0
    // gives -179.
    float v = static_cast<float>(c - 128) * factor;
    return static_cast<int16_t>(std::lround(v));   // halves away from zero
}

}  // namespace

void H261BuildColorTables(H261ColorTables* t) {
    for (int c = 0; c < 256; ++c) {
        t->crR[c] = Contribution(c, 1.402f);
        // Both green contributions are stored with a positive factor and subtracted later, in the
        // pixel loop.
        t->cbG[c] = Contribution(c, 0.344f);
        t->crG[c] = Contribution(c, 0.714f);
        t->cbB[c] = Contribution(c, 1.772f);
    }
}

namespace {

// Four bytes in memory order b0 b1 b2 b3.
inline void Store4(uint8_t* at, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    uint32_t word = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    std::memcpy(at, &word, 4);
}

}  // namespace

void H261ConvertToArgb32(const H261Frame& picture, int32_t pictureWidth, const H261OutputTarget& target,
                         const H261ColorTables& colors) {
    const int32_t chromaWidth = pictureWidth / 2;
    // Only whole 8-pixel tiles are written, so a clipped width of 180 gives 176 and the rest of
    // the row stays untouched. The cap keeps x inside the three row arrays.
    const int32_t width = std::min((target.clippedWidth / 8) * 8, kMaxPictureWidth);
    const int32_t height = (target.clippedHeight / 8) * 8;
    // Each chroma row serves two luma rows: its contributions are spread to
    // one value a luma column once, so the pixel loop runs straight along
    // the row, a tile's width at a time, which lets it run several pixels at
    // once.
    int32_t red[kMaxPictureWidth], green[kMaxPictureWidth], blue[kMaxPictureWidth];
    for (int32_t y = 0; y < height; ++y) {
        // The odd row reuses what the even row above it computed, so rows must be visited in order
        // from 0.
        if (y % 2 == 0) {
            const uint8_t* cb = picture.cb + (y / 2) * chromaWidth;
            const uint8_t* cr = picture.cr + (y / 2) * chromaWidth;
            for (int32_t x = 0; x < width; ++x) {
                red[x] = colors.crR[cr[x / 2]];
                green[x] = colors.cbG[cb[x / 2]] + colors.crG[cr[x / 2]];
                blue[x] = colors.cbB[cb[x / 2]];
            }
        }
        const uint8_t* luma = picture.y + y * pictureWidth;
        uint8_t* out = target.destination + static_cast<intptr_t>(y) * target.rowBytes;
        for (int32_t x0 = 0; x0 < width; x0 += 8) {
            uint32_t words[8];
            for (int i = 0; i < 8; ++i) {
                const int32_t Y = luma[x0 + i];
                // On a little-endian machine the bytes land as 255, red, green, blue. For Y = 100,
                // Cb = 128, Cr = 255, red is 100 + 178, clamped to 255, green is 100 - 91 = 9 and
                // blue stays 100.
                words[i] = 255u | static_cast<uint32_t>(std::clamp(Y + red[x0 + i], 0, 255)) << 8 |
                           static_cast<uint32_t>(std::clamp(Y - green[x0 + i], 0, 255)) << 16 |
                           static_cast<uint32_t>(std::clamp(Y + blue[x0 + i], 0, 255)) << 24;
            }
            std::memcpy(out + 4 * x0, words, sizeof words);
        }
    }
}

void H261ConvertToYuv422(const H261Frame& picture, int32_t pictureWidth, const H261OutputTarget& target,
                     bool signedChroma) {
    const int32_t chromaWidth = pictureWidth / 2;
    // Flipping the top bit turns chroma centred on 128 into two's complement centred on 0: 128
    // becomes 0, 255 becomes 127 and 0 becomes -128.
    const uint32_t flip = signedChroma ? 0x80 : 0;
    // Rows are written in pairs that share one chroma row, so an odd last row is left unwritten,
    // as is an odd last column in the inner loop.
    for (int32_t y = 0; y + 1 < target.clippedHeight; y += 2) {
        const uint8_t* luma0 = picture.y + y * pictureWidth;
        const uint8_t* luma1 = luma0 + pictureWidth;
        const uint8_t* cb = picture.cb + (y / 2) * chromaWidth;
        const uint8_t* cr = picture.cr + (y / 2) * chromaWidth;
        uint8_t* out0 = target.destination + static_cast<intptr_t>(y) * target.rowBytes;
        uint8_t* out1 = out0 + target.rowBytes;
        for (int32_t x = 0; x + 1 < target.clippedWidth; x += 2) {
            const uint32_t b = cb[x / 2] ^ flip, r = cr[x / 2] ^ flip;
            // Two pixels take four bytes, Y0 Cb Y1 Cr, hence the offset of 2 * x.
            Store4(out0 + 2 * x, luma0[x], b, luma0[x + 1], r);
            Store4(out1 + 2 * x, luma1[x], b, luma1[x + 1], r);
        }
    }
}

}  // namespace h261
