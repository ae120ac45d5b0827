// Pixels of the formats effects draw into (16, 32, 'L555', 'L565', 'BGRA',
// 'ABGR', 'RGBA'), shared by the blend blitter and the transition driver:
// loading and storing one pixel, converting from and to 8-bit A, R, G, B,
// and the channel fields a blend works on.
#pragma once

#include "platform/image_codec.h"

namespace host::effect_pixels {

bool IsEffectFormat(PixelFormat format);
int BytesPerPixel(PixelFormat format);   // 2 or 4; 0 for other formats

// The pixel's bits: a 16-bit word in the format's byte order, or the four
// bytes as a big-endian number (so the first byte in memory is bits 24-31).
uint32_t LoadPixel(const uint8_t* p, PixelFormat format);
void StorePixel(uint8_t* p, PixelFormat format, uint32_t value);

// 8-bit channels to the format, and back (5- and 6-bit channels widened by
// repeating their top bits; alpha 255 where the format has none). The
// unused top bit of a 5-5-5 pixel is 0.
uint32_t PixelFromArgb(PixelFormat format, uint8_t a, uint8_t r, uint8_t g, uint8_t b);
void ArgbFromPixel(PixelFormat format, uint32_t pixel, uint8_t* a, uint8_t* r, uint8_t* g, uint8_t* b);

// The channels of a pixel value as bit fields: up to four.
struct ChannelField {
    int shift;
    int bits;
};
int ChannelFields(PixelFormat format, ChannelField (&out)[4]);

// The pixel format an image description's data is in when it is a raw
// image effects can read: 'raw ' of depth 16 or 32, or a codec type that
// is one of the formats above (16 and 32 included). False otherwise.
bool RawFormatOfDescription(ImageFormatHandle description, PixelFormat* format, int* width, int* height);

// Converts width x height pixels between formats.
void ConvertPixels(const uint8_t* source, uint32_t sourceRowBytes, PixelFormat sourceFormat, uint8_t* destination,
                   uint32_t destinationRowBytes, PixelFormat destinationFormat, int width, int height);

}  // namespace host::effect_pixels
