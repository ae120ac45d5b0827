// The MPEG audio sound decompressor: answers the sound decompressor
// protocol, pulls compressed packets from its upstream source, decodes them
// with an MpegAudioDecoder and hands native-order 16-bit PCM ('sowt') on.
//
// This header gives the exported entry point and the pieces of the
// component that work on its state alone, for the component's own files and
// its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/mpeg/mpeg_audio_decoder.h"
#include "platform/sound.h"
#include "platform/sync_object.h"

// The exported entry point. Its exported name begins with two underscores,
// which C++ reserves, so the function has a name of its own and the symbol
// takes the exported name.
extern "C" __attribute__((visibility("default"))) ComponentResult Mp3DecompDispatch(ComponentParameters* params,
                                                                                  void* storage)
    __asm__("__mp3DecompComponentDispatch");

namespace mp3dec {

inline constexpr uint32_t kVersion = 0x0001000E;
// The format decoded when the component's own description can't be read:
// 'ms' followed by the 16-bit WAVE format tag 85.
inline constexpr OSType kDefaultFormat = 0x6D730055;
inline constexpr uint16_t kWaveFormatTagMpegLayer3 = 85;
// waveFlags: the stream has a variable bit rate (packets of variable size).
inline constexpr uint32_t kWaveFlagVariableBitRate = 0x100;

inline constexpr uint32_t kFrameOutputBytes = 4608;                 // 1152 samples x 2 channels x 2 bytes
inline constexpr uint32_t kOutputBufferBytes = 8 * kFrameOutputBytes;
inline constexpr uint32_t kInputRingBytes = 8192;
inline constexpr uint32_t kRequestedSampleCount = 4608;
// The longest synthesised gap frame (32000 Hz).
inline constexpr uint32_t kSynthesisedFrameBytes = 144;
// The largest packet the fixed-size path feeds: it leaves the ring room for
// the longest MPEG audio frame (1441 bytes) and the header after it, so a
// decoder waiting for data can always be given the next packet.
inline constexpr uint32_t kMaxPacketBytes = kInputRingBytes - 2048;
inline constexpr uint32_t kMinPacketBytes = 8;   // a gap packet's marker is 8 bytes

// The instance storage (a cleared, locked handle; host byte order).
struct MpegSoundDecompressorState {
    ComponentInstance source;       // the upstream source, the delegate; first word
    SoundBufferRecord output;       // own output record
    uint32_t sourceId;
    int32_t packetsPerCall;         // 0 until the stream's compression information is known, then 1
    uint32_t requestedCount;        // written into every set-output-format request
    CompressionInfoRecord streamInfo;
    OSType format;                  // the compressed format
    uint8_t outputBuffer[kOutputBufferBytes];
    uint8_t inputRing[kInputRingBytes];
    Handle storageHandle;
    SoundBufferRecord* current;     // the source's record being consumed, or none
    uint8_t fromEnd;                // its flags have kSoundBufferFromEnd
    SyncObject lock;
    MpegAudioDecoder* decoder;      // in decoderObject, or none
    uint16_t channels;              // stream parameters from the 'wave' information
    uint16_t framesPerBlock;
    uint16_t blockSize;
    uint32_t waveFlags;
    int32_t bitRate;                // bits per second
    int32_t sampleRate;             // Hz; 0 = not yet known

    // The consumer's place in `current`. The source's record is lent and
    // stays as the source made it; what is left of it is kept here.
    uint8_t* cursorData;
    uint32_t remainingCount;        // samples, in the units of the samples-per-packet field
    uint32_t remainingBytes;        // of a record with a valid byte count
    bool byteCountValid;
    // A new 'wave' list was taken since streamInfo was computed.
    bool streamInfoStale;
    // Channels of the frames last decoded, 0 while none has been since the
    // decoder was made or reset. The output is labelled by what the frames
    // hold, not by what the source's record claims.
    uint16_t decodedChannels;

    alignas(MpegAudioDecoder) unsigned char decoderObject[sizeof(MpegAudioDecoder)];
};
static_assert(offsetof(MpegSoundDecompressorState, source) == 0);

// Compression information from the stream parameters into *info (its size
// field above 20 becomes 20). Answers ErrBadParameter, with the defaults
// {kind -1, 2304, 417, 834, 2} written, while the parameters are not known
// or give no usable packet geometry; else 0.
ComponentResult ComputeCompressionInfo(const MpegSoundDecompressorState& state, CompressionInfoRecord* info);

// The 68-byte 'wave' information in a new handle at *out (the caller's).
ComponentResult BuildDecompressionAtoms(const MpegSoundDecompressorState& state, Handle* out);
inline constexpr uint32_t kDecompressionAtomsBytes = 68;

// Takes the stream parameters from a 'wave' atom list.
ComponentResult ParseDecompressionAtoms(MpegSoundDecompressorState& state, const uint8_t* list);

// Bytes per packet the parameters give (before the 16-bit cut).
uint32_t PacketBytesOf(uint32_t sampleRate, uint32_t bitRate, uint16_t blockSize, uint16_t framesPerBlock);
// True for the nine MPEG audio sample rates.
bool IsMpegSampleRate(uint32_t sampleRate);

// The stream's channel count: that of the frames last decoded, else that of
// the 'wave' information, else (neither known) the source record's, else 1.
int StreamChannels(const MpegSoundDecompressorState& state);

// A synthesised frame that stands for a lost packet at this rate and
// channel count: writes it to `out` (room for kSynthesisedFrameBytes) and
// answers its length, or 0 for a rate outside the nine.
uint32_t BuildSynthesisedFrame(uint32_t sampleRate, int channels, uint8_t* out);

// Request 4.
ComponentResult PullBuffer(MpegSoundDecompressorState* state, SoundBufferRecord** out);

}  // namespace mp3dec
