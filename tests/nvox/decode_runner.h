// Running packets through the decoder: straight through the core, or
// through the component as the framework's sound system pulls it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/sound_pull_driver.h"
#include "stream_shape.h"

namespace nvoxtest {

using Packet = std::vector<uint8_t>;

// Each packet's 32 subframes through a core configured for the shape, the
// noise seed set to `seed` first. A packet is given with its own size.
std::vector<int16_t> DecodeWithCore(const StreamShape& shape, const std::vector<Packet>& packets, uint32_t seed = 0);

// Registers the component (linked into the test program) and the stand-in
// components once.
void RegisterNvoxForTests();

// The packets, one after another, through the pull driver: the component
// configured by the shape's 'wave' atoms, fed by the stand-in packet source
// `packetsPerBuffer` packets a buffer. The noise seed is set first.
host::SoundPullResult DecodeWithPullDriver(const StreamShape& shape, const std::vector<Packet>& packets,
                                           uint32_t packetsPerBuffer = 1, uint32_t seed = 0);

std::vector<uint8_t> Concatenate(const std::vector<Packet>& packets);

// The largest difference between two sample runs of equal length (a very
// large number when their lengths differ).
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// One channel of interleaved samples.
std::vector<int16_t> ChannelOf(const std::vector<int16_t>& samples, int channels, int channel);

}  // namespace nvoxtest
