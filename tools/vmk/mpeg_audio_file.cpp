#include "tools/vmk/mpeg_audio_file.h"

#include <algorithm>
#include <cstring>

namespace vmk {
namespace {

struct FrameHeader {
    int version;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int channels;
    uint32_t sampleRate;
    uint32_t length;      // bytes
    uint32_t samples;     // per frame
    uint32_t agreeBits;   // header bits every frame of one stream shares
};

// A Layer III header at p (4 bytes), from the tables of ISO/IEC 11172-3 and
// 13818-3 and the MPEG-2.5 extension.
bool ParseHeader(const uint8_t* p, FrameHeader* h) {
    const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if ((word >> 21) != 0x7FF) return false;
    const uint32_t versionBits = (word >> 19) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const uint32_t layerBits = (word >> 17) & 3;     // 1 = Layer III
    const uint32_t bitRateIndex = (word >> 12) & 15;
    const uint32_t rateIndex = (word >> 10) & 3;
    if (versionBits == 1 || layerBits != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return false;
    static constexpr uint32_t kMpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr uint32_t kMpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
    h->version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const uint32_t bitRate = (h->version == 0 ? kMpeg1Rates : kMpeg2Rates)[bitRateIndex] * 1000;
    h->sampleRate = kSampleRates[rateIndex] >> h->version;
    h->channels = ((word >> 6) & 3) == 3 ? 1 : 2;
    h->samples = h->version == 0 ? 1152 : 576;
    const uint32_t padding = (word >> 9) & 1;
    h->length = (h->version == 0 ? 144 : 72) * bitRate / h->sampleRate + padding;
    h->agreeBits = word & 0xFFFE0C00;
    return true;
}

// Bytes of an ID3v2 tag at the start of the file (0 without one).
size_t LeadingTagBytes(const std::vector<uint8_t>& f) {
    if (f.size() < 10 || std::memcmp(f.data(), "ID3", 3) != 0) return 0;
    for (int i = 6; i < 10; ++i) {
        if (f[i] & 0x80) return 0;
    }
    const size_t size = (size_t(f[6]) << 21) | (size_t(f[7]) << 14) | (size_t(f[8]) << 7) | f[9];
    const size_t footer = (f[5] & 0x10) != 0 ? 10 : 0;
    return std::min(f.size(), 10 + size + footer);
}

// Bytes of an ID3v1 tag at the end of the file (0 without one).
size_t TrailingTagBytes(const std::vector<uint8_t>& f, size_t start) {
    if (f.size() - start >= 128 && std::memcmp(&f[f.size() - 128], "TAG", 3) == 0) return 128;
    return 0;
}

}  // namespace

bool SplitMpegAudioFile(const std::vector<uint8_t>& file, MpegAudioFrames* out, std::string* error) {
    *out = {};
    const size_t start = LeadingTagBytes(file);
    const size_t end = file.size() - TrailingTagBytes(file, start);
    bool locked = false;
    uint32_t agree = 0;
    size_t pos = start;
    while (end - pos >= 4) {
        FrameHeader h;
        const bool parses = ParseHeader(&file[pos], &h) && h.length <= end - pos;
        bool take = false;
        if (parses && (!locked || h.agreeBits == agree)) {
            const size_t next = pos + h.length;
            FrameHeader n;
            // The first frame, and any after lost sync, must be followed by
            // one that agrees with it; a locked stream's last frame may end
            // the data.
            if (end - next >= 4 && ParseHeader(&file[next], &n)) {
                take = n.agreeBits == h.agreeBits;
            } else {
                take = locked && end - next < 4;
            }
        }
        if (!take) {
            ++out->skippedBytes;
            ++pos;
            if (locked) locked = false;
            continue;
        }
        if (out->sizes.empty()) {
            out->channels = h.channels;
            out->sampleRate = h.sampleRate;
            out->samplesPerFrame = h.samples;
        }
        locked = true;
        agree = h.agreeBits;
        out->data.insert(out->data.end(), file.begin() + pos, file.begin() + pos + h.length);
        out->sizes.push_back(h.length);
        pos += h.length;
    }
    out->skippedBytes += end - pos;
    if (out->sizes.empty()) {
        *error = "no MPEG audio Layer III frames found";
        return false;
    }
    const uint64_t samples = uint64_t(out->sizes.size()) * out->samplesPerFrame;
    out->averageBytesPerSecond = static_cast<uint32_t>(uint64_t(out->data.size()) * out->sampleRate / samples);
    return true;
}

}  // namespace vmk
