// The colour transform ('xfer'): the classification of a block when the
// stream takes it, the transform of a source colour onto a destination
// colour, and the per-pixel form the span fillers reach through their
// transfer cache.
#pragma once

#include <cstdint>

#include "codecs/vector/curve_color.h"

// A block: the 320 data bytes in host order, then the flags word (+320) and
// the mode byte (+324) that the classification writes.
inline constexpr uint32_t kCurveTransferBlockSize = 332;

enum : uint32_t {
    kCurveTransferFlagGeneral = 0x01,
    kCurveTransferFlagSourceMatrix = 0x02,
    kCurveTransferFlagDestinationMatrix = 0x04,
    kCurveTransferFlagResultMatrix = 0x08,
    kCurveTransferFlagSourceCopy = 0x10,
    kCurveTransferFlagActive = 0x20,
};

enum : uint8_t { kCurveTransferModeCopy = 1, kCurveTransferModeGeneral = 3, kCurveTransferModeXor = 10 };

// Classifies a block whose 320 bytes are in host order: writes the mode and
// the flags (kCurveTransferFlagActive when the transform changes pixels). A
// block whose working space has no conversion, or is the indexed space
// (its parameter would be a colour table handle, which frame data cannot
// give), classifies as inactive.
void CurveClassifyTransform(const uint8_t* block, uint8_t* mode, uint32_t* flags);

// The flag `bit` when the 5 x 4 matrix (20 host-order 16.16 entries) differs from
// the identity in its first n rows and columns or has a non-zero entry
// among the first n of row 4; else 0.
uint32_t ColorMatrixIsIdentity(const int32_t* matrix, int n, uint32_t bit);

// Combines the source colour with the destination colour; the destination
// receives the result in its own code.
void CurveColorTransform(const ColorValue& source, ColorValue* destination, const uint8_t* block, uint8_t mode,
                         uint32_t flags);

// The pixel to write over destination for the paint colour source; both
// described by pixelKind (0x0501 16-bit 1-5-5-5, 0x0801 32-bit A, R, G, B).
uint32_t CurveColorTransformPixel(const uint8_t* block, uint32_t source, uint32_t destination, uint32_t pixelKind);
