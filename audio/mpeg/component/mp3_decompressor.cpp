// The MPEG audio decompressor's request table and its requests other than
// the pull: open and close, registration, attaching the source, the output
// format, information, stop and start.
#include "audio/mpeg/component/mp3_decompressor.h"

#include <new>

#include "frame/frame_values.h"
#include "platform/memory.h"

namespace mp3dec {
namespace {

using namespace frame;
using State = MpegSoundDecompressorState;

// Builds the instance in a cleared handle, with the compressed format taken from the component's
// own subtype. The storage is attached to the instance only as the last step, so a failure on the
// way leaves it without any.
ComponentResult Mp3DecompOpen(void*, ComponentInstance self) {
    ComponentDescription description{};
    const OSType format =
        ComponentGetInfo(self, &description, nullptr, nullptr, nullptr) == noErr ? description.componentSubType
                                                                                  : kDefaultFormat;
    Handle h = HandleAllocClear(sizeof(State));
    if (h == nullptr) {
        const OSErr err = MemLastError();
        // A failed allocation must not answer noErr, even when the memory manager reports no
        // error.
        return err != noErr ? err : ErrOutOfMemory;
    }
    HandleMoveHigh(h);
    // The state is used through a plain pointer from here on, so its block must not move; it stays
    // locked until Mp3DecompClose.
    HandleLock(h);
    auto* s = new (*h) State;
    s->storageHandle = h;
    // Mp3DecompSetOutputFormat accepts just this format and sample size, and PullBuffer hands on
    // undecoded a source record already in this format.
    s->output.format = kSoundFormatTwos16Native;
    s->output.sampleSize = 16;
    s->requestedCount = kRequestedSampleCount;
    s->format = format;
    if (SyncObjectNew(&s->lock) != noErr) {
        HandleUnlock(h);
        HandleFree(h);
        return ErrOutOfMemory;
    }
    ComponentSetStorage(self, s);
    return noErr;
}

// The decoder lives inside the state's decoderObject, so it is destroyed in place and never
// deleted. Clearing the pointer makes a second call harmless.
void DestroyDecoder(State& s) {
    if (s.decoder != nullptr) s.decoder->~MpegAudioDecoder();
    s.decoder = nullptr;
}

// Releases in an order that matters: the lock and the decoder are part of the handle's block, so
// both go before the block does. Without storage there is nothing to release.
ComponentResult Mp3DecompClose(State* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    if (s->source != ComponentInstance::None) ComponentClose(s->source);
    SyncObjectFree(s->lock);
    DestroyDecoder(*s);
    s->output.sampleCount = 0;
    // Copied out first, because `s` itself lies in the block being freed.
    Handle h = s->storageHandle;
    HandleUnlock(h);
    HandleFree(h);
    return noErr;
}

// 0 registers the component: the sound system must host sound
// decompressors and be of version 3.3 or later.
ComponentResult Mp3DecompRegister(void*) {
    int32_t attribute = 0;
    if (SystemGetAttribute(kSystemAttributeSound, &attribute) != noErr) return 1;
    if ((attribute & kSoundAttributeDecompressors) == 0) return 1;
    const uint32_t version = SoundSystemGetVersion();
    const uint32_t major = version >> 24;
    const uint32_t minor = (version >> 16) & 0xFF;
    if (major < 3 || (major == 3 && minor < 3)) return 1;
    return 0;
}

ComponentResult Mp3DecompVersion(void*) { return static_cast<ComponentResult>(kVersion); }

// Declared ahead because kNegative refers to it, while its body needs kFrame, which is built from
// that table.
ComponentResult Mp3DecompCanDo(State* s, int16_t selector);

// The stream parameters are cleared with the fresh decoder, so the 'wave'
// information is set after the source is attached.
ComponentResult Mp3DecompAttachSource(State* s, uint32_t sourceId, ComponentInstance source) {
    if (s == nullptr) return ErrBadParameter;
    s->sourceId = sourceId;
    s->source = source;
    s->current = nullptr;
    // The new decoder is built in the same bytes, so the old one must be destroyed first.
    DestroyDecoder(*s);
    s->decoder = new (s->decoderObject) MpegAudioDecoder(s->inputRing, kInputRingBytes, 0, false, false);
    s->bitRate = 0;
    s->sampleRate = 0;
    s->channels = 0;
    s->framesPerBlock = 0;
    s->blockSize = 0;
    // Makes the next PullBuffer recompute streamInfo, even if 'wave' information arrives after
    // this call.
    s->streamInfoStale = true;
    s->decodedChannels = 0;
    SoundBufferRecord* actual = nullptr;
    return SoundSourceSetOutputFormat(source, &s->output, &actual);
}

ComponentResult Mp3DecompPullBuffer(State* s, SoundBufferRecord** out) { return PullBuffer(s, out); }

ComponentResult Mp3DecompSetOutputFormat(State* s, SoundBufferRecord* requested, SoundBufferRecord** actual) {
    if (s == nullptr || requested == nullptr) return ErrBadParameter;
    // Written before the check, so the caller gets the count even when the format is refused.
    requested->sampleCount = s->requestedCount;
    if (requested->format == s->output.format && requested->sampleSize == s->output.sampleSize) {
        s->output = *requested;
        return noErr;
    }
    // The caller receives a pointer into this instance's state, valid only while the instance is
    // open.
    if (actual != nullptr) *actual = &s->output;
    return ErrBadParameter;
}

// Answers compression information and the 'wave' atoms from its own state; other selectors go to
// the source, or fail when none is attached.
ComponentResult Mp3DecompGetInfo(State* s, uint32_t sourceId, OSType selector, void* info) {
    if (s == nullptr) return ErrBadParameter;
    if (selector == kSoundInfoCompression) {
        if (info == nullptr) return ErrBadParameter;
        // The result is ignored: with unknown parameters the record is filled with defaults, and
        // the caller still gets noErr.
        ComputeCompressionInfo(*s, static_cast<CompressionInfoRecord*>(info));
        return noErr;
    }
    if (selector == kSoundInfoDecompressionAtoms) {
        if (info == nullptr) return ErrBadParameter;
        return BuildDecompressionAtoms(*s, static_cast<Handle*>(info));
    }
    if (s->source == ComponentInstance::None) return ErrUnknownInfoSelector;
    return SoundSourceGetInfo(s->source, sourceId, selector, info);
}

ComponentResult Mp3DecompSetInfo(State* s, uint32_t sourceId, OSType selector, void* info) {
    if (s == nullptr) return ErrBadParameter;
    // The packet geometry comes from the 'wave' information alone; a record
    // set here takes no part in decoding.
    if (selector == kSoundInfoCompression) return noErr;
    if (selector == kSoundInfoDecompressionAtoms) {
        if (info == nullptr) return ErrBadParameter;
        return ParseDecompressionAtoms(*s, static_cast<const uint8_t*>(info));
    }
    if (s->source == ComponentInstance::None) return ErrUnknownInfoSelector;
    return SoundSourceSetInfo(s->source, sourceId, selector, info);
}

// Drops the lent record, so the next pull asks the source for a new one, and resets the decoder.
// With decodedChannels at 0, StreamChannels falls back to the 'wave' information until a frame is
// decoded again.
ComponentResult Mp3DecompStop(State* s, int16_t count, void* pointer) {
    if (s == nullptr) return ErrBadParameter;
    s->current = nullptr;
    if (s->decoder != nullptr) s->decoder->Reset();
    s->decodedChannels = 0;
    return SoundSourceStop(s->source, count, pointer);
}

// Forgets the record in hand as Mp3DecompStop does, but leaves the decoder and decodedChannels as
// they are.
ComponentResult Mp3DecompStartBuffer(State* s, uint32_t sourceId, void* pointer, uint32_t word) {
    if (s == nullptr) return ErrBadParameter;
    s->current = nullptr;
    s->output.sampleCount = 0;
    return SoundSourceStartBuffer(s->source, sourceId, pointer, word);
}

constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestSetTarget, kUnimplemented},
    {ComponentRequestRegister, H<&Mp3DecompRegister>},
    {ComponentRequestVersion, H<&Mp3DecompVersion>},
    {ComponentRequestCanDo, H<&Mp3DecompCanDo>},
    {ComponentRequestClose, H<&Mp3DecompClose>},
    {ComponentRequestOpen, H<&Mp3DecompOpen>},
});

constexpr auto kRange0 = RangeTable<6>(0x000, {
    {0, kUnimplemented},
    {1, kForward},
    {SoundRequestAttachSource, H<&Mp3DecompAttachSource>},
    {3, kForward},
    {SoundRequestPullBuffer, H<&Mp3DecompPullBuffer>},
    {SoundRequestSetOutputFormat, H<&Mp3DecompSetOutputFormat>},
});

// Nine consecutive requests from 0x100 to 0x108; the decimal entries 257, 258, 261 and 263 are
// 0x101, 0x102, 0x105 and 0x107.
constexpr auto kRange1 = RangeTable<9>(0x100, {
    {0x100, kUnimplemented},
    {257, kForward},
    {258, kForward},
    {SoundRequestGetInfo, H<&Mp3DecompGetInfo>},
    {SoundRequestSetInfo, H<&Mp3DecompSetInfo>},
    {261, kForward},
    {SoundRequestStop, H<&Mp3DecompStop>},
    {263, kForward},
    {SoundRequestStartBuffer, H<&Mp3DecompStartBuffer>},
});

// The counts repeat the sizes of the tables above and must change with them.
constexpr RequestRange kRanges[] = {{6, kRange0.data()}, {9, kRange1.data()}};

// DelegateWord::First relies on `source` being the first field of the state, which a static_assert
// in the header holds in place.
constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 2, 8, DelegateWord::First};
// Stops the build when the tables disagree with the values recorded for the exported entry point.
static_assert(FrameMatchesValues(FrameValuesOf("__mp3DecompComponentDispatch"), kFrame));

// Answers from the same frame that DispatchRequest uses, so a request added to a table needs no
// second list here.
ComponentResult Mp3DecompCanDo(State* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace

ComponentResult DispatchRequest(ComponentParameters* params, void* storage) {
    return FrameDispatch(kFrame, params, storage);
}

}  // namespace mp3dec

ComponentResult Mp3DecompDispatch(ComponentParameters* params, void* storage) {
    return mp3dec::DispatchRequest(params, storage);
}
