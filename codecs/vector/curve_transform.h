// The colour transform ('xfer') as the renderer uses it: the classification
// of a block when the stream takes it, and the transform of one pixel that
// the span fillers reach through their transfer cache.
#pragma once

#include <cstdint>

// A block: the 320 data bytes in host order, then the flags word (+320) and
// the mode byte (+324) that the classification writes.
inline constexpr uint32_t kCurveTransferBlockSize = 332;
inline constexpr uint32_t kCurveTransferFlagActive = 0x20;

// Classifies a block whose 320 bytes are in host order: writes the mode and
// the flags (kCurveTransferFlagActive when the transform changes pixels).
void CurveClassifyTransform(const uint8_t* block, uint8_t* mode, uint32_t* flags);

// The pixel to write over destination for the paint colour source; both
// described by pixelKind (0x0501 16-bit 1-5-5-5, 0x0801 32-bit A, R, G, B).
uint32_t CurveColorTransformPixel(const uint8_t* block, uint32_t source, uint32_t destination, uint32_t pixelKind);
