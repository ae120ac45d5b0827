// The hybrid filter bank four subbands at a time: each SSE2 lane carries one
// subband through the same transforms, window, overlap and frequency
// inversion as the plain form, in the same order.
#include "audio/mpeg/hybrid_filter.h"

#if VMK_MP3_SSE2

#include <emmintrin.h>
#include <xmmintrin.h>

#include "audio/mpeg/imdct_transforms.h"
#include "audio/mpeg/sse2_lanes.h"

namespace mp3 {
namespace {

using sse2::Lanes;

// rows[l][k] for k = 0..17 of four rows into out[k] (lane l).
void GatherColumns(const float* const rows[4], Lanes* out) {
    for (int k = 0; k < 16; k += 4) {
        __m128 a = _mm_loadu_ps(rows[0] + k);
        __m128 b = _mm_loadu_ps(rows[1] + k);
        __m128 c = _mm_loadu_ps(rows[2] + k);
        __m128 d = _mm_loadu_ps(rows[3] + k);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        out[k] = Lanes(a);
        out[k + 1] = Lanes(b);
        out[k + 2] = Lanes(c);
        out[k + 3] = Lanes(d);
    }
    for (int k = 16; k < 18; ++k) out[k] = Lanes(_mm_setr_ps(rows[0][k], rows[1][k], rows[2][k], rows[3][k]));
}

// The inverse of GatherColumns.
void ScatterColumns(const Lanes* in, float* const rows[4]) {
    for (int k = 0; k < 16; k += 4) {
        __m128 a = in[k].v;
        __m128 b = in[k + 1].v;
        __m128 c = in[k + 2].v;
        __m128 d = in[k + 3].v;
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(rows[0] + k, a);
        _mm_storeu_ps(rows[1] + k, b);
        _mm_storeu_ps(rows[2] + k, c);
        _mm_storeu_ps(rows[3] + k, d);
    }
    for (int k = 16; k < 18; ++k) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, in[k].v);
        for (int l = 0; l < 4; ++l) rows[l][k] = lanes[l];
    }
}

}  // namespace

namespace sse2 {

[[gnu::flatten]] void HybridFourSubbands(const ImdctKernels& kernels, const float* window, int type,
                                         const float* spectrum, int first, int transformed,
                                         float (*overlap)[kLinesPerSubband], float (*slots)[kSubbands]) {
    const float* lines[4];
    float* saved[4];
    for (int l = 0; l < 4; ++l) {
        lines[l] = spectrum + (first + l) * kLinesPerSubband;
        saved[l] = overlap[first + l];
    }
    Lanes x[18];
    GatherColumns(lines, x);
    if (first + 4 > transformed) {
        // Subbands above the data: their lines count as zeros.
        alignas(16) uint32_t keep[4];
        for (int l = 0; l < 4; ++l) keep[l] = first + l < transformed ? 0xFFFFFFFFu : 0u;
        const __m128 mask = _mm_load_ps(reinterpret_cast<const float*>(keep));
        for (Lanes& lane : x) lane.v = _mm_and_ps(lane.v, mask);
    }

    Lanes block[36] = {};
    if (type != 2) {
        kernels.LongOf(x, block);
        for (int i = 0; i < 36; ++i) block[i] = block[i] * window[i];
    } else {
        for (int w = 0; w < 3; ++w) {
            Lanes shortOut[12];
            kernels.ShortOf(x + w, 3, shortOut);
            for (int i = 0; i < 12; ++i) block[6 + 6 * w + i] += shortOut[i] * window[i];
        }
    }

    Lanes previous[18];
    GatherColumns(saved, previous);
    Lanes next[18];
    for (int i = 0; i < kLinesPerSubband; ++i) next[i] = block[18 + i];
    ScatterColumns(next, saved);

    // Frequency inversion: the odd time samples of the odd subbands (lanes 1
    // and 3, the group starting at an even subband) change sign.
    const __m128 oddLanes = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    for (int i = 0; i < kLinesPerSubband; ++i) {
        __m128 result = _mm_add_ps(block[i].v, previous[i].v);
        if (i & 1) result = _mm_xor_ps(result, oddLanes);
        _mm_storeu_ps(slots[i] + first, result);
    }
}

}  // namespace sse2
}  // namespace mp3

#endif
