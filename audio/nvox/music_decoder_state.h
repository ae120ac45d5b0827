// The decoder core's state and the steps that its parts share: side
// information (music_side_info.cpp), synthesis (music_synthesis.cpp) and
// the Hartley transform (music_hartley.cpp).
#pragma once

#include <cstdint>

#include "audio/nvox/music_bit_reader.h"
#include "audio/nvox/music_decoder.h"
#include "audio/nvox/music_huffman.h"

inline constexpr int kMusicSubframes = 32;
inline constexpr int kMusicLevelSteps = 16;
inline constexpr int kMusicMaxBands = 19;
inline constexpr int kMusicToneGroups = 5;
inline constexpr int kMusicMaxTones = 10000;
inline constexpr int kMusicSineLength = 512;
inline constexpr uint32_t kMusicMaxTransformSize = 2 * kMusicMaxSubframeSize;
inline constexpr uint32_t kMusicMaxWindowLength = 4 * kMusicMaxFrameSize;
// Bytes of the packet header: two ignored words' worth and the checksum.
inline constexpr uint32_t kMusicPacketHeaderBytes = 6;

struct MusicTone {
    int16_t start;       // subframe at which it begins
    uint8_t channel;
    int16_t position;    // in the group's fraction of a bin
    int16_t amplitude;   // amplitude code
    uint8_t phase;       // eighths of a cycle
};

struct MusicDecoderState {
    // Sizes.
    uint32_t frameLog2;
    uint32_t fftLog2;
    uint32_t frameSize;      // N
    uint32_t windowLength;   // 4N
    uint32_t subframeSize;   // M
    uint32_t fftSize;        // 2M
    uint32_t subframes;
    uint32_t levelSteps;
    uint32_t lastBin;        // M - 1

    // Bit reader and packet checks.
    MusicBitReader reader;
    uint32_t packetBad;
    uint32_t packetBytes;    // the configured packet size

    float bandWeights[kMusicMaxBands][256];
    float* noiseWork;        // M floats

    MusicTone tones[kMusicMaxTones];
    int32_t toneCount;
    int32_t groupStart[kMusicToneGroups];   // -1 = no tones
    int32_t groupEnd[kMusicToneGroups];

    uint32_t packetLength;   // as given with the current call
    float* outputSamples;    // windowLength x channels floats, interleaved
    float* outputWindow;
    uint32_t windowPosition; // in frames
    uint32_t subframe;       // the next one, 0-31

    uint32_t rateClass;
    uint32_t channels;
    uint32_t layout;

    uint8_t levels[kMusicMaxChannels][kMusicLevelSteps][kMusicMaxBands];

    float* spectrumA[kMusicMaxChannels];   // 64 subframes of M bins each
    float* spectrumB[kMusicMaxChannels];
    uint32_t halfBase;                     // 0 or 32M

    uint32_t savedPacketValid;
    uint32_t replaying;
    uint32_t savedPacketLength;
    uint8_t savedPacket[kMusicSavedPacketCapacity];

    MusicHuffmanTree trees[kMusicCodeCount];

    float toneWindows[kMusicToneGroups][31];
    float sineTable[kMusicSineLength];
    float transformWork[kMusicMaxTransformSize];
    uint16_t bitReverse[kMusicMaxTransformSize];
};

// Band layouts: the number of bands and their edges in spectrum bins (band b
// spans E[b], E[b+1], E[b+2]).
int MusicBandCount(uint32_t layout);
const uint16_t* MusicBandEdges(uint32_t layout);

// The amplitude of a level or tone code: the table entry at the code modulo
// 64, 0 for a negative code.
float MusicAmplitude(int32_t code);

// Configuration steps.
void MusicBuildBandWeights(MusicDecoderState* state);
void MusicBuildToneWindows(MusicDecoderState* state);
void MusicBuildBitReverse(MusicDecoderState* state);

// Side information of a good packet, read after the header.
void MusicDecodeBandLevels(MusicDecoderState* state);
void MusicDecodeToneLists(MusicDecoderState* state);

// Synthesis of subframe k into the spectra.
void MusicAddNoise(MusicDecoderState* state, uint32_t k);
void MusicAddDueTones(MusicDecoderState* state, uint32_t k);

// One noise value in [-0.5, 0.5), advancing the process-wide seed.
float MusicNoiseNext();

// The unnormalised discrete Hartley transform of the n = fftSize values at
// data, in place; data holds them in bit-reversed index order.
void MusicHartleyTransform(const MusicDecoderState* state, float* data);

// Inverse transform of subframe k of one channel and its overlap-add into
// the output window.
void MusicSynthesizeSubframe(MusicDecoderState* state, uint32_t channel, uint32_t k);
