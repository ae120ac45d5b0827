// The NVOX sound decompressor's request table and its requests other than
// information and the pull: open and close, registration, attaching the
// source, the output format, stop and start.
#include "audio/nvox/nvox_component.h"

#include <new>

#include "frame/frame_values.h"

namespace nvox {
namespace {

using namespace frame;
using Storage = NvoxDecoderStorage;

void SetDefaults(Storage* s) {
    s->params = kDefaultParams;
    s->output.base.format = kSoundFormatTwos16Native;
    s->output.base.sampleSize = 16;
    s->output.base.sampleCount = 8192;
    s->output.base.data = reinterpret_cast<uint8_t*>(s->outputBuffer);
    s->compressionInfo = {kCompressionInfoRecordSize, kNvoxFormat, CompressionKindFixed, 8192, 278, 556, 2, {0, 0}};
    s->configured = 0;
    s->paramsSet = 0;
}

ComponentResult NvoxOpen(void*, ComponentInstance self) {
    Handle h = HandleAllocClear(sizeof(Storage));
    if (h == nullptr || MemLastError() != noErr) {
        if (h != nullptr) HandleFree(h);
        return ErrOutOfMemory;
    }
    HandleLock(h);
    auto* s = new (*h) Storage;   // the block is zero-filled: every field starts at 0
    ComponentSetStorage(self, s);
    s->self = self;
    s->storageHandle = h;
    if (MusicDecoderCreate(&s->core) != 0) {
        ComponentSetStorage(self, nullptr);
        HandleFree(h);
        return ErrOutOfMemory;
    }
    SetDefaults(s);
    // The core is made ready for the default stream at once, so that a
    // stream without 'wave' information, or pulls before the first start,
    // decode the default configuration rather than a core without one.
    ConfigureCore(s);
    return noErr;
}

ComponentResult NvoxClose(Storage* s, ComponentInstance self) {
    if (s == nullptr) return noErr;
    ComponentSetStorage(self, nullptr);
    MusicDecoderDestroy(&s->core);
    // The source was handed over with the attach request; it goes with us.
    if (s->source != ComponentInstance::None) ComponentClose(s->source);
    s->output.base.sampleCount = 0;
    HandleFree(s->storageHandle);
    return noErr;
}

ComponentResult NvoxCanDo(Storage* s, int16_t selector);

ComponentResult NvoxVersion(void*) { return static_cast<ComponentResult>(kVersion); }

// 0 registers the component: the sound system must host sound
// decompressors and be of major version 3 or later.
ComponentResult NvoxRegister(void*) {
    int32_t attribute = 0;
    if (SystemGetAttribute(kSystemAttributeSound, &attribute) != noErr) return 1;
    if ((attribute & kSoundAttributeDecompressors) == 0) return 1;
    if ((SoundSystemGetVersion() >> 24) < 3) return 1;
    return 0;
}

ComponentResult NvoxAttachSource(Storage* s, uint32_t, ComponentInstance source) {
    if (s == nullptr) return ErrBadParameter;
    s->sourceBuffer = nullptr;
    s->sourceDataEnd = nullptr;
    s->source = source;
    SoundBufferRecord requested{};
    requested.format = kNvoxFormat;
    requested.sampleSize = 16;
    SoundBufferRecord* actual = nullptr;
    return SoundSourceSetOutputFormat(source, &requested, &actual);
}

ComponentResult NvoxPullBuffer(Storage* s, SoundBufferRecord** out) { return PullBuffer(s, out); }

ComponentResult NvoxSetOutputFormat(Storage* s, SoundBufferRecord* requested, SoundBufferRecord** actual) {
    if (s == nullptr || requested == nullptr) return ErrBadParameter;
    if (requested->format == kSoundFormatTwos16Native && requested->sampleSize == 16) return noErr;
    if (actual != nullptr) *actual = &s->output.base;
    return ErrBadParameter;
}

ComponentResult NvoxGetInfo(Storage* s, uint32_t sourceId, OSType selector, void* info) {
    if (s == nullptr) return ErrBadParameter;
    if (selector == kSoundInfoCompression) return GetCompressionInfo(s, static_cast<CompressionInfoRecord*>(info));
    if (selector == kSoundInfoDecompressionAtoms) return GetDecompressionAtoms(s, static_cast<Handle*>(info));
    return SoundSourceGetInfo(s->source, sourceId, selector, info);
}

ComponentResult NvoxSetInfo(Storage* s, uint32_t sourceId, OSType selector, void* info) {
    if (s == nullptr) return ErrBadParameter;
    if (selector == kSoundInfoCompression) {
        return SetCompressionInfo(s, static_cast<const CompressionInfoRecord*>(info));
    }
    if (selector == kSoundInfoDecompressionAtoms) return SetDecompressionAtoms(s, static_cast<const uint8_t*>(info));
    return SoundSourceSetInfo(s->source, sourceId, selector, info);
}

// The next start configures the core again, with the parameters then set.
ComponentResult NvoxStop(Storage* s, int16_t count, void* pointer) {
    if (s == nullptr) return ErrBadParameter;
    s->sourceBuffer = nullptr;
    s->sourceDataEnd = nullptr;
    s->output.base.sampleCount = 0;
    s->configured = 0;
    return SoundSourceStop(s->source, count, pointer);
}

ComponentResult NvoxStartBuffer(Storage* s, uint32_t sourceId, void* pointer, uint32_t word) {
    if (s == nullptr) return ErrBadParameter;
    s->sourceBuffer = nullptr;
    s->sourceDataEnd = nullptr;
    s->output.base.sampleCount = 0;
    // Configuring resets the stream; the parameters are the 'wave' ones or,
    // without any, the defaults.
    if (!s->configured) {
        ConfigureCore(s);
        s->configured = 1;
    }
    return SoundSourceStartBuffer(s->source, sourceId, pointer, word);
}

constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&NvoxOpen>},
    {ComponentRequestClose, H<&NvoxClose>},
    {ComponentRequestCanDo, H<&NvoxCanDo>},
    {ComponentRequestVersion, H<&NvoxVersion>},
    {ComponentRequestRegister, H<&NvoxRegister>},
    {ComponentRequestSetTarget, kUnimplemented},
});

// Selectors 1 and 3 go to the source.
constexpr auto kRange0 = RangeTable<6>(0, {
    {0, kUnimplemented},
    {1, kForward},
    {SoundRequestAttachSource, H<&NvoxAttachSource>},
    {3, kForward},
    {SoundRequestPullBuffer, H<&NvoxPullBuffer>},
    {SoundRequestSetOutputFormat, H<&NvoxSetOutputFormat>},
});

// Selectors 257, 258, 261 and 263 go to the source.
constexpr auto kRange1 = RangeTable<9>(256, {
    {256, kUnimplemented},
    {257, kForward},
    {258, kForward},
    {SoundRequestGetInfo, H<&NvoxGetInfo>},
    {SoundRequestSetInfo, H<&NvoxSetInfo>},
    {261, kForward},
    {SoundRequestStop, H<&NvoxStop>},
    {263, kForward},
    {SoundRequestStartBuffer, H<&NvoxStartBuffer>},
});

constexpr RequestRange kRanges[] = {{6, kRange0.data()}, {9, kRange1.data()}};
constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 2, 8, DelegateWord::Second};
static_assert(FrameMatchesValues(FrameValuesOf("NVOXDecoder_ComponentDispatch"), kFrame));
static_assert(offsetof(NvoxDecoderStorage, source) == sizeof(ComponentInstance));

ComponentResult NvoxCanDo(Storage* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace

void ConfigureCore(NvoxDecoderStorage* s) {
    MusicStreamParams params = s->params;
    if (MusicDecoderConfigure(s->core, &params) == 0) {
        s->params = params;
        s->active = params;
    }
}

}  // namespace nvox

VMK_EXPORT ComponentResult NVOXDecoder_ComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(nvox::kFrame, params, storage);
}
