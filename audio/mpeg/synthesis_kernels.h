// The per-slot loops of the polyphase synthesis: the window stage and the
// output forms. Each has a plain form, built everywhere, and on x86-64 an
// SSE2 form that does the same operations in the same order four samples at
// a time; the filter uses the SSE2 one where it is built.
#pragma once

#include <cstdint>

#include "audio/mpeg/simd_target.h"

namespace mp3 {

// The ring of one channel: 16 slots of 2N matrixed values (N = points),
// newest first from `position`. The window holds 16N coefficients; the
// groups firstGroup..lastGroup-1 of 2N coefficients are summed.
struct WindowInput {
    const float* ring;
    int position;
    const float* window;
    int points;       // 32, 16 or 8
    int firstGroup;
    int lastGroup;
};

// The samples of one slot for one or two channels (`right` null for one),
// written interleaved. `count` is a multiple of 8.
struct SlotSums {
    const float* left;
    const float* right;
    int count;
};

namespace scalar {
void WindowSums(const WindowInput& in, float* sums);
void StoreInt16(const SlotSums& sums, uint8_t* out);
void StoreUnsigned8(const SlotSums& sums, uint8_t* out);
void StoreFloat(const SlotSums& sums, uint8_t* out);
}  // namespace scalar

#if VMK_MP3_SSE2
namespace sse2 {
// The full-rate matrixing: the 64 values of V from 32 subband samples, the
// same operations as the plain Lee DCT and unfolding.
void Matrix32(const float (*factors)[16], const float* subbands, float* v);
void WindowSums(const WindowInput& in, float* sums);
void StoreInt16(const SlotSums& sums, uint8_t* out);
void StoreUnsigned8(const SlotSums& sums, uint8_t* out);
void StoreFloat(const SlotSums& sums, uint8_t* out);
}  // namespace sse2
namespace fastest = sse2;
#else
namespace fastest = scalar;
#endif

}  // namespace mp3
