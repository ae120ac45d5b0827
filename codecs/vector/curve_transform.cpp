// The colour transform's entry points as the renderer sees them.
//
// The transform itself (working spaces, the channel operations, ranges and
// matrices) is not part of the renderer yet: until it is, every block
// classifies as inactive, so paths with an 'xfer' atom are painted with
// their plain colour and the transfer fillers are never chosen.
#include "codecs/vector/curve_transform.h"

void CurveClassifyTransform(const uint8_t* /*block*/, uint8_t* mode, uint32_t* flags) {
    *mode = 1;
    *flags = 0;
}

uint32_t CurveColorTransformPixel(const uint8_t* /*block*/, uint32_t source, uint32_t /*destination*/,
                                  uint32_t /*pixelKind*/) {
    return source;
}
