// The SSE2 forms of the synthesis loops: lane by lane the same operations,
// in the same order, as the plain forms.
#include "audio/mpeg/synthesis_kernels.h"

#if VMK_MP3_SSE2

#include <emmintrin.h>

#include "audio/mpeg/lee_dct.h"
#include "audio/mpeg/sse2_lanes.h"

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

inline __m128 Reversed(__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }

// (a1, a2, a3, b0): the four values one place further on.
inline __m128 OneOn(__m128 a, __m128 b) {
    const __m128 joint = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));   // a3 a3 b0 b0
    return _mm_shuffle_ps(a, joint, _MM_SHUFFLE(2, 0, 2, 1));
}

// One level of Lee's butterflies on a block of 4K values: the sums into
// `sums`, the scaled differences into `diffs` (K vectors each).
template <int K>
inline void Butterflies(const __m128* in, const float* factors, __m128* sums, __m128* diffs) {
    for (int k = 0; k < K; ++k) {
        const __m128 a = in[k];
        const __m128 b = Reversed(in[2 * K - 1 - k]);
        sums[k] = _mm_add_ps(a, b);
        diffs[k] = _mm_mul_ps(_mm_sub_ps(a, b), _mm_loadu_ps(factors + 4 * k));
    }
}

// The outputs of a block of 8K values from the half-size DCTs of its sums
// (even) and differences (odd): out[2k] = even[k], out[2k+1] = odd[k] +
// odd[k+1], the last odd one alone.
template <int K>
inline void Recombine(const __m128* even, const __m128* odd, __m128* out) {
    for (int k = 0; k < K; ++k) {
        const __m128 next = OneOn(odd[k], k + 1 < K ? odd[k + 1] : _mm_setzero_ps());
        const __m128 odds = _mm_add_ps(odd[k], next);
        out[2 * k] = _mm_unpacklo_ps(even[k], odds);
        out[2 * k + 1] = _mm_unpackhi_ps(even[k], odds);
    }
}

}  // namespace

void Matrix32(const float (*factors)[16], const float* subbands, float* v) {
    __m128 in[8];
    for (int k = 0; k < 8; ++k) in[k] = _mm_loadu_ps(subbands + 4 * k);
    // Two levels four values at a time: four blocks of eight.
    __m128 sums16[4];
    __m128 diffs16[4];
    Butterflies<4>(in, factors[0], sums16, diffs16);
    __m128 blocks[4][2];
    Butterflies<2>(sums16, factors[1], blocks[0], blocks[1]);
    Butterflies<2>(diffs16, factors[1], blocks[2], blocks[3]);
    // The 8-point DCTs of the four blocks side by side, a block a lane.
    Lanes column[8];
    for (int h = 0; h < 2; ++h) {
        __m128 a = blocks[0][h];
        __m128 b = blocks[1][h];
        __m128 c = blocks[2][h];
        __m128 d = blocks[3][h];
        _MM_TRANSPOSE4_PS(a, b, c, d);
        column[4 * h] = Lanes(a);
        column[4 * h + 1] = Lanes(b);
        column[4 * h + 2] = Lanes(c);
        column[4 * h + 3] = Lanes(d);
    }
    Lanes dct8[8];
    LeeDct<8>(factors, column, dct8);
    __m128 results[4][2];
    for (int h = 0; h < 2; ++h) {
        __m128 a = dct8[4 * h].v;
        __m128 b = dct8[4 * h + 1].v;
        __m128 c = dct8[4 * h + 2].v;
        __m128 d = dct8[4 * h + 3].v;
        _MM_TRANSPOSE4_PS(a, b, c, d);
        results[0][h] = a;
        results[1][h] = b;
        results[2][h] = c;
        results[3][h] = d;
    }
    __m128 even16[4];
    __m128 odd16[4];
    Recombine<2>(results[0], results[1], even16);
    Recombine<2>(results[2], results[3], odd16);
    __m128 x[8];
    Recombine<4>(even16, odd16, x);

    // V from the DCT: v[i] = x[16 + i] (i < 16), v[16] = 0,
    // v[i] = -x[48 - i] (16 < i <= 48), v[i] = -x[i - 48] (i > 48).
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(v + 4 * k, x[4 + k]);
    const __m128 zero = _mm_setzero_ps();
    for (int k = 0; k < 8; ++k) {
        // v[16 + 4k ...] = -(x[32 - 4k], x[31 - 4k], x[30 - 4k], x[29 - 4k]), x[32] being 0.
        const __m128 later = k == 0 ? zero : x[8 - k];
        __m128 part = _mm_xor_ps(Reversed(OneOn(x[7 - k], later)), sign);
        if (k == 0) part = _mm_and_ps(part, _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)));
        _mm_storeu_ps(v + 16 + 4 * k, part);
    }
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(v + 48 + 4 * k, _mm_xor_ps(x[k], sign));
}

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
