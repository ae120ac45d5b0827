// Generic effect playback 'imdc'/'geff': the band codec every effect opens
// as its base. It answers the band protocol of the base decompressor that
// it opens in turn, parses each frame's effect description into source
// records (a cache of 30 parsed descriptions held by their bands), works
// out the frame's time and drives its target, the effect, with the effect
// requests: set up, begin frame, render frame and cancel frame.
#include <cstring>
#include <new>

#include "common/image_description.h"
#include "effects/effect_playback.h"
#include "frame/frame_values.h"
#include "platform/memory.h"

namespace effects::playback {
namespace {

using namespace frame;

// Sits between an effect and the base decompressor, answering the codec requests the two exchange.
// Opening creates the instance storage and a base instance whose target is this one, and the
// dispatch tables then route each request to a local handler, to the base or to a fixed answer.
// Small handlers only record state, such as the time base and the changed sources, which the begin
// band request reads later. Preparing the bands fills in the capabilities and then lets the effect
// adjust them. The same frame of tables serves both dispatch and the can-do answer.
constexpr OSType kBaseType = FourCharCode("imdc");
constexpr OSType kBaseSubType = FourCharCode("base");
constexpr OSType kInfoVendor = FourCharCode("crvn");

ComponentResult PlayerOpen(EffectPlayerStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(EffectPlayerStorage));
    if (block == nullptr) return MemLastError();
    auto* s = new (block) EffectPlayerStorage{};
    // The storage is attached before the base opens and detached again if that fails, so no later
    // request finds the freed block.
    ComponentSetStorage(self, s);
    s->words.self = self;
    // Until an effect sets itself as target, this instance receives its own effect requests, and
    // the 0x300 table answers begin and render as unimplemented.
    s->words.target = self;
    if (OSErr err = ComponentOpenDefaultOut(kBaseType, kBaseSubType, &s->words.base); err != noErr) {
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
        return err;
    }
    // From here on the base sends its band requests to this instance, or to the effect once a new
    // target is forwarded.
    ComponentSetTarget(s->words.base, self);
    return noErr;
}

ComponentResult PlayerClose(EffectPlayerStorage* s, ComponentInstance) {
    // The storage is null after a failed open, and then there is nothing to release.
    if (s == nullptr) return noErr;
    // The base is closed while the storage still exists, so a request it sends to its target
    // during the close finds a valid block.
    if (s->words.base != ComponentInstance::None) ComponentClose(s->words.base);
    for (CacheEntry& e : s->cache) FreeEntryRecords(&e);
    PtrFree(s);
    return noErr;
}

// Declared early because the negative table names it, while its body needs the frame built from
// that table.
ComponentResult PlayerCanDo(EffectPlayerStorage* s, int16_t selector);

ComponentResult PlayerGetInfo(EffectPlayerStorage*, CodecInfoRecord* info) {
    if (info == nullptr) return ErrBadParameter;
    static constexpr char kName[] = "Generic Effect";
    // The name starts with its length: sizeof counts 15 with the terminator, so 14 is stored and
    // the terminator is not copied.
    info->name[0] = sizeof kName - 1;
    // 15 bytes written: the rest of the name field is left as it was.
    std::memcpy(info->name + 1, kName, sizeof kName - 1);
    info->version = 1;
    info->revision = 1;
    info->vendor = kInfoVendor;
    info->flagWord40 = 0x0040003F;
    info->flagWord44 = 0;
    info->flagWord48 = 0x000017BF;
    info->byte52 = 0;
    info->byte53 = 0xFF;
    info->word54 = 0;
    info->word56 = 1;
    info->byte58 = 0;
    info->byte59 = 0;
    info->word60 = 1;
    info->word62 = 1;
    info->word64 = 0;
    info->word66 = 0;
    info->word68 = 0;
    return noErr;
}

ComponentResult PlayerCompressedSize(EffectPlayerStorage*, ImageFormatHandle, uint8_t*, uint32_t, DataLoadProcRecord*,
                                     uint32_t* outSize) {
    if (outSize == nullptr) return ErrBadParameter;
    *outSize = 0;
    return noErr;
}

ComponentResult PlayerSetTimeBase(EffectPlayerStorage* s, TimeBase timeBase) {
    s->timeBase = timeBase;
    return noErr;
}

ComponentResult PlayerSourcesChanged(EffectPlayerStorage* s, uint32_t seed, uint32_t, DecompressSourceRecord* sources,
                                     uint32_t* outFlags) {
    // BeginBound compares this seed with the one it sent; a difference makes it begin the frame
    // again with the list stored here. The list is kept by pointer, so it must stay valid until
    // then.
    s->seedSent = seed;
    s->pendingSources = sources;
    if (outFlags != nullptr) *outFlags = 0;
    return noErr;
}

int16_t ImageHeight(ImageFormatHandle description) {
    ImageFormatRecord record;
    // An unreadable description gives height 0 instead of an error, and both band sizes become 0.
    return ReadImageDescription(description, &record) == noErr ? record.height : 0;
}

ComponentResult PlayerPrepareBands(EffectPlayerStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    CodecCapabilityRecord* caps = request->capabilities;
    caps->wantedPixelSize = request->destination.pixelSize;
    // One band a frame.
    const int16_t height = ImageHeight(request->imageDescription);
    // With the minimum and the step both at the full height, a 480-line image is split into a
    // single band of 480.
    caps->bandMinimum = height;
    caps->bandStep = height;
    const ComponentInstance target = s->words.target != ComponentInstance::None ? s->words.target : s->words.self;
    // The effect is asked after the defaults are filled in, so it can change them, and the flag
    // test below sees what it left.
    if (ComponentResult r = ComponentSendRequest(target, EffectRequestSetUp, request); r != noErr) return r;
    if ((caps->flags & 1) != 0) caps->secondFlags |= 0x80;
    return noErr;
}

ComponentResult PlayerBandSetup(EffectPlayerStorage*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    // The begin, draw and end handlers cast the codec band record to EffectBandRecord and depend
    // on this size.
    setup->bandRecordSize = sizeof(EffectBandRecord);
    setup->flag8 = 0;
    return noErr;
}

constexpr auto kPlayerNegative = NegativeTable<11>({
    {ComponentRequestOpen, H<&PlayerOpen>},
    {ComponentRequestClose, H<&PlayerClose>},
    {ComponentRequestCanDo, H<&PlayerCanDo>},
    {ComponentRequestVersion, H<&VectorAndEffectVersion>},
    {ComponentRequestSetTarget, H<&SetTargetAndForward>},
    {ComponentRequestDeliverEvent, kForward},
    {-10, kForward},
    {ComponentRequestGetPropertyInfo, H<&AnswerCodecUnimplemented>},
});

// 0x25 slots cover selectors 0 to 36, the last one listed.
constexpr auto kPlayerRange0 = RangeTable<0x25>(0, {
    {CodecRequestGetInfo, H<&PlayerGetInfo>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&ForwardStatusToBaseTargeted>},
    {CodecRequestCompressedSize, H<&PlayerCompressedSize>},
    {CodecRequestSetTimeBase, H<&PlayerSetTimeBase>},
    {CodecRequestSourcesChanged, H<&PlayerSourcesChanged>},
    {27, H<&AnswerCodecUnimplemented>}, {28, H<&AnswerCodecUnimplemented>}, {29, H<&AnswerCodecUnimplemented>},
    {30, H<&AnswerCodecUnimplemented>}, {31, H<&AnswerCodecUnimplemented>}, {32, H<&AnswerCodecUnimplemented>},
    {36, H<&AnswerCodecUnimplemented>},
});

constexpr auto kPlayerRange2 = RangeTable<7>(0x200, {
    {CodecRequestPrepareBands, H<&PlayerPrepareBands>},
    {CodecRequestBandSetup, H<&PlayerBandSetup>},
    {CodecRequestBeginBand, H<&EffectBeginBand>},
    {CodecRequestDrawBand, H<&EffectDrawBand>},
    {CodecRequestEndBand, H<&EffectEndBand>},
    {CodecRequestDrawingStarts, H<&AnswerZero>},
    {CodecRequestDrawingStops, H<&AnswerZero>},
});

constexpr auto kPlayerRange3 = RangeTable<6>(0x300, {
    {EffectRequestBeginFrame, H<&AnswerCodecUnimplemented>},
    {EffectRequestRenderFrame, H<&AnswerCodecUnimplemented>},
    {EffectRequestSetSourceDescription, H<&EffectSetSourceDescription>},
});

// The position is the selector's high byte: 0x200 is found at index 2, so the empty entry for
// 0x100 has to stay.
constexpr RequestRange kPlayerRanges[] = {
    {static_cast<int16_t>(kPlayerRange0.size()), kPlayerRange0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kPlayerRange2.size()), kPlayerRange2.data()},
    {static_cast<int16_t>(kPlayerRange3.size()), kPlayerRange3.data()},
};

// The 11 and the 4 repeat the sizes of the negative table and the range list and must change with
// them; the assertion below checks the frame at compile time.
constexpr ComponentFrame kPlayerFrame{kPlayerNegative.data(), 11, kPlayerRanges, 4, 8, DelegateWord::Third};
static_assert(FrameMatchesValues(FrameValuesOf("GenericEffectPlaybackComponentDispatch"), kPlayerFrame));

ComponentResult PlayerCanDo(EffectPlayerStorage* s, int16_t selector) { return FrameCanDo(kPlayerFrame, s, selector); }

}  // namespace
}  // namespace effects::playback

VMK_EXPORT ComponentResult GenericEffectPlaybackComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(effects::playback::kPlayerFrame, params, storage);
}
