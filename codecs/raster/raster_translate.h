// Pixels through a table of 256: each 8-bit index becomes its table entry.
// Shared by the decoders that draw indexed pixels into direct-colour or
// translated 8-bit destinations.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/raster/raster_simd.h"

namespace raster_translate {

// The plain form: a load of the index, one of its pixel, a store.
template <class Pixel>
inline void TranslateIndicesPlain(const Pixel* table, const uint8_t* s, uint8_t* o, int32_t n) {
    for (int32_t i = 0; i < n; ++i) std::memcpy(o + sizeof(Pixel) * static_cast<size_t>(i), &table[s[i]], sizeof(Pixel));
}

// n indices from s as n pixels at o, the same pixels as the plain form.
// The pixels of several indices are put together in a register and stored
// at once (16 bytes; 8 for one-byte pixels): fewer stores, and no table
// load has to wait on a store before it (a store through a byte pointer
// could change the table, as far as the compiler knows).
template <class Pixel>
inline void TranslateIndices(const Pixel* table, const uint8_t* s, uint8_t* o, int32_t n) {
    static_assert(sizeof(Pixel) == 1 || sizeof(Pixel) == 2 || sizeof(Pixel) == 4);
    int32_t i = 0;
    if constexpr (sizeof(Pixel) == 1) {
        for (; i + 8 <= n; i += 8) {
            uint64_t word = 0;
            for (int k = 0; k < 8; ++k) {
                // Byte k of the word in memory.
                const int shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
                word |= uint64_t{table[s[i + k]]} << shift;
            }
            std::memcpy(o + i, &word, 8);
        }
#if VMK_RASTER_SSE2
    } else if constexpr (sizeof(Pixel) == 2) {
        for (; i + 8 <= n; i += 8) {
            const uint8_t* x = s + i;
            const __m128i v = _mm_setr_epi16(
                static_cast<int16_t>(table[x[0]]), static_cast<int16_t>(table[x[1]]), static_cast<int16_t>(table[x[2]]),
                static_cast<int16_t>(table[x[3]]), static_cast<int16_t>(table[x[4]]), static_cast<int16_t>(table[x[5]]),
                static_cast<int16_t>(table[x[6]]), static_cast<int16_t>(table[x[7]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * static_cast<size_t>(i)), v);
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const uint8_t* x = s + i;
            const __m128i v = _mm_setr_epi32(static_cast<int32_t>(table[x[0]]), static_cast<int32_t>(table[x[1]]),
                                             static_cast<int32_t>(table[x[2]]), static_cast<int32_t>(table[x[3]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * static_cast<size_t>(i)), v);
        }
#endif
    }
    TranslateIndicesPlain(table, s + i, o + sizeof(Pixel) * static_cast<size_t>(i), n - i);
}

}  // namespace raster_translate
