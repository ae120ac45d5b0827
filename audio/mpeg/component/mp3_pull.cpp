// Pulling decoded sound: the source's compressed buffers go through the
// decoder's ring into the output buffer, either as a run of bytes (packets
// of variable size, with a byte count) or as whole packets of the stream's
// fixed geometry, in which lost packets are replaced by damaged frames so
// that the decoder's concealment fills the gap.
#include <algorithm>
#include <cstring>

#include "audio/mpeg/component/mp3_decompressor.h"

namespace mp3dec {
namespace {

// The first eight bytes of a packet that stands for a lost one.
constexpr uint8_t kGapMarker[8] = {0x41, 0x43, 0x4D, 0x00, 0x63, 0x72, 0x63, 0x00};

// Decode steps one pull may take: more than any buffer can need, so only a
// decoder that neither consumes nor produces reaches it.
constexpr int kMaxDecodeSteps = 4096;

bool IsErrorStatus(Mp3Status s) { return (s >> 30) == 3; }
bool IsNeedData(Mp3Status s) { return s == Mp3StatusNeedData || s == Mp3StatusNeedDataInSync; }

// Notes the channels of a frame just decoded into the output.
void NoteDecodedFrame(MpegSoundDecompressorState& s) {
    const uint32_t channels = s.decoder->GetFrameInfo().outputChannels;
    if (channels == 1 || channels == 2) s.decodedChannels = static_cast<uint16_t>(channels);
}

// Makes `record` the buffer being consumed.
void TakeSourceBuffer(MpegSoundDecompressorState& s, SoundBufferRecord* record) {
    s.current = record;
    s.cursorData = record->data;
    s.remainingCount = record->sampleCount;
    s.byteCountValid = false;
    s.remainingBytes = 0;
    if ((record->flags & kSoundBufferExtended) != 0) {
        const auto* extended = reinterpret_cast<const ExtendedSoundBufferRecord*>(record);
        s.byteCountValid = extended->tailFlags == kSoundBufferTailByteCountValid;
        s.remainingBytes = extended->byteCount;
    }
    s.output.flags = record->flags & ~kSoundBufferExtended;
    s.output.sampleRate = record->sampleRate;
    s.fromEnd = (record->flags & kSoundBufferFromEnd) != 0 ? 1 : 0;
}

ComponentResult PullFromSource(MpegSoundDecompressorState& s) {
    SoundBufferRecord* record = nullptr;
    const ComponentResult r = SoundSourcePullBuffer(s.source, &record);
    if (r != noErr) return r;
    if (record == nullptr) return ErrBadParameter;
    TakeSourceBuffer(s, record);
    return noErr;
}

void RefreshStreamInfo(MpegSoundDecompressorState& s) {
    s.streamInfo.recordSize = kCompressionInfoRecordSize;
    s.packetsPerCall = ComputeCompressionInfo(s, &s.streamInfo) == noErr ? 1 : 0;
    s.streamInfoStale = false;
}

bool VariableSizeMode(const MpegSoundDecompressorState& s) {
    return (s.current->flags & kSoundBufferExtended) != 0 && s.streamInfo.compressionKind == CompressionKindVariable &&
           s.byteCountValid;
}

// Whole packets left in the buffer: its sample count in packets, and no
// more than its byte count holds when it has one.
uint32_t WholePacketsLeft(const MpegSoundDecompressorState& s) {
    const uint32_t spp = s.streamInfo.samplesPerPacket;
    const uint32_t bpf = s.streamInfo.bytesPerFrame;
    if (spp == 0 || bpf == 0) return 0;
    uint32_t packets = s.remainingCount / spp;
    if (s.byteCountValid) packets = std::min(packets, s.remainingBytes / bpf);
    return packets;
}

// A buffer is used up when nothing of it is left to decode. In the fixed
// path a remainder smaller than a packet can never be decoded, so it counts
// as used up too (otherwise the buffer would never be replaced).
bool Exhausted(const MpegSoundDecompressorState& s) {
    if (VariableSizeMode(s)) return s.remainingBytes == 0;
    if (s.packetsPerCall == 0) return s.remainingCount == 0;
    return WholePacketsLeft(s) == 0;
}

void FinishOutput(MpegSoundDecompressorState& s, uint32_t produced) {
    const int channels = StreamChannels(s);
    s.output.channels = static_cast<int16_t>(channels);
    s.output.data = s.outputBuffer;
    s.output.sampleCount = produced / (static_cast<uint32_t>(channels) * 2);
}

void DecodeVariableSize(MpegSoundDecompressorState& s) {
    uint32_t produced = 0;
    MpegAudioDecoder* decoder = s.decoder;
    if (decoder == nullptr || s.packetsPerCall == 0) return FinishOutput(s, 0);
    for (int step = 0; step < kMaxDecodeSteps; ++step) {
        if (s.remainingBytes > 0 && s.cursorData != nullptr) {
            const uint32_t taken = decoder->PutInput(s.cursorData, s.remainingBytes);
            s.cursorData += taken;
            s.remainingBytes -= taken;
        }
        // Each frame is offered the space that is really left, and only
        // while a whole frame fits.
        const uint32_t space = kOutputBufferBytes - produced;
        if (space < kFrameOutputBytes) break;
        uint32_t bytes = 0;
        const Mp3Status status = decoder->Decode(s.outputBuffer + produced, space, &bytes);
        if (Mp3StatusSucceeded(status)) {
            produced += std::min(bytes, space);
            NoteDecodedFrame(s);
            // The count is what was decoded, whatever the 'wave'
            // information said a frame holds.
            const uint32_t frameBytes = static_cast<uint32_t>(StreamChannels(s)) * 2;
            if (produced / frameBytes >= s.streamInfo.samplesPerPacket) break;
        } else if (IsErrorStatus(status) || status == Mp3StatusEndOfStream) {
            break;
        } else if (IsNeedData(status)) {
            if (s.remainingBytes == 0) break;
        }
    }
    FinishOutput(s, produced);
}

// Puts the synthesised frames that stand for one lost packet into the
// ring: as many of the block's frames as the ring has room for.
void PutGapFrames(MpegSoundDecompressorState& s) {
    uint8_t frame[kSynthesisedFrameBytes];
    const uint32_t length = BuildSynthesisedFrame(static_cast<uint32_t>(s.sampleRate), StreamChannels(s), frame);
    if (length == 0) return;
    const uint32_t frames = std::min<uint32_t>(s.framesPerBlock, s.decoder->GetInputSpace() / length);
    for (uint32_t i = 0; i < frames; ++i) s.decoder->PutInput(frame, length);
}

struct Chunk {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t position;
};

// Feeds the chunk's next packets while the ring has room for them; false
// when nothing could be fed.
bool FeedPackets(MpegSoundDecompressorState& s, Chunk& chunk) {
    const uint32_t packetBytes = s.streamInfo.bytesPerPacket;
    bool fed = false;
    while (chunk.size - chunk.position >= packetBytes && s.decoder->GetInputSpace() >= packetBytes) {
        const uint8_t* packet = chunk.bytes + chunk.position;
        chunk.position += packetBytes;
        fed = true;
        if (packetBytes >= sizeof kGapMarker && std::memcmp(packet, kGapMarker, sizeof kGapMarker) == 0) {
            PutGapFrames(s);
        } else {
            s.decoder->PutInput(packet, packetBytes);
        }
    }
    return fed;
}

uint32_t DecodeChunk(MpegSoundDecompressorState& s, const uint8_t* bytes, uint32_t size) {
    const uint32_t limit = 2u * s.streamInfo.samplesPerPacket;
    if (limit >= kOutputBufferBytes || s.streamInfo.bytesPerPacket == 0) return 0;
    MpegAudioDecoder* decoder = s.decoder;
    Chunk chunk{bytes, size, 0};
    uint32_t produced = 0;
    FeedPackets(s, chunk);
    for (int step = 0; step < kMaxDecodeSteps && kOutputBufferBytes - produced > limit; ++step) {
        const uint32_t space = kOutputBufferBytes - produced;
        uint32_t bytesOut = 0;
        const Mp3Status status = decoder->Decode(s.outputBuffer + produced, space, &bytesOut);
        const bool inputLeft = chunk.position < chunk.size;
        if (Mp3StatusSucceeded(status)) {
            produced += std::min(bytesOut, space);
            NoteDecodedFrame(s);
            if (inputLeft && decoder->GetBufferedBytes() < decoder->GetFrameInfo().frameLengthBits / 8) {
                FeedPackets(s, chunk);
            }
        } else if (IsErrorStatus(status) || status == Mp3StatusEndOfStream) {
            break;
        } else if (IsNeedData(status)) {
            // Waiting for data that cannot come: the chunk is used up, or
            // what is left of it is less than a packet.
            if (!inputLeft || !FeedPackets(s, chunk)) break;
        }
    }
    return produced;
}

void DecodeFixedSize(MpegSoundDecompressorState& s) {
    uint32_t produced = 0;
    if (s.decoder == nullptr || s.packetsPerCall == 0) return FinishOutput(s, 0);
    const uint32_t spp = s.streamInfo.samplesPerPacket;
    const uint32_t bpf = s.streamInfo.bytesPerFrame;
    for (uint32_t packets = WholePacketsLeft(s); packets > 0; packets = WholePacketsLeft(s)) {
        const uint32_t n = std::min(packets, static_cast<uint32_t>(s.packetsPerCall));
        const uint8_t* chunk = s.cursorData;
        if (s.fromEnd != 0) {
            // From the end: the last n packets of those left; the data
            // pointer stays where it is.
            chunk = s.cursorData + size_t(packets - n) * bpf;
        } else {
            s.cursorData += size_t(n) * bpf;
        }
        s.remainingCount -= n * spp;
        if (s.byteCountValid) s.remainingBytes -= n * bpf;
        if (chunk == nullptr) break;
        produced = DecodeChunk(s, chunk, n * bpf);
        if (produced > 0) break;
    }
    FinishOutput(s, produced);
}

}  // namespace

int StreamChannels(const MpegSoundDecompressorState& s) {
    if (s.decodedChannels >= 1) return s.decodedChannels;
    if (s.channels >= 1) return s.channels;
    if (s.current != nullptr && s.current->channels >= 1 && s.current->channels <= 2) return s.current->channels;
    return 1;
}

uint32_t BuildSynthesisedFrame(uint32_t sampleRate, int channels, uint8_t* out) {
    struct Row {
        uint32_t rate;
        uint32_t bytes;
        uint8_t second;
        uint8_t third;
    };
    // Bit-rate index 1, protected, unpadded.
    static constexpr Row kRows[] = {
        {8000, 72, 0xE2, 0x18},  {11025, 52, 0xE2, 0x10}, {12000, 48, 0xE2, 0x14},
        {16000, 36, 0xF2, 0x18}, {22050, 26, 0xF2, 0x10}, {24000, 24, 0xF2, 0x14},
        {32000, 144, 0xFA, 0x18}, {44100, 104, 0xFA, 0x10}, {48000, 96, 0xFA, 0x14},
    };
    for (const Row& row : kRows) {
        if (row.rate != sampleRate) continue;
        std::memset(out, 0, row.bytes);
        out[0] = 0xFF;
        out[1] = row.second;
        out[2] = row.third;
        out[3] = channels == 2 ? 0x00 : 0xC0;
        // Check bytes that do not match the frame's CRC: the decoder takes
        // the frame as damaged and conceals it.
        out[4] = 0xFE;
        out[5] = 0xCA;
        return row.bytes;
    }
    return 0;
}

ComponentResult PullBuffer(MpegSoundDecompressorState* state, SoundBufferRecord** out) {
    if (state == nullptr || out == nullptr) return ErrBadParameter;
    MpegSoundDecompressorState& s = *state;
    if (s.current == nullptr) {
        if (const ComponentResult r = PullFromSource(s); r != noErr) return r;
        RefreshStreamInfo(s);
    } else if (s.streamInfoStale) {
        RefreshStreamInfo(s);
    }
    if (Exhausted(s)) {
        if (const ComponentResult r = PullFromSource(s); r != noErr) return r;
        if (s.streamInfoStale) RefreshStreamInfo(s);
    }
    if (s.current->format == s.output.format || s.current->data == nullptr) {
        *out = s.current;
        s.current = nullptr;
        return noErr;
    }
    if (VariableSizeMode(s)) {
        DecodeVariableSize(s);
    } else {
        DecodeFixedSize(s);
    }
    *out = &s.output;
    return noErr;
}

}  // namespace mp3dec
