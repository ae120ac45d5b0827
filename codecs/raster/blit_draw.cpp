/*
 * Turns one prepared blit description into destination pixels, one horizontal span at a time. Both
 * public draw calls first run Prepare, which builds the translated pixel table if the work needs
 * one, and then pass spans to DrawSpan, where the work kind selects the inner loop. The
 * whole-frame call draws one span per row, while the tile call joins neighbouring dirty tiles into
 * wider spans. The table lives on the stack of the draw call, so nothing carries over between
 * frames.
 */
#include "codecs/raster/blit_draw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/raster/raster_simd.h"
#include "codecs/raster/raster_translate.h"
#include "common/byte_order.h"
#include "common/pixel_packing.h"

namespace {

// x and y must not be negative, because the conversion to size_t would wrap them.
uint8_t* DestinationAt(const BlitDrawing& d, int32_t x, int32_t y) {
    return d.destination + size_t(y) * d.destinationRowBytes + size_t(x) * size_t(d.destinationBytesPerPixel);
}

uint32_t Entry(const uint8_t* table, uint8_t index) { return LoadNative32(table + 4 * size_t(index)); }

// The destination pixel of each of the 256 indices, in the destination's
// memory order, made once a frame so that a translated pixel is one table
// load and one store.
struct Translation {
    uint16_t to16[256];
    uint32_t to32[256];
};

// The entries hold the 5-5-5 value in their low 16 bits; each pixel is
// written in the destination's own byte order.
void MakeTranslation16(const BlitDrawing& d, Translation* t) {
    for (int index = 0; index < 256; ++index) {
        const uint32_t v = Entry(d.translation, uint8_t(index)) & 0xFFFF;
        uint16_t pixel;
        bool bigEndian = false;
        switch (d.destinationFormat) {
            case kPixelDepth16: pixel = uint16_t(v); bigEndian = true; break;
            case kPixelFormatL565: pixel = Widen555To565(v); break;
            default: pixel = uint16_t(v); break;   // 'L555'
        }
        // Building the pixel from single bytes keeps the result independent of the host's byte
        // order. The value 0x7C00 is stored as 7C 00 for kPixelDepth16 and as 00 7C for 'L555'.
        uint8_t bytes[2];
        bytes[bigEndian ? 0 : 1] = uint8_t(pixel >> 8);
        bytes[bigEndian ? 1 : 0] = uint8_t(pixel);
        std::memcpy(&t->to16[index], bytes, 2);
    }
}

// The entries hold 0x00RRGGBB; the pixels are opaque.
void MakeTranslation32(const BlitDrawing& d, Translation* t) {
    for (int index = 0; index < 256; ++index) {
        const uint32_t e = Entry(d.translation, uint8_t(index));
        const uint8_t r = uint8_t(e >> 16), g = uint8_t(e >> 8), b = uint8_t(e);
        uint8_t bytes[4];
        // The entry 0x00112233 becomes the bytes 33 22 11 FF for BGRA and FF 11 22 33 in the
        // default order.
        switch (d.destinationFormat) {
            case kPixelFormatABGR: bytes[0] = 0xFF, bytes[1] = b, bytes[2] = g, bytes[3] = r; break;
            case kPixelFormatBGRA: bytes[0] = b, bytes[1] = g, bytes[2] = r, bytes[3] = 0xFF; break;
            case kPixelFormatRGBA: bytes[0] = r, bytes[1] = g, bytes[2] = b, bytes[3] = 0xFF; break;
            default: bytes[0] = 0xFF, bytes[1] = r, bytes[2] = g, bytes[3] = b; break;   // 32: A, R, G, B
        }
        std::memcpy(&t->to32[index], bytes, 4);
    }
}

// What a frame's spans share: the translated pixels, when the work
// translates.
struct Prepared {
    Translation translation;
};

// Fills at most one of the two tables and leaves the rest uninitialised, so DrawSpan may read only
// the table that matches d.work.
void Prepare(const BlitDrawing& d, Prepared* p) {
    if (d.work == BlitWork::Translate16) MakeTranslation16(d, &p->translation);
    if (d.work == BlitWork::Translate32) MakeTranslation32(d, &p->translation);
}

// One pixel row of a span: `pixels` pixels from column x of row y.
void DrawSpan(const BlitDrawing& d, const Prepared& prepared, int32_t x, int32_t y, int32_t pixels) {
    uint8_t* o = DestinationAt(d, x, y);
    const uint8_t* row = d.source != nullptr ? d.source + size_t(y) * d.sourceRowBytes : nullptr;
    switch (d.work) {
        case BlitWork::Copy:
            std::memcpy(o, row + size_t(x) * size_t(d.destinationBytesPerPixel),
                        size_t(pixels) * size_t(d.destinationBytesPerPixel));
            break;
        case BlitWork::Copy16: {
            // The start is worked out again at 2 bytes a pixel because o was scaled by
            // destinationBytesPerPixel, which can differ here. Column 10 starts at byte 20 in both
            // source and destination.
            uint8_t* start = d.destination + size_t(y) * d.destinationRowBytes + size_t(x) * 2;
            std::memcpy(start, row + size_t(x) * 2, size_t(pixels) * 2);
            break;
        }
        case BlitWork::Translate16:
            raster_translate::TranslateIndices(prepared.translation.to16, row + x, o, pixels);
            break;
        case BlitWork::Translate32:
            raster_translate::TranslateIndices(prepared.translation.to32, row + x, o, pixels);
            break;
        case BlitWork::BgraTo24: {
            // Each pixel but the last as four bytes, the fourth overwritten
            // by the next pixel.
            const uint8_t* s = row + size_t(x) * 4;
            int32_t i = 0;
            for (; i + 1 < pixels; ++i) std::memcpy(o + 3 * size_t(i), s + 4 * size_t(i), 4);
            // The last pixel copies only 3 bytes, so the byte after the span keeps its value.
            if (i < pixels) std::memcpy(o + 3 * size_t(i), s + 4 * size_t(i), 3);
            break;
        }
        case BlitWork::Overlay: {
            // Back index 0 shows the frame: where the back's byte is 0 the
            // mask is all ones and the frame's byte is or-ed into the 0.
            const uint8_t* s = row + x;
            const uint8_t* b = d.back + size_t(y) * d.backRowBytes + x;
            int32_t i = 0;
#if VMK_RASTER_SSE2
            for (; i + 16 <= pixels; i += 16) {
                const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                const __m128i frame = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const __m128i showFrame = _mm_cmpeq_epi8(back, _mm_setzero_si128());
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_or_si128(back, _mm_and_si128(frame, showFrame)));
            }
#endif
            for (; i < pixels; ++i) {
                // Subtracting 1 from 0 wraps to 0xFF, and subtracting 0 leaves 0. Back 0 with
                // frame 7 gives 7; back 5 with frame 7 gives 5.
                const uint8_t showFrame = uint8_t(0) - uint8_t(b[i] == 0);
                o[i] = uint8_t(b[i] | (s[i] & showFrame));
            }
            break;
        }
        case BlitWork::Fill: {
            const size_t bytes = size_t(pixels) * size_t(d.destinationBytesPerPixel);
            const size_t period = size_t(d.fillPeriod);
            if (period == 4) {
                // Sixteen bytes of the pattern a store.
                uint8_t wide[16];
                for (size_t k = 0; k < 16; ++k) wide[k] = d.fillPattern[k % 4];
                size_t i = 0;
                for (; i + 16 <= bytes; i += 16) std::memcpy(o + i, wide, 16);
                for (; i + 4 <= bytes; i += 4) std::memcpy(o + i, d.fillPattern, 4);
                // Here i is a multiple of 4, so the pattern restarts at its first byte, and at
                // most 3 bytes remain.
                for (size_t k = 0; i < bytes; ++i, ++k) o[i] = d.fillPattern[k];
            } else {
                for (size_t i = 0; i < bytes; ++i) o[i] = d.fillPattern[i % period];
            }
            break;
        }
    }
}

}  // namespace

// Counts only the bytes the pixels occupy, not the row padding, and multiplies in 64 bits so a
// large width can't overflow.
int64_t BlitSourceBytesPerRow(const BlitDrawing& d) {
    switch (d.work) {
        case BlitWork::Copy: return int64_t(d.width) * d.destinationBytesPerPixel;
        case BlitWork::Copy16: return int64_t(d.width) * 2;
        case BlitWork::Translate16:
        case BlitWork::Translate32:
        case BlitWork::Overlay: return d.width;
        case BlitWork::BgraTo24: return int64_t(d.width) * 4;
        case BlitWork::Fill: return 0;
    }
    return 0;
}

void BlitDrawWholeFrame(const BlitDrawing& d) {
    Prepared prepared;
    Prepare(d, &prepared);
    for (int32_t y = 0; y < d.height; ++y) DrawSpan(d, prepared, 0, y, d.width);
}

void BlitDrawDirtyTiles(const BlitDrawing& d, const BlitTiles& tiles) {
    const int32_t t = tiles.tileSize;
    // These checks also keep the divisions below away from zero and make tilesAcross at least 1.
    if (t < 16 || d.width < 1 || d.height < 1) return;
    const int32_t tilesAcross = (d.width + t - 1) / t;
    // A width of 100 with 16-pixel tiles gives 7 columns and a padding of 12. The outer remainder
    // makes the padding 0, not 16, when the width is an exact multiple.
    const int32_t padding = (t - d.width % t) % t;
    const int32_t imageTileRows = (d.height + t - 1) / t;
    const int32_t lastRowHeight = d.height % t != 0 ? d.height % t : t;
    const int32_t rows = std::min(tiles.tileRows, imageTileRows);
    // Bits past the picture's last tile column name no tile.
    const uint32_t columns = tilesAcross >= 32 ? ~0u : ~(~0u >> tilesAcross);
    Prepared prepared;
    Prepare(d, &prepared);
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t word = LoadNative32(tiles.words + 4 * size_t(r)) & columns;
        // Compared with the picture's tile rows, not with rows, so a mask that ends early still
        // draws its last row at full tile height.
        const int32_t rowHeight = r == imageTileRows - 1 ? lastRowHeight : t;
        int32_t column = 0;
        // Each pass skips the clear bits and draws one run of set bits. With 16-pixel tiles and
        // width 100, 0x6E000000 gives tiles 1 to 2 (32 pixels from x 16), then tiles 4 to 6 (48 -
        // 12 = 36 pixels from x 64).
        while (word != 0) {
            const int lead = std::countl_zero(word);
            column += lead;
            word <<= lead;
            const int run = std::countl_one(word);
            int32_t pixels = run * t;
            // Only a run that reaches the last tile column loses the padding; without this the
            // span would pass the picture's right edge.
            if (column + run == tilesAcross) pixels -= padding;
            for (int32_t y = r * t; y < r * t + rowHeight; ++y) DrawSpan(d, prepared, column * t, y, pixels);
            column += run;
            // A run of 32 uses up the word, and shifting by 32 would be undefined.
            word = run >= 32 ? 0 : word << run;
        }
    }
}
