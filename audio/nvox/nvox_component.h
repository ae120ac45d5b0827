// The NVOX sound decompressor: its instance storage and the parts of its
// requests that live in their own files (information and the pull).
#pragma once

#include <cstdint>

#include "audio/nvox/music_decoder.h"
#include "platform/memory.h"
#include "platform/sound.h"

namespace nvox {

inline constexpr OSType kNvoxFormat = FourCharCode("NVOX");
inline constexpr OSType kMusicCodecParamsAtomType = FourCharCode("NVCA");
inline constexpr uint32_t kVersion = 0x00010031;

inline constexpr uint32_t kOutputBufferBytes = 32768;
// A pull decodes subframes until it holds this many sample frames.
inline constexpr uint32_t kPullFrames = 1024;

// The decompression atom list this decoder hands out and reads: 'frma'
// 'NVOX', the seven stream parameters in an 'NVCA' atom, the terminator.
inline constexpr uint32_t kFormatAtomBytes = 12;
inline constexpr uint32_t kMusicCodecParamsAtomBytes = 8 + 7 * 4;
inline constexpr uint32_t kDecompressionAtomListBytes = kFormatAtomBytes + kMusicCodecParamsAtomBytes + 8;
static_assert(kDecompressionAtomListBytes == 56);

inline constexpr MusicStreamParams kDefaultParams{1, 2, 44100, 24000, 8192, 256, 556};

struct NvoxDecoderStorage {
    // The leading words are 32-bit instance tokens: the delegate is the
    // second. The framework's record keeps its storage handle in the first
    // word, which a 64-bit handle does not fit; it is kept below.
    ComponentInstance self;
    ComponentInstance source;          // the upstream source (the delegate), None until attached
    Handle storageHandle;
    SoundBufferRecord* sourceBuffer;   // the source's current record, null when none is held
    // End of the source buffer's bytes when its record tells their count,
    // else null (the count of samples is then all there is to go by).
    const uint8_t* sourceDataEnd;
    // The decoded record. Its flags are the source's, which may say that an
    // extended tail follows; the tail is kept zero so that it claims nothing.
    ExtendedSoundBufferRecord output;
    CompressionInfoRecord compressionInfo;
    MusicDecoderState* core;
    MusicStreamParams params;          // as last set (or the defaults)
    MusicStreamParams active;          // what the core was last configured with
    MusicPacketCursor packetCursor;
    MusicOutputCursor outputCursor;
    uint8_t configured;                // the core was configured from params since the last stop
    uint8_t paramsSet;                 // a 'wave' atom list has set params
    alignas(8) int16_t outputBuffer[kOutputBufferBytes / 2];
};

// Configures the core from params and keeps the result as the active
// configuration.
void ConfigureCore(NvoxDecoderStorage* s);

// Whether the decoder can take a stream of these parameters: one or two
// channels, a sample rate above 0, and channels, rate and bit rate that
// derive a packet that holds its header and fits the 16-bit fields of the
// compression information. The block, subframe and packet sizes given are
// not checked: configuring replaces them with the derived ones.
bool StreamParamsSupported(const MusicStreamParams& params);

// The 'cmfa' and 'wave' information.
ComponentResult GetCompressionInfo(NvoxDecoderStorage* s, CompressionInfoRecord* info);
ComponentResult SetCompressionInfo(NvoxDecoderStorage* s, const CompressionInfoRecord* info);
ComponentResult GetDecompressionAtoms(NvoxDecoderStorage* s, Handle* out);
ComponentResult SetDecompressionAtoms(NvoxDecoderStorage* s, const uint8_t* list);

// Request 4: the next buffer of decoded sound.
ComponentResult PullBuffer(NvoxDecoderStorage* s, SoundBufferRecord** out);

}  // namespace nvox
