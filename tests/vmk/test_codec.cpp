// The rectangle-list test codec: a classic decompressor and a compressor.
#include "tests/vmk/test_codec.h"

#include <cstring>

#include "host/component_registry.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace testcodec {
namespace {

// Implements both sides of a rectangle-list codec behind a single component entry point. Entry
// counts each request, answers the component housekeeping ones itself, logs the rest and passes
// them on to the decompress or compress functions. Each open instance owns one Storage, which a
// prepare request fills with the frame geometry and the band requests then rely on. Settings, log
// and call counts are globals shared by all instances, so tests steer and inspect the codec
// through them. A compressed frame may arrive in several bands, with the running totals kept in
// Storage between calls.
struct Storage {
    ComponentInstance self;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    // Owned by the instance: allocated by the first prepare that announces a list, reused by later
    // ones and freed on close.
    Handle formatList;
    // Compression state of the frame being coded.
    uint32_t bytesWritten;
    // Total over all bands so far, because the one header covers the whole frame.
    uint32_t rects;
    uint32_t unchangedRows;
    // Decided on the first band and kept for the rest, so that all bands of a frame agree on
    // whether unchanged rows may be left out.
    bool key;
};

Settings g_settings;
std::vector<Seen> g_log;
// Selectors run from -16 to 0x20F, and the offset of 16 puts selector -16 at index 0.
int g_calls[0x210 + 16];
Component g_decompressor = Component::None;
Component g_compressor = Component::None;

// Does no range check; Entry asks only for selectors that CanDo has accepted.
int CallCount(int16_t what) { return g_calls[what + 16]; }

void PutBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
// High half first: 0x12345678 is stored as 12 34 56 78.
void PutBE32(uint8_t* p, uint32_t v) {
    PutBE16(p, v >> 16);
    PutBE16(p + 2, v);
}
uint32_t GetBE16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t GetBE32(const uint8_t* p) { return (GetBE16(p) << 16) | GetBE16(p + 2); }

// A result of 0 marks an unsupported depth, which both prepare requests and the size request turn
// into an error.
int32_t BytesPerPixel(int32_t depth) {
    switch (depth) {
        case 8: case 40: return 1;
        case 16: return 2;
        case 32: return 4;
        default: return 0;
    }
}

ImageFormatRecord ReadRecord(ImageFormatHandle h) {
    ImageFormatRecord r{};
    // A null handle or an empty one leaves the record all zero; its depth of 0 then makes the
    // prepare functions refuse the request.
    if (h != nullptr && *h != nullptr) std::memcpy(&r, *h, sizeof r);
    return r;
}

// Reads the bytes as one big-endian number, so 12 34 at two bytes per pixel gives 0x1234 on a host
// of either byte order.
uint32_t LoadPixel(const uint8_t* p, int32_t bpp) {
    uint32_t v = 0;
    for (int32_t i = 0; i < bpp; ++i) v = (v << 8) | p[i];
    return v;
}

// The inverse of LoadPixel: it fills from the last byte backwards and drops the high bits that do
// not fit, so 0x1234 at one byte per pixel stores 34.
void StorePixel(uint8_t* p, int32_t bpp, uint32_t v) {
    for (int32_t i = bpp - 1; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

// ---- Decompression -----------------------------------------------------------------

ComponentResult PrepareDecompress(Storage* s, DecompressRequestRecord* req) {
    const ImageFormatRecord d = ReadRecord(req->imageDescription);
    s->bytesPerPixel = BytesPerPixel(d.depth);
    if (s->bytesPerPixel == 0 || d.width <= 0 || d.height <= 0) return ErrCodecBadData;
    s->width = d.width;
    s->height = d.height;
    CodecCapabilityRecord* caps = req->capabilities;
    if (caps == nullptr) return ErrBadParameter;
    caps->flags = 0;
    // Asks for the whole image as one band, since Draw works through the complete rectangle list
    // and takes no notice of start and stop lines.
    caps->bandMinimum = caps->bandStep = static_cast<int16_t>(d.height);
    caps->extendWidth = caps->extendHeight = 0;
    if (g_settings.announceFormatList) {
        if (s->formatList == nullptr) {
            // Room for two 32-bit entries: one format and the zero that ends the list.
            s->formatList = HandleAllocClear(8);
            if (s->formatList == nullptr) return MemLastError();
        }
        // With no announced format set, a depth of 32 gives the list {32, 0}.
        const uint32_t list[2] = {g_settings.announcedFormat != 0 ? g_settings.announcedFormat : uint32_t(d.depth), 0};
        std::memcpy(*s->formatList, list, sizeof list);
        req->pixelFormatList = s->formatList;
        // Zero because the format list takes the place of a single pixel size.
        caps->wantedPixelSize = 0;
    } else {
        caps->wantedPixelSize = d.depth;
    }
    return noErr;
}

ComponentResult Progress(const ProgressProcRecord& p, int16_t message, Fixed fraction) {
    if (p.progressProc == nullptr) return noErr;
    // Any nonzero answer from the callback becomes ErrCodecAborted, whatever its value, and
    // DecompressBand checks for that code.
    return p.progressProc(message, fraction, p.progressRefcon) != 0 ? ErrCodecAborted : noErr;
}

// Makes `count` bytes at the cursor readable.
ComponentResult Load(DecompressRequestRecord* req, uint8_t** cursor, int32_t count) {
    const DataLoadProcRecord& load = req->dataLoadProcRecord;
    // Without a data procedure the frame is taken to be in memory already.
    if (load.dataProc == nullptr) return noErr;
    // The procedure gets the cursor's address, so it may move the cursor, and callers must read
    // through the updated one.
    return load.dataProc(cursor, count, load.dataRefcon) != 0 ? ErrCodecDataProcFailed : noErr;
}

ComponentResult Draw(Storage* s, DecompressRequestRecord* req) {
    const PixelMapRecord& dst = req->destination;
    // Pixels are stored without conversion, so the sizes must match. Depth 40 has one byte per
    // pixel and therefore needs an 8-bit destination.
    if (dst.pixelSize != s->bytesPerPixel * 8) return ErrCodecUnsupportedDestination;
    uint8_t* cursor = req->data;
    if (cursor == nullptr) return ErrCodecBadData;
    // A bytesAvailable of 0 means the length is not known; end stays null and the length checks
    // below do not apply.
    const uint8_t* end = req->bytesAvailable != 0 ? cursor + req->bytesAvailable : nullptr;
    if (ComponentResult r = Load(req, &cursor, kHeaderSize); r != noErr) return r;
    if (end != nullptr && end - cursor < ptrdiff_t(kHeaderSize)) return ErrCodecBadData;
    if (cursor[0] != 'T' || cursor[1] != 'C') return ErrCodecBadData;
    // The flags byte is not looked at: key frames and difference frames are drawn the same way.
    const uint32_t count = GetBE32(cursor + 4);
    cursor += kHeaderSize;
    const uint32_t rowBytes = PixMapGetRowBytes(&dst);
    // Turns the destination rectangle into an offset from the map's first pixel, which lies at
    // bounds.top and bounds.left. A rectangle top of 10 with a bounds top of 4 starts at row 6.
    const int32_t originY = req->destinationRect.top - dst.bounds.top;
    const int32_t originX = req->destinationRect.left - dst.bounds.left;
    for (uint32_t i = 0; i < count; ++i) {
        if (ComponentResult r = Load(req, &cursor, kRectSize); r != noErr) return r;
        if (end != nullptr && end - cursor < ptrdiff_t(kRectSize)) return ErrCodecBadData;
        const int32_t top = GetBE16(cursor), left = GetBE16(cursor + 2);
        const int32_t bottom = GetBE16(cursor + 4), right = GetBE16(cursor + 6);
        const uint32_t value = GetBE32(cursor + 8);
        cursor += kRectSize;
        // Empty or inverted rectangles are refused, as are those beyond the prepared size. An edge
        // equal to the width or height is allowed because the ends are exclusive. Rectangles drawn
        // before a bad one stay in the destination.
        if (top >= bottom || left >= right || bottom > s->height || right > s->width) return ErrCodecBadData;
        for (int32_t y = top; y < bottom; ++y) {
            // Rectangles are filled in list order, so where two overlap the later one wins.
            uint8_t* row = dst.baseAddress + size_t(originY + y) * rowBytes;
            for (int32_t x = left; x < right; ++x) StorePixel(row + size_t(originX + x) * s->bytesPerPixel, s->bytesPerPixel, value);
        }
        // Counts finished rectangles: the first of four reports 0.25 and the last reports 1.
        if (ComponentResult r = Progress(req->progressProcRecord, kProgressUpdate, FixedRatio(int32_t(i + 1), int32_t(count)));
            r != noErr) {
            return r;
        }
    }
    return noErr;
}

// Draws only if the start message was not refused; a refusal becomes the result of the whole
// request.
ComponentResult DecompressBand(Storage* s, DecompressRequestRecord* req) {
    ComponentResult result = Progress(req->progressProcRecord, kProgressStart, 0);
    if (result == noErr) result = Draw(s, req);
    // Runs after failures too, handing the result on, so that a caller waiting for completion also
    // hears of a frame that was not drawn.
    if (g_settings.reportCompletion) {
        SequenceFrameComplete(req->sequence, static_cast<OSErr>(result), 3, &req->completionProcRecord);
    }
    // An aborted request sends no end message. The answer to the end message is ignored and cannot
    // change the result.
    if (result != ErrCodecAborted) Progress(req->progressProcRecord, kProgressEnd, 0);
    return result;
}

// ---- Compression -------------------------------------------------------------------

ComponentResult AdjustQuality(uint32_t* spatial, uint32_t* temporal, uint32_t* out) {
    if (!g_settings.answerAdjustQuality) return ErrUnimplementedSelector;
    // Lossless: every quality is the best one.
    if (spatial != nullptr) *spatial = 1024;
    // A temporal quality of 0 must stay 0, because CompressBand takes it as the request for a key
    // frame.
    if (temporal != nullptr && *temporal != 0) *temporal = 1024;
    if (out != nullptr) *out = 0;
    return noErr;
}

ComponentResult MaxCompressedSize(const RectRecord* rect, int16_t depth, uint32_t* out) {
    if (out == nullptr || rect == nullptr || BytesPerPixel(depth) == 0) return ErrBadParameter;
    // The worst case is one rectangle for every pixel: 4 by 2 pixels need 8 + 12 * 8 = 104 bytes.
    const uint32_t w = uint32_t(rect->right - rect->left), h = uint32_t(rect->bottom - rect->top);
    *out = g_settings.maxSizeOverride != 0 ? g_settings.maxSizeOverride : uint32_t(kHeaderSize + kRectSize * w * h);
    return noErr;
}

// The worst case with side data: every source's bytes on top.
ComponentResult MaxCompressedSizeWithSources(const RectRecord* rect, int16_t depth, const DecompressSourceRecord* sources,
                                             uint32_t* out) {
    if (ComponentResult r = MaxCompressedSize(rect, depth, out); r != noErr) return r;
    // Adds to whatever MaxCompressedSize answered, including an override from the settings.
    for (const DecompressSourceRecord* s = sources; s != nullptr; s = s->next) *out += s->dataSize;
    return noErr;
}

ComponentResult PrepareCompress(Storage* s, CompressRequestRecord* req) {
    const ImageFormatRecord d = ReadRecord(req->imageDescription);
    s->bytesPerPixel = BytesPerPixel(d.depth);
    // Rows are read in the source's own layout, so its pixel size has to match the description's
    // depth.
    if (s->bytesPerPixel == 0 || req->source.pixelSize != s->bytesPerPixel * 8) return ErrBadParameter;
    s->width = d.width;
    s->height = d.height;
    CodecCapabilityRecord* caps = req->capabilities;
    caps->wantedPixelSize = d.depth;
    // The band sizes come from the settings, so a test can have a frame coded in one piece or in
    // several bands.
    caps->bandMinimum = g_settings.bandMinimum;
    caps->bandStep = g_settings.bandStep;
    caps->extendWidth = caps->extendHeight = 0;
    return noErr;
}

// Appends bytes to the frame: into the buffer, or through the flush procedure.
ComponentResult Emit(Storage* s, CompressRequestRecord* req, uint8_t* bytes, uint32_t count) {
    const FlushProcRecord& flush = req->flushProcRecord;
    // A flush procedure replaces the buffer as the destination: the bytes go to it and are not
    // appended to req->data.
    if (flush.flushProc != nullptr) {
        if (flush.flushProc(bytes, int32_t(count), flush.flushRefcon) != 0) return ErrCodecDataProcFailed;
    } else if (bytes != req->data + s->bytesWritten) {
        // CompressBand codes its rows in place, so this copy runs only for bytes built elsewhere;
        // memmove allows the two ranges to overlap.
        std::memmove(req->data + s->bytesWritten, bytes, count);
    }
    // Advances in both modes: it is the append offset in the buffer and the end position to return
    // to when flushing.
    s->bytesWritten += count;
    return noErr;
}

// Codes the lines from startLine up to but not including stopLine. PrepareCompress must have run,
// and the first band must come first because it resets the totals that later bands add to.
ComponentResult CompressBand(Storage* s, CompressRequestRecord* req) {
    if (ComponentResult r = Progress(req->progressProcRecord, kProgressStart, 0); r != noErr) return r;
    const bool flushing = req->flushProcRecord.flushProc != nullptr;
    const uint32_t bufferSize = req->bufferSize;
    const uint32_t before = s->bytesWritten;
    // The flags and the rectangle count are still zero here; they are filled in after the rows,
    // when the count is known.
    uint8_t header[kHeaderSize] = {'T', 'C', 0, 0, 0, 0, 0, 0};
    if (req->changeFlags & kChangeFirstBand) {
        s->bytesWritten = 0;
        s->rects = 0;
        s->unchangedRows = 0;
        // Without a previous frame there is nothing to compare with, so the frame has to be a key
        // frame whatever the temporal quality.
        s->key = req->temporalQuality == 0 || req->previous.baseAddress == nullptr;
        if (bufferSize < kHeaderSize) return ErrCodecGeneric;
        // Sends the unfinished header to hold its place, so that the rectangles after it land at
        // their final offsets.
        if (flushing) {
            if (ComponentResult r = Emit(s, req, header, kHeaderSize); r != noErr) return r;
        } else {
            // Leaves the first 8 bytes free; the finished header is copied there at the end.
            s->bytesWritten = kHeaderSize;
        }
    }
    const int32_t bpp = s->bytesPerPixel;
    const uint32_t rowBytes = PixMapGetRowBytes(&req->source);
    const uint32_t previousRowBytes = PixMapGetRowBytes(&req->previous);
    for (int32_t y = req->startLine; y < req->stopLine; ++y) {
        const uint8_t* row = req->source.baseAddress + size_t(y) * rowBytes;
        // Compares the visible pixels only, leaving out row padding, which may differ between
        // equal pictures. The two maps may have different row lengths, so each offset uses its
        // own.
        if (!s->key && std::memcmp(row, req->previous.baseAddress + size_t(y) * previousRowBytes, size_t(s->width) * bpp) == 0) {
            ++s->unchangedRows;
            continue;
        }
        // One row's rectangles, coded at the buffer's start when flushing.
        const uint32_t rowStart = flushing ? 0 : s->bytesWritten;
        // Checks room for the worst row, one rectangle per pixel, before writing any: a width of
        // 100 needs 1200 bytes even if the row turns out to be one run. The 64-bit sum cannot
        // wrap.
        if (uint64_t(rowStart) + uint64_t(s->width) * kRectSize > bufferSize) {
            return flushing ? ErrCodecDataProcFailed : ErrCodecGeneric;
        }
        uint8_t* out = req->data + rowStart;
        uint32_t n = 0;
        // Splits the row into runs of equal pixels. Values 5 5 7 give two rectangles, columns 0 to
        // 2 with 5 and 2 to 3 with 7.
        for (int32_t x = 0; x < s->width;) {
            const uint32_t value = LoadPixel(row + size_t(x) * bpp, bpp);
            int32_t end = x + 1;
            while (end < s->width && LoadPixel(row + size_t(end) * bpp, bpp) == value) ++end;
            uint8_t* r = out + n * kRectSize;
            PutBE16(r, uint32_t(y));
            PutBE16(r + 2, uint32_t(x));
            // Each rectangle is one row high; equal rows are not merged.
            PutBE16(r + 4, uint32_t(y + 1));
            PutBE16(r + 6, uint32_t(end));
            PutBE32(r + 8, value);
            ++n;
            x = end;
        }
        if (ComponentResult r = Emit(s, req, out, n * kRectSize); r != noErr) return r;
        s->rects += n;
        // The fraction is that of this band, not of the frame: the first line of a ten-line band
        // reports 0.1. Skipped rows report nothing.
        if (ComponentResult r = Progress(req->progressProcRecord, kProgressUpdate,
                                         FixedRatio(y - req->startLine + 1, req->stopLine - req->startLine));
            r != noErr) {
            return r;
        }
    }
    header[2] = s->key ? 1 : 0;
    // The count covers all bands up to now, so the header matches the rectangles written so far
    // after each band.
    PutBE32(header + 4, s->rects);
    if (flushing) {
        // Rewrite the header at the frame's start, then go back to the end.
        const FlushProc flush = req->flushProcRecord.flushProc;
        const uintptr_t refcon = req->flushProcRecord.flushRefcon;
        // A call with null data sets the position instead of writing: go to 0, overwrite the
        // header, then return to the end so that the next band appends there.
        if (flush(nullptr, 0, refcon) != 0 || flush(header, kHeaderSize, refcon) != 0 ||
            flush(nullptr, int32_t(s->bytesWritten), refcon) != 0) {
            return ErrCodecDataProcFailed;
        }
    } else {
        std::memcpy(req->data, header, kHeaderSize);
    }
    req->bufferSize = s->bytesWritten - before;
    if (req->changeFlags & kChangeLastBand) {
        if (!g_settings.leaveDataSize) {
            // Written straight into the description's block, because the record PrepareCompress
            // reads is only a copy.
            std::memcpy(*req->imageDescription + ImageFormatOffsets::kDataSize, &s->bytesWritten, sizeof(uint32_t));
        }
        // Share of unchanged rows on a scale of 0 to 255, held in the upper 16 bits: 3 of 4 rows
        // give 765 / 4 = 191, or 0x00BF0000. A key frame skips no rows and gives 0.
        req->similarity = Fixed((s->unchangedRows * 255u / uint32_t(s->height)) << 16);
    }
    Progress(req->progressProcRecord, kProgressEnd, 0);
    return noErr;
}

// ---- The component -----------------------------------------------------------------

ComponentResult CanDo(int16_t selector) {
    // Also the gate in Entry: a selector answered with 0 here is refused there, so a new request
    // must be added in both places.
    switch (selector) {
        case ComponentRequestOpen: case ComponentRequestClose: case ComponentRequestCanDo:
        case ComponentRequestVersion:
        case CodecRequestMaxCompressedSize: case CodecRequestPrepareCompress: case CodecRequestCompressBand:
        case CodecRequestPrepareDecompress: case CodecRequestDecompressBand:
            return 1;
        case CodecRequestAdjustQuality:
            return g_settings.answerAdjustQuality ? 1 : 0;
        case CodecRequestMaxCompressedSizeWithSources:
            return g_settings.answerSizeWithSources ? 1 : 0;
        default:
            return 0;
    }
}

// Called before the request is handled, so it keeps the values as the caller passed them. Fields
// that do not belong to the request keep their defaults.
void Record(int16_t what, const ComponentParameters* p) {
    Seen seen;
    seen.what = what;
    if (what == CodecRequestPrepareDecompress || what == CodecRequestDecompressBand) {
        const auto* req = reinterpret_cast<const DecompressRequestRecord*>(p->params[0]);
        seen.changeFlags = req->changeFlags;
        seen.startLine = req->startLine;
        seen.stopLine = req->stopLine;
        seen.frameNumber = req->frameNumber;
        seen.sequence = req->sequence;
        seen.bytesAvailable = req->bytesAvailable;
        seen.transferMode = req->transferMode;
        seen.matrixFlags = req->matrixFlags;
        seen.destinationRect = req->destinationRect;
        // Only the address is kept, not the pixels; it may no longer be valid when a test reads
        // the log.
        seen.destination = req->destination.baseAddress;
    } else if (what == CodecRequestPrepareCompress || what == CodecRequestCompressBand) {
        const auto* req = reinterpret_cast<const CompressRequestRecord*>(p->params[0]);
        seen.changeFlags = req->changeFlags;
        seen.startLine = req->startLine;
        seen.stopLine = req->stopLine;
        seen.frameNumber = req->frameNumber;
        seen.sequence = req->sequence;
        seen.temporalQuality = req->temporalQuality;
        seen.previousGiven = req->previous.baseAddress != nullptr;
        seen.callerFlags = req->callerFlags;
        seen.flushGiven = req->flushProcRecord.flushProc != nullptr;
        // The size coming in; CompressBand later overwrites this field with a byte count.
        seen.bufferSize = req->bufferSize;
    } else if (what == CodecRequestAdjustQuality) {
        seen.depth = static_cast<int16_t>(p->params[2]);
        seen.temporalPointerGiven = p->params[4] != 0;
    } else if (what == CodecRequestMaxCompressedSize || what == CodecRequestMaxCompressedSizeWithSources) {
        seen.depth = static_cast<int16_t>(p->params[2]);
    }
    g_log.push_back(seen);
}

ComponentResult Entry(ComponentParameters* p, void* storage) {
    auto* s = static_cast<Storage*>(storage);
    const int16_t what = p->what;
    // Counts every arrival in range, including housekeeping requests and those refused below,
    // which never reach the log.
    if (what >= -16 && what < 0x210) ++g_calls[what + 16];
    if (what == ComponentRequestOpen) {
        // Cleared memory matters: PrepareDecompress takes a null formatList to mean that none has
        // been allocated.
        auto* fresh = static_cast<Storage*>(PtrAllocClear(sizeof(Storage)));
        if (fresh == nullptr) return MemLastError();
        fresh->self = FromParameterSlot<ComponentInstance>(p->params[0]);
        // Ties the block to the instance, so that later requests receive it as their storage
        // argument.
        ComponentSetStorage(fresh->self, fresh);
        return noErr;
    }
    if (what == ComponentRequestClose) {
        // There is no storage to release if the open request failed to allocate it.
        if (s != nullptr) {
            HandleFree(s->formatList);
            PtrFree(s);
        }
        return noErr;
    }
    if (what == ComponentRequestCanDo) return CanDo(static_cast<int16_t>(p->params[0]));
    if (what == ComponentRequestVersion) return 0x00010001;
    if (CanDo(what) == 0) return ErrUnimplementedSelector;
    Record(what, p);
    // Fails exactly one arrival, counted from 1: with failOnCall 2 the first and third run
    // normally. The failed request is already logged, but its handler does not run.
    if (what == g_settings.failSelector && CallCount(what) == g_settings.failOnCall) return g_settings.failCode;
    switch (what) {
        case CodecRequestAdjustQuality:
            return AdjustQuality(reinterpret_cast<uint32_t*>(p->params[3]), reinterpret_cast<uint32_t*>(p->params[4]),
                                 reinterpret_cast<uint32_t*>(p->params[5]));
        case CodecRequestMaxCompressedSize:
            return MaxCompressedSize(reinterpret_cast<const RectRecord*>(p->params[1]), static_cast<int16_t>(p->params[2]),
                                     reinterpret_cast<uint32_t*>(p->params[4]));
        case CodecRequestMaxCompressedSizeWithSources:
            return MaxCompressedSizeWithSources(reinterpret_cast<const RectRecord*>(p->params[1]),
                                                static_cast<int16_t>(p->params[2]),
                                                reinterpret_cast<const DecompressSourceRecord*>(p->params[4]),
                                                reinterpret_cast<uint32_t*>(p->params[5]));
        case CodecRequestPrepareCompress:
            return PrepareCompress(s, reinterpret_cast<CompressRequestRecord*>(p->params[0]));
        case CodecRequestCompressBand:
            return CompressBand(s, reinterpret_cast<CompressRequestRecord*>(p->params[0]));
        case CodecRequestPrepareDecompress:
            return PrepareDecompress(s, reinterpret_cast<DecompressRequestRecord*>(p->params[0]));
        case CodecRequestDecompressBand:
            return DecompressBand(s, reinterpret_cast<DecompressRequestRecord*>(p->params[0]));
        default:
            return ErrUnimplementedSelector;
    }
}

// The parameter type accepts only five-character arrays, that is, a four-character code and its
// terminating zero.
Component RegisterAs(const char (&type)[5]) {
    host::ComponentRegistration r;
    r.description = {FourCharCode(type), kType, FourCharCode("test"), 0, 0};
    r.name = "rectangle-list test codec";
    // Both components share this entry; the selector alone decides between compressing and
    // decompressing.
    r.entry = &Entry;
    return host::RegisterComponent(r);
}

}  // namespace

// Rectangles are written unchecked, so a test can also build frames that Draw must refuse.
std::vector<uint8_t> MakeFrame(const std::vector<Rect>& rects, bool key) {
    std::vector<uint8_t> bytes(kHeaderSize + kRectSize * rects.size());
    bytes[0] = 'T';
    bytes[1] = 'C';
    bytes[2] = key ? 1 : 0;
    PutBE32(&bytes[4], uint32_t(rects.size()));
    uint8_t* p = bytes.data() + kHeaderSize;
    for (const Rect& r : rects) {
        PutBE16(p, r.top);
        PutBE16(p + 2, r.left);
        PutBE16(p + 4, r.bottom);
        PutBE16(p + 6, r.right);
        PutBE32(p + 8, r.value);
        p += kRectSize;
    }
    return bytes;
}

// Gives out the live settings: a change takes effect from the next request, also for instances
// that are already open.
Settings& Config() { return g_settings; }
// A reference to an element can become invalid when the next request is logged, because the vector
// may grow.
std::vector<Seen>& Log() { return g_log; }

// Leaves registrations and open instances alone.
void Reset() {
    g_settings = Settings{};
    g_log.clear();
    std::memset(g_calls, 0, sizeof g_calls);
}

void Register() {
    // Runs on every call, even when both components are already registered, so each Register
    // starts with default settings and an empty log.
    Reset();
    if (g_decompressor == Component::None) g_decompressor = RegisterAs("imdc");
    if (g_compressor == Component::None) g_compressor = RegisterAs("imco");
}

void Unregister() {
    if (g_decompressor != Component::None) host::UnregisterComponent(g_decompressor);
    if (g_compressor != Component::None) host::UnregisterComponent(g_compressor);
    // Going back to None lets a later Register add them again and makes a second Unregister do
    // nothing.
    g_decompressor = g_compressor = Component::None;
}

}  // namespace testcodec
