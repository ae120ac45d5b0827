// The frames of a raw MPEG audio file (Layer III), found by their headers
// the way a player finds them: tags at the start and the end are passed
// over, and bytes that are not part of a frame are skipped until two frames
// in a row agree again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmk {

struct MpegAudioFrames {
    std::vector<uint8_t> data;      // the frames, one after another
    std::vector<uint32_t> sizes;    // of each frame
    int channels = 0;               // of the first frame
    uint32_t sampleRate = 0;
    uint32_t samplesPerFrame = 0;
    uint32_t averageBytesPerSecond = 0;
    size_t skippedBytes = 0;        // bytes between frames that belong to none
};

// False (with a message) when the file holds no Layer III frame.
bool SplitMpegAudioFile(const std::vector<uint8_t>& file, MpegAudioFrames* out, std::string* error);

}  // namespace vmk
