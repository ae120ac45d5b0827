// Pixel conversion between the pixel formats of the image-codec protocol,
// the framework's one converter: for its own drawing (the base graphics
// importer, the effects' sources in the blend blitter and the transition
// driver) and its tools.
//
// Every pixel passes through 8-bit R, G, B, A:
//   1, 2, 4, 8        indices, most significant bits first, through a
//   33, 34, 36, 40    colour table: read as the entry's colour, written as
//                     the nearest entry (squared distance, the first of
//                     equals). A grey map is an indexed map whose table is
//                     a grey ramp; without a table of its own a map uses the
//                     default table of its code (white at index 0).
//   16                5-5-5 in a big-endian word  \  channels widened as
//   'L555'            5-5-5 in a little-endian word  (c << 3) | (c >> 2), 6 bits
//   'L565'            5-6-5 in a little-endian word /  as (c << 2) | (c >> 4);
//                                                    written from the top bits
//   24, '24BG'        R, G, B / B, G, R
//   32, 'BGRA', 'ABGR', 'RGBA'   with their alpha
//   'yuvs', 'yuvu'    Y0 Cb Y1 Cr (chroma XOR 0x80 for 'yuvu'), BT.601 video
//                     range (Y 16-235, chroma 16-240); a pair is written with
//                     the mean chroma of its two pixels (an odd last pixel
//                     pairs with itself)
// Formats without alpha read as alpha 255; writing them drops alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image_codec.h"

namespace host {

struct Rgba8 {
    uint8_t r, g, b, a;
    bool operator==(const Rgba8&) const = default;
};

// The formats these conversions know.
bool IsConvertibleFormat(PixelFormat format);
// Bits of one index for 1, 2, 4, 8 and 33, 34, 36, 40; 0 for other formats.
int IndexBitsOf(PixelFormat format);
// Bytes of one row of `width` pixels without padding (the 4:2:2 formats
// keep whole pixel pairs); 0 for a format not known here.
uint32_t PackedRowBytes(PixelFormat format, int width);

// The colours of a colour table by pixel value (at most 256), alpha 255;
// empty for a table that cannot be read.
std::vector<Rgba8> ColorTableColors(Handle table);
// The colours of the default table of an indexed or grey format code.
std::vector<Rgba8> DefaultColors(PixelFormat format);

// The index at column x of a row of `bits`-bit indices, and writing one
// (the other pixels of its byte are kept).
uint32_t ReadIndex(const uint8_t* row, int x, int bits);
void WriteIndex(uint8_t* row, int x, int bits, uint32_t index);

// Reads `width` pixels of one row. `colors` serves the indexed formats;
// indices beyond it read black.
void ReadPixelRow(const uint8_t* row, PixelFormat format, int width, const std::vector<Rgba8>& colors, Rgba8* out);
// Writes `width` pixels into one row; the indexed formats take the nearest
// of `colors` (index 0 when it is empty).
void WritePixelRow(const Rgba8* pixels, int width, PixelFormat format, const std::vector<Rgba8>& colors,
                   uint8_t* row);

// Converts width x height pixels between the direct formats (16, 'L555',
// 'L565', 24, '24BG', 32, 'BGRA', 'ABGR', 'RGBA'), rows the given bytes
// apart, for drawing that has no pixel maps (the effects' sources). Pixels
// of the same format are copied as they stand, the unused top bit of 5-5-5
// pixels included; others pass through 8-bit channels as above.
void ConvertDirectPixels(const uint8_t* source, uint32_t sourceRowBytes, PixelFormat sourceFormat,
                         uint8_t* destination, uint32_t destinationRowBytes, PixelFormat destinationFormat, int width,
                         int height);

// Converts the top-left width x height pixels of one pixel map into another
// at its top-left (the pixels at the base addresses), indexed maps through
// their colour tables, or the default table of their format when they have
// none. A format of 0 is given by the pixel size. ErrBadParameter when a
// map has no pixels, is too small, or has a pixel size that does not fit
// its format; ErrCodecUnsupportedDestination when a format is not known
// here.
ComponentResult ConvertPixelMap(const PixelMapRecord& from, const PixelMapRecord& to, int width, int height);

}  // namespace host
