// The geometry of an NVOX stream as the tests work it out for themselves
// from channels, sample rate and bit rate: frame and subframe sizes, band
// layout and packet size.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/nvox/music_decoder.h"

namespace nvoxtest {

struct StreamShape {
    int channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t bitRate = 24000;
    int frameSize = 8192;    // N
    int subframeSize = 256;  // M
    int layout = 2;
    std::vector<int> edges;  // band edges in bins; band b spans edges b .. b + 2
    int packetSize = 556;

    int Bands() const { return static_cast<int>(edges.size()) - 2; }
    int TransformSize() const { return 2 * subframeSize; }
    MusicStreamParams Params() const;
};

StreamShape ShapeFor(int channels, uint32_t sampleRate, uint32_t bitRate);

// The 56-byte 'wave' atom list of a stream.
std::vector<uint8_t> WaveAtomsFor(const StreamShape& shape);

}  // namespace nvoxtest
