// The Curve codec component: an image decompressor for vector frames. It
// opens the base decompressor as its delegate and becomes its target; the
// base drives it through the band requests, and each frame is drawn whole
// by the stream interpreter into the destination rectangle. The same
// component answers the path requests (range 0x100) and a hit test.
#include <cstring>

#include "codecs/vector/curve_codec.h"
#include "codecs/vector/curve_path_requests.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/image_description.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "platform/image_codec.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;

// Type and subtype under which CurveOpen finds the base decompressor that becomes its delegate.
constexpr OSType kBaseType = FourCharCode("imdc");
constexpr OSType kBaseSubType = FourCharCode("base");
// Room for 33 four-byte entries. CurvePreflight fills at most eight and leaves the rest 0.
constexpr Size kFormatListBytes = 132;

// Capability flags set in prepare bands.
constexpr uint32_t kCurveCapabilityFlags = 0x8B09;
constexpr uint32_t kCurveCapabilityRectangleMask = 0x2;
constexpr uint32_t kCurveCapabilityAlways = 0x400000;
constexpr uint32_t kCurveCapabilityMinDepthFlag = 0x8000000;
// Top bit of the minimum depth word. It is a flag passed on to the capabilities, so it must be
// masked off before the word is compared as a depth.
constexpr uint32_t kMinDepthFlagBit = 0x80000000u;

// CurveOpen also calls this for storage that is only partly set up, so it relies on the storage
// having been allocated cleared. It does not close the base instance; CurveClose does that first.
// The storage block goes last because the other pointers are read from it.
void FreeStorage(CurveCodecStorage* storage) {
    for (int i = 0; i < kCurveSlotCount; ++i) {
        CurveFreeRenderBuffer(storage->workBuffers[i]);
        HandleFree(storage->colorTables[i]);
        HandleFree(storage->spoolBuffers[i]);
    }
    ColorTranslationTableFree(storage->translationTable);
    HandleFree(storage->formatList);
    PtrFree(storage);
}

ComponentResult CurveOpen(void*, ComponentInstance self) {
    auto* storage = static_cast<CurveCodecStorage*>(PtrAllocClear(sizeof(CurveCodecStorage)));
    if (storage == nullptr) return MemLastError();
    ComponentSetStorage(self, storage);
    storage->formatList = HandleAllocClear(kFormatListBytes);
    // The error is read straight after the allocation, before another memory call can replace it.
    // A null handle that comes with noErr is turned into ErrOutOfMemory below, so the open cannot
    // succeed without its format list.
    OSErr err = MemLastError();
    if (storage->formatList != nullptr) {
        HandleLock(storage->formatList);
        err = ComponentOpenDefaultOut(kBaseType, kBaseSubType, &storage->words.base);
    } else if (err == noErr) {
        err = static_cast<OSErr>(ErrOutOfMemory);
    }
    if (err != noErr) {
        // The framework does not close an instance whose open failed:
        // nothing may stay behind.
        ComponentSetStorage(self, nullptr);
        FreeStorage(storage);
        return err;
    }
    // Done only once nothing can fail any more. From here the base sends its calls to this
    // instance.
    ComponentSetTarget(storage->words.base, self);
    storage->words.self = self;
    storage->words.target = self;
    return noErr;
}

// The storage is null when there is nothing to release, as after a failed open. The base is closed
// before FreeStorage because its instance is kept inside the storage.
ComponentResult CurveClose(CurveCodecStorage* storage, ComponentInstance) {
    if (storage == nullptr) return noErr;
    if (storage->words.base != ComponentInstance::None) ComponentClose(storage->words.base);
    FreeStorage(storage);
    return noErr;
}

// Declared ahead because of a cycle: the request table lists this function, and its body reads the
// frame built from that table.
ComponentResult CurveCanDo(CurveCodecStorage* storage, int16_t selector);

ComponentResult CurveGetCodecInfo(CurveCodecStorage* storage, CodecInfoRecord* info) {
    return CopyCodecInfoResource(storage->words.self, kCurveCodecInfoId, info);
}

// The size comes from the image description alone; the data pointer and the load procedure are not
// used. The output is written only on success.
ComponentResult CurveCompressedSize(CurveCodecStorage*, ImageFormatHandle description, uint8_t*, uint32_t,
                                    DataLoadProcRecord*, uint32_t* outSize) {
    if (outSize == nullptr) return ErrBadParameter;
    uint32_t size;
    if (!CurveDescriptionDataSize(description, &size)) return ErrBadParameter;
    *outSize = size;
    return noErr;
}

// Announces the size of CurveFrameRecord as the band record size, in answer to the band setup
// request.
ComponentResult CurveInitialize(CurveCodecStorage*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    setup->bandRecordSize = sizeof(CurveFrameRecord);
    setup->flag8 = 1;
    return noErr;
}

// An address of all ones counts as no data, just like null, so neither may be read through.
bool HasFrameData(const uint8_t* data) { return data != nullptr && data != reinterpret_cast<const uint8_t*>(-1); }

// The first atom's minimum depth, when the first atom is a whole 'mind'
// atom within the frame's bytes.
bool ReadMinimumDepth(const DecompressRequestRecord& r, uint32_t* value) {
    // The order matters: the pointer is tested before anything reads from it, and 12 bytes are
    // needed for the size, type and value words. A value word of 0x80000020 means depth 32 with
    // the flag set.
    if (!HasFrameData(r.data) || CurveFrameBytes(r.data, r.bytesAvailable, r.imageDescription) < 12) return false;
    const uint32_t size = LoadBigEndian32(r.data);
    if (size < 12 || LoadBigEndian32(r.data + 4) != kCurveAtomMinDepth) return false;
    *value = LoadBigEndian32(r.data + 8);
    return true;
}

// Picks the preferred pixel format in stages: destination, minimum depth, quality, then transfer
// mode. A later stage overrides an earlier one, so their order decides the outcome. The result
// only selects which formats are listed.
ComponentResult CurvePreflight(CurveCodecStorage* storage, DecompressRequestRecord* r) {
    if (r == nullptr || r->capabilities == nullptr) return ErrBadParameter;
    // Without a format code the destination's depth serves as one, so 8 or 16 may stand here as a
    // format.
    PixelFormat format = r->destination.pixelFormat != 0 ? r->destination.pixelFormat
                                                          : static_cast<PixelFormat>(r->destination.pixelSize);
    CodecCapabilityRecord* caps = r->capabilities;
    uint32_t minimum;
    if (ReadMinimumDepth(*r, &minimum)) {
        const uint32_t depth = minimum & ~kMinDepthFlagBit;
        // Only a destination shallower than the minimum is raised. With a minimum of 16 an 8-bit
        // destination becomes L555, and with 32 it becomes BGRA; another depth is used as the
        // format code itself.
        if (PixelFormatBitsPerPixel(format) < depth) {
            format = depth == 16 ? kPixelFormatL555 : depth == 32 ? kPixelFormatBGRA : depth;
        }
        if ((minimum & kMinDepthFlagBit) != 0) caps->flags |= kCurveCapabilityMinDepthFlag;
    }
    // Above quality 512 only L555 and BGRA are kept; the rest, L565 and 8-bit included, become
    // L555.
    if (r->quality > 512 && format != kPixelFormatL555 && format != kPixelFormatBGRA) format = kPixelFormatL555;
    // The dither bit is removed first, so a dithered mode is recognised like its plain form. Modes
    // 0x100 to 0x104 then force BGRA, whatever was chosen above.
    const uint16_t mode = r->transferMode & static_cast<uint16_t>(~kTransferDither);
    if (mode >= 0x100 && mode <= 0x104) format = kPixelFormatBGRA;

    caps->bandMinimum = 1;
    caps->bandStep = 1;
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    caps->wantedPixelSize = 0;
    caps->flags |= kCurveCapabilityFlags;
    if (r->maskRegion != nullptr && *r->maskRegion != nullptr && HandleGetSize(r->maskRegion) >= 2) {
        uint16_t size;
        std::memcpy(&size, *r->maskRegion, sizeof size);
        // A region of 10 bytes is just its size word and its bounding rectangle, so the mask is a
        // plain rectangle.
        if (size == 10) caps->flags |= kCurveCapabilityRectangleMask;
    }
    caps->flags |= kCurveCapabilityAlways;

    // Cleared, so entries past the last format are 0, and copying the whole array also wipes what
    // an earlier request left in the handle.
    uint32_t list[kFormatListBytes / 4] = {};
    int n = 0;
    if (format == kPixelDepth8) list[n++] = kPixelDepth8;
    // Lists the chosen depth and the deeper ones, but none that are shallower. An 8-bit format
    // gets all eight entries; BGRA gets only the four 32-bit ones added below.
    if (format == kPixelDepth8 || format == kPixelDepth16 || format == kPixelFormatL555 || format == kPixelFormatL565) {
        list[n++] = kPixelDepth16;
        list[n++] = kPixelFormatL555;
        list[n++] = kPixelFormatL565;
    }
    for (PixelFormat f : {PixelFormat{kPixelDepth32}, kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA}) list[n++] = f;
    std::memcpy(*storage->formatList, list, sizeof list);
    // The request borrows the handle; it stays owned by the storage and is released in
    // FreeStorage.
    r->pixelFormatList = storage->formatList;

    ImageFormatRecord description;
    const bool described = ReadImageDescription(r->imageDescription, &description) == noErr;
    // Only a readable description of depth 32 clears this. The order of the test keeps the depth
    // from being read when the description was not filled in.
    storage->opaqueArgb = !described || description.depth != 32;
    return noErr;
}

// tableLocked records that this code holds the lock, so a repeated start does not lock again. A
// lock that fails is not reported: the request still answers noErr and the flag stays 0.
ComponentResult CurveDrawingStarts(CurveCodecStorage* storage) {
    if (storage->translationTable != nullptr && !storage->tableLocked &&
        ColorTranslationTableLock(storage->translationTable, 1) == noErr) {
        storage->tableLocked = 1;
    }
    return noErr;
}

ComponentResult CurveDrawingStops(CurveCodecStorage* storage) {
    // Unlocks only what CurveDrawingStarts locked, so a stop without a matching start does
    // nothing.
    if (storage->tableLocked) {
        ColorTranslationTableLock(storage->translationTable, 0);
        storage->tableLocked = 0;
    }
    return noErr;
}

}  // namespace

ComponentResult CurveBeginBand(CurveCodecStorage* storage, DecompressRequestRecord* r, BandDecodeRecord* band,
                               uint32_t flags);
ComponentResult CurveDrawBand(CurveCodecStorage* storage, BandDecodeRecord* band);
ComponentResult CurveHitTestData(CurveCodecStorage* storage, ImageFormatHandle description, uint8_t* data,
                                 uint32_t bufferSize, uint32_t point, uint8_t* outHit);

namespace {

constexpr auto kCurveNegative = NegativeTable<8>({
    {ComponentRequestSetTarget, H<&SetTargetAndForward>},
    {ComponentRequestVersion, H<&VectorAndEffectVersion>},
    {ComponentRequestCanDo, H<&CurveCanDo>},
    {ComponentRequestClose, H<&CurveClose>},
    {ComponentRequestOpen, H<&CurveOpen>},
});

// The kForward entries go to the base decompressor, which then comes back through the band
// requests at 0x200. Codec info, compressed size and the hit test are answered here.
constexpr auto kCurveRange0 = RangeTable<0x23>(0, {
    {CodecRequestGetInfo, H<&CurveGetCodecInfo>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&ForwardStatusToBaseTargeted>},
    {CodecRequestCompressedSize, H<&CurveCompressedSize>},
    {CodecRequest14, kForward},
    {CodecRequestHitTest, H<&CurveHitTestData>},
    {CodecRequest25, kForward},
});

// The path requests fill all 0x12 slots from 0x100 on, so a further request needs a larger table
// size as well as its own line.
constexpr auto kCurvePathRange = RangeTable<0x12>(0x100, {
    {kPathRequestGetLength, H<&PathRequestGetLength>},
    {kPathRequestPointAtLength, H<&PathRequestPointAtLength>},
    {kPathRequestNewPath, H<&PathRequestNewPath>},
    {kPathRequestCountPoints, H<&PathRequestCountPoints>},
    {kPathRequestGetPoint, H<&PathRequestGetPoint>},
    {kPathRequestInsertPoint, H<&PathRequestInsertPoint>},
    {kPathRequestSetPoint, H<&PathRequestSetPoint>},
    {kPathRequestNearestPoint, H<&PathRequestNearestPoint>},
    {kPathRequestLengthAtPoint, H<&PathRequestLengthAtPoint>},
    {kPathRequestNewStream, H<&PathRequestNewStream>},
    {kPathRequestAppendAtom, H<&PathRequestAppendAtom>},
    {kPathRequestAppendPath, H<&PathRequestAppendPath>},
    {kPathRequestAppendEnd, H<&PathRequestAppendEnd>},
    {kPathRequestFindAtom, H<&PathRequestFindAtom>},
    {kPathRequestCrossing, H<&PathRequestCrossing>},
    {kPathRequestPrepareRender, H<&PathRequestPrepareRender>},
    {kPathRequestFreeRender, H<&PathRequestFreeRender>},
    {kPathRequestRender, H<&PathRequestRender>},
});

// The requests through which the base drives a frame. Ending a band goes to AnswerZero, as there
// is no work of this component's own at that point.
constexpr auto kCurveBandRange = RangeTable<7>(0x200, {
    {CodecRequestPrepareBands, H<&CurvePreflight>},
    {CodecRequestBandSetup, H<&CurveInitialize>},
    {CodecRequestBeginBand, H<&CurveBeginBand>},
    {CodecRequestDrawBand, H<&CurveDrawBand>},
    {CodecRequestEndBand, HL<&AnswerZero, 0x3BF0>},
    {CodecRequestDrawingStarts, H<&CurveDrawingStarts>},
    {CodecRequestDrawingStops, H<&CurveDrawingStops>},
});

// The entries hold a length and a table but no first selector, so they must stay in the order 0,
// 0x100, 0x200.
constexpr RequestRange kCurveRanges[] = {
    {static_cast<int16_t>(kCurveRange0.size()), kCurveRange0.data()},
    {static_cast<int16_t>(kCurvePathRange.size()), kCurvePathRange.data()},
    {static_cast<int16_t>(kCurveBandRange.size()), kCurveBandRange.data()},
};

constexpr ComponentFrame kCurveFrame{kCurveNegative.data(), 8, kCurveRanges, 3, 8, DelegateWord::Third};
// Checked at compile time: a change to the tables that no longer agrees with the recorded frame
// values stops the build.
static_assert(FrameMatchesValues(FrameValuesOf("Curve_CDComponentDispatch"), kCurveFrame));
// The shared frame code receives the storage as an untyped pointer, so the common words must stay
// the first member of CurveCodecStorage.
static_assert(offsetof(CurveCodecStorage, words) == 0);

ComponentResult CurveCanDo(CurveCodecStorage* storage, int16_t selector) {
    return FrameCanDo(kCurveFrame, storage, selector);
}

}  // namespace

// The single exported entry point. Every request arrives here and is routed by its selector
// through kCurveFrame.
VMK_EXPORT ComponentResult Curve_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kCurveFrame, params, storage);
}
