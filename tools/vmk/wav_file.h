// 16-bit linear sound written as a WAVE file or as raw little-endian
// samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmk {

// Interleaved samples, channels x rate, into a WAVE file of 16-bit PCM.
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int channels, uint32_t sampleRate,
                   std::string* error);
// The samples alone, little-endian, interleaved.
bool WriteRawSamples(const std::string& path, const std::vector<int16_t>& samples, std::string* error);

}  // namespace vmk
