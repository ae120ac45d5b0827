// Shared helpers of the decompression and compression drivers.
#include <cstring>

#include "common/image_description.h"
#include "host/codec_driver_internal.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host {

// Gives the drivers their common ground: a pixel map's format is settled first, row sizes follow
// from it, and maps that fail those sums are refused. The 2x matrix built here has its last
// diagonal entry in Fract units, unlike the Fixed scale entries.
TransformMatrix DoubleSizeMatrix() {
    TransformMatrix m{};
    m.matrix[0][0] = 2 * kFixedOne;
    m.matrix[1][1] = 2 * kFixedOne;
    m.matrix[2][2] = kFractOne;
    return m;
}

namespace codec_driver {

uint32_t NextSequenceId() {
    static uint32_t last = 0;
    // Skips 0 when the counter wraps, so no sequence gets the id 0.
    if (++last == 0) ++last;
    return last;
}

PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

uint32_t PackedRowBytes(PixelFormat format, int32_t width) {
    const uint32_t bits = PixelFormatBitsPerPixel(format);
    if (bits == 0 || width <= 0) return 0;
    // Two pixels share four bytes, so an odd width rounds up: width 5 takes 12 bytes.
    if (format == kPixelFormatYUVS || format == kPixelFormatYUVU) return ((uint32_t(width) + 1) / 2) * 4;
    // Partial bytes round up: 10 pixels of 1 bit take 2 bytes.
    return static_cast<uint32_t>((uint64_t(width) * bits + 7) / 8);
}

namespace {

uint32_t IndexBits(PixelFormat f) {
    switch (f) {
        case 1: case 2: case 4: case 8: return f;
        case 33: case 34: case 36: case 40: return f - 32;
        default: return 0;
    }
}

}  // namespace

// Grey and colour indexes of one width match, so 8 equals 40; formats without indexes match only
// themselves.
bool SameLayout(PixelFormat a, PixelFormat b) {
    if (a == b) return true;
    const uint32_t bitsA = IndexBits(a);
    return bitsA != 0 && bitsA == IndexBits(b);
}

ComponentResult CheckPixelMap(const PixelMapRecord& map, bool needPixels) {
    const PixelFormat format = FormatOf(map);
    const uint32_t bits = PixelFormatBitsPerPixel(format);
    if (bits == 0 || map.pixelSize <= 0 || bits != static_cast<uint32_t>(map.pixelSize)) return ErrBadParameter;
    const int32_t width = RectWidth(map.bounds);
    const int32_t height = RectHeight(map.bounds);
    if (width <= 0 || height <= 0) return ErrBadParameter;
    // Rows may be padded but not shorter than their pixels need.
    if (PixMapGetRowBytes(&map) < PackedRowBytes(format, width)) return ErrBadParameter;
    if (needPixels && map.baseAddress == nullptr) return ErrBadParameter;
    return noErr;
}

bool IsImageDepth(int32_t depth) {
    switch (depth) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        case 33: case 34: case 36: case 40:
            return true;
        default:
            return false;
    }
}

bool ReadDescription(ImageFormatHandle description, DescriptionFields* out) {
    ImageFormatRecord record;
    // On failure the caller's fields stay untouched.
    if (ReadImageDescription(description, &record) != noErr) return false;
    out->codecType = record.codecType;
    out->width = record.width;
    out->height = record.height;
    out->depth = record.depth;
    return true;
}

}  // namespace codec_driver
}  // namespace host
