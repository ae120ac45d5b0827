// Packet content for the tests: varied noise levels and tones of every
// group, drawn from a small generator of its own so that each case is the
// same on every run.
#pragma once

#include <cstdint>

#include "packet_writer.h"

namespace nvoxtest {

struct ContentOptions {
    int tonesPerGroup = 3;
    int lowestLevel = -2;    // level values drawn from this range
    int highestLevel = 14;
    int lowestAmplitude = 8;
    int highestAmplitude = 20;
    bool stereoModes = true;  // draw modes 0-3 in stereo (else 0)
};

PacketContent VariedContent(const StreamShape& shape, uint32_t seed, const ContentOptions& options = {});

}  // namespace nvoxtest
