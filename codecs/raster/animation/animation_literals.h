// Literals of direct-colour units drawn several pixels at a time: the forms
// the plain drawers use for the pairs of source and destination that most
// movies take. Each gives exactly the pixels of ConvertUnits, which the
// other pairs (and the ends of literals) use.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs/raster/animation/animation_pixels.h"
#include "codecs/raster/raster_simd.h"

namespace rle_pixels {

template <class T>
struct IsDest32 : std::false_type {};
template <int A, int R, int G, int B>
struct IsDest32<Dest32<A, R, G, B>> : std::true_type {
    static constexpr int kA = A, kR = R, kG = G, kB = B;
};

namespace literals {

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The pixel of the little-endian word r | g << 8 | b << 16 (the top byte
// ignored) in a four-byte format, as the host word to store: one word with
// the Scalar32 operations, four pixels at once with the Lanes32 ones.
template <class Dst, class Ops>
inline typename Ops::Word PlaceChannels(typename Ops::Word w) {
    using D = IsDest32<Dst>;
    const auto alpha = Ops::Splat(0xFFu << (8 * D::kA));
    if constexpr (D::kG == D::kR + 1 && D::kB == D::kG + 1) {
        // Red, green and blue keep their order: one shift (which drops the
        // spare top byte when it moves them up one byte).
        const auto rgb = D::kR == 1 ? w : Ops::And(w, 0x00FFFFFFu);
        return Ops::Or(Ops::ShiftLeft(rgb, 8 * D::kR), alpha);
    } else {
        const auto r = Ops::And(w, 0xFFu);
        const auto g = Ops::And(Ops::ShiftRight(w, 8), 0xFFu);
        const auto b = Ops::And(Ops::ShiftRight(w, 16), 0xFFu);
        return Ops::Or(Ops::Or(Ops::ShiftLeft(r, 8 * D::kR), Ops::ShiftLeft(g, 8 * D::kG)),
                       Ops::Or(Ops::ShiftLeft(b, 8 * D::kB), alpha));
    }
}

// The pixel of the little-endian word a | r << 8 | g << 16 | b << 24.
template <class Dst, class Ops>
inline typename Ops::Word PlaceChannelsWithAlpha(typename Ops::Word w) {
    using D = IsDest32<Dst>;
    const auto a = Ops::And(w, 0xFFu);
    const auto r = Ops::And(Ops::ShiftRight(w, 8), 0xFFu);
    const auto g = Ops::And(Ops::ShiftRight(w, 16), 0xFFu);
    const auto b = Ops::ShiftRight(w, 24);
    return Ops::Or(Ops::Or(Ops::ShiftLeft(a, 8 * D::kA), Ops::ShiftLeft(r, 8 * D::kR)),
                   Ops::Or(Ops::ShiftLeft(g, 8 * D::kG), Ops::ShiftLeft(b, 8 * D::kB)));
}

struct Scalar32 {
    using Word = uint32_t;
    static Word Splat(uint32_t v) { return v; }
    static Word And(Word w, uint32_t m) { return w & m; }
    static Word Or(Word a, Word b) { return a | b; }
    static Word ShiftLeft(Word w, int n) { return w << n; }
    static Word ShiftRight(Word w, int n) { return w >> n; }
};

#if VMK_RASTER_SSE2
struct Lanes32 {
    using Word = __m128i;
    static Word Splat(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
    static Word And(Word w, uint32_t m) { return _mm_and_si128(w, Splat(m)); }
    static Word Or(Word a, Word b) { return _mm_or_si128(a, b); }
    static Word ShiftLeft(Word w, int n) { return _mm_sll_epi32(w, _mm_cvtsi32_si128(n)); }
    static Word ShiftRight(Word w, int n) { return _mm_srl_epi32(w, _mm_cvtsi32_si128(n)); }
};

// Four 24-bit units from 16 bytes (13 of them used): lane k gets the
// bytes 3k to 3k + 3 (the last one belongs to the next unit).
inline __m128i Spread24x4(const uint8_t* s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));                    // units 0, 1
    const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));   // units 2, 3
    return _mm_unpacklo_epi64(first, second);
}
#endif

template <class Dst>
inline uint32_t Place24(uint32_t w) {
    return PlaceChannels<Dst, Scalar32>(w);
}

// 24-bit units (r, g, b) into a four-byte format: a 32-bit load takes a
// unit and the next unit's first byte, so every unit but the last is read
// with one load; the channels then move to their bytes with shifts.
template <class Dst>
inline void Rgb24To32(const Dst& dst, uint8_t* o, const uint8_t* s, int32_t n) {
    int32_t i = 0;
#if VMK_RASTER_SSE2
    // Four units a load while the 16 bytes read lie within the literal.
    for (; i + 6 <= n; i += 4) {
        const __m128i pixels = PlaceChannels<Dst, Lanes32>(Spread24x4(s + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), pixels);
    }
#endif
    for (; i + 1 < n; ++i) {
        const uint32_t w = LoadNative32(s + 3 * i);   // little-endian: r | g << 8 | b << 16 | next << 24
        Store(o + 4 * i, Place24<Dst>(w));
    }
    ConvertUnits<Source24>(dst, o + 4 * i, s + 3 * i, n - i);
}

#if VMK_RASTER_SSSE3
using raster_simd::kHaveSsse3;

// The shuffle that moves the channels of four units of `UnitBytes` bytes
// (r, g, b or a, r, g, b) to their bytes of four pixels; a missing alpha
// byte comes out 0.
template <class Dst, int UnitBytes>
inline __m128i UnitsToPixelsShuffle() {
    using D = IsDest32<Dst>;
    constexpr int first = UnitBytes == 4 ? 1 : 0;   // of red within the unit
    alignas(16) int8_t m[16];
    for (int k = 0; k < 4; ++k) {
        m[4 * k + D::kA] = UnitBytes == 4 ? static_cast<int8_t>(4 * k) : int8_t{-128};
        m[4 * k + D::kR] = static_cast<int8_t>(UnitBytes * k + first);
        m[4 * k + D::kG] = static_cast<int8_t>(UnitBytes * k + first + 1);
        m[4 * k + D::kB] = static_cast<int8_t>(UnitBytes * k + first + 2);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// 24-bit units into a four-byte format with one shuffle for four units:
// sixteen units a step while the last 16-byte load lies within the literal,
// then four; the end as the plain form does it.
template <class Dst>
VMK_RASTER_TARGET_SSSE3 void Rgb24To32Shuffled(const Dst& dst, uint8_t* o, const uint8_t* s, int32_t n) {
    using D = IsDest32<Dst>;
    const __m128i shuffle = UnitsToPixelsShuffle<Dst, 3>();
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFFu << (8 * D::kA)));
    int32_t i = 0;
    for (; i + 18 <= n; i += 16) {
        for (int32_t k = i; k < i + 16; k += 4) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * k), _mm_or_si128(_mm_shuffle_epi8(units, shuffle), alpha));
        }
    }
    for (; i + 6 <= n; i += 4) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_or_si128(_mm_shuffle_epi8(units, shuffle), alpha));
    }
    for (; i + 1 < n; ++i) Store(o + 4 * i, Place24<Dst>(LoadNative32(s + 3 * i)));
    ConvertUnits<Source24>(dst, o + 4 * i, s + 3 * i, n - i);
}

// 32-bit units into a four-byte format other than ARGB: one shuffle for
// four units.
template <class Dst>
VMK_RASTER_TARGET_SSSE3 void Argb32To32Shuffled(uint8_t* o, const uint8_t* s, int32_t n) {
    const __m128i shuffle = UnitsToPixelsShuffle<Dst, 4>();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_shuffle_epi8(units, shuffle));
    }
    if (i < n && n >= 4) {
        // The last four units once more, overlapping those done.
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * (n - 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * (n - 4)), _mm_shuffle_epi8(units, shuffle));
        i = n;
    }
    for (; i < n; ++i) Store(o + 4 * i, PlaceChannelsWithAlpha<Dst, Scalar32>(LoadNative32(s + 4 * i)));
}
#endif

// 32-bit units (a, r, g, b) into a four-byte format: a copy into ARGB, a
// byte permutation of each unit into the others.
template <class Dst>
inline void Argb32To32(uint8_t* o, const uint8_t* s, int32_t n) {
    using D = IsDest32<Dst>;
    static_assert(D::value);
    if constexpr (D::kA == 0 && D::kR == 1 && D::kG == 2 && D::kB == 3) {
        std::memcpy(o, s, static_cast<size_t>(n) * 4);
    } else {
        int32_t i = 0;
#if VMK_RASTER_SSE2
        for (; i + 4 <= n; i += 4) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), PlaceChannelsWithAlpha<Dst, Lanes32>(w));
        }
#endif
        for (; i < n; ++i) Store(o + 4 * i, PlaceChannelsWithAlpha<Dst, Scalar32>(LoadNative32(s + 4 * i)));
    }
}

#if VMK_RASTER_SSE2
// Eight big-endian 5-5-5 units (bit 15 not colour) in 16-bit lanes.
inline __m128i Load555x8(const uint8_t* s) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i swapped = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    return _mm_and_si128(swapped, _mm_set1_epi16(0x7FFF));
}

// The three 5-bit channels of eight 5-5-5 lanes widened to 8 bits, each
// in the low byte of its lane. A 5-bit c widens to c << 3 | c >> 2, which
// is c * 33 / 4 rounded down: with c at bit k of the lane, the high half of
// the product with 33 << (14 - k) is exactly that, one multiply a channel.
inline void Expand555x8(__m128i v, __m128i* r, __m128i* g, __m128i* b) {
    *r = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x7C00)), _mm_set1_epi16(33 << 4));
    *g = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x03E0)), _mm_set1_epi16(33 << 9));
    // Blue moved to bit 11 first, where the shift drops everything above it.
    *b = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), _mm_set1_epi16(33 << 3));
}

// 16-bit units into a four-byte format, eight at a time.
template <class Dst>
inline int32_t Rgb16To32Vector(uint8_t* o, const uint8_t* s, int32_t n) {
    using D = IsDest32<Dst>;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = Load555x8(s + 2 * i);
        __m128i channel[4];
        channel[0] = _mm_set1_epi16(0xFF);
        Expand555x8(v, &channel[1], &channel[2], &channel[3]);
        // The channel of each byte of the pixel: bytes 0 and 1 make the low
        // 16 bits, bytes 2 and 3 the high ones.
        int at[4] = {};
        at[D::kA] = 0;
        at[D::kR] = 1;
        at[D::kG] = 2;
        at[D::kB] = 3;
        const __m128i low = _mm_or_si128(channel[at[0]], _mm_slli_epi16(channel[at[1]], 8));
        const __m128i high = _mm_or_si128(channel[at[2]], _mm_slli_epi16(channel[at[3]], 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i + 16), _mm_unpackhi_epi16(low, high));
    }
    return i;
}

#if VMK_RASTER_AVX2
// 16-bit units into a four-byte format, sixteen at a time: the channels as
// Expand555x8 widens them (bit 15 falls outside every channel's mask or
// shift), in 32-byte vectors.
template <class Dst>
VMK_RASTER_TARGET_AVX2 int32_t Rgb16To32Wide(uint8_t* o, const uint8_t* s, int32_t n) {
    using D = IsDest32<Dst>;
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i)), swap);
        __m256i channel[4];
        channel[0] = _mm256_set1_epi16(0xFF);
        channel[1] = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(0x7C00)), _mm256_set1_epi16(33 << 4));
        channel[2] = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(0x03E0)), _mm256_set1_epi16(33 << 9));
        channel[3] = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), _mm256_set1_epi16(33 << 3));
        int at[4] = {};
        at[D::kA] = 0;
        at[D::kR] = 1;
        at[D::kG] = 2;
        at[D::kB] = 3;
        const __m256i low = _mm256_or_si256(channel[at[0]], _mm256_slli_epi16(channel[at[1]], 8));
        const __m256i high = _mm256_or_si256(channel[at[2]], _mm256_slli_epi16(channel[at[3]], 8));
        // The unpacks work within each 16-byte half: units 0-3 and 8-11,
        // then 4-7 and 12-15; the halves are put back in order.
        const __m256i first = _mm256_unpacklo_epi16(low, high);
        const __m256i second = _mm256_unpackhi_epi16(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * i + 32), _mm256_permute2x128_si256(first, second, 0x31));
    }
    return i;
}
#endif

// 16-bit units into little-endian 5-6-5, eight at a time.
inline int32_t Rgb16To565Vector(uint8_t* o, const uint8_t* s, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = Load555x8(s + 2 * i);
        const __m128i moved = _mm_and_si128(_mm_slli_epi16(v, 1), _mm_set1_epi16(static_cast<int16_t>(0xFFC0)));
        const __m128i out = _mm_or_si128(moved, _mm_and_si128(v, _mm_set1_epi16(0x3F)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), out);
    }
    return i;
}
// 16-bit units into a 5-5-5 format, eight at a time: bit 15 cleared, the
// bytes kept in order (big-endian, '16') or swapped ('L555').
template <bool BigEndian>
inline int32_t Rgb16To555Vector(uint8_t* o, const uint8_t* s, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
        // Bit 15 is the top bit of each unit's first byte.
        const __m128i v = _mm_and_si128(w, _mm_set1_epi16(static_cast<int16_t>(0xFF7F)));
        const __m128i out = BigEndian ? v : _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), out);
    }
    return i;
}

#if VMK_RASTER_AVX2
// 16-bit units into little-endian 5-6-5, sixteen at a time, as
// Rgb16To565Vector does them (bit 15 is shifted out or masked off).
VMK_RASTER_TARGET_AVX2 inline int32_t Rgb16To565Wide(uint8_t* o, const uint8_t* s, int32_t n) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i)), swap);
        const __m256i moved = _mm256_and_si256(_mm256_slli_epi16(v, 1), _mm256_set1_epi16(static_cast<int16_t>(0xFFC0)));
        const __m256i out = _mm256_or_si256(moved, _mm256_and_si256(v, _mm256_set1_epi16(0x3F)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i), out);
    }
    return i;
}
#endif
#endif

}  // namespace literals

// n copies of a two- or four-byte pixel from o: 16-byte stores while the
// run is that wide, the last one overlapping the one before instead of a
// loop over the remainder; shorter runs with two overlapping 8- or 4-byte
// stores. Nothing is written outside the n pixels.
template <class Pixel>
inline void FillPixels(uint8_t* o, Pixel px, int32_t n) {
    static_assert(sizeof(Pixel) == 2 || sizeof(Pixel) == 4);
    const size_t bytes = static_cast<size_t>(n > 0 ? n : 0) * sizeof(Pixel);
    uint64_t pattern = px;
    if constexpr (sizeof(Pixel) == 2) pattern |= pattern << 16;
    pattern |= pattern << 32;
    if (bytes >= 16) {
#if VMK_RASTER_SSE2
        // The first and the last 16 bytes, then what lies between (nothing
        // for runs of up to 32 bytes, which most are).
        const __m128i v = _mm_set1_epi64x(static_cast<long long>(pattern));
        uint8_t* last = o + bytes - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), v);
        for (o += 16; o < last; o += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
#else
        uint8_t* last = o + bytes - 8;
        for (; o < last; o += 8) std::memcpy(o, &pattern, 8);
        std::memcpy(last, &pattern, 8);
#endif
    } else if (bytes >= 8) {
        std::memcpy(o, &pattern, 8);
        std::memcpy(o + bytes - 8, &pattern, 8);
    } else if (bytes >= 4) {
        const auto half = static_cast<uint32_t>(pattern);
        std::memcpy(o, &half, 4);
        std::memcpy(o + bytes - 4, &half, 4);
    } else if (bytes == 2) {
        std::memcpy(o, &px, 2);
    }
}

// The plain drawers' literal: the fast forms where they exist.
template <class Src, class Dst>
inline void DrawLiteral(const Dst& dst, uint8_t* o, const uint8_t* s, int32_t n) {
    if constexpr (literals::kLittleEndian && IsDest32<Dst>::value && std::is_same_v<Src, Source24>) {
#if VMK_RASTER_SSSE3
        if (literals::kHaveSsse3) return literals::Rgb24To32Shuffled(dst, o, s, n);
#endif
        literals::Rgb24To32(dst, o, s, n);
    } else if constexpr (literals::kLittleEndian && IsDest32<Dst>::value && std::is_same_v<Src, Source32>) {
#if VMK_RASTER_SSSE3
        using D = IsDest32<Dst>;
        if (!(D::kA == 0 && D::kR == 1) && literals::kHaveSsse3) return literals::Argb32To32Shuffled<Dst>(o, s, n);
#endif
        literals::Argb32To32<Dst>(o, s, n);
#if VMK_RASTER_SSE2
    } else if constexpr (IsDest32<Dst>::value && std::is_same_v<Src, Source16>) {
        int32_t done = 0;
#if VMK_RASTER_AVX2
        if (raster_simd::kHaveAvx2) done = literals::Rgb16To32Wide<Dst>(o, s, n);
#endif
        done += literals::Rgb16To32Vector<Dst>(o + 4 * done, s + 2 * done, n - done);
        if (done < n && n >= 8) {
            // The last eight units once more, overlapping those done: the
            // same pixels again, and none left for the unit-by-unit form.
            literals::Rgb16To32Vector<Dst>(o + 4 * (n - 8), s + 2 * (n - 8), 8);
            done = n;
        }
        ConvertUnits<Src>(dst, o + 4 * done, s + 2 * done, n - done);
    } else if constexpr ((std::is_same_v<Dst, Dest555BigEndian> || std::is_same_v<Dst, Dest555LittleEndian>) &&
                         std::is_same_v<Src, Source16>) {
        constexpr bool kBigEndian = std::is_same_v<Dst, Dest555BigEndian>;
        int32_t done = literals::Rgb16To555Vector<kBigEndian>(o, s, n);
        if (done < n && n >= 8) {
            literals::Rgb16To555Vector<kBigEndian>(o + 2 * (n - 8), s + 2 * (n - 8), 8);   // overlapping
            done = n;
        }
        ConvertUnits<Src>(dst, o + 2 * done, s + 2 * done, n - done);
    } else if constexpr (std::is_same_v<Dst, Dest565LittleEndian> && std::is_same_v<Src, Source16>) {
        int32_t done = 0;
#if VMK_RASTER_AVX2
        if (raster_simd::kHaveAvx2) done = literals::Rgb16To565Wide(o, s, n);
#endif
        done += literals::Rgb16To565Vector(o + 2 * done, s + 2 * done, n - done);
        if (done < n && n >= 8) {
            literals::Rgb16To565Vector(o + 2 * (n - 8), s + 2 * (n - 8), 8);   // overlapping, as above
            done = n;
        }
        ConvertUnits<Src>(dst, o + 2 * done, s + 2 * done, n - done);
#endif
    } else {
        ConvertUnits<Src>(dst, o, s, n);
    }
}

}  // namespace rle_pixels
