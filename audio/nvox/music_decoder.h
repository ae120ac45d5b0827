// The NVOX music decoder core: turns fixed-size packets of side information
// (band noise levels and tone lists) into 16-bit samples, one subframe at a
// time. It uses the C runtime heap and no framework service; the component
// shell (nvox_component.cpp) feeds it packets and collects its output.
//
// A packet's way to samples, in order:
//  1. The shell is configured from the stream's parameter atom
//     (SetCompressionInfo, nvox_info.cpp), and the core sized from it:
//     MusicDecoderConfigure and MusicDeriveStreamSizes (music_decoder.cpp).
//  2. The shell pulls packets from its source and hands the core one
//     subframe's worth at a time: PullBuffer and PullFromSource
//     (nvox_pull.cpp) call MusicDecoderDecodeSubframe (music_decoder.cpp).
//  3. At a packet's first subframe, its header and checksum: StartPacket
//     (music_decoder.cpp); a bad packet is replaced once by the last good
//     one kept.
//  4. Side information, read with the packet bit reader
//     (music_bit_reader.h) and the Huffman codes (music_huffman.cpp):
//     band noise levels, MusicDecodeBandLevels, then the tone lists,
//     MusicDecodeToneLists (music_side_info.cpp).
//  5. The subframe's spectrum: band noise, MusicAddNoise, and the tones due
//     in it, MusicAddDueTones (music_synthesis.cpp).
//  6. Back to time: MusicSynthesizeSubframe (music_synthesis.cpp) with the
//     Hartley transform, MusicHartleyTransform (music_hartley.cpp),
//     overlap-added into the output window.
//  7. The subframe's samples, rounded and clipped to 16 bits: ToSample in
//     MusicDecoderDecodeSubframe (music_decoder.cpp); the shell delivers
//     them (nvox_pull.cpp).
#pragma once

#include <cstdint>

// The seven stream parameters, in the order of the codec's parameter atom.
struct MusicStreamParams {
    uint32_t version;
    uint32_t channels;
    uint32_t sampleRate;   // Hz
    uint32_t bitRate;      // bit/s
    uint32_t blockSize;    // samples per packet (per channel)
    uint32_t frameSize;    // samples per subframe (per channel)
    uint32_t packetSize;   // bytes
};

// What the decoder is built to hold at most: two channels, frames of 8192
// samples, subframes of 256. Configurations beyond these are refused by the
// shell before they reach the core.
inline constexpr uint32_t kMusicMaxChannels = 2;
inline constexpr uint32_t kMusicMaxFrameSize = 8192;
inline constexpr uint32_t kMusicMaxSubframeSize = 256;

// Packets up to this size are kept, so that a following bad packet can be
// replaced by them.
inline constexpr uint32_t kMusicSavedPacketCapacity = 4096;

struct MusicDecoderState;

// The packet being decoded: its length in bytes and its bytes.
struct MusicPacketCursor {
    uint32_t length;
    const uint8_t* data;
};

// Where one subframe's samples go: room in bytes on the way in, bytes written
// on the way out; samples interleaved by channel.
struct MusicOutputCursor {
    uint32_t byteCount;
    int16_t* samples;
};

// Creates a decoder with the default configuration sizes (8192-sample
// frames, 256-sample subframes, two channels). Answers 0, -1 when memory
// can't be had (nothing is kept), -2 without an out pointer.
int MusicDecoderCreate(MusicDecoderState** outState);

// Derives every size from the parameters, resets the stream and writes back
// block size, frame size and packet size. The parameters must lie within the
// capacities above (one or two channels, a sample rate above 0); otherwise
// it answers -2 and changes nothing.
int MusicDecoderConfigure(MusicDecoderState* state, MusicStreamParams* params);

// What a configuration derives, without a decoder: writes block size, frame
// size and packet size into params; -2 for parameters beyond the
// capacities.
int MusicDeriveStreamSizes(MusicStreamParams* params);

// Decodes the next subframe. The 32 subframes of one packet are asked for in
// a row with the same packet; only the first of them reads it.
int MusicDecoderDecodeSubframe(MusicDecoderState* state, const MusicPacketCursor* packet,
                               MusicOutputCursor* output);

// Frees everything and clears the pointer; a null state is accepted.
void MusicDecoderDestroy(MusicDecoderState** state);

// The noise generator's seed is one value for the whole process, shared by
// every decoder and never reset by them. Tests set it to make runs
// reproducible; nothing in the library calls these.
void MusicNoiseSetSeed(uint32_t seed);
uint32_t MusicNoiseSeed();
