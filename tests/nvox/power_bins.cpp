/*
 * Turns 16-bit sound into figures for signal checks: an unnormalised power spectrum, its strongest
 * bin, the share of power in a range of bins and the RMS level. PowerSpectrum windows the samples
 * and transforms them in place with Fft; PeakBin and PowerShare then read its result, while Rms
 * works on the samples themselves.
 */
#include "power_bins.h"

#include <cmath>
#include <complex>

namespace nvoxtest {
namespace {

void Fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    // Bit-reversed order is what the in-place butterflies need: j is i with its bits mirrored, so
    // with 8 values 1 swaps with 4 and 3 with 6. The test i < j keeps a pair from being swapped
    // back.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = x[i + k];
                const std::complex<double> v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

std::vector<double> PowerSpectrum(const std::vector<int16_t>& samples) {
    const size_t n = samples.size();
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; i++) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        x[i] = samples[i] * hann;
    }
    Fft(x);
    std::vector<double> power(n / 2 + 1);
    // Real input has a mirrored spectrum, so bins above n / 2 would repeat these.
    for (size_t k = 0; k <= n / 2; k++) power[k] = std::norm(x[k]);
    return power;
}

int PeakBin(const std::vector<double>& power) {
    int best = 0;
    for (size_t k = 1; k < power.size(); k++) {
        // Strictly greater, so the lowest bin wins a tie.
        if (power[k] > power[best]) best = static_cast<int>(k);
    }
    return best;
}

double PowerShare(const std::vector<double>& power, int first, int last) {
    double inside = 0, all = 0;
    for (size_t k = 0; k < power.size(); k++) {
        all += power[k];
        if (static_cast<int>(k) >= first && static_cast<int>(k) <= last) inside += power[k];
    }
    // Silence gives 0 instead of 0 / 0.
    return all > 0 ? inside / all : 0;
}

double Rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace nvoxtest
