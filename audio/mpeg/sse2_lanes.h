// Four floats in an SSE2 register with the arithmetic that the transforms
// written for floats use, so that one body serves plain and vector forms.
#pragma once

#include "audio/mpeg/simd_target.h"

#if VMK_MP3_SSE2

#include <emmintrin.h>

namespace mp3::sse2 {

struct Lanes {
    __m128 v;   // left as it is by default construction; Lanes{} gives zeros

    Lanes() = default;
    explicit Lanes(__m128 value) : v(value) {}
    Lanes operator+(Lanes o) const { return Lanes(_mm_add_ps(v, o.v)); }
    Lanes operator-(Lanes o) const { return Lanes(_mm_sub_ps(v, o.v)); }
    Lanes operator-() const { return Lanes(_mm_xor_ps(v, _mm_set1_ps(-0.0f))); }
    Lanes operator*(float f) const { return Lanes(_mm_mul_ps(v, _mm_set1_ps(f))); }
    Lanes& operator+=(Lanes o) {
        v = _mm_add_ps(v, o.v);
        return *this;
    }
};

}  // namespace mp3::sse2

#endif
