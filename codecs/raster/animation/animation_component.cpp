// The Animation codec component: its request table, open and close, the
// information, status and compressed-size requests.
//
// One component both compresses and decompresses; as a decompressor it is a
// band codec under the base image decompressor, which it opens at open and
// to which it forwards what it does not answer itself.
#include <cstring>

#include "codecs/raster/animation/animation_encoders.h"
#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_handlers.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/imaging.h"

namespace {

using namespace frame;

// Answers the requests sent to the codec component and keeps the instance they share. A request is
// looked up in one frame made of three tables, where an entry is either a local handler or a
// forward to the base decompressor. Open fills the instance and installs it as storage in its last
// step; close releases what open and later requests hung on it. For drawing, the translation table
// and the mask runs are locked, and a flag beside each handle records that. The compressed-size
// walk works from the chunk words alone, without the instance.
constexpr OSType kBaseType = FourCharCode("imdc");
constexpr OSType kBaseSubType = FourCharCode("base");
constexpr Size kPixelFormatListBytes = 132;   // 32 codes and the terminator
constexpr uint32_t kEndBandLayout = 0x3BF0;   // band record, 2-byte result, 4-byte flags

ComponentResult RleVersion(RleInstance*) { return static_cast<ComponentResult>(kRleVersion); }

constexpr auto kNegative = NegativeTable<15>({
    {ComponentRequestOpen, H<&RleOpen>},
    {ComponentRequestClose, H<&RleClose>},
    {ComponentRequestCanDo, H<&RleCanDo>},
    {ComponentRequestVersion, H<&RleVersion>},
    {ComponentRequestSetTarget, kForward},
});

// Covers requests 0 to 0x42. The compress requests are answered here, while the plain decompress
// requests go to the base decompressor, for which this component handles the bands of the 0x200
// range.
constexpr auto kRange0 = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, H<&RleGetInfo>},
    {CodecRequestAdjustQuality, H<&RleAdjustQuality>},
    {CodecRequestMaxCompressedSize, H<&RleMaxCompressedSize>},
    {CodecRequestPrepareCompress, H<&RlePrepareCompress>},
    {CodecRequestCompressBand, H<&RleCompressBand>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&RleStatus>},
    {CodecRequestCompressedSize, H<&RleCompressedSize>},
    {CodecRequest14, kForward},
    {CodecRequestHitTest, H<&RleHitTest>},
    {CodecRequestMaxCompressedSizeWithSources, H<&RleMaxCompressedSizeWithSources>},
    {CodecRequest25, kForward},
    {CodecRequestHitTestWithFlags, H<&RleHitTestWithFlags>},
    {CodecRequest52, kForward},
    {CodecRequest53, kForward},
});

constexpr auto kRange2 = RangeTable<0x0F>(0x200, {
    {CodecRequestPrepareBands, H<&RlePreflight>},
    {CodecRequestBandSetup, H<&RleBandSetup>},
    {CodecRequestBeginBand, H<&RleBeginBand>},
    {CodecRequestDrawBand, H<&RleDrawBand>},
    {CodecRequestEndBand, HL<&AnswerZero, kEndBandLayout>},
    {CodecRequestDrawingStarts, H<&RleDrawingStarts>},
    {CodecRequestDrawingStops, H<&RleDrawingStops>},
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

// The position stands for the high byte of the request number: the 0x200 table has to sit at index
// 2, so the empty entry for 0x100 must stay.
constexpr RequestRange kRanges[] = {
    {static_cast<int16_t>(kRange0.size()), kRange0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kRange2.size()), kRange2.data()},
};

constexpr ComponentFrame kRleFrame{kNegative.data(), 15, kRanges, 3, 8, DelegateWord::Second};
static_assert(FrameMatchesValues(FrameValuesOf("RLE_CDComponentDispatch"), kRleFrame));
// Forwarding finds the base instance by its place in the record, so no field may be slipped in
// ahead of it.
static_assert(offsetof(RleInstance, base) == sizeof(ComponentInstance), "the delegate is the second word");

// The first auxiliary or image chunk word at the cursor, through the
// data-load procedure when there is one.
ComponentResult LoadWord(DataLoadProcRecord* load, uint8_t** cursor, uint32_t* word) {
    // The procedure gets the cursor's address and may repoint it, so the word is read through the
    // cursor only after the call.
    if (load != nullptr && load->dataProc != nullptr) {
        if (load->dataProc(cursor, 4, load->dataRefcon) != 0) return ErrCodecDataProcFailed;
    }
    *word = LoadBigEndian32(*cursor);
    return noErr;
}

}  // namespace

// Every depth starts in the 1-bit class before the coded depths are set, so looking up any other
// depth still yields a valid class.
void RleFillConstantTables(RleInstance* in) {
    for (int16_t& c : in->depthClass) c = kRleClass1;
    in->depthClass[1] = kRleClass1;
    in->depthClass[2] = kRleClass2;
    in->depthClass[4] = kRleClass4;
    in->depthClass[8] = kRleClass8;
    in->depthClass[16] = kRleClass16;
    in->depthClass[32] = kRleClass32;
    in->depthClass[24] = kRleClass24;
    constexpr int16_t kUnitCodes[kRleClassCount] = {2, 3, 3, 3, 2, 3, 4};
    std::memcpy(in->classUnitCode, kUnitCodes, sizeof kUnitCodes);
    // Destinations by class: 1, 2, 4, 8, 16, 32.
    constexpr int16_t kDrawable[kRleClassCount][6] = {
        {1, 0, 0, 0, 0, 0},    // 1-bit
        {0, 2, 0, 0, 0, 0},    // 2-bit
        {0, 0, 4, 0, 0, 0},    // 4-bit
        {0, 0, 0, 8, 16, 32},  // 8-bit
        {0, 0, 0, 8, 16, 32},  // 16-bit
        {0, 0, 0, 0, 0, 32},   // 32-bit
        {0, 0, 0, 8, 16, 32},  // 24-bit
    };
    std::memcpy(in->drawable, kDrawable, sizeof kDrawable);
}

// The zeroed allocation matters: close tells by null handles what was never made. Each failure
// undoes the steps before it, and no storage is set until all of them have succeeded.
ComponentResult RleOpen(RleInstance*, ComponentInstance self) {
    auto* in = static_cast<RleInstance*>(MemCalloc(1, sizeof(RleInstance)));
    if (in == nullptr) return ErrOutOfMemory;
    in->self = self;
    if (OSErr err = ComponentOpenDefaultOut(kBaseType, kBaseSubType, &in->base); err != 0) {
        MemFree(in);
        return err;
    }
    in->baseCopy = in->base;
    // Calls the base addresses to its target come back to this component, which is how its band
    // requests are reached.
    ComponentSetTarget(in->base, self);
    ComponentDescription description{};
    if (ComponentGetInfo(self, &description, nullptr, nullptr, nullptr) == 0) {
        in->componentType = description.componentType;
    }
    in->pixelFormatList = HandleAllocErr(kPixelFormatListBytes);
    if (in->pixelFormatList == nullptr) {
        ComponentClose(in->base);
        MemFree(in);
        return ErrOutOfMemory;
    }
    RleFillConstantTables(in);
    ComponentSetStorage(self, in);
    return noErr;
}

// A null instance is not an error, since storage exists only after a complete open. The instance
// is freed last because the handles are read from it.
ComponentResult RleClose(RleInstance* in, ComponentInstance) {
    if (in == nullptr) return noErr;
    if (in->base != ComponentInstance::None) ComponentClose(in->base);
    HandleFree(in->pixelFormatList);
    if (in->colorTable != nullptr) ColorTableFree(in->colorTable);
    if (in->translation != nullptr) {
        RleUnlockTranslation(in);
        ColorTranslationTableFree(in->translation);
    }
    if (in->maskRuns != nullptr) HandleFree(in->maskRuns);
    if (in->work != nullptr) HandleFree(in->work);
    RleFreeLineBuffers(in);
    MemFree(in);
    return noErr;
}

ComponentResult RleCanDo(RleInstance* in, int16_t selector) { return FrameCanDo(kRleFrame, in, selector); }

ComponentResult RleGetInfo(RleInstance* in, CodecInfoRecord* info) {
    return CopyCodecInfoResource(in->self, kRleCodecInfoResourceId, info);
}

ComponentResult RleStatus(RleInstance* in, uint32_t sequence) {
    // The base is asked only when this instance was opened as an image decompressor; otherwise the
    // request simply succeeds.
    if (in->componentType == kBaseType) return CodecStatus(in->base, sequence);
    return noErr;
}

// The bytes of one frame: every auxiliary chunk and the image chunk. With a
// buffer size the walk stays inside it; an auxiliary chunk too short to hold
// its own head, or one reaching past the buffer, is bad data.
ComponentResult RleCompressedSize(RleInstance*, ImageFormatHandle, uint8_t* data, uint32_t bufferSize,
                                  DataLoadProcRecord* dataLoad, uint32_t* outSize) {
    if (data == nullptr || outSize == nullptr) return ErrBadParameter;
    // With a load procedure the buffer size is ignored; without one, a buffer size of 0 means
    // unknown and turns the bounds checks off.
    const bool loading = dataLoad != nullptr && dataLoad->dataProc != nullptr;
    uint8_t* cursor = data;
    uint64_t total = 0;
    uint32_t word = 0;
    if (!loading && bufferSize != 0 && bufferSize < 4) return ErrCodecBadData;
    if (ComponentResult r = LoadWord(loading ? dataLoad : nullptr, &cursor, &word); r != noErr) return r;
    while (word & kRleChunkAuxiliary) {
        const uint32_t chunk = word & kRleChunkSizeMask;
        // Eight bytes are the chunk word and the type. The test also keeps a size of 0 from
        // looping forever on the same chunk.
        if (chunk < 8) return ErrCodecBadData;
        if (loading) {
            if (dataLoad->dataProc(&cursor, 0, dataLoad->dataRefcon) != 0) return ErrCodecDataProcFailed;
            // A null cursor tells the procedure to skip the chunk's bytes; the local cursor is
            // then moved by the same amount to stay in step.
            if (dataLoad->dataProc(nullptr, static_cast<int32_t>(chunk), dataLoad->dataRefcon) != 0) {
                return ErrCodecDataProcFailed;
            }
            cursor += chunk;
            if (ComponentResult r = LoadWord(dataLoad, &cursor, &word); r != noErr) return r;
        } else {
            // The extra 4 leave room for the next chunk word: with a 20-byte buffer a first chunk
            // of 16 passes and one of 17 is refused.
            if (bufferSize != 0 && (total + chunk + 4 > bufferSize)) return ErrCodecBadData;
            cursor += chunk;
            word = LoadBigEndian32(cursor);
        }
        total += chunk;
    }
    total += word & kRleChunkSizeMask;
    if (total > 0xFFFFFFFFu) return ErrCodecBadData;
    *outSize = static_cast<uint32_t>(total);
    return noErr;
}

ComponentResult RleBandSetup(RleInstance*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    setup->bandRecordSize = sizeof(RleBandRecord);
    return noErr;
}

void RleUnlockTranslation(RleInstance* in) {
    // The flag makes this harmless to repeat, as close and the stop request both call it.
    if (in->translationLocked) {
        ColorTranslationTableLock(in->translation, 0);
        in->translationLocked = 0;
    }
}

ComponentResult RleDrawingStarts(RleInstance* in) {
    if (in->translation != nullptr && !in->translationLocked) {
        if (ColorTranslationTableLock(in->translation, 1) == 0) in->translationLocked = 1;
    }
    // The stop request leaves this lock in place, so the flag keeps a later start from locking
    // again.
    if (in->maskRuns != nullptr && !in->maskRunsLocked) {
        HandleLock(in->maskRuns);
        in->maskRunsLocked = 1;
    }
    return noErr;
}

ComponentResult RleDrawingStops(RleInstance* in) {
    RleUnlockTranslation(in);
    return noErr;
}

VMK_EXPORT ComponentResult RLE_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kRleFrame, params, storage);
}
