// The Video 1 decompressor: a band codec under the base image decompressor.
// The base drives the band protocol; this component names the destination it
// needs (8-bit for palette frames, 16-bit 5-5-5 otherwise, padded to whole
// 4 x 4 blocks, one band of the whole picture) and decodes each frame in
// one draw-band request onto what the destination already holds.
#include <cstring>

#include "codecs/raster/video1_decode.h"
#include "common/image_description.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;

constexpr uint32_t kVideo1Version = 0x00030014;
constexpr int16_t kVideo1CodecInfoId = -19067;
constexpr OSType kBaseType = FourCharCode("imdc");
constexpr OSType kBaseSubType = FourCharCode("base");

struct MSVideo1Storage {
    StorageWithBase words;        // own instance; the base decompressor (the delegate)
    ComponentInstance selfAgain;  // own instance again
    uint16_t depth;               // of the compressed image, kept at preflight
};
static_assert(offsetof(MSVideo1Storage, words) == 0);

// The per-band record the base allocates for us: what draw band needs of
// the frame. Begin band leaves the sizes 0 when it refuses the band, so a
// draw band that follows anyway draws nothing.
struct MSVideo1BandRecord {
    int32_t width;
    int32_t height;
    uint32_t bytesAvailable;
};

ComponentResult MSVideo1Open(void*, ComponentInstance self) {
    auto* storage = static_cast<MSVideo1Storage*>(PtrAllocClear(sizeof(MSVideo1Storage)));
    if (storage == nullptr) return MemLastError();
    ComponentSetStorage(self, storage);
    storage->words.self = self;
    storage->selfAgain = self;
    if (OSErr err = ComponentOpenDefaultOut(kBaseType, kBaseSubType, &storage->words.base); err != noErr) {
        // Nothing stays behind a failed open: the framework does not close
        // an instance whose open failed.
        ComponentSetStorage(self, nullptr);
        PtrFree(storage);
        return err;
    }
    ComponentSetTarget(storage->words.base, self);
    return noErr;
}

ComponentResult MSVideo1Close(MSVideo1Storage* storage, ComponentInstance) {
    if (storage == nullptr) return noErr;
    if (storage->words.base != ComponentInstance::None) ComponentClose(storage->words.base);
    PtrFree(storage);
    return noErr;
}

ComponentResult MSVideo1CanDo(MSVideo1Storage* storage, int16_t selector);

ComponentResult MSVideo1Version(void*) { return kVideo1Version; }

ComponentResult MSVideo1GetInfo(MSVideo1Storage* storage, CodecInfoRecord* info) {
    return CopyCodecInfoResource(storage->words.self, kVideo1CodecInfoId, info);
}

// The size of a frame is not read from its data: four bytes a pixel bound it.
ComponentResult MSVideo1CompressedSize(MSVideo1Storage*, ImageFormatHandle description, uint8_t*, uint32_t,
                                       DataLoadProcRecord*, uint32_t* outSize) {
    if (outSize == nullptr) return ErrBadParameter;
    ImageFormatRecord fields;
    if (OSErr err = ReadImageDescription(description, &fields); err != noErr) return err;
    const uint32_t width = fields.width > 0 ? uint32_t(fields.width) : 0;
    const uint32_t height = fields.height > 0 ? uint32_t(fields.height) : 0;
    *outSize = width * height * 4;
    return noErr;
}

ComponentResult MSVideo1Preflight(MSVideo1Storage* storage, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord fields;
    if (OSErr err = ReadImageDescription(request->imageDescription, &fields); err != noErr) return err;
    storage->depth = static_cast<uint16_t>(fields.depth);
    CodecCapabilityRecord* caps = request->capabilities;
    // The whole picture is one band: its block rows run from the bottom up.
    caps->bandMinimum = fields.height;
    caps->bandStep = fields.height;
    if (fields.width < 1 || fields.height < 1) return ErrCodecBadData;
    caps->extendWidth = static_cast<int16_t>(MSVideo1PaddedSize(fields.width) - fields.width);
    caps->extendHeight = static_cast<int16_t>(MSVideo1PaddedSize(fields.height) - fields.height);
    caps->wantedPixelSize = fields.depth == 8 ? 8 : 16;
    return noErr;
}

ComponentResult MSVideo1BandSetup(MSVideo1Storage*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    setup->bandRecordSize = sizeof(MSVideo1BandRecord);
    return noErr;
}

// The padded picture must lie inside the destination's pixels, and for the
// depths that draw, in pixels of the size the decoder writes.
ComponentResult CheckBandDestination(const DecompressRequestRecord& request, const BandDecodeRecord& band,
                                     int32_t paddedWidth, int32_t paddedHeight, int32_t drawnPixelSize) {
    const PixelMapRecord& map = request.destination;
    if (map.baseAddress == nullptr) return ErrBadParameter;
    if (drawnPixelSize != 0 && map.pixelSize != drawnPixelSize) return ErrCodecUnsupportedDestination;
    const int32_t top = request.destinationRect.top - map.bounds.top;
    const int32_t left = request.destinationRect.left - map.bounds.left;
    const int32_t mapHeight = map.bounds.bottom - map.bounds.top;
    const int32_t mapWidth = map.bounds.right - map.bounds.left;
    const int64_t rowBytes = PixMapGetRowBytes(&map);
    if (top < 0 || left < 0 || top + paddedHeight > mapHeight || left + paddedWidth > mapWidth) {
        return ErrBadParameter;
    }
    if (band.rowBytes != rowBytes || int64_t(mapWidth) * (map.pixelSize / 8) > rowBytes) return ErrBadParameter;
    return noErr;
}

ComponentResult MSVideo1BeginBand(MSVideo1Storage* storage, DecompressRequestRecord* request,
                                  BandDecodeRecord* band, uint32_t) {
    if (request == nullptr || band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* record = static_cast<MSVideo1BandRecord*>(band->codecBandRecord);
    *record = {};
    ImageFormatRecord fields;
    if (OSErr err = ReadImageDescription(request->imageDescription, &fields); err != noErr) return err;
    if (fields.width < 1 || fields.height < 1) return ErrCodecBadData;
    const bool draws = storage->depth == 8 || storage->depth == 16;
    if (const ComponentResult fits =
            CheckBandDestination(*request, *band, MSVideo1PaddedSize(fields.width), MSVideo1PaddedSize(fields.height),
                                 draws ? storage->depth : 0);
        fits != noErr) {
        return fits;
    }
    const PixelMapRecord& map = request->destination;
    band->baseAddress = map.baseAddress +
                        ptrdiff_t(request->destinationRect.top - map.bounds.top) * ptrdiff_t(band->rowBytes) +
                        ptrdiff_t(request->destinationRect.left - map.bounds.left) * (map.pixelSize / 8);
    *record = {fields.width, fields.height, request->bytesAvailable};
    return noErr;
}

ComponentResult MSVideo1DrawBand(MSVideo1Storage* storage, BandDecodeRecord* band) {
    if (band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    const auto* record = static_cast<const MSVideo1BandRecord*>(band->codecBandRecord);
    if (storage->depth != 8 && storage->depth != 16) return noErr;
    const MSVideo1Frame frame{band->baseAddress,
                              static_cast<int32_t>(band->rowBytes),
                              band->dataPtr,
                              record->bytesAvailable,
                              MSVideo1PaddedSize(record->width),
                              MSVideo1PaddedSize(record->height)};
    uint32_t consumed = 0;
    const ComponentResult result =
        storage->depth == 8 ? MSVideo1Decode8(frame, &consumed) : MSVideo1Decode16(frame, &consumed);
    if (band->dataPtr != nullptr) band->dataPtr += consumed;
    return result;
}

constexpr auto kVideo1Negative = NegativeTable<15>({
    {ComponentRequestOpen, H<&MSVideo1Open>},
    {ComponentRequestClose, H<&MSVideo1Close>},
    {ComponentRequestCanDo, H<&MSVideo1CanDo>},
    {ComponentRequestVersion, H<&MSVideo1Version>},
    {ComponentRequestSetTarget, kForward},
});

constexpr auto kVideo1Range0 = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, H<&MSVideo1GetInfo>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&ForwardStatusToBase>},
    {CodecRequestCompressedSize, H<&MSVideo1CompressedSize>},
    {CodecRequest14, kForward},
    {CodecRequest25, kForward},
    {CodecRequest52, kForward},
    {CodecRequest53, kForward},
});

constexpr auto kVideo1Range2 = RangeTable<0x0F>(0x200, {
    {CodecRequestPrepareBands, H<&MSVideo1Preflight>},
    {CodecRequestBandSetup, H<&MSVideo1BandSetup>},
    {CodecRequestBeginBand, H<&MSVideo1BeginBand>},
    {CodecRequestDrawBand, H<&MSVideo1DrawBand>},
    {CodecRequestEndBand, H<&AnswerZero>},
    {CodecRequestDrawingStarts, H<&AnswerZero>},
    {CodecRequestDrawingStops, H<&AnswerZero>},
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

constexpr RequestRange kVideo1Ranges[] = {
    {static_cast<int16_t>(kVideo1Range0.size()), kVideo1Range0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kVideo1Range2.size()), kVideo1Range2.data()},
};

// Every selector the table does not list is refused, also those beyond its
// ranges: only the listed ones reach the base.
constexpr ComponentFrame kVideo1Frame{kVideo1Negative.data(), 15, kVideo1Ranges, 3, 8, DelegateWord::Second, true};
static_assert(FrameMatchesValues(FrameValuesOf("MSVC_CDComponentDispatch"), kVideo1Frame));

ComponentResult MSVideo1CanDo(MSVideo1Storage* storage, int16_t selector) {
    return FrameCanDo(kVideo1Frame, storage, selector);
}

}  // namespace

VMK_EXPORT ComponentResult MSVC_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kVideo1Frame, params, storage);
}
