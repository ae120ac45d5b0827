// The decoder core's life cycle and its subframe cycle: creation,
// configuration from the stream parameters, the packet header and checksum
// with the replacement of a bad packet, and the conversion of the output
// window to 16-bit samples.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/nvox/music_decoder_state.h"

namespace {

// Decodes one subframe per call from state that lives across calls. MusicDecoderCreate allocates
// buffers for the largest configuration, so MusicDecoderConfigure only sets sizes, clears the
// stream and rebuilds tables; it must run before decoding. MusicDecoderDecodeSubframe reads side
// information at subframe 0 and keeps it in the state for the other 31. Two rings carry sound
// forward: the spectra, whose two halves swap at each packet, and the output window, which moves
// on one frame per packet and wraps after three.
constexpr uint32_t kSpectrumFloats = 2 * kMusicSubframes * kMusicMaxSubframeSize;

// Also serves a half-built state: the state comes zeroed from calloc, so buffers not yet allocated
// are null, which free accepts.
void FreeBuffers(MusicDecoderState* state) {
    std::free(state->noiseWork);
    for (uint32_t c = 0; c < kMusicMaxChannels; c++) {
        std::free(state->spectrumA[c]);
        std::free(state->spectrumB[c]);
    }
    std::free(state->outputSamples);
}

template <class T>
bool AllocateZeroed(T** out, size_t count) {
    *out = static_cast<T*>(std::calloc(count, sizeof(T)));
    return *out != nullptr;
}

void ResetStream(MusicDecoderState* state) {
    state->subframe = 0;
    state->packetBad = 0;
    state->savedPacketValid = 0;
    state->savedPacketLength = 0;
    state->replaying = 0;
    state->packetLength = 0;
    state->windowPosition = 0;
    state->halfBase = 0;
    state->outputWindow = state->outputSamples;
    state->toneCount = 0;
    // -1 marks an empty group, because 0 is a valid index into the tone array.
    for (int g = 0; g < kMusicToneGroups; g++) state->groupStart[g] = state->groupEnd[g] = -1;
    std::memset(state->levels, 0, sizeof(state->levels));
    for (uint32_t c = 0; c < kMusicMaxChannels; c++) {
        // Clears the full capacity, not just the configured size, so nothing remains from a stream
        // with other sizes.
        std::memset(state->spectrumA[c], 0, kSpectrumFloats * sizeof(float));
        std::memset(state->spectrumB[c], 0, kSpectrumFloats * sizeof(float));
    }
    std::memset(state->outputSamples, 0, kMusicMaxChannels * kMusicMaxWindowLength * sizeof(float));
    MusicBitReaderReset(&state->reader, nullptr, 0);
}

// The low 16 bits of the sum of the packet's first `count` bytes, bytes 4
// and 5 (the checksum itself) left out.
uint32_t PacketSum(const uint8_t* data, uint32_t count) {
    // The sum may wrap at 32 bits without changing its low 16 bits.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (i != 4 && i != 5) sum += data[i];
    }
    return sum & 0xFFFF;
}

// Reads the header at the start of a packet and decides whether the packet
// is good; a bad one is replaced once by the last good one kept. Leaves the
// reader after the header of whichever packet is to be decoded.
void StartPacket(MusicDecoderState* state) {
    MusicBitReader* reader = &state->reader;
    // The first four bytes are skipped. The checksum is then bytes 4 and 5, low byte first: 0x34,
    // 0x12 reads as 0x1234.
    MusicReadBits(reader, 16);
    MusicReadBits(reader, 8);
    MusicReadBits(reader, 8);
    const uint32_t checksum = MusicReadBits(reader, 16);

    // A packet shorter than the configured size (or than its header) is
    // truncated: bad, and summed only as far as it goes.
    const uint32_t length = state->packetLength;
    // The sum below runs over packetBytes bytes, so it is taken only once this test has shown that
    // the packet holds that many.
    const bool whole = reader->Data() != nullptr && length >= kMusicPacketHeaderBytes && length >= state->packetBytes;
    state->packetBad = !(whole && checksum == PacketSum(reader->Data(), state->packetBytes));

    if (!state->packetBad) {
        // Only the last good packet may stand in for a bad one: one too long
        // to keep leaves nothing to replay.
        state->replaying = 0;
        if (length < kMusicSavedPacketCapacity) {
            std::memcpy(state->savedPacket, reader->Data(), length);
            state->savedPacketLength = length;
            state->savedPacketValid = 1;
        } else {
            state->savedPacketValid = 0;
        }
    } else if (state->savedPacketValid && !state->replaying) {
        // Decode the kept copy in place of the bad packet, going on after its
        // header; the packet itself belongs to the caller and is not touched.
        reader->Reset(state->savedPacket, state->savedPacketLength);
        reader->SetBitsConsumed(int64_t{kMusicPacketHeaderBytes} * 8);
        state->packetBad = 0;
        // Stays set until a good packet arrives, so a second bad packet in a row keeps packetBad
        // and adds no noise or tones.
        state->replaying = 1;
    }
}

int16_t ToSample(float x) {
    const float r = std::nearbyint(x);
    // The limits are tested before the cast, since converting an out-of-range float to an integer
    // is undefined. NaN fails both comparisons and is caught by the self-comparison below.
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    if (!(r == r)) return 0;
    return static_cast<int16_t>(r);
}

}  // namespace

int MusicDecoderCreate(MusicDecoderState** outState) {
    if (outState == nullptr) return -2;
    *outState = nullptr;
    MusicDecoderState* state = nullptr;
    if (!AllocateZeroed(&state, 1)) return -1;

    state->frameLog2 = 13;
    state->fftLog2 = 9;
    state->frameSize = 8192;
    state->windowLength = 32768;
    state->subframeSize = 256;
    state->fftSize = 512;
    state->subframes = kMusicSubframes;
    state->levelSteps = kMusicLevelSteps;
    state->lastBin = 255;
    state->rateClass = 2;
    state->channels = 2;
    state->layout = 1;

    // The first failure stops the chain and leaves the remaining pointers null for FreeBuffers.
    bool made = MusicHuffmanInitCodes(state->trees) == 0 && AllocateZeroed(&state->noiseWork, kMusicMaxSubframeSize);
    for (uint32_t c = 0; made && c < kMusicMaxChannels; c++) {
        made = AllocateZeroed(&state->spectrumA[c], kSpectrumFloats) && AllocateZeroed(&state->spectrumB[c], kSpectrumFloats);
    }
    made = made && AllocateZeroed(&state->outputSamples, kMusicMaxChannels * kMusicMaxWindowLength);
    if (!made) {
        FreeBuffers(state);
        std::free(state);
        return -1;
    }
    for (int i = 0; i < kMusicSineLength; i++) {
        // One full cycle in 512 entries, so entry i + 128 is the cosine of entry i's angle; the
        // Hartley transform relies on this and wraps its index with 511.
        state->sineTable[i] = static_cast<float>(std::sin(2.0 * i * 3.1415927410125732 / 512.0));
    }
    state->halfBase = 0;
    state->outputWindow = state->outputSamples;
    for (int g = 0; g < kMusicToneGroups; g++) state->groupStart[g] = state->groupEnd[g] = -1;
    MusicBuildBitReverse(state);
    *outState = state;
    return 0;
}

namespace {

// The sizes that follow from the sample rate, the channels and the bit rate.
struct StreamShape {
    uint32_t rateClass;
    uint32_t layout;
    uint32_t packetSize;
};

// Refuses before writing to shape, so callers can return with the decoder and the parameters
// unchanged.
bool ShapeOf(const MusicStreamParams& params, StreamShape* shape) {
    if (params.channels < 1 || params.channels > kMusicMaxChannels || params.sampleRate == 0) return false;
    uint32_t base;
    if (params.sampleRate < 16000) {
        shape->rateClass = 0;
        base = 16000;
    } else if (params.sampleRate < 32000) {
        shape->rateClass = 1;
        base = 20000;
    } else {
        shape->rateClass = 2;
        base = 28000;
    }
    if (params.channels == 2) base = base * 3 / 2;
    static constexpr uint32_t kLayoutOfRatio[] = {4, 3, 2, 1, 0, 0, 0};
    // Rounds three times the bit rate over base to the nearest integer. Stereo at 48000 Hz and
    // 64000 bit/s has base 42000: 192000 / 42000 is 4.57, which gives 5 and layout 0.
    double ratio = std::trunc(params.bitRate * 3.0 / base + 0.5);
    if (ratio > 6) ratio = 6;
    shape->layout = kLayoutOfRatio[static_cast<int>(ratio)];

    const uint64_t frameSize = uint64_t(1) << (shape->rateClass + 11);
    // Bytes per frame, computed in 64 bits because the product can exceed 32. For 64000 bit/s at
    // 48000 Hz: 64000 * 8192 / 48000 is 10922 bits, or 1365 bytes, made even below as 1364.
    uint64_t packetSize = ((uint64_t(params.bitRate) * frameSize) / params.sampleRate) >> 3;
    // The largest even 32-bit value, so the narrowing below can't wrap.
    if (packetSize > 0xFFFFFFFEu) packetSize = 0xFFFFFFFEu;
    shape->packetSize = static_cast<uint32_t>(packetSize & ~uint64_t(1));
    return true;
}

void WriteBackSizes(const StreamShape& shape, MusicStreamParams* params) {
    params->blockSize = 1u << (shape.rateClass + 11);
    params->frameSize = 1u << (shape.rateClass + 6);
    params->packetSize = shape.packetSize;
}

}  // namespace

int MusicDeriveStreamSizes(MusicStreamParams* params) {
    StreamShape shape;
    if (params == nullptr || !ShapeOf(*params, &shape)) return -2;
    WriteBackSizes(shape, params);
    return 0;
}

int MusicDecoderConfigure(MusicDecoderState* state, MusicStreamParams* params) {
    StreamShape shape;
    if (state == nullptr || params == nullptr || !ShapeOf(*params, &shape)) return -2;
    state->rateClass = shape.rateClass;
    state->layout = shape.layout;
    state->frameLog2 = state->rateClass + 11;
    state->frameSize = 1u << state->frameLog2;
    state->windowLength = 4 * state->frameSize;
    state->subframeSize = 1u << (state->rateClass + 6);
    state->fftSize = 2 * state->subframeSize;
    state->fftLog2 = state->rateClass + 7;
    state->subframes = kMusicSubframes;
    // A frame is 32 subframes and a transform spans two, so this is 16 in every rate class.
    state->levelSteps = state->frameSize / state->fftSize;
    state->lastBin = state->subframeSize - 1;
    state->channels = params->channels;

    // Must follow the subframe size: halfBase is 0 or 32 M, and a value left from another M would
    // point at the wrong half.
    ResetStream(state);
    MusicBuildBandWeights(state);
    MusicBuildToneWindows(state);
    MusicBuildBitReverse(state);

    WriteBackSizes(shape, params);
    // Taken after the write-back, because until then params holds the caller's own packet size.
    state->packetBytes = params->packetSize;
    return 0;
}

int MusicDecoderDecodeSubframe(MusicDecoderState* state, const MusicPacketCursor* packet, MusicOutputCursor* output) {
    if (state == nullptr || packet == nullptr || output == nullptr) return -2;
    const uint32_t m = state->subframeSize;
    const uint32_t n = state->frameSize;
    const uint32_t channels = state->channels;
    const uint32_t k = state->subframe;

    state->packetLength = packet->length;
    MusicBitReaderReset(&state->reader, packet->data, packet->length);

    if (k == 0) {
        // Switches between 0 and 32 M, so with M = 256 the first packet after a reset uses bins
        // from 8192 and the next one from 0.
        state->halfBase = kMusicSubframes * m - state->halfBase;
        state->outputWindow = state->outputSamples + static_cast<size_t>(state->windowPosition) * channels;
        StartPacket(state);
        if (!state->packetBad) {
            MusicDecodeBandLevels(state);
            MusicDecodeToneLists(state);
        }
    }
    if (!state->packetBad) {
        MusicAddNoise(state, k);
        MusicAddDueTones(state, k);
    }
    // Runs for a bad packet too, so that what is already in the spectra and the overlap still
    // plays out.
    for (uint32_t c = 0; c < channels; c++) MusicSynthesizeSubframe(state, c, k);
    for (uint32_t c = 0; c < channels; c++) {
        // Empties the slot just played, so it holds nothing when the ring of 64 subframes returns
        // to it.
        std::memset(state->spectrumA[c] + state->halfBase + k * m, 0, m * sizeof(float));
        std::memset(state->spectrumB[c] + state->halfBase + k * m, 0, m * sizeof(float));
    }
    // Clears one frame ahead, where the next packet's subframe k will be added. At window position
    // 2N and k = 31 the cleared part ends exactly at 4N, the window's end.
    const size_t clearFrom = static_cast<size_t>(state->windowPosition + k * m + n) * channels;
    std::memset(state->outputSamples + clearFrom, 0, static_cast<size_t>(m) * channels * sizeof(float));

    state->subframe = k + 1;
    if (state->subframe == kMusicSubframes) {
        state->subframe = 0;
        state->windowPosition += n;
        // Positions run 0, N, 2N. At 3N the frame that already holds the overlap for the next
        // packet moves to the front.
        if (state->windowPosition >= 3 * n) {
            std::memmove(state->outputSamples, state->outputSamples + static_cast<size_t>(state->windowPosition) * channels,
                         static_cast<size_t>(n) * channels * sizeof(float));
            state->windowPosition = 0;
        }
    }

    uint32_t bytes = output->byteCount;
    // At most one subframe is delivered. Samples that don't fit are dropped, since the next call
    // goes on to the next subframe.
    if (bytes > channels * m * 2) bytes = channels * m * 2;
    // Without a sample buffer the stream still advances, and 0 bytes are reported.
    const uint32_t samples = output->samples != nullptr ? bytes / 2 : 0;
    // outputWindow still points at this packet's frame, even after the move above: that happens
    // with the frame at 2N and overwrites only the first N.
    const float* from = state->outputWindow + static_cast<size_t>(k) * m * channels;
    for (uint32_t i = 0; i < samples; i++) output->samples[i] = ToSample(from[i]);
    output->byteCount = samples * 2;
    return 0;
}

void MusicDecoderDestroy(MusicDecoderState** state) {
    if (state == nullptr || *state == nullptr) return;
    // The buffer pointers are stored in the state, so the buffers must go first.
    FreeBuffers(*state);
    std::free(*state);
    *state = nullptr;
}
