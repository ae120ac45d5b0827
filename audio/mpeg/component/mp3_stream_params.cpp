// The stream parameters of the MPEG audio decompressor: the 'wave'
// information it hands out and takes, and the packet geometry
// (compression information) derived from it.
#include <cstring>

#include "audio/mpeg/component/mp3_decompressor.h"
#include "audio/sound_protocol/decompression_atoms.h"
#include "platform/memory.h"

namespace mp3dec {
namespace {

using namespace sound;

// Payload offsets of the WaveFormatAtom (a WAVE format header of tag 85,
// little-endian) and the bytes the decompressor reads of it.
constexpr uint32_t kWaveTag = 0;
constexpr uint32_t kWaveChannels = 2;
constexpr uint32_t kWaveSampleRate = 4;
constexpr uint32_t kWaveAverageBytesPerSecond = 8;
constexpr uint32_t kWaveFlags = 20;
constexpr uint32_t kWaveBlockSize = 24;
constexpr uint32_t kWaveFramesPerBlock = 26;
constexpr uint32_t kWavePayloadRead = 28;

uint32_t SamplesPerFrame(uint32_t sampleRate) { return sampleRate > 24000 ? 1152 : 576; }

// Samples per packet in the units of the record: sample frames for packets
// of variable size, single-channel samples otherwise.
uint32_t SamplesPerPacketOf(uint32_t sampleRate, uint16_t channels, uint16_t framesPerBlock, uint32_t waveFlags) {
    uint32_t samples = SamplesPerFrame(sampleRate) * (framesPerBlock > 1 ? framesPerBlock : 1u);
    if ((waveFlags & kWaveFlagVariableBitRate) == 0) samples *= channels;
    return samples;
}

struct StreamParameters {
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t averageBytesPerSecond;
    uint32_t waveFlags;
    uint16_t blockSize;
    uint16_t framesPerBlock;
};

// The parameters decode only when they describe an MPEG audio stream this
// decompressor can feed: one or two channels, an MPEG sample rate, at least
// one frame a block, packets of 8 bytes (a gap packet's marker) up to what
// the ring can always take, and sample counts that fit their 16-bit fields.
bool ParametersUsable(const StreamParameters& p) {
    if (p.channels < 1 || p.channels > 2) return false;
    if (!IsMpegSampleRate(p.sampleRate) || p.framesPerBlock < 1) return false;
    if (p.averageBytesPerSecond > uint32_t(INT32_MAX) / 8) return false;
    const uint32_t packetBytes = PacketBytesOf(p.sampleRate, p.averageBytesPerSecond * 8, p.blockSize, p.framesPerBlock);
    if (packetBytes < kMinPacketBytes || packetBytes > kMaxPacketBytes) return false;
    if (packetBytes * p.channels > 0xFFFF) return false;
    return SamplesPerPacketOf(p.sampleRate, p.channels, p.framesPerBlock, p.waveFlags) <= 0xFFFF;
}

struct ParseContext {
    MpegSoundDecompressorState* state;
    ComponentResult pending;
    uint16_t endian;
};

ComponentResult VisitAtom(void* context, const DecompressionAtom& atom) {
    auto& c = *static_cast<ParseContext*>(context);
    MpegSoundDecompressorState& s = *c.state;
    if (atom.type == kFormatAtomType) {
        // One too short to name a format names none.
        if (atom.payloadSize < 4) c.pending = ErrBadParameter;
    } else if (atom.type == kEndianAtomType) {
        if (atom.payloadSize < 2) {
            c.pending = ErrBadParameter;
        } else {
            SyncObjectEnter(s.lock);
            c.endian = LoadBigEndian16(atom.payload);
            SyncObjectLeave(s.lock);
        }
    } else if (atom.type == s.format) {
        if (atom.payloadSize < 2 || LoadLittleEndian16(atom.payload + kWaveTag) != kWaveFormatTagMpegLayer3) {
            c.pending = ErrBadParameter;
        } else if (atom.payloadSize < kWavePayloadRead) {
            // A format header too short for the fields read from it.
            c.pending = ErrBadParameter;
        } else {
            const uint8_t* p = atom.payload;
            const StreamParameters params{LoadLittleEndian16(p + kWaveChannels), LoadLittleEndian32(p + kWaveSampleRate),
                                          LoadLittleEndian32(p + kWaveAverageBytesPerSecond),
                                          LoadLittleEndian32(p + kWaveFlags), LoadLittleEndian16(p + kWaveBlockSize),
                                          LoadLittleEndian16(p + kWaveFramesPerBlock)};
            if (!ParametersUsable(params)) {
                c.pending = ErrBadParameter;
            } else {
                s.channels = params.channels;
                s.sampleRate = static_cast<int32_t>(params.sampleRate);
                s.bitRate = static_cast<int32_t>(params.averageBytesPerSecond * 8);
                s.waveFlags = params.waveFlags;
                s.blockSize = params.blockSize;
                s.framesPerBlock = params.framesPerBlock;
                s.streamInfoStale = true;
            }
        }
    }
    return noErr;
}

}  // namespace

bool IsMpegSampleRate(uint32_t sampleRate) {
    switch (sampleRate) {
        case 8000: case 11025: case 12000: case 16000: case 22050: case 24000: case 32000: case 44100: case 48000:
            return true;
        default:
            return false;
    }
}

uint32_t PacketBytesOf(uint32_t sampleRate, uint32_t bitRate, uint16_t blockSize, uint16_t framesPerBlock) {
    if (blockSize > 1) return blockSize;
    if (sampleRate == 0) return 0;
    const double k = sampleRate > 24000 ? 144.0 : 72.0;
    const double bytes = static_cast<double>(bitRate) / static_cast<double>(sampleRate) * k;
    // The rate is at least 1 Hz and the bit rate below 2^32, so this fits.
    uint32_t packet = static_cast<uint32_t>(bytes);
    if (framesPerBlock > 1) packet *= framesPerBlock;
    return packet;
}

ComponentResult ComputeCompressionInfo(const MpegSoundDecompressorState& state, CompressionInfoRecord* info) {
    if (info->recordSize > kCompressionInfoRecordSize) info->recordSize = kCompressionInfoRecordSize;
    info->format = state.format;
    info->bytesPerSample = 2;
    if (state.sampleRate == 0) {
        info->compressionKind = CompressionKindFixed;
        info->samplesPerPacket = 2304;
        info->bytesPerPacket = 417;
        info->bytesPerFrame = 834;
        return ErrBadParameter;
    }
    const uint32_t rate = static_cast<uint32_t>(state.sampleRate);
    const StreamParameters params{state.channels, rate, static_cast<uint32_t>(state.bitRate) / 8, state.waveFlags,
                                  state.blockSize, state.framesPerBlock};
    const uint32_t packetBytes = PacketBytesOf(rate, static_cast<uint32_t>(state.bitRate), state.blockSize,
                                               state.framesPerBlock);
    info->bytesPerPacket = static_cast<uint16_t>(packetBytes);
    info->compressionKind =
        (state.waveFlags & kWaveFlagVariableBitRate) != 0 ? CompressionKindVariable : CompressionKindFixed;
    info->samplesPerPacket =
        static_cast<uint16_t>(SamplesPerPacketOf(rate, state.channels, state.framesPerBlock, state.waveFlags));
    info->bytesPerFrame = static_cast<uint16_t>(info->bytesPerPacket * state.channels);
    return ParametersUsable(params) ? noErr : ErrBadParameter;
}

ComponentResult BuildDecompressionAtoms(const MpegSoundDecompressorState& state, Handle* out) {
    if (state.sampleRate == 0) return ErrBadParameter;
    Handle h = HandleAlloc(kDecompressionAtomsBytes);
    if (h == nullptr) {
        const OSErr err = MemLastError();
        return err != noErr ? err : ErrOutOfMemory;
    }
    uint8_t* b = *h;
    std::memset(b, 0, kDecompressionAtomsBytes);
    StoreBigEndian32(b + 0, 12);
    StoreBigEndian32(b + 4, kFormatAtomType);
    StoreBigEndian32(b + 8, state.format);
    StoreBigEndian32(b + 12, 38);
    StoreBigEndian32(b + 16, state.format);
    StoreLittleEndian16(b + 20, kWaveFormatTagMpegLayer3);
    StoreLittleEndian16(b + 22, state.channels);
    StoreLittleEndian32(b + 24, static_cast<uint32_t>(state.sampleRate));
    StoreLittleEndian32(b + 28, static_cast<uint32_t>(state.bitRate / 8));
    StoreLittleEndian16(b + 32, 1);    // block align
    StoreLittleEndian16(b + 34, 0);    // bits per sample
    StoreLittleEndian16(b + 36, 12);   // extra size
    StoreLittleEndian16(b + 38, 1);    // id
    StoreLittleEndian32(b + 40, state.waveFlags);
    StoreLittleEndian16(b + 44, state.blockSize);
    StoreLittleEndian16(b + 46, state.framesPerBlock);
    StoreLittleEndian16(b + 48, 0);    // codec delay
    StoreBigEndian32(b + 50, 10);
    StoreBigEndian32(b + 54, kEndianAtomType);
    StoreBigEndian16(b + 58, 0);
    StoreBigEndian32(b + 60, 8);
    StoreBigEndian32(b + 64, kTerminatorAtomType);
    *out = h;
    return noErr;
}

ComponentResult ParseDecompressionAtoms(MpegSoundDecompressorState& state, const uint8_t* list) {
    ParseContext context{&state, noErr, 0};
    const ComponentResult walked =
        WalkDecompressionAtoms(list, kMaxDecompressionAtomListBytes, state.format, &VisitAtom, &context);
    if (walked != noErr) return walked;
    if (context.endian != 0) return ErrBadParameter;
    return context.pending;
}

}  // namespace mp3dec
