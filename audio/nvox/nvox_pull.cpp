// The NVOX decompressor's pull: takes packets from the source's current
// buffer and decodes them a subframe at a time until a pull's worth of
// sample frames is ready.
//
// The source's record is lent, and the loop counts it down in place: its
// sample count drops by a subframe and its data pointer moves on by a packet
// at each packet's end, so that an emptied record is pulled again.
#include "audio/nvox/nvox_component.h"

namespace nvox {
namespace {

ComponentResult PullFromSource(NvoxDecoderStorage* s) {
    SoundBufferRecord* record = nullptr;
    s->sourceBuffer = nullptr;
    s->sourceDataEnd = nullptr;
    if (const ComponentResult r = SoundSourcePullBuffer(s->source, &record); r != noErr) return r;
    if (record == nullptr) return ErrBadParameter;
    s->sourceBuffer = record;
    if ((record->flags & kSoundBufferExtended) != 0 && record->data != nullptr) {
        const auto* extended = reinterpret_cast<const ExtendedSoundBufferRecord*>(record);
        if ((extended->tailFlags & kSoundBufferTailByteCountValid) != 0) {
            s->sourceDataEnd = record->data + extended->byteCount;
        }
    }
    s->output.base.flags = record->flags;
    s->output.base.sampleRate = record->sampleRate;
    // The decoded record describes what the core writes, whatever the
    // source's record says its channels are.
    s->output.base.channels = static_cast<int16_t>(s->active.channels);
    return noErr;
}

// The bytes of the current packet that lie inside the source's buffer, as
// far as the buffer tells.
uint32_t PacketBytesAvailable(const NvoxDecoderStorage* s) {
    const uint32_t packetSize = s->active.packetSize;
    if (s->sourceDataEnd == nullptr) return packetSize;
    const uint8_t* at = s->packetCursor.data;
    if (at >= s->sourceDataEnd) return 0;
    const uintptr_t left = static_cast<uintptr_t>(s->sourceDataEnd - at);
    return left < packetSize ? static_cast<uint32_t>(left) : packetSize;
}

}  // namespace

ComponentResult PullBuffer(NvoxDecoderStorage* s, SoundBufferRecord** out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    if (s->sourceBuffer == nullptr) {
        if (const ComponentResult r = PullFromSource(s); r != noErr) return r;
    }
    if (s->sourceBuffer->sampleCount == 0) {
        if (const ComponentResult r = PullFromSource(s); r != noErr) return r;
    }
    SoundBufferRecord* source = s->sourceBuffer;
    if (source->format == kSoundFormatTwos16Native || source->data == nullptr) {
        // Handed through as it is; the next pull asks the source again.
        *out = source;
        s->sourceBuffer = nullptr;
        s->sourceDataEnd = nullptr;
        return noErr;
    }

    const uint32_t frameSize = s->active.frameSize;
    const uint32_t blockSize = s->active.blockSize;
    const uint32_t subframeBytes = 2 * s->active.channels * frameSize;
    ExtendedSoundBufferRecord& output = s->output;
    output.base.sampleCount = 0;
    output.base.data = reinterpret_cast<uint8_t*>(s->outputBuffer);
    *out = &output.base;
    s->packetCursor = {s->active.packetSize, source->data};
    s->outputCursor = {subframeBytes, s->outputBuffer};
    uint32_t written = 0;

    while (output.base.sampleCount < kPullFrames && source->sampleCount != 0) {
        // A remainder shorter than a subframe can't be decoded; it is
        // dropped so that the next pull takes a new buffer.
        if (source->sampleCount < frameSize) {
            source->sampleCount = 0;
            break;
        }
        if (written + subframeBytes > kOutputBufferBytes) break;
        const MusicPacketCursor packet{PacketBytesAvailable(s), s->packetCursor.data};
        s->outputCursor.byteCount = subframeBytes;
        MusicDecoderDecodeSubframe(s->core, &packet, &s->outputCursor);
        s->outputCursor.samples += s->outputCursor.byteCount / 2;
        written += s->outputCursor.byteCount;
        output.base.sampleCount += frameSize;
        source->sampleCount -= frameSize;
        if (source->sampleCount % blockSize == 0) {
            source->data += s->active.packetSize;
            s->packetCursor.data += s->active.packetSize;
        }
    }
    return noErr;
}

}  // namespace nvox
