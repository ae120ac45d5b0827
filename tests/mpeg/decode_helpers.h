// Helpers of the decoder tests: reading data files and running whole streams
// through the decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/mpeg/mp3_status.h"

namespace mp3test {

std::vector<uint8_t> ReadFile(const std::string& path);
std::string DataPath(const std::string& name);

struct DecodeOptions {
    int rateShift = 0;
    bool eightBit = false;
    bool forceMono = false;
    bool floatOutput = false;
    uint32_t ringSize = 8192;
    uint32_t chunk = 1000;   // input bytes fed at a time
};

struct DecodeResult {
    std::vector<uint8_t> pcm;             // every frame's output, in order
    std::vector<Mp3Status> statuses;      // the status of every decode call that located a frame
    int frames = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    bool ended = false;
};

// Feeds the whole stream (in pieces of `chunk` bytes), marks the end and
// decodes until the decoder reports the end of the stream.
DecodeResult DecodeStream(const std::vector<uint8_t>& stream, const DecodeOptions& options = {});

std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes);
std::vector<float> AsFloat(const std::vector<uint8_t>& bytes);

}  // namespace mp3test
