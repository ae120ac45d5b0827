// Band decompression of Graphics frames under the base image decompressor:
// the formats offered, begin band (drawing state, geometry, the frame
// header) and draw band (the band loop on a copy of the instance).
#include <algorithm>
#include <cstring>

#include "codecs/graphics/smc_handlers.h"
#include "codecs/graphics/smc_workers.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"

namespace {

// Change flags after which begin band rebuilds its drawing state: colour
// tables, new sequence and destination, and also the rectangle and matrix,
// which decide the scale the worker draws at.
constexpr uint32_t kRebuildFlags = 0xA0C | kChangeDestinationRect | kChangeMatrix;
constexpr uint32_t kResizeCacheFlags = kChangeNewSequence | kChangeDestination;
constexpr uint32_t kCapabilityDraws2x = 0x1;
constexpr uint32_t kCapabilityAlways = 0x200;
constexpr Size kTranslationBytes = kTranslationTableHeaderSize + 4 * kTranslationEntriesPerIndex;

// The codec draws the exact 2x scale itself when the matrix is one and bit
// 6 of the matrix flags is clear; prepare bands and begin band both decide
// by this.
bool DrawsDoubled(uint8_t matrixFlags) {
    return (matrixFlags & kMatrixFlagExact2x) != 0 && (matrixFlags & kMatrixFlagBit6) == 0;
}

PixelFormat DestinationFormat(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

bool ListedAlone(PixelFormat f) {
    return f == kPixelDepth8 || f == kPixelDepth16 || f == kPixelDepth32 || f == kPixelFormatABGR ||
           f == kPixelFormatBGRA || f == kPixelFormatL555 || f == kPixelFormatL565 || f == kPixelFormatRGBA;
}

// The colour table of the frames: the one held when it is still there and
// its seed is the description's colour table id, else fetched anew.
ComponentResult KeepOrFetchColorTable(SmcInstance* in, ImageFormatHandle description, int16_t colorTableId) {
    if (in->colorTable != nullptr && *in->colorTable != nullptr &&
        HandleGetSize(in->colorTable) >= kColorTableHeaderSize) {
        uint32_t seed;
        std::memcpy(&seed, *in->colorTable, sizeof seed);
        if (seed == static_cast<uint32_t>(int32_t{colorTableId})) return noErr;
    }
    ColorTableFree(in->colorTable);
    in->colorTable = nullptr;
    return ImageDescGetColorTable(description, &in->colorTable);
}

// Step 1 of begin band: the colour table, the scale, the caches, the
// translation table and the worker. On failure nothing is left chosen.
ComponentResult RebuildDrawing(SmcInstance* in, const DecompressRequestRecord* request, const ImageFormatRecord& d,
                               bool* reallocated) {
    const uint32_t changes = request->changeFlags;
    if ((changes & kChangeNewSequence) || in->colorTable == nullptr || *in->colorTable == nullptr) {
        if (changes & kChangeNewSequence) in->drawFlags = 0;
        if (ComponentResult r = KeepOrFetchColorTable(in, request->imageDescription, d.colorTableId); r != noErr) {
            return r;
        }
    }
    const bool doubled = DrawsDoubled(request->matrixFlags);
    in->drawFlags = static_cast<uint16_t>(doubled ? (in->drawFlags | kSmcDrawDoubled)
                                                  : (in->drawFlags & ~kSmcDrawDoubled));

    // The caches hold colours in the chosen worker's form, so their size
    // follows the destination format's family (8, 16 or 32 bits), doubled
    // for 8 and 16 bits at 2x as the depth that names them.
    const PixelFormat format = request->destination.pixelFormat;
    const SmcWorkerChoice family = SmcChooseWorker(format, doubled, false);
    if (family.worker != nullptr) {
        const uint16_t bits = static_cast<uint16_t>(family.bytesPerPixel * 8);
        const uint16_t depth = static_cast<uint16_t>(doubled && bits <= 16 ? 2 * bits : bits);
        const bool tooSmall = in->cacheDepth / 8 < family.bytesPerPixel || in->pairCache == nullptr;
        if ((changes & kResizeCacheFlags) || tooSmall) {
            const uint16_t before = in->cacheDepth;
            if (ComponentResult r = SmcSizeColorCaches(in, depth); r != noErr) return r;
            *reallocated = before != in->cacheDepth || *reallocated;
        }
    }

    in->drawFlags &= static_cast<uint16_t>(~kSmcDrawTranslated);
    SmcUnlockColorMap(in);
    uint32_t translationFlags = 0;
    if (OSErr err = ColorTranslationTableMake(in->colorTable, 0, &in->translation, 0, &translationFlags);
        err != noErr) {
        return err;
    }
    if (in->translation == nullptr || *in->translation == nullptr ||
        HandleGetSize(in->translation) < kTranslationBytes) {
        return ErrCodecGeneric;
    }
    if (translationFlags & kTranslationNeeded) in->drawFlags |= kSmcDrawTranslated;

    const SmcWorkerChoice choice = SmcChooseWorker(format, doubled, (in->drawFlags & kSmcDrawTranslated) != 0);
    if (choice.worker == nullptr) return ErrCodecGeneric;
    in->worker = choice.worker;
    in->destBytesPerPixel = choice.bytesPerPixel;
    // Blocks kept in the former worker's pixel form are of no use to this one.
    in->walk.tailKnown[0] = in->walk.tailKnown[1] = 0;
    in->walk.runSourceKnown = 0;
    return noErr;
}

// Reads the frame header at the band's data cursor and passes over an
// extra chunk. Reads stay within the frame's own size and, when it is
// given, the data available.
ComponentResult ReadFrameHeader(SmcInstance* in, const DecompressRequestRecord* request, BandDecodeRecord* band,
                                SmcBandRecord* record, uint32_t frameRows) {
    const uint32_t available = request->bytesAvailable;
    const DataLoadProcRecord& load = request->dataLoadProcRecord;
    const bool loading = load.dataProc != nullptr;
    uint8_t* cursor = band->dataPtr;
    if (cursor == nullptr) return ErrBadParameter;
    if (!loading && available != 0 && available < kSmcHeaderBytes) return ErrCodecBadData;

    in->header = LoadBigEndian32(cursor);
    cursor += kSmcHeaderBytes;
    const uint32_t frameSize = in->header & kSmcFrameSizeMask;
    if (frameSize < kSmcHeaderBytes) return ErrCodecBadData;
    uint32_t readable = frameSize;
    if (!loading && available != 0) readable = std::min(readable, available);
    uint32_t left = readable - kSmcHeaderBytes;

    const uint8_t flags = static_cast<uint8_t>(in->header >> 24);
    // A frame whose header sets no flag at all comes from an encoder that
    // does not use them; such encoders start every frame's colour sets
    // afresh, so its counters start at 0 too.
    if ((flags & kSmcFlagsResetCaches) || flags == 0) record->resetCaches = 1;
    if (flags & kSmcFlagExtraChunk) {
        if (left < 4) return ErrCodecBadData;
        uint32_t length = LoadBigEndian32(cursor);
        if (!loading && available != 0 && length > available - kSmcHeaderBytes) return ErrCodecGeneric;
        // The length counts its own 4 bytes and must stay within the frame.
        if (length < 4 || length > left) return ErrCodecBadData;
        left -= length;
        if (loading) {
            if (available != 0) {
                while (length >= available) {
                    if (load.dataProc(&cursor, static_cast<int32_t>(available), load.dataRefcon) != 0) {
                        return ErrCodecDataProcFailed;
                    }
                    cursor += available;
                    length -= available;
                }
            }
            if (load.dataProc(&cursor, static_cast<int32_t>(length), load.dataRefcon) != 0) {
                return ErrCodecDataProcFailed;
            }
        }
        cursor += length;
    }
    band->dataPtr = cursor;
    in->frameBytesLeft = left;
    in->frameFailed = 0;
    in->walk = SmcFrameWalk{};
    in->walk.rowsLeft = frameRows;
    in->walk.runKind = kSmcKindNone;
    record->skipLines = static_cast<uint16_t>(request->startLine);
    return noErr;
}

}  // namespace

ComponentResult SmcPreflight(SmcInstance* in, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord d;
    if (OSErr err = ReadImageDescription(request->imageDescription, &d); err != noErr) return err;
    if (in->cachesLocked) SmcUnlockColorCaches(in);

    // 8-bit grey destinations are not drawn: they are offered the drawable
    // formats instead, like every other format without a worker.
    const PixelFormat asked = DestinationFormat(request->destination);
    Handle list = in->formatList;
    if (list == nullptr || *list == nullptr) return ErrBadParameter;
    uint32_t* cursor = reinterpret_cast<uint32_t*>(*list);
    if (ListedAlone(asked)) {
        *cursor++ = asked;
    } else {
        PixelFormatListAddDepth(8, &cursor, 0);
        PixelFormatListAddDepth(16, &cursor, 0);
        PixelFormatListAddDepth(32, &cursor, 0);
    }
    *cursor = 0;
    request->pixelFormatList = list;

    CodecCapabilityRecord* c = request->capabilities;
    c->wantedPixelSize = 0;
    c->extendWidth = static_cast<int16_t>((4 - (d.width & 3)) & 3);
    c->extendHeight = static_cast<int16_t>((4 - (request->sourceRect.bottom & 3)) & 3);
    c->flags &= ~kCapabilityDraws2x;
    if (DrawsDoubled(request->matrixFlags)) c->flags |= kCapabilityDraws2x;
    c->flags |= kCapabilityAlways;
    c->bandMinimum = 4;
    c->bandStep = 4;
    return noErr;
}

ComponentResult SmcInitialize(SmcInstance*, BandCodecSetupRecord* setup) {
    if (setup == nullptr) return ErrBadParameter;
    setup->bandRecordSize = kSmcBandRecordSize;
    return noErr;
}

ComponentResult SmcBeginBand(SmcInstance* in, DecompressRequestRecord* request, BandDecodeRecord* band, uint32_t) {
    if (request == nullptr || band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* record = static_cast<SmcBandRecord*>(band->codecBandRecord);
    const bool firstBand = (request->changeFlags & kChangeFirstBand) != 0;
    // A band that can't be set up ends its frame: later bands draw nothing.
    auto fail = [&](ComponentResult r) {
        in->frameFailed = 1;
        return r;
    };
    ImageFormatRecord d;
    if (OSErr err = ReadImageDescription(request->imageDescription, &d); err != noErr) return fail(err);

    bool reallocated = false;
    if (request->changeFlags & kRebuildFlags) {
        if (ComponentResult r = RebuildDrawing(in, request, d, &reallocated); r != noErr) {
            // The caches may already be sized for a new destination: the old
            // worker must not draw with them.
            in->worker = nullptr;
            return fail(r);
        }
    }

    // The band's lines lie in the image, padded to whole block rows, and
    // begin on a block row.
    const int32_t first = request->startLine;
    const int32_t stop = request->stopLine;
    const int32_t paddedHeight = (int32_t{d.height} + 3) & ~3;
    if (d.width < 1 || d.height < 1 || first < 0 || stop <= first || stop > paddedHeight || (first & 3) != 0) {
        return fail(ErrCodecBadData);
    }
    record->blockColumns = static_cast<uint16_t>((d.width + 3) / 4);
    record->blockRows = static_cast<uint16_t>((stop - first + 3) / 4);
    record->lastRowLines = 0;
    if (!in->cachesLocked || reallocated) {
        in->pairCacheAddr = in->pairCache != nullptr ? *in->pairCache : nullptr;
        in->quadCacheAddr = in->quadCache != nullptr ? *in->quadCache : nullptr;
        in->octetCacheAddr = in->octetCache != nullptr ? *in->octetCache : nullptr;
    }
    record->resetCaches = 0;
    record->skipLines = 0;
    if (firstBand) {
        const uint32_t frameRows = static_cast<uint32_t>(paddedHeight / 4);
        if (ComponentResult r = ReadFrameHeader(in, request, band, record, frameRows); r != noErr) return fail(r);
    }
    record->drawFlags = in->drawFlags;
    return noErr;
}

ComponentResult SmcDecodeBandRows(SmcInstance* copy, const BandDecodeRecord* band, uint16_t blockRows,
                                  uint16_t lastRowLines) {
    const size_t scale = (copy->drawFlags & kSmcDrawDoubled) ? 2 : 1;
    const size_t lines = (4 * size_t{blockRows} + lastRowLines) * scale;
    copy->bandEnd = copy->output + lines * copy->destRowBytes;

    const DataLoadProcRecord& load = band->dataLoadProcRecord;
    auto runWorker = [copy](uint16_t rows, uint16_t lastLines, uint32_t readable) {
        copy->blockRows = rows;
        copy->lastRowLines = lastLines;
        copy->dataEnd = copy->cursor + readable;
        const uint8_t* before = copy->cursor;
        if (copy->worker(copy) != noErr) return ErrCodecBadData;
        copy->frameBytesLeft -= static_cast<uint32_t>(copy->cursor - before);
        return noErr;
    };
    if (load.dataProc == nullptr) return runWorker(blockRows, lastRowLines, copy->frameBytesLeft);

    // One block row at a time, each after making its worst case readable.
    const uint32_t rowLoad = 17 * uint32_t{copy->blockColumns} + 4;
    const ProgressProcRecord& progress = band->progressProcRecord;
    for (uint16_t row = 0; row < blockRows; ++row) {
        if (load.dataProc(&copy->cursor, static_cast<int32_t>(rowLoad), load.dataRefcon) != 0) {
            return ErrCodecDataProcFailed;
        }
        const bool last = row + 1 == blockRows;
        if (ComponentResult r = runWorker(1, last ? lastRowLines : 0, std::min(rowLoad, copy->frameBytesLeft));
            r != noErr) {
            return r;
        }
        if (!(copy->drawFlags & kSmcDrawScanOnly) && progress.progressProc != nullptr) {
            progress.progressProc(kProgressUpdate, FixedRatio(row + 1, blockRows), progress.progressRefcon);
        }
    }
    return noErr;
}

ComponentResult SmcDrawBand(SmcInstance* in, BandDecodeRecord* band) {
    if (band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    const auto* record = static_cast<const SmcBandRecord*>(band->codecBandRecord);
    if (in->worker == nullptr) return ErrCodecGeneric;
    if (in->frameFailed) return ErrCodecBadData;
    if (in->translation == nullptr || *in->translation == nullptr || band->dataPtr == nullptr ||
        band->baseAddress == nullptr) {
        return ErrBadParameter;
    }
    // The band's block columns must fit its destination lines.
    const size_t scale = (record->drawFlags & kSmcDrawDoubled) ? 2 : 1;
    if (size_t{record->blockColumns} * 4 * scale * in->destBytesPerPixel > band->rowBytes) return ErrCodecBadData;

    if (record->resetCaches) SmcResetCacheCounters(in);
    SmcInstance copy = *in;
    copy.cursor = band->dataPtr;
    copy.output = band->baseAddress;
    copy.destRowBytes = band->rowBytes;
    copy.blockColumns = record->blockColumns;
    copy.blockRows = record->blockRows;
    copy.lastRowLines = record->lastRowLines;
    copy.drawFlags = record->drawFlags;

    ComponentResult result = noErr;
    if (record->skipLines != 0) {
        copy.drawFlags |= kSmcDrawScanOnly;
        result = SmcDecodeBandRows(&copy, band, static_cast<uint16_t>(record->skipLines / 4), 0);
        copy.drawFlags &= static_cast<uint16_t>(~kSmcDrawScanOnly);
    }
    if (result == noErr) result = SmcDecodeBandRows(&copy, band, record->blockRows, record->lastRowLines);

    band->dataPtr = copy.cursor;
    in->pairCount = copy.pairCount;
    in->quadCount = copy.quadCount;
    in->octetCount = copy.octetCount;
    in->frameBytesLeft = copy.frameBytesLeft;
    in->walk = copy.walk;
    if (result != noErr) in->frameFailed = 1;
    return result;
}
