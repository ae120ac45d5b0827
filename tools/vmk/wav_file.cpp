#include "tools/vmk/wav_file.h"

#include "tools/vmk/command_support.h"

namespace vmk {
namespace {

void PutLE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
    PutLE16(b, uint16_t(v));
    PutLE16(b, uint16_t(v >> 16));
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

void PutSamples(std::vector<uint8_t>& b, const std::vector<int16_t>& samples) {
    for (int16_t s : samples) PutLE16(b, static_cast<uint16_t>(s));
}

}  // namespace

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int channels, uint32_t sampleRate,
                   std::string* error) {
    const uint64_t dataBytes = uint64_t(samples.size()) * 2;
    if (dataBytes > 0xFFFFFFFFull - 36) {
        *error = "too much sound for a WAVE file";
        return false;
    }
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    PutTag(b, "RIFF");
    PutLE32(b, static_cast<uint32_t>(36 + dataBytes));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutLE32(b, 16);
    PutLE16(b, 1);   // PCM
    PutLE16(b, static_cast<uint16_t>(channels));
    PutLE32(b, sampleRate);
    PutLE32(b, sampleRate * uint32_t(channels) * 2);
    PutLE16(b, static_cast<uint16_t>(channels * 2));
    PutLE16(b, 16);
    PutTag(b, "data");
    PutLE32(b, static_cast<uint32_t>(dataBytes));
    PutSamples(b, samples);
    return WriteWholeFile(path, b.data(), b.size(), error);
}

bool WriteRawSamples(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
    std::vector<uint8_t> b;
    b.reserve(samples.size() * 2);
    PutSamples(b, samples);
    return WriteWholeFile(path, b.data(), b.size(), error);
}

}  // namespace vmk
