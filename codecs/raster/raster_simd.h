// What the raster decoders' vector forms may use. The library is built for
// the x86-64 baseline, which has SSE2; the byte shuffles (SSSE3) and the
// 32-byte vectors (AVX2) are used where the processor has them, chosen at
// run time, in functions compiled for them alone.
#pragma once

#if defined(__x86_64__) && defined(__SSE2__)
#define VMK_RASTER_SSE2 1
#include <emmintrin.h>
#else
#define VMK_RASTER_SSE2 0
#endif

#if VMK_RASTER_SSE2 && defined(__GNUC__)
#define VMK_RASTER_SSSE3 1
#define VMK_RASTER_TARGET_SSSE3 __attribute__((target("ssse3")))
#include <tmmintrin.h>
#else
#define VMK_RASTER_SSSE3 0
#endif

// 32-byte vectors (AVX2), chosen at run time the same way.
#if VMK_RASTER_SSE2 && defined(__GNUC__)
#define VMK_RASTER_AVX2 1
#define VMK_RASTER_TARGET_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define VMK_RASTER_AVX2 0
#endif

namespace raster_simd {

#if VMK_RASTER_SSSE3
// Whether the processor has the byte shuffles, asked once.
inline const bool kHaveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#else
inline constexpr bool kHaveSsse3 = false;
#endif

#if VMK_RASTER_AVX2
// Whether the processor (and the system, which must save the wide
// registers) has AVX2, asked once.
inline const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
inline constexpr bool kHaveAvx2 = false;
#endif

}  // namespace raster_simd
