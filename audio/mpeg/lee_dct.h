// Lee's factorisation of the DCT-II X[k] = sum x[n] cos(pi (2n + 1) k / 2M),
// written once for plain floats and for four-lane vectors (T needs +, -,
// multiplication by a float). The even outputs are the half-size DCT of
// x[n] + x[M-1-n], the odd ones sums of neighbours of the half-size DCT of
// the scaled differences.
#pragma once

namespace mp3 {

// factors[level][n] = 1 / (2 cos(pi (2n + 1) / 2M)) for M = 32 >> level.
template <int N, typename T>
[[gnu::always_inline]] inline void LeeDct(const float (*factors)[16], const T* in, T* out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int half = N / 2;
        constexpr int level = N == 32 ? 0 : N == 16 ? 1 : N == 8 ? 2 : N == 4 ? 3 : 4;
        T sums[half];
        T diffs[half];
        for (int n = 0; n < half; ++n) {
            const T a = in[n];
            const T b = in[N - 1 - n];
            sums[n] = a + b;
            diffs[n] = (a - b) * factors[level][n];
        }
        T even[half];
        T odd[half];
        LeeDct<half>(factors, sums, even);
        LeeDct<half>(factors, diffs, odd);
        for (int k = 0; k < half - 1; ++k) {
            out[2 * k] = even[k];
            out[2 * k + 1] = odd[k] + odd[k + 1];
        }
        out[N - 2] = even[half - 1];
        out[N - 1] = odd[half - 1];
    }
}

}  // namespace mp3
