// Pieces the decompression and compression drivers share. Only the
// host/codec_driver*.cpp files include this.
#pragma once

#include "host/codec_driver.h"

namespace host::codec_driver {

// A sequence number for the request records, never 0.
uint32_t NextSequenceId();

// The map's pixel format: its format field, or its pixel size when that is 0.
PixelFormat FormatOf(const PixelMapRecord& map);

// Bytes that hold `width` pixels of the format in one row (packed 4:2:2
// formats hold whole pixel pairs); 0 for an unknown format.
uint32_t PackedRowBytes(PixelFormat format, int32_t width);

// True when pixels of the two formats are laid out alike: the same code, or
// indexed and grey codes of the same bits (both are indices into the map's
// colour table).
bool SameLayout(PixelFormat a, PixelFormat b);

// A pixel map the driver can hand to a codec: a known format whose bits
// match the pixel size, non-empty bounds, rows long enough for the bounds,
// and pixels unless only the layout is asked for. -50 otherwise.
ComponentResult CheckPixelMap(const PixelMapRecord& map, bool needPixels);

// Depth codes an image description may carry.
bool IsImageDepth(int32_t depth);

inline int32_t RectWidth(const RectRecord& r) { return int32_t(r.right) - r.left; }
inline int32_t RectHeight(const RectRecord& r) { return int32_t(r.bottom) - r.top; }

// The image description's fields, read from its handle; false when the
// handle does not hold a whole record.
struct DescriptionFields {
    OSType codecType = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
};
bool ReadDescription(ImageFormatHandle description, DescriptionFields* out);

}  // namespace host::codec_driver
