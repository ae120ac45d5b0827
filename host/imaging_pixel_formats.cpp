// Pixel maps and pixel formats: row bytes, bits per pixel, and the formats
// a codec offers for one depth.
#include "platform/imaging.h"

// The flag bits that share the rowBytes field are masked off, so the result is a plain byte count.
// A null map gives 0.
uint32_t PixMapGetRowBytes(const PixelMapRecord* pixelMap) {
    return pixelMap != nullptr ? pixelMap->rowBytes & ~kPixMapRowBytesFlags : 0;
}

uint32_t PixelFormatBitsPerPixel(PixelFormat format) {
    switch (format) {
        case kPixelDepth1: case kPixelDepth2: case kPixelDepth4: case kPixelDepth8:
        case kPixelDepth16: case kPixelDepth24: case kPixelDepth32:
            return format;
        case kPixelDepthGrey1: case kPixelDepthGrey2: case kPixelDepthGrey4: case kPixelDepthGrey8:
            // Grey codes are the depth plus 32, so code 40 gives 8 bits.
            return format - 32;
        case kPixelFormatL555: case kPixelFormatL565: case kPixelFormatYUVS: case kPixelFormatYUVU:
            return 16;
        case kPixelFormat24BG:
            return 24;
        case kPixelFormatBGRA: case kPixelFormatABGR: case kPixelFormatRGBA:
            return 32;
        default:
            return 0;
    }
}

// Writes the formats of one depth at *cursor and moves the cursor past them, so calls for several
// depths can follow one another. No terminator is written, and the caller provides the room, up to
// four entries for depth 32. Other depths add nothing.
void PixelFormatListAddDepth(int16_t depth, uint32_t** cursor, PixelFormat hint) {
    static constexpr PixelFormat kDepth8[] = {kPixelDepth8, 0};
    static constexpr PixelFormat kDepth16[] = {kPixelDepth16, kPixelFormatL555, kPixelFormatL565, 0};
    static constexpr PixelFormat kDepth32[] = {kPixelDepth32, kPixelFormatBGRA, kPixelFormatABGR,
                                               kPixelFormatRGBA, 0};
    if (cursor == nullptr || *cursor == nullptr) return;
    const PixelFormat* formats = depth == 8 ? kDepth8 : depth == 16 ? kDepth16 : depth == 32 ? kDepth32 : nullptr;
    if (formats == nullptr) return;
    bool hintIsOfDepth = false;
    // A hint of this depth is moved to the front, not added twice: depth 16 with hint
    // kPixelFormatL565 gives L565, 16, L555. A hint of another depth is ignored.
    for (const PixelFormat* f = formats; *f != 0; ++f) hintIsOfDepth |= (hint != 0 && *f == hint);
    uint32_t* out = *cursor;
    if (hintIsOfDepth) *out++ = hint;
    for (const PixelFormat* f = formats; *f != 0; ++f) {
        if (!hintIsOfDepth || *f != hint) *out++ = *f;
    }
    *cursor = out;
}
