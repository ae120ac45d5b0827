// The SSE2 forms of the synthesis loops: lane by lane the same operations,
// in the same order, as the plain forms.
#include "audio/mpeg/synthesis_kernels.h"

#if VMK_MP3_SSE2

#include <emmintrin.h>

namespace mp3 {
namespace sse2 {
namespace {

template <int N>
void WindowSumsOf(const WindowInput& in, float* sums) {
    constexpr int span = 2 * N;
    constexpr int vectors = N / 4;
    __m128 acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = _mm_setzero_ps();
    for (int g = in.firstGroup; g < in.lastGroup; ++g) {
        const float* newer = in.ring + ((in.position + 2 * g) & 15) * span;
        const float* older = in.ring + ((in.position + 2 * g + 1) & 15) * span + N;
        const float* w0 = in.window + span * g;
        const float* w1 = w0 + N;
        for (int v = 0; v < vectors; ++v) {
            const __m128 a = _mm_mul_ps(_mm_loadu_ps(newer + 4 * v), _mm_loadu_ps(w0 + 4 * v));
            const __m128 b = _mm_mul_ps(_mm_loadu_ps(older + 4 * v), _mm_loadu_ps(w1 + 4 * v));
            acc[v] = _mm_add_ps(acc[v], _mm_add_ps(a, b));
        }
    }
    for (int v = 0; v < vectors; ++v) _mm_storeu_ps(sums + 4 * v, acc[v]);
}

// Clipped to the 16-bit range (NaN to the lower end, as the plain form) and
// rounded to the nearest integer, ties to even, in 32-bit lanes.
inline __m128i ClippedRounded(const float* at) {
    const __m128 low = _mm_max_ps(_mm_loadu_ps(at), _mm_set1_ps(-32768.0f));   // NaN gives the second operand
    return _mm_cvtps_epi32(_mm_min_ps(low, _mm_set1_ps(32767.0f)));
}

// Eight samples of a row as 16-bit values.
inline __m128i Int16x8(const float* at) { return _mm_packs_epi32(ClippedRounded(at), ClippedRounded(at + 4)); }

// The unsigned 8-bit form (v + 32768) >> 8 of eight samples, in 16-bit lanes.
inline __m128i Unsigned8x8(const float* at) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(ClippedRounded(at), bias), 8);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(ClippedRounded(at + 4), bias), 8);
    return _mm_packs_epi32(a, b);
}

}  // namespace

void WindowSums(const WindowInput& in, float* sums) {
    if (in.points == 32) WindowSumsOf<32>(in, sums);
    else if (in.points == 16) WindowSumsOf<16>(in, sums);
    else WindowSumsOf<8>(in, sums);
}

void StoreInt16(const SlotSums& sums, uint8_t* out) {
    auto* to = reinterpret_cast<__m128i*>(out);
    for (int j = 0; j < sums.count; j += 8) {
        const __m128i left = Int16x8(sums.left + j);
        if (sums.right == nullptr) {
            _mm_storeu_si128(to++, left);
            continue;
        }
        const __m128i right = Int16x8(sums.right + j);
        _mm_storeu_si128(to++, _mm_unpacklo_epi16(left, right));
        _mm_storeu_si128(to++, _mm_unpackhi_epi16(left, right));
    }
}

void StoreUnsigned8(const SlotSums& sums, uint8_t* out) {
    for (int j = 0; j < sums.count; j += 8) {
        const __m128i left = Unsigned8x8(sums.left + j);
        if (sums.right == nullptr) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(left, left));
            out += 8;
            continue;
        }
        const __m128i right = Unsigned8x8(sums.right + j);
        const __m128i pairs = _mm_unpacklo_epi16(left, right);
        const __m128i pairsHigh = _mm_unpackhi_epi16(left, right);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairsHigh));
        out += 16;
    }
}

void StoreFloat(const SlotSums& sums, uint8_t* out) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    auto* to = reinterpret_cast<float*>(out);
    for (int j = 0; j < sums.count; j += 4) {
        const __m128 left = _mm_mul_ps(_mm_loadu_ps(sums.left + j), scale);
        if (sums.right == nullptr) {
            _mm_storeu_ps(to, left);
            to += 4;
            continue;
        }
        const __m128 right = _mm_mul_ps(_mm_loadu_ps(sums.right + j), scale);
        _mm_storeu_ps(to, _mm_unpacklo_ps(left, right));
        _mm_storeu_ps(to + 4, _mm_unpackhi_ps(left, right));
        to += 8;
    }
}

}  // namespace sse2
}  // namespace mp3

#endif
