// The pixel formats effects draw into (16, 32, 'L555', 'L565', 'BGRA',
// 'ABGR', 'RGBA'), shared by the blend blitter and the transition driver:
// which they are, their pixel sizes, the channel fields a blend works on and
// the raw images effects read. Their pixels are converted by the framework's
// one pixel converter (host/pixel_convert.h).
#pragma once

#include "platform/image_codec.h"

namespace host::effect_formats {

bool IsEffectFormat(PixelFormat format);
int BytesPerPixel(PixelFormat format);   // 2 or 4; 0 for other formats

// The channels of a pixel value as bit fields: up to four. A two-byte pixel
// is read as a 16-bit word in its format's byte order, a four-byte one as
// its bytes in a big-endian number (so the first byte is bits 24-31).
struct ChannelField {
    int shift;
    int bits;
};
int ChannelFields(PixelFormat format, ChannelField (&out)[4]);

// The pixel format an image description's data is in when it is a raw
// image effects can read: 'raw ' of depth 16 or 32, or a codec type that
// is one of the formats above (16 and 32 included). False otherwise.
bool RawFormatOfDescription(ImageFormatHandle description, PixelFormat* format, int* width, int* height);

}  // namespace host::effect_formats
