// The sound track of an imported movie as a sound decompressor needs it:
// the decompressor's format, its 'wave' information from the track's sound
// description, and the compressed bytes the track's samples refer to, read
// through the media's data reference, with the size of each packet when the
// packets vary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/movies.h"

namespace vmk {

struct MovieSound {
    uint32_t format = 0;             // of the description
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;      // the description's sample size
    uint32_t sampleRate = 0;         // Hz
    int16_t compressionKind = 0;     // -1 fixed-size packets, -2 variable
    uint32_t bytesPerPacket = 0;     // of the description
    std::vector<uint8_t> waveAtoms;  // the description's 'wave' atom list
    std::vector<uint8_t> data;       // the referenced bytes, in sample order
    std::vector<uint32_t> packetSizes;   // for kind -2: one a sample
    int32_t samples = 0;             // of the media
};

// The first enabled sound track's sound; false (with a message) when there
// is none or its data can't be read. `progress` (may be empty) is told the
// runs read so far and in all.
bool ReadMovieSound(Movie movie, MovieSound* out, std::string* error,
                    void (*progress)(void* context, int done, int total) = nullptr, void* context = nullptr);

// The sample rate field of a sound description: unsigned 16.16, whose
// integer part is taken modulo 65536.
uint32_t SoundDescriptionRate(uint32_t fixedRate);

}  // namespace vmk
