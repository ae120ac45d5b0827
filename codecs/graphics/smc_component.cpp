// The Graphics codec component: its request table, open and close, the
// shared codec information, and the status, size and quality requests.
//
// One component both compresses and decompresses; as a decompressor it is a
// band codec under the base image decompressor, which it opens at open and
// to which it forwards what it does not answer itself.
#include <cstddef>
#include <cstring>

#include "codecs/graphics/smc_handlers.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/imaging.h"

namespace {

using namespace frame;

constexpr OSType kBaseType = FourCharCode("imdc");
constexpr OSType kBaseSubType = FourCharCode("base");
constexpr uint32_t kEndBandLayout = 0x3BF0;   // band record, 2-byte result, 4-byte flags
constexpr uint32_t kQualityMax = 1024;

ComponentResult SmcVersion(SmcInstance*) { return static_cast<ComponentResult>(kSmcVersion); }

constexpr auto kNegative = NegativeTable<15>({
    {ComponentRequestOpen, H<&SmcOpen>},
    {ComponentRequestClose, H<&SmcClose>},
    {ComponentRequestCanDo, H<&SmcCanDo>},
    {ComponentRequestVersion, H<&SmcVersion>},
    {ComponentRequestSetTarget, kForward},
});

constexpr auto kRange0 = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, H<&SmcGetCodecInfo>},
    {CodecRequestAdjustQuality, H<&SmcGetCompressionTime>},
    {CodecRequestMaxCompressedSize, H<&SmcGetMaxCompressionSize>},
    {CodecRequestPrepareCompress, H<&SmcPreCompress>},
    {CodecRequestCompressBand, H<&SmcBandCompress>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&SmcBusy>},
    {CodecRequestCompressedSize, H<&SmcGetCompressedImageSize>},
    {CodecRequest14, kForward},
    {CodecRequest25, kForward},
    {CodecRequest52, kForward},
    {CodecRequest53, kForward},
});

constexpr auto kRange2 = RangeTable<0x0F>(0x200, {
    {CodecRequestPrepareBands, H<&SmcPreflight>},
    {CodecRequestBandSetup, H<&SmcInitialize>},
    {CodecRequestBeginBand, H<&SmcBeginBand>},
    {CodecRequestDrawBand, H<&SmcDrawBand>},
    {CodecRequestEndBand, HL<&AnswerZero, kEndBandLayout>},
    {CodecRequestDrawingStarts, H<&SmcQueueStarting>},
    {CodecRequestDrawingStops, H<&SmcQueueStopping>},
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

constexpr RequestRange kRanges[] = {
    {static_cast<int16_t>(kRange0.size()), kRange0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kRange2.size()), kRange2.data()},
};

constexpr ComponentFrame kSmcFrame{kNegative.data(), 15, kRanges, 3, 8, DelegateWord::Second};
static_assert(FrameMatchesValues(FrameValuesOf("SMC_CDComponentDispatch"), kSmcFrame));
static_assert(offsetof(SmcInstance, base) == sizeof(ComponentInstance), "the delegate is the second word");

// The depth of an image description without the grey offset.
int16_t PlainDepth(int16_t depth) { return depth > 32 ? static_cast<int16_t>(depth - 32) : depth; }

}  // namespace

uint32_t SmcBlockRowRoom(int32_t width) {
    const uint32_t columns = static_cast<uint32_t>(width + 3) / 4;
    return 16 * columns + columns / 16 + 1 + ((width & 3) == 3 ? 1 : 0);
}

ComponentResult SmcOpen(SmcInstance*, ComponentInstance self) {
    auto* in = static_cast<SmcInstance*>(PtrAllocClear(sizeof(SmcInstance)));
    if (OSErr err = MemLastError(); err != noErr || in == nullptr) return err != noErr ? err : ErrOutOfMemory;
    ComponentSetStorage(self, in);
    in->self = self;
    // The framework does not close an instance whose open failed, so what
    // this open made is released here.
    auto fail = [&](OSErr err) {
        if (in->base != ComponentInstance::None) ComponentClose(in->base);
        HandleFree(in->formatList);
        ComponentSetStorage(self, nullptr);
        PtrFree(in);
        return static_cast<ComponentResult>(err);
    };
    if (OSErr err = ComponentOpenDefaultOut(kBaseType, kBaseSubType, &in->base); err != noErr) {
        in->base = ComponentInstance::None;
        return fail(err);
    }
    ComponentSetTarget(in->base, self);
    in->formatList = HandleAlloc(kSmcFormatListBytes);
    if (OSErr err = MemLastError(); err != noErr) return fail(err);
    ComponentDescription description{};
    if (ComponentGetInfo(self, &description, nullptr, nullptr, nullptr) == noErr) {
        in->ownType = description.componentType;
    }
    return noErr;
}

ComponentResult SmcClose(SmcInstance* in, ComponentInstance) {
    if (in == nullptr) return noErr;
    if (in->base != ComponentInstance::None) ComponentClose(in->base);
    SmcDisposeColorCaches(in);
    SmcDisposeEncoderCaches(in);
    HandleFree(in->formatList);
    if (in->colorTable != nullptr) ColorTableFree(in->colorTable);
    if (in->translation != nullptr) {
        SmcUnlockColorMap(in);
        ColorTranslationTableFree(in->translation);
    }
    PtrFree(in);
    return noErr;
}

ComponentResult SmcCanDo(SmcInstance* in, int16_t selector) { return FrameCanDo(kSmcFrame, in, selector); }

// The codec information is loaded once for all instances of the component
// and kept in a purgeable block in the component's reference word; a block
// the framework purged is loaded again.
ComponentResult SmcGetCodecInfo(SmcInstance* in, CodecInfoRecord* info) {
    if (info == nullptr) return ErrBadParameter;
    auto held = reinterpret_cast<Handle>(ComponentGetRefcon(in->self));
    if (held != nullptr && *held != nullptr && frame::CopyCodecInfoFromBlock(held, info) == noErr) return noErr;
    // Shared by every instance: opened for every process (owner context 0)
    // it goes into the shared zone, else into the owner's current zone.
    const HeapZone noted = HeapZoneGetCurrent();
    if (ComponentGetOwnerContext(in->self) == 0) HeapZoneSetCurrent(HeapZoneGetSystem());
    if (held != nullptr) {
        HandleFree(held);
        ComponentSetRefcon(in->self, 0);
    }
    Handle loaded = nullptr;
    OSErr result = ComponentGetResource(in->self, kSmcCodecInfoType, kSmcCodecInfoResourceId, &loaded);
    // A resource too short to be the information is not kept, and the
    // caller's record is left as it was.
    if (result == noErr) result = static_cast<OSErr>(frame::CopyCodecInfoFromBlock(loaded, info));
    if (result == noErr) {
        ComponentSetRefcon(in->self, reinterpret_cast<uintptr_t>(loaded));
        HandleMakePurgeable(loaded);
    } else {
        HandleFree(loaded);
    }
    HeapZoneSetCurrent(noted);
    return result;
}

// The codec is lossless: it honours the highest qualities.
ComponentResult SmcGetCompressionTime(SmcInstance*, PixelMapRecord*, RectRecord*, int16_t, uint32_t* spatialQuality,
                                      uint32_t* temporalQuality, uint32_t* time) {
    if (spatialQuality != nullptr) *spatialQuality = kQualityMax;
    if (temporalQuality != nullptr && *temporalQuality != 0) *temporalQuality = kQualityMax;
    if (time != nullptr) *time = 0;
    return noErr;
}

// Per block row the worst case of SmcBlockRowRoom, and the 4-byte header.
ComponentResult SmcGetMaxCompressionSize(SmcInstance*, PixelMapRecord*, RectRecord* rect, int16_t, uint32_t,
                                         uint32_t* size) {
    if (size == nullptr || rect == nullptr) return ErrBadParameter;
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    if (width < 1 || height < 1) return ErrBadParameter;
    const uint64_t rows = static_cast<uint64_t>(height + 3) / 4;
    const uint64_t total = uint64_t{SmcBlockRowRoom(width)} * rows + kSmcHeaderBytes;
    *size = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    return noErr;
}

// The frame's size is the 24-bit number after its flags byte.
ComponentResult SmcGetCompressedImageSize(SmcInstance*, ImageFormatHandle, uint8_t* data, uint32_t bufferSize,
                                          DataLoadProcRecord*, uint32_t* size) {
    if (size == nullptr || data == nullptr) return ErrBadParameter;
    if (bufferSize != 0 && bufferSize < kSmcHeaderBytes) return ErrBadParameter;
    *size = LoadBigEndian24(data + 1);
    return noErr;
}

ComponentResult SmcPreCompress(SmcInstance*, CompressRequestRecord* request) {
    if (request == nullptr) return ErrBadParameter;
    ImageFormatRecord description;
    if (OSErr err = ReadImageDescription(request->imageDescription, &description); err != noErr) return err;
    if (PlainDepth(description.depth) != 8) return ErrBadParameter;
    CodecCapabilityRecord* capabilities = request->capabilities;
    if (capabilities == nullptr) return ErrBadParameter;
    capabilities->wantedPixelSize = description.depth;
    capabilities->extendWidth = 0;
    capabilities->extendHeight = 0;
    capabilities->bandMinimum = 4;
    capabilities->bandStep = 4;
    capabilities->word16 = 0;
    return noErr;
}

// Only a decompressor has a base that may be busy drawing.
ComponentResult SmcBusy(SmcInstance* in, uint32_t sequence) {
    if (in->ownType == kSmcDecompressorType) return CodecStatus(in->base, sequence);
    return noErr;
}

VMK_EXPORT ComponentResult SMC_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kSmcFrame, params, storage);
}
