// The tests' NVOX packet writer. There is no public encoder, so packets are
// written from the packet syntax with chosen content: band levels per
// channel and band over the 16 level steps, and tones in the five groups.
// The Huffman code words come from the independently built table in
// data/huffman_codes.txt, not from the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stream_shape.h"

namespace nvoxtest {

// One code word: `length` bits, the first one sent in bit 0.
struct CodeWord {
    uint32_t bits = 0;
    int length = 0;   // 0: the symbol has no code word
};
using CodeTable = std::array<CodeWord, 256>;

// The six code tables of data/huffman_codes.txt.
const std::array<CodeTable, 6>& GoldenCodes();

// Bits packed least significant first into 16-bit little-endian words,
// which is the same as least significant first into bytes.
class BitWriter {
public:
    void Put(uint32_t value, int bits);
    size_t BitCount() const { return bitCount_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // A value of a code: its symbol's word, or the escape with a width and
    // the value when the value has no word of its own.
    void PutValue(int code, uint32_t value);
    // The same in value-class form: class v of the value, then its offset in
    // v >> 2 bits.
    void PutClassValue(int code, uint32_t value);
    // The escape with an explicit width (1-8 bits).
    void PutEscape(int code, uint32_t value, int width);

private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

uint32_t ValueClassBase(int v);

// A band's levels over the 16 steps: the value at step 0, then runs; a run
// of length r goes from the step t it starts at to step t + r + 1, where
// the value has changed by `delta`, ramping in between. Runs are written
// until step 15 is reached; if they stop short, a flat run finishes the
// track.
struct LevelRun {
    uint32_t run = 14;
    int32_t delta = 0;
};
struct BandTrack {
    int32_t start = 1;   // level value z; the stored level code is z - 1
    std::vector<LevelRun> runs;
};

// The level code of every step of a track (0 = no noise), as the stream
// defines it.
std::array<uint8_t, 16> LevelCodes(const BandTrack& track);

// A tone of group g (0-4) in row `row` (0 .. 2^(g+1) - 1) at `position`,
// in 1 / 2^(4-g) bins, 1 .. R - 2 with R = N / 2^(g+1). In stereo, mode 0
// puts it on channel 0, mode 1 on channel 1, modes 2 and 3 on both: the
// first on channel mode & 1 and a second one, with amplitude and phase
// lowered by the differences, on the other.
struct Tone {
    int group = 0;
    int row = 0;
    int position = 1;
    int mode = 0;
    int amplitude = 0;      // amplitude code, 0-255 (0 is silent)
    int phase = 0;          // 0-7
    int amplitudeDiff = 0;  // modes 2 and 3
    int phaseDiff = 0;
};

struct PacketContent {
    std::vector<std::vector<BandTrack>> levels;   // [channel][band]
    std::vector<Tone> tones;
    std::array<uint8_t, 4> header{0x4E, 0x56, 0x01, 0x02};   // ignored by the decoder
};

// Every band of every channel at one constant level value z (z = 1 is
// silent: level code 0).
PacketContent SilentContent(const StreamShape& shape, int32_t level = 1);
PacketContent ConstantLevels(const StreamShape& shape, int32_t level);

// Writes the packet: exactly shape.packetSize bytes, checksum filled in.
// Fails (empty result and a message) when the content does not fit the
// packet or breaks the syntax's rules (positions out of range or not
// increasing within a row).
std::vector<uint8_t> WritePacket(const StreamShape& shape, const PacketContent& content, std::string* error = nullptr);

// The checksum rule: the low 16 bits of the sum of the first `count` bytes
// but bytes 4 and 5.
uint16_t PacketChecksum(const std::vector<uint8_t>& packet, size_t count);

}  // namespace nvoxtest
