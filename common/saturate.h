// Saturating conversions to signed 32 bits, the width of 16.16 and 2.30
// values: results that do not fit become 0x7FFFFFFF or 0x80000000 instead
// of wrapping.
#pragma once

#include <cstdint>

inline int32_t SaturateToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int32_t SaturateToInt32(__int128 v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncated towards zero; NaN gives 0, infinities saturate.
inline int32_t SaturateToInt32(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
