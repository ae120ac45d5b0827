// The fast transforms of the inverse MDCT, written once for plain floats and
// for the four-lane vectors that transform four subbands at a time. T needs
// +, - (binary and unary), multiplication by a float and T{} as zero.
#pragma once

#include "audio/mpeg/hybrid_filter.h"

namespace mp3 {

template <typename T>
void ImdctKernels::Dct2Of9(const T* in, T* out) const {
    // cos(pi (2(8 - n) + 1) m / 18) = (-1)^m cos(pi (2n + 1) m / 18): inputs
    // n and 8 - n enter even outputs as a sum and odd ones as a difference;
    // the middle input only even outputs, with the sign (-1)^(m/2).
    const T s0 = in[0] + in[8], d0 = in[0] - in[8];
    const T s1 = in[1] + in[7], d1 = in[1] - in[7];
    const T s2 = in[2] + in[6], d2 = in[2] - in[6];
    const T s3 = in[3] + in[5], d3 = in[3] - in[5];
    const T mid = in[4];
    for (int m = 0; m < 9; m += 2) {
        const float* c = m_cos9[m];
        out[m] = s0 * c[0] + s1 * c[1] + s2 * c[2] + s3 * c[3] + ((m / 2) % 2 == 0 ? mid : -mid);
    }
    for (int m = 1; m < 9; m += 2) {
        const float* c = m_cos9[m];
        out[m] = d0 * c[0] + d1 * c[1] + d2 * c[2] + d3 * c[3];
    }
}

template <typename T>
void ImdctKernels::Dct4Of9(const T* in, T* out) const {
    T scaled[9];
    T z[10];
    for (int k = 0; k < 9; ++k) scaled[k] = in[k] * m_scale9[k];
    Dct2Of9(scaled, z);
    z[9] = T{};
    for (int j = 0; j < 9; ++j) out[j] = z[j] + z[j + 1];
}

template <typename T>
void ImdctKernels::Dct2Of3(const T* in, T* out) const {
    for (int m = 0; m < 3; ++m) out[m] = in[0] * m_cos3[m][0] + in[1] * m_cos3[m][1] + in[2] * m_cos3[m][2];
}

template <typename T>
void ImdctKernels::Dct4Of3(const T* in, T* out) const {
    T scaled[3];
    T z[4];
    for (int k = 0; k < 3; ++k) scaled[k] = in[k] * m_scale3[k];
    Dct2Of3(scaled, z);
    z[3] = T{};
    for (int j = 0; j < 3; ++j) out[j] = z[j] + z[j + 1];
}

template <typename T>
void ImdctKernels::LongOf(const T* in, T* out) const {
    // DCT-IV of 18 through a DCT-II of 18, split into even outputs (a 9-point
    // DCT-II of the folded sums) and odd outputs (a 9-point DCT-IV of the
    // folded differences).
    T x[18];
    for (int k = 0; k < 18; ++k) x[k] = in[k] * m_scale18[k];
    T sums[9];
    T diffs[9];
    for (int n = 0; n < 9; ++n) {
        sums[n] = x[n] + x[17 - n];
        diffs[n] = x[n] - x[17 - n];
    }
    T even[9];
    T odd[9];
    Dct2Of9(sums, even);
    Dct4Of9(diffs, odd);
    T z[19];
    for (int m = 0; m < 9; ++m) {
        z[2 * m] = even[m];
        z[2 * m + 1] = odd[m];
    }
    z[18] = T{};
    T y[18];
    for (int j = 0; j < 18; ++j) y[j] = z[j] + z[j + 1];
    // Unfold the DCT-IV into the 36 IMDCT outputs.
    for (int i = 0; i < 9; ++i) out[i] = y[i + 9];
    for (int i = 9; i < 27; ++i) out[i] = -y[26 - i];
    for (int i = 27; i < 36; ++i) out[i] = -y[i - 27];
}

template <typename T>
void ImdctKernels::ShortOf(const T* in, int stride, T* out) const {
    T x[6];
    for (int k = 0; k < 6; ++k) x[k] = in[k * stride] * m_scale6[k];
    T sums[3];
    T diffs[3];
    for (int n = 0; n < 3; ++n) {
        sums[n] = x[n] + x[5 - n];
        diffs[n] = x[n] - x[5 - n];
    }
    T even[3];
    T odd[3];
    Dct2Of3(sums, even);
    Dct4Of3(diffs, odd);
    T z[7];
    for (int m = 0; m < 3; ++m) {
        z[2 * m] = even[m];
        z[2 * m + 1] = odd[m];
    }
    z[6] = T{};
    T y[6];
    for (int j = 0; j < 6; ++j) y[j] = z[j] + z[j + 1];
    for (int i = 0; i < 3; ++i) out[i] = y[i + 3];
    for (int i = 3; i < 9; ++i) out[i] = -y[8 - i];
    for (int i = 9; i < 12; ++i) out[i] = -y[i - 9];
}

}  // namespace mp3
