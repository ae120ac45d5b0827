// The effect formats.
#include "host/effect_formats.h"

#include "common/image_description.h"

namespace host::effect_formats {

// Decides membership by pixel size: a format belongs to the set exactly when its size is not 0, so
// a case added to the size switch also admits that format in raw image descriptions.
bool IsEffectFormat(PixelFormat format) { return BytesPerPixel(format) != 0; }

int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case kPixelDepth16:
        case kPixelFormatL555:
        case kPixelFormatL565: return 2;
        case kPixelDepth32:
        case kPixelFormatBGRA:
        case kPixelFormatABGR:
        case kPixelFormatRGBA: return 4;
        default: return 0;
    }
}

bool RawFormatOfDescription(ImageFormatHandle description, PixelFormat* format, int* width, int* height) {
    ImageFormatRecord r;
    if (ReadImageDescription(description, &r) != noErr) return false;
    PixelFormat f = r.codecType;
    // Raw data has its depth as format code: 16 and 32 pass the next check, 24 does not.
    if (f == kCodecTypeRaw) f = static_cast<PixelFormat>(r.depth);
    if (!IsEffectFormat(f) || r.width < 1 || r.height < 1) return false;
    *format = f;
    *width = r.width;
    *height = r.height;
    return true;
}

}  // namespace host::effect_formats
