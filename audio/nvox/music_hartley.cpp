// The fast Hartley transform of one subframe: radix 4, in place, from data
// stored in bit-reversed index order. A first pass of 4-point butterflies
// (8-point with the square root of 2 when log2 n is odd) is followed by
// stages that each join four blocks of k1 values into one of 4 k1, rotating
// by theta = i pi / (2 k1) and 2 theta, read from the decoder's sine table.
#include "audio/nvox/music_decoder_state.h"

namespace {

constexpr float kSqrt2 = 1.41421356237309504880f;

void FirstPassFourPoint(float* data, uint32_t n) {
    for (float* f = data; f < data + n; f += 4) {
        const float d1 = f[0] - f[1];
        const float s0 = f[0] + f[1];
        const float d3 = f[2] - f[3];
        const float s2 = f[2] + f[3];
        f[2] = s0 - s2;
        f[0] = s0 + s2;
        f[3] = d1 - d3;
        f[1] = d1 + d3;
    }
}

void FirstPassEightPoint(float* data, uint32_t n) {
    for (float* f = data; f < data + n; f += 8) {
        float* g = f + 1;
        const float s1 = f[0] - g[0], c1 = f[0] + g[0];
        const float s2 = f[2] - g[2], c2 = f[2] + g[2];
        const float s3 = f[4] - g[4], c3 = f[4] + g[4];
        const float s4 = f[6] - g[6], c4 = f[6] + g[6];
        float d1 = c1 - c2, a0 = c1 + c2, d3 = c3 - c4, a2 = c3 + c4;
        f[4] = a0 - a2;
        f[0] = a0 + a2;
        f[6] = d1 - d3;
        f[2] = d1 + d3;
        d1 = s1 - s2;
        a0 = s1 + s2;
        d3 = kSqrt2 * s4;
        a2 = kSqrt2 * s3;
        g[4] = a0 - a2;
        g[0] = a0 + a2;
        g[6] = d1 - d3;
        g[2] = d1 + d3;
    }
}

}  // namespace

void MusicHartleyTransform(const MusicDecoderState* state, float* data) {
    const uint32_t n = state->fftSize;
    const float* sine = state->sineTable;
    uint32_t k = state->fftLog2 & 1;
    if (k == 0) {
        FirstPassFourPoint(data, n);
    } else {
        FirstPassEightPoint(data, n);
    }
    if (n < 16) return;

    uint32_t k4 = 0;
    do {
        k += 2;
        const uint32_t k1 = 1u << k;
        const uint32_t k2 = k1 << 1;
        k4 = k2 << 1;
        const uint32_t k3 = k2 + k1;
        const uint32_t kx = k1 >> 1;
        float* const end = data + n;

        // i = 0 and i = k1 / 2: rotations by 0 and by a quarter turn.
        for (float *f = data, *g = data + kx; f < end; f += k4, g += k4) {
            const float d1 = f[0] - f[k1], s0 = f[0] + f[k1];
            const float d3 = f[k2] - f[k3], s2 = f[k2] + f[k3];
            f[k2] = s0 - s2;
            f[0] = s0 + s2;
            f[k3] = d1 - d3;
            f[k1] = d1 + d3;
            const float e1 = g[0] - g[k1], t0 = g[0] + g[k1];
            const float e3 = kSqrt2 * g[k3], t2 = kSqrt2 * g[k2];
            g[k2] = t0 - t2;
            g[0] = t0 + t2;
            g[k3] = e1 - e3;
            g[k1] = e1 + e3;
        }

        // theta = i pi / (2 k1) is i * (128 / k1) steps of the 512-entry table.
        const uint32_t step = (kMusicSineLength / 4) / k1;
        for (uint32_t i = 1; i < kx; i++) {
            const uint32_t t1 = i * step;
            const float c1 = sine[(t1 + 128) & 511], s1 = sine[t1 & 511];
            const float c2 = sine[(2 * t1 + 128) & 511], s2 = sine[(2 * t1) & 511];
            for (float *f = data + i, *g = data + k1 - i; f < end; f += k4, g += k4) {
                float b = s2 * f[k1] - c2 * g[k1];
                float a = c2 * f[k1] + s2 * g[k1];
                const float f1 = f[0] - a, f0 = f[0] + a;
                const float g1 = g[0] - b, g0 = g[0] + b;
                b = s2 * f[k3] - c2 * g[k3];
                a = c2 * f[k3] + s2 * g[k3];
                const float f3 = f[k2] - a, f2 = f[k2] + a;
                const float g3 = g[k2] - b, g2 = g[k2] + b;
                b = s1 * f2 - c1 * g3;
                a = c1 * f2 + s1 * g3;
                f[k2] = f0 - a;
                f[0] = f0 + a;
                g[k3] = g1 - b;
                g[k1] = g1 + b;
                b = c1 * g2 - s1 * f3;
                a = s1 * g2 + c1 * f3;
                g[k2] = g0 - a;
                g[0] = g0 + a;
                f[k3] = f1 - b;
                f[k1] = f1 + b;
            }
        }
    } while (k4 < n);
}

void MusicBuildBitReverse(MusicDecoderState* state) {
    const uint32_t bits = state->fftLog2;
    for (uint32_t m = 0; m < state->fftSize; m++) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; b++) r |= ((m >> b) & 1u) << (bits - 1 - b);
        state->bitReverse[m] = static_cast<uint16_t>(r);
    }
}
