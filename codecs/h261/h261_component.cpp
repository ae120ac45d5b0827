/*
 * Answers the component requests of an H.261 decompressor that sits on top of the base image
 * decompressor. The exported dispatcher looks each selector up in constant tables, which name a
 * handler here, a stock answer or forwarding to the base. Open creates the per-instance storage,
 * the base instance and, on first use, an object shared by all instances through the component's
 * refcon. Prepare bands then builds the tables and decoder state, begin band fills a frame record,
 * and draw band decodes from it, so the band requests depend on that order. Close undoes this, and
 * the last instance also releases the shared object.
 */
#include "codecs/h261/h261_component.h"

#include <cstring>
#include <new>

#include "codecs/h261/h261_memory.h"
#include "common/image_description.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "platform/geometry.h"

namespace h261 {
namespace {

using namespace frame;

// Declared early because kNegative lists it, while its body needs kH261Frame, which is built from
// kNegative.
ComponentResult H261CanDo(H261Storage* storage, int16_t selector);

// ---- Shared tables -------------------------------------------------------------

// Frees the tables and the codec information and forgets the object.
OSErr H261ReleaseSharedTables(H261SharedTables** word, ComponentInstance self) {
    H261SharedTables* shared = *word;
    if (shared == nullptr) return 0;
    // The table set goes first, because a failure here must leave the object, the caller's pointer
    // and the refcon all still valid.
    OSErr err = H261DestroyTableSet(shared);
    if (err != 0) return err;
    if (shared->codecInfo != nullptr) {
        HandleMakePurgeable(shared->codecInfo);
        HandleFree(shared->codecInfo);
    }
    H261SysFree(shared);
    *word = nullptr;
    // With the refcon at 0 the next open makes a new object instead of picking up the freed one.
    ComponentSetRefcon(self, 0);
    return 0;
}

// A purged handle is itself non-null but its master pointer is null, so both are tested before the
// size is asked for.
bool HoldsData(Handle h) { return h != nullptr && *h != nullptr && HandleGetSize(h) > 0; }

void MakeNonPurgeable(Handle h) {
    // The state is read and written back with one bit cleared, so the handle's other state bits
    // stay as they were.
    HandleSetState(h, static_cast<int8_t>(HandleGetState(h) & ~kHandleStatePurgeable));
}

// Reads the codec information from the component's resource file: the
// resource detached from the file, so that it outlives it, and kept from
// being purged.
OSErr H261LoadCodecInfo(ComponentInstance self, Handle* out) {
    const ResourceFileRef file = ComponentOpenResFile(self);
    if (file == kResourceFileNone) return static_cast<OSErr>(ErrOutOfMemory);
    OSErr err = 0;
    Handle info = ResourceGet(kCodecInfoResourceType, kCodecInfoResourceId);
    if (info == nullptr) {
        // Missing, or no memory to read it into.
        err = ResourceLastError() != 0 ? ResourceLastError() : ErrResourceNotFound;
    } else {
        // The data must be in memory before the detach, because a detached handle can no longer be
        // filled from the file. The error is taken before any other resource call can replace it.
        ResourceLoad(info);
        err = ResourceLastError();
        if (err == 0) {
            ResourceDetach(info);
            MakeNonPurgeable(info);
            *out = info;
        }
    }
    // Reached on success and failure alike once the file is open. err was captured earlier, so
    // closing cannot hide it, and on failure *out is left untouched.
    ComponentCloseResFile(self, file);
    return err;
}

// Takes the component's shared object (making it on the first open) and
// makes sure it holds the codec information. The current resource file and
// heap zone are as they were afterwards, whatever happened.
OSErr H261AcquireSharedTables(H261Storage* s, ComponentInstance self) {
    const ResourceFileRef savedFile = ResourceGetCurrentFile();
    const HeapZone savedZone = HeapZoneGetCurrent();
    // The information loaded below serves every instance, so it is loaded with the system zone
    // current and not the zone of whichever caller opened first.
    HeapZoneSetCurrent(HeapZoneGetSystem());
    OSErr err = 0;
    auto* shared = reinterpret_cast<H261SharedTables*>(ComponentGetRefcon(self));
    if (shared == nullptr) {
        void* block = H261SysAllocClear(static_cast<Size>(sizeof(H261SharedTables)));
        err = MemLastError();
        if (block == nullptr) {
            // Only the zone needs restoring on this path, since no resource file has been opened
            // yet.
            HeapZoneSetCurrent(savedZone);
            return err != 0 ? err : static_cast<OSErr>(ErrOutOfMemory);
        }
        shared = new (block) H261SharedTables{};
        // The refcon is what later opens read to find this object, so they share it instead of
        // making another.
        ComponentSetRefcon(self, reinterpret_cast<uintptr_t>(shared));
    }
    s->shared = shared;
    if (HoldsData(shared->codecInfo)) {
        MakeNonPurgeable(shared->codecInfo);
    } else {
        // None yet, or purged: load it again.
        HandleFree(shared->codecInfo);
        shared->codecInfo = nullptr;
        err = H261LoadCodecInfo(self, &shared->codecInfo);
    }
    ResourceSetCurrentFile(savedFile);
    HeapZoneSetCurrent(savedZone);
    if (err != 0) {
        // The object goes only with the last instance: others may be
        // decoding with its tables.
        if (ComponentCountInstances(self) <= 1) {
            H261ReleaseSharedTables(&s->shared, self);
        } else {
            s->shared = nullptr;
        }
    }
    return err;
}

// ---- Open and close ------------------------------------------------------------

void DiscardStorage(H261Storage* s, ComponentInstance self) {
    // The instance lets go of the pointer before the memory is freed, so it does not refer to a
    // freed block.
    ComponentSetStorage(self, nullptr);
    H261MemFree(s);
}

ComponentResult H261Open(H261Storage*, ComponentInstance self) {
    // Storage already attached means the instance is open; answering 0 keeps a repeated open from
    // replacing it.
    if (ComponentGetStorage(self) != nullptr) return 0;
    void* block = H261MemAllocClear(static_cast<Size>(sizeof(H261Storage)));
    OSErr err = MemLastError();
    if (block == nullptr) return err != 0 ? err : static_cast<OSErr>(ErrOutOfMemory);
    auto* s = new (block) H261Storage{};
    ComponentSetStorage(self, s);
    s->words.self = self;
    err = ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("base"), &s->words.base);
    if (err != 0) {
        // A failed open leaves nothing behind: the framework sends no close.
        DiscardStorage(s, self);
        return err;
    }
    // Makes this instance the base's target, so calls the base directs at its target arrive here
    // first.
    ComponentSetTarget(s->words.base, self);
    err = H261AcquireSharedTables(s, self);
    if (err != 0) {
        // Undoes the steps above in reverse: the base's reference lives in the storage, so it is
        // closed before the storage goes.
        ComponentClose(s->words.base);
        DiscardStorage(s, self);
        return err;
    }
    return 0;
}

ComponentResult H261Close(H261Storage* s, ComponentInstance self) {
    // Without storage there is nothing to release.
    if (s == nullptr) return 0;
    // The closing instance is still counted, so 1 means it is the last. Earlier ones leave the
    // shared object alone. An error here returns with the storage still attached.
    if (ComponentCountInstances(self) == 1 && s->shared != nullptr) {
        OSErr err = H261ReleaseSharedTables(&s->shared, self);
        if (err != 0) return err;
    }
    if (s->decoder != nullptr) {
        OSErr err = H261DestroyDecoderState(&s->decoder);
        if (err != 0) return err;
    }
    if (s->words.base != ComponentInstance::None) ComponentClose(s->words.base);
    if (s->pixelFormatList != nullptr) HandleFree(s->pixelFormatList);
    DiscardStorage(s, self);
    return 0;
}

// ---- Codec requests ---------------------------------------------------------------

ComponentResult H261GetCodecInfo(H261Storage* s, CodecInfoRecord* out) {
    if (out == nullptr) return ErrBadParameter;
    if (s == nullptr || s->shared == nullptr || !HoldsData(s->shared->codecInfo)) return ErrResourceNotFound;
    return frame::CopyCodecInfoFromBlock(s->shared->codecInfo, out);
}

ComponentResult H261Preflight(H261Storage* s, DecompressRequestRecord* req) {
    if (s == nullptr || req == nullptr || req->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord description;
    if (OSErr err = ReadImageDescription(req->imageDescription, &description); err != noErr) return err;
    CodecCapabilityRecord* caps = req->capabilities;
    caps->wantedPixelSize = 32;
    // The list is allocated once, rewritten on each prepare and freed in close. Its 16 bytes have
    // room for four codes; two formats and the ending 0 are written.
    if (s->pixelFormatList == nullptr) s->pixelFormatList = HandleAllocClear(16);
    if (s->pixelFormatList != nullptr) {
        const uint32_t formats[3] = {kPixelFormatYUVU, kPixelFormatYUVS, 0};
        std::memcpy(*s->pixelFormatList, formats, sizeof formats);
    }
    // A failed allocation leaves no list, which is not an error.
    req->pixelFormatList = s->pixelFormatList;
    caps->flags |= 0x1020;
    int16_t width = description.width;
    int16_t height = description.height;
    if (width < 1 || height < 1) return ErrCodecBadData;
    // Minimum and step both equal the full height, so the image is asked for as one band, matching
    // a decoder that works on whole pictures.
    caps->bandMinimum = height;
    caps->bandStep = height;
    // Rounds up to a multiple of 8. A width of 180 leaves 4 over and is extended by 4 to 184; for
    // 176 the inner result is 8, which the outer remainder turns into 0. The check above keeps
    // negative sizes out.
    caps->extendWidth = static_cast<int16_t>((8 - width % 8) % 8);
    caps->extendHeight = static_cast<int16_t>((8 - height % 8) % 8);
    // The picture format comes from the image description alone.
    const H261PictureFormat& format = (width > 176 || height > 144) ? kCifFormat : kQcifFormat;
    if (s->shared == nullptr) return ErrBadParameter;
    // Open made only the shared object; its tables are built here, ahead of the decoder state that
    // receives them.
    OSErr err = H261CreateTableSet(s->shared);
    if (err != 0) {
        H261DestroyTableSet(s->shared);
        return err;
    }
    // The state gets the image's own size, without the extension. An image of 176 by 144 takes the
    // QCIF format, while 180 by 144 takes CIF because one side over the limit is enough.
    err = H261CreateDecoderState(&s->decoder, s->shared, width, height, format);
    if (err != 0) {
        H261DestroyDecoderState(&s->decoder);
        return err;
    }
    return 0;
}

ComponentResult H261Initialize(H261Storage*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    // Sets how large the private band record must be; begin band fills that memory as an
    // H261FrameRecord and draw band reads it back as one.
    setup->bandRecordSize = sizeof(H261FrameRecord);
    setup->flag19 = 1;
    return 0;
}

ComponentResult H261BeginBand(H261Storage* s, DecompressRequestRecord* req, BandDecodeRecord* band,
                              uint32_t /*flags*/) {
    if (req == nullptr || band == nullptr || band->codecBandRecord == nullptr || req->capabilities == nullptr) {
        return ErrBadParameter;
    }
    // A copy is mapped, so the request's own rectangle stays unchanged.
    RectRecord mapped = req->sourceRect;
    if (!MatrixMapRect(req->matrix, &mapped)) return ErrBadParameter;
    const CodecCapabilityRecord* caps = req->capabilities;
    // Adds the padding that prepare bands reported, so an unscaled 180-pixel image is decoded 184
    // wide.
    auto width = static_cast<int16_t>(mapped.right - mapped.left + caps->extendWidth);
    auto height = static_cast<int16_t>(mapped.bottom - mapped.top + caps->extendHeight);
    int16_t pixelSize = req->destination.pixelSize;
    if (pixelSize != 8 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32) {
        return ErrCodecUnsupportedDestination;
    }
    if (width < 1 || height < 1) return ErrCodecBadData;
    // Exact, since the depth was limited to whole bytes above. With 640 bytes a row, a rectangle 2
    // lines down and 8 pixels in at 16 bits starts 2 * 640 + 8 * 2 = 1296 bytes after the base
    // address. A negative offset wraps in the unsigned sum and so still moves the address back.
    int32_t bytesPerPixel = pixelSize / 8;
    // Computed as an address: the draw band request takes the band's own.
    uintptr_t destination = reinterpret_cast<uintptr_t>(req->destination.baseAddress) +
                            static_cast<uintptr_t>(
                                static_cast<intptr_t>(mapped.top - req->destination.bounds.top) * band->rowBytes +
                                static_cast<intptr_t>(mapped.left - req->destination.bounds.left) * bytesPerPixel);
    auto* rec = static_cast<H261FrameRecord*>(band->codecBandRecord);
    rec->data = req->data;
    rec->pixelSize = pixelSize;
    rec->pixelFormat = req->destination.pixelFormat;
    rec->width = width;
    rec->height = height;
    rec->rowBytes = static_cast<int32_t>(band->rowBytes);
    rec->destination = reinterpret_cast<uint8_t*>(destination);
    rec->storage = s;
    // Kept as the caller gave it, even when 0: draw band takes a nonzero value to mean that the
    // size is known, while readable below gets a substitute.
    rec->dataSize = req->bytesAvailable;
    rec->frameNumber = req->frameNumber;
    // Without a size the decoder reads no more than the image description
    // says the frame holds, or than the largest picture there can be.
    uint32_t readable = req->bytesAvailable;
    if (readable == 0) {
        ImageFormatRecord description;
        // An unreadable description, or one that states 0 bytes, leaves readable at 0 and falls
        // through to the picture limit.
        if (ReadImageDescription(req->imageDescription, &description) == noErr) readable = description.dataSize;
    }
    if (readable == 0) {
        // Without a decoder state the format is unknown, and the CIF limit is used.
        bool qcif = s != nullptr && s->decoder != nullptr && s->decoder->formatFlag == 0;
        readable = qcif ? kLargestQcifPicture : kLargestCifPicture;
    }
    rec->readable = readable;
    return 0;
}

ComponentResult H261DecodeBand(H261Storage* s, BandDecodeRecord* band) {
    if (band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    if (s == nullptr || s->decoder == nullptr) return ErrBadParameter;
    auto* rec = static_cast<H261FrameRecord*>(band->codecBandRecord);
    if (rec->data == nullptr) return ErrBadParameter;
    // The band's own row bytes and address replace those worked out in begin band.
    rec->rowBytes = static_cast<int32_t>(band->rowBytes);
    rec->destination = band->baseAddress;
    // The third value tells the decoder whether the caller gave a size; readable limits the reads
    // in either case.
    H261PictureRequest picture{rec->data,     rec->readable,    rec->dataSize != 0, rec->frameNumber,
                           rec->width,    rec->height,      rec->rowBytes,      rec->destination,
                           rec->pixelSize, rec->pixelFormat};
    ComponentResult result = H261DecodePicture(*s->decoder, picture);
    // The last word fetched counts as unread.
    int64_t advance = 4 * s->decoder->reader.WordsFetched() - 4;
    if (advance > static_cast<int64_t>(rec->readable)) advance = rec->readable;
    if (advance > 0) rec->data += advance;
    return result;
}

// ---- The request table ---------------------------------------------------------------

// Layout words of requests whose parameters a shared handler does not read.
constexpr uint32_t kLayoutFivePointers = 0x3FFF0;       // 8 and 9
constexpr uint32_t kLayoutNineWords = 0x3FFFFF0;        // 10
constexpr uint32_t kLayoutEndBand = 0x3BF0;             // pointer, 2-byte result, 4-byte flags

constexpr auto kNegative = NegativeTable<15>({
    {ComponentRequestSetTarget, kForward},
    {ComponentRequestVersion, H<&ImporterAndH261Version>},
    {ComponentRequestCanDo, H<&H261CanDo>},
    {ComponentRequestClose, H<&H261Close>},
    {ComponentRequestOpen, H<&H261Open>},
});

// Entries marked kForward go to the base that H261Open opened; those with a layout word share a
// stock handler that does not read the parameters.
constexpr auto kCodecRange = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, H<&H261GetCodecInfo>},
    {CodecRequestPrepareDecompress, kForward},
    {CodecRequestDecompressBand, kForward},
    {CodecRequestStatus, H<&ForwardStatusToBase>},
    {CodecRequestCompressedSize, HL<&AnswerCodecUnimplemented, kLayoutFivePointers>},
    {CodecRequest9, HL<&AnswerCodecUnimplemented, kLayoutFivePointers>},
    {CodecRequest10, HL<&AnswerCodecGeneric, kLayoutNineWords>},
    {CodecRequest14, kForward},
    {CodecRequest25, kForward},
    {CodecRequest52, kForward},
    {CodecRequest53, kForward},
});

// Fifteen entries starting at 0x200 end at 0x20E, the last selector listed, so a further request
// needs a larger count.
constexpr auto kBandRange = RangeTable<15>(0x200, {
    {CodecRequestPrepareBands, H<&H261Preflight>},
    {CodecRequestBandSetup, H<&H261Initialize>},
    {CodecRequestBeginBand, H<&H261BeginBand>},
    {CodecRequestDrawBand, H<&H261DecodeBand>},
    {CodecRequestEndBand, HL<&AnswerZero, kLayoutEndBand>},
    {CodecRequestDrawingStarts, H<&AnswerZero>},
    {CodecRequestDrawingStops, H<&AnswerZero>},
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

// A table's place follows its selectors in steps of 0x100: the band requests start at 0x200 and so
// come third, with an empty range holding the place of 0x100. Swapping entries would send requests
// to the wrong table.
constexpr RequestRange kRanges[3] = {
    {static_cast<int16_t>(kCodecRange.size()), kCodecRange.data()},
    {0, nullptr},
    {static_cast<int16_t>(kBandRange.size()), kBandRange.data()},
};

// Selectors the table does not list are refused, also those beyond its
// ranges: only the listed ones reach the base.
constexpr ComponentFrame kH261Frame{kNegative.data(), 15, kRanges, 3, 8, DelegateWord::Second, true};
// Compares the table with the recorded values for this entry point at compile time, so a
// mismatched change to either stops the build.
static_assert(FrameMatchesValues(FrameValuesOf("H261_DComponentDispatch"), kH261Frame));

ComponentResult H261CanDo(H261Storage* storage, int16_t selector) {
    // Answers from the same frame that dispatch uses, so what is reported and what is handled come
    // from one table.
    return FrameCanDo(kH261Frame, storage, selector);
}

}  // namespace
}  // namespace h261

VMK_EXPORT ComponentResult H261_DComponentDispatch(ComponentParameters* params, void* storage) {
    // storage is null until open has attached it, which is why H261Open ignores that argument and
    // H261Close tests it.
    return frame::FrameDispatch(h261::kH261Frame, params, storage);
}
