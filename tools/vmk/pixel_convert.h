// Pixel formats as vmk names them, and the conversions between the
// framework's pixel maps and PNG pictures.
//
// Destination pixels to PNG (vmk decode):
//   1, 2, 4, 8        indices (most significant bits first) -> paletted PNG
//                     with the destination's colour table
//   33, 34, 36, 40    grey indices, white at index 0 -> grey PNG
//   16                5-5-5 in a big-endian word    -> RGB, each channel
//   'L555'            5-5-5 in a little-endian word    widened as
//   'L565'            5-6-5 in a little-endian word    (c << 3) | (c >> 2)
//                                                      (6 bits: (c << 2) | (c >> 4))
//   24, '24BG'        R, G, B / B, G, R             -> RGB
//   32, 'BGRA', 'ABGR', 'RGBA'  with their alpha    -> RGBA
//   'yuvs', 'yuvu'    Y0 Cb Y1 Cr (chroma XOR 0x80 for 'yuvu'), BT.601
//                     video range (Y 16-235, chroma 16-240) -> RGB
// PNG pictures to source pixels (vmk encode), by the image depth:
//   1, 2, 4, 8        the paletted PNG's indices, packed
//   33, 34, 36, 40    a grey PNG's levels g as index round((255 - g) x max / 255)
//   16                big-endian 5-5-5, each channel's top 5 bits
//   24, 32            32-bit A, R, G, B (alpha 255 for 24 and for pictures without alpha)
#pragma once

#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tools/vmk/png_io.h"

namespace vmk {

// A destination format of vmk decode from its text: a depth code (1, 2, 4,
// 8, 16, 24, 32, 33, 34, 36, 40) or one of 'L555', 'L565', 'BGRA', 'ABGR',
// 'RGBA', '24BG', 'yuvs', 'yuvu' (quotes optional).
bool ParsePixelFormat(const std::string& text, PixelFormat* out);
std::string PixelFormatName(PixelFormat format);

bool IsIndexedFormat(PixelFormat format);   // 1, 2, 4, 8
bool IsGreyFormat(PixelFormat format);      // 33, 34, 36, 40
// Bits a pixel takes in a pixel map of the format.
int FormatPixelSize(PixelFormat format);
// Bytes of one row of `width` pixels without padding (packed 4:2:2 formats
// keep whole pixel pairs).
uint32_t PackedRowBytes(PixelFormat format, int width);

// Appends `height` rows of the pixels, `packed` bytes each, to out.
void AppendPackedRows(const uint8_t* base, uint32_t rowBytes, uint32_t packed, int height, std::vector<uint8_t>* out);

// The PNG of a destination's pixels; palette is the destination's colour
// table for indexed formats.
PngImage PixelsToPng(const uint8_t* base, uint32_t rowBytes, PixelFormat format, int width, int height,
                     const std::vector<PaletteEntry>& palette);

// Source pixels of an image depth from a PNG, rows padded to 4 bytes.
struct SourcePixels {
    std::vector<uint8_t> bytes;
    uint32_t rowBytes = 0;
    int pixelSize = 0;
};
bool PngToPixels(const PngImage& image, int depth, SourcePixels* out, std::string* error);

}  // namespace vmk
