// The pixel formats effects draw into (16, 32, 'L555', 'L565', 'BGRA',
// 'ABGR', 'RGBA'), shared by the blend blitter and the transition driver:
// which they are, their pixel sizes and the raw images effects read. Their
// pixels are converted by the framework's one pixel converter
// (host/pixel_convert.h).
#pragma once

#include "platform/image_codec.h"

namespace host::effect_formats {

bool IsEffectFormat(PixelFormat format);
int BytesPerPixel(PixelFormat format);   // 2 or 4; 0 for other formats

// The pixel format an image description's data is in when it is a raw
// image effects can read: 'raw ' of depth 16 or 32, or a codec type that
// is one of the formats above (16 and 32 included). False otherwise.
bool RawFormatOfDescription(ImageFormatHandle description, PixelFormat* format, int* width, int* height);

}  // namespace host::effect_formats
