// Spectra of decoded sound for the tests' signal checks.
#pragma once

#include <cstdint>
#include <vector>

namespace nvoxtest {

// The power spectrum of `samples` (a power of two of them) under a Hann
// window: bins 0 .. size / 2, bin k at k x rate / size Hz.
std::vector<double> PowerSpectrum(const std::vector<int16_t>& samples);

// The bin with the most power.
int PeakBin(const std::vector<double>& power);

// The share of all power that lies in bins [first, last].
double PowerShare(const std::vector<double>& power, int first, int last);

double Rms(const std::vector<int16_t>& samples);

}  // namespace nvoxtest
