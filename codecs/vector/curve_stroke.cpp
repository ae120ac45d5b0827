// Pen stroking is not part of the renderer yet: until it is, a stroked path
// produces no outline and the driver draws nothing for it.
#include "codecs/vector/curve_stroke.h"

const uint8_t* CurveStrokePath(Fixed, const uint8_t*, uint8_t*, uint8_t*, int32_t, uint8_t*, size_t, int32_t, Fixed,
                               uint32_t, size_t* resultSize) {
    *resultSize = 0;
    return nullptr;
}
