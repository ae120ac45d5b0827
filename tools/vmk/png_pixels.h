// Pixel formats as vmk names them, and pictures between the framework's
// pixel maps and PNG. The pixels themselves are converted by the
// framework's one pixel converter (host/pixel_convert.h).
//
// Destination pixels to PNG (vmk decode):
//   1, 2, 4, 8        indices -> paletted PNG with the destination's colour
//                     table
//   33, 34, 36, 40    grey indices (the default grey table, white at index
//                     0) -> grey PNG
//   formats with alpha ('32', 'BGRA', 'ABGR', 'RGBA') -> RGBA
//   every other format -> RGB
// PNG pictures to source pixels (vmk encode), by the image depth:
//   1, 2, 4, 8        the paletted PNG's indices, packed
//   33, 34, 36, 40    a grey PNG's levels as the nearest grey index
//   16                big-endian 5-5-5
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
