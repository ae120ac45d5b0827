// The compressor requests: adjust quality (1), maximum size (2 and 22),
// prepare compress (3) and band compress (4), with the three ways a frame
// leaves the codec (in one go, banded into the buffer, through the flush
// procedure) and the alpha-map chunk.
#include <algorithm>
#include <cstring>

#include "codecs/raster/animation/animation_encoders.h"
#include "codecs/raster/animation/animation_handlers.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"

namespace {

// Compresses a frame in one or more bands that share running state in the instance. Prepare comes
// first: it derives the classes, unit count, edge mask and line buffers that the band request
// relies on. The first band resets the counters and may write an alpha chunk; each band then sets
// its pixel pointers and thresholds, codes its lines and brings the chunk word up to date. Later
// bands resume over the previous end marker, in the buffer or by repositioning the flush stream.
// The last band turns the unit counters into a similarity and stores the data size.
constexpr uint32_t kCapabilityCompressor = 0x20;
constexpr size_t kShortHead = 6;    // chunk word and header length 0
constexpr size_t kLongHead = 14;    // with the 8 header bytes
constexpr uint32_t kMaxChunkBytes = kRleChunkSizeMask;

// Grey depths are written as 32 plus the depth: 40 becomes 8 and 34 becomes 2, while 32 itself is
// a colour depth and stays.
int32_t WithoutGrey(int32_t depth) { return depth > 32 ? depth - 32 : depth; }

bool Compressible(int32_t depth) {
    switch (depth) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

// The worst case of one frame of a w x h image at depth d; 0 for a depth
// the codec does not code.
uint64_t MaxFrameBytes(int64_t w, int64_t h, int32_t d) {
    int64_t line;
    switch (d) {
        case 1: line = (5 * w + 75) / 16; break;
        case 2: line = (w + 15) * 7 / 16; break;
        case 4: line = (w + 7) * 7 / 8; break;
        case 8: line = (w + 3) * 7 / 4; break;
        case 16: line = (5 * w + 5) / 2; break;
        case 24: line = 3 * w + 3; break;
        case 32: line = (w + 1) * 7 / 2; break;
        default: return 0;
    }
    const int64_t plain = (((w * d + 15) >> 3) + 16) * h;
    const int64_t coded = h * (line + 1) + 31;
    // A key frame whose lines are all literals takes one code for every 127
    // units on top of the units themselves, which for wide 24- and 32-bit
    // lines is more than either bound above allows.
    const int64_t units = RleUnitsPerLine(static_cast<int32_t>(w), d);
    const int64_t codes = (units + 126) / 127;
    const int64_t literalLine = d == 1 ? 2 * units + 2 * codes : units * (d == 24 ? 3 : d == 16 ? 2 : 4) + codes + 2;
    const int64_t literal = h * (literalLine + 1) + 31;
    // At 24 bits and 2000 pixels a line counts 6017 bytes as plain, 6004 as coded and 6019 as
    // literal, so there the literal bound decides.
    return static_cast<uint64_t>(std::max({plain, coded, literal}));
}

// The right-edge mask of the last unit of a line: its bits inside the
// width, all of them when the width fills the unit.
uint32_t RightEdgeMask(int32_t width, int32_t depth) {
    if (depth == 1) {
        // Units of 1-bit lines are 16 pixels wide: width 20 leaves 4 bits, giving 0xF000.
        const int32_t r = width % 16;
        return r != 0 ? (0xFFFFu << (16 - r)) & 0xFFFFu : 0xFFFFu;
    }
    if (depth < 16) {
        // Here a unit is 32 bits: 10 pixels of 4 bits leave 8, giving 0xFF000000. A remainder of 0
        // is handled apart because shifting a 32-bit value by 32 is undefined.
        const int32_t r = static_cast<int32_t>((int64_t{width} * depth) % 32);
        return r != 0 ? ~0u << (32 - r) : ~0u;
    }
    return ~0u;
}

// A view into the caller's side data; nothing in it is owned or freed here.
struct AlphaSource {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

// The first 'imap' entry of the side-data list that is 8-bit raw data with
// a usable size.
bool FindAlphaSource(const DecompressSourceRecord* entry, AlphaSource* out) {
    for (; entry != nullptr; entry = entry->next) {
        if (entry->type != kRleAlphaMapType) continue;
        ImageFormatRecord desc;
        // Only the first entry of the type counts: if it cannot be used, the search ends instead
        // of trying a later one.
        if (ReadImageDescription(entry->description, &desc) != noErr) return false;
        if (desc.codecType != kCodecTypeRaw || desc.depth != 8) return false;
        const uint8_t* data = entry->data;
        if (data == nullptr || data == reinterpret_cast<const uint8_t*>(~uintptr_t{0})) return false;
        // An entry without lines, or with rows shorter than its width, is
        // not an alpha map the codec can read.
        if (desc.width <= 0 || desc.height <= 0) return false;
        // The row length follows from the data size: 1000 bytes over 10 lines give 100 per row,
        // and a remainder is dropped. The height test above keeps the division valid.
        const int32_t rowBytes = static_cast<int32_t>(entry->dataSize / static_cast<uint32_t>(desc.height));
        if (rowBytes < desc.width) return false;
        *out = {data, desc.width, desc.height, rowBytes};
        return true;
    }
    return false;
}

// Whether the list holds an 'imap' entry at all, and its own size.
bool AlphaEntrySize(const DecompressSourceRecord* entry, int32_t* width, int32_t* height) {
    for (; entry != nullptr; entry = entry->next) {
        if (entry->type != kRleAlphaMapType) continue;
        ImageFormatRecord desc;
        // If the description cannot be read, the caller's own width and height stay and the answer
        // is still true, so the size request allows for an alpha chunk that the compressor may
        // later leave out.
        if (ReadImageDescription(entry->description, &desc) == noErr) {
            *width = desc.width;
            *height = desc.height;
        }
        return true;
    }
    return false;
}

// Writes the alpha-map chunk at the output: chunk word (auxiliary, size),
// 'imap', then a complete 8-bit key frame of the alpha bytes whose header
// holds start line 0, the line count and the width.
ComponentResult WriteAlphaChunk(RleInstance* in, const AlphaSource& alpha, RleOutput* out) {
    // Works on a copy so that the alpha settings do not replace those prepared for the image. What
    // must outlast the call, the line buffers and alphaBytes, is set on the real instance.
    RleInstance a = *in;
    a.destinationClass = kRleClass8;
    a.sourceClass = kRleClass8;
    a.depth = 8;
    a.width = static_cast<int16_t>(alpha.width);
    a.height = static_cast<int16_t>(alpha.height);
    a.unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(alpha.width, 8));
    a.rightEdgeMask = RightEdgeMask(alpha.width, 8);
    a.pixels = const_cast<uint8_t*>(alpha.data);
    a.rowBytes = alpha.rowBytes;
    a.previousPixels = nullptr;
    a.lineCount = static_cast<uint16_t>(alpha.height);
    a.runMode = 0;
    a.flags = kRleFlagBanded | kRleFlagKeyFrame;
    // Asks for the larger of the two unit counts because the image lines use the same buffers
    // next.
    if (ComponentResult r = RleEnsureLineBuffers(in, std::max<int32_t>(a.unitsPerLine, in->unitsPerLine));
        r != noErr) {
        return r;
    }
    // The buffers may have been replaced after the copy was made, so their pointers are taken over
    // again.
    a.lineUnits = in->lineUnits;
    a.lineUnitsCount = in->lineUnitsCount;

    const size_t chunkStart = out->position;
    out->Put32(0);
    out->Put32(kRleAlphaMapType);
    const size_t frameStart = out->position;
    out->Put32(0);
    out->Put16(8);
    out->Put16(0);
    out->Put16(0);
    out->Put16(static_cast<uint16_t>(alpha.height));
    out->Put16(static_cast<uint16_t>(alpha.width));
    uint64_t coded = 0;
    if (ComponentResult r = RleCompressLines(&a, out, nullptr, &coded); r != noErr) return r;
    RleWriteEndMarker(kRleClass8, out);
    const size_t frameBytes = out->position - frameStart;
    const size_t chunkBytes = out->position - chunkStart;
    // Checked before the sizes are stored, as a larger number would spill into the flag bits of
    // the chunk word.
    if (chunkBytes > kMaxChunkBytes) return ErrCodecGeneric;
    // Both sizes include their own word: a frame of 100 bytes lies in a chunk of 108.
    out->PutAt32(frameStart, kRleChunkKeyFrame | static_cast<uint32_t>(frameBytes));
    out->PutAt32(chunkStart, kRleChunkAuxiliary | static_cast<uint32_t>(chunkBytes));
    in->alphaBytes = static_cast<uint32_t>(chunkBytes);
    return noErr;
}

// The flush procedure's view of the per-line output.
struct FlushContext {
    const FlushProcRecord* flush;
    const ProgressProcRecord* progress;
    uint32_t* bytesWritten;
};

ComponentResult FlushLine(void* context, RleOutput* out, uint32_t line, uint32_t lines) {
    auto* c = static_cast<FlushContext*>(context);
    if (out->overflow) return ErrBadParameter;
    if (c->flush->flushProc(out->base, static_cast<int32_t>(out->position), c->flush->flushRefcon) != 0) {
        return ErrCodecDataProcFailed;
    }
    *c->bytesWritten += static_cast<uint32_t>(out->position);
    // Progress is the share of lines done: after the fifth of ten it is 0.5. The line's bytes are
    // already sent and counted if the caller aborts here.
    if (c->progress->progressProc != nullptr &&
        c->progress->progressProc(kProgressUpdate, FixedRatio(static_cast<int32_t>(line + 1), static_cast<int32_t>(lines)),
                                  c->progress->progressRefcon) != 0) {
        return ErrCodecAborted;
    }
    return noErr;
}

// The size must already be known to fit the mask. The key-frame bit is read at this moment, so the
// word has to be built after the lines are coded.
uint32_t ChunkWord(const RleInstance* in, size_t bytes) {
    return static_cast<uint32_t>(bytes) | ((in->flags & kRleFlagKeyFrame) ? kRleChunkKeyFrame : 0u);
}

// Relies on moving the caller's stream: a call with null data sets the position, counted from the
// start of the frame. The head goes out with a size of 0, the lines and the end marker follow, and
// then the stream goes back to 0 to receive the real chunk word.
ComponentResult CompressThroughFlush(RleInstance* in, CompressRequestRecord* request, bool firstBand,
                                     RleOutput* out) {
    const FlushProcRecord& flush = request->flushProcRecord;
    const size_t endMarker = RleEndMarkerBytes(in->destinationClass);
    const auto call = [&](uint8_t* data, size_t count) {
        return flush.flushProc(data, static_cast<int32_t>(count), flush.flushRefcon);
    };
    uint32_t before = 0;
    if (firstBand) {
        out->Put32(0);
        out->Put16(0);
        if (out->overflow) return ErrBadParameter;
        if (call(out->base, kShortHead) != 0) return ErrCodecAborted;
        in->bytesWritten = kShortHead;
    } else {
        // A later band overwrites the end marker of the one before. The subtraction is clamped
        // because the counter is validated only on the next line.
        before = in->bytesWritten - static_cast<uint32_t>(std::min<size_t>(endMarker, in->bytesWritten));
        if (in->bytesWritten < kShortHead + endMarker) return ErrBadParameter;
        in->bytesWritten = before;
        if (call(nullptr, in->bytesWritten) != 0) return ErrCodecDataProcFailed;
    }
    out->position = 0;
    FlushContext context{&flush, &request->progressProcRecord, &in->bytesWritten};
    RleLineSink sink{&FlushLine, &context};
    uint64_t coded = 0;
    if (ComponentResult r = RleCompressLines(in, out, &sink, &coded); r != noErr) return r;
    // The band's units were all counted as unchanged beforehand; the clamp keeps the unsigned
    // count from wrapping below 0.
    in->unchangedUnits -= std::min(in->unchangedUnits, coded);
    out->position = 0;
    RleWriteEndMarker(in->destinationClass, out);
    if (call(out->base, endMarker) != 0) return ErrCodecDataProcFailed;
    in->bytesWritten += static_cast<uint32_t>(endMarker);
    if (in->bytesWritten > kMaxChunkBytes) return ErrCodecGeneric;
    uint8_t word[4];
    StoreBigEndian32(word, ChunkWord(in, in->bytesWritten));
    if (call(nullptr, 0) != 0) return ErrCodecAborted;
    if (call(word, 4) != 0) return ErrCodecDataProcFailed;
    // Moves back behind the end marker, so the stream is not left just after the chunk word.
    if (call(nullptr, in->bytesWritten) != 0) return ErrCodecAborted;
    // With a 2-byte end marker, totals of 106 before and 156 after the band give 156 - 104 = 52.
    request->bufferSize = in->bytesWritten - before;   // what this band produced
    return noErr;
}

}  // namespace

ComponentResult RleAdjustQuality(RleInstance*, PixelMapRecord*, RectRecord*, int16_t depth, uint32_t* spatialQuality,
                                 uint32_t* temporalQuality, uint32_t* outWord) {
    if (spatialQuality == nullptr) return ErrBadParameter;
    // Up to 8 bits, grey included, spatial quality is forced to 1024. A temporal quality of 0 is
    // kept, since 0 is what stops RleCompressBand from comparing with the previous frame.
    if (WithoutGrey(depth) <= 8) {
        *spatialQuality = 1024;
        if (temporalQuality != nullptr && *temporalQuality != 0) *temporalQuality = 1024;
    } else if (*spatialQuality == 0) {
        *spatialQuality = 1;
    }
    if (outWord != nullptr) *outWord = 0;
    return noErr;
}

// A rectangle of no lines is accepted and gets the bound's fixed 31 bytes; a depth the codec does
// not code or a result beyond 32 bits is refused.
ComponentResult RleMaxCompressedSize(RleInstance*, PixelMapRecord*, RectRecord* rect, int16_t depth, uint32_t,
                                     uint32_t* outSize) {
    if (rect == nullptr || outSize == nullptr) return ErrBadParameter;
    const int32_t d = WithoutGrey(depth);
    const int64_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (!Compressible(d) || w < 0 || h < 0) return ErrBadParameter;
    const uint64_t size = MaxFrameBytes(w, h, d);
    if (size > 0xFFFFFFFFu) return ErrBadParameter;
    *outSize = static_cast<uint32_t>(size);
    return noErr;
}

// With an alpha map the frame also carries its chunk: an 8-bit frame of the
// alpha entry's own size and the chunk's 8-byte head.
ComponentResult RleMaxCompressedSizeWithSources(RleInstance* in, PixelMapRecord* source, RectRecord* rect,
                                                int16_t depth, uint32_t quality, DecompressSourceRecord* sources,
                                                uint32_t* outSize) {
    uint32_t size = 0;
    if (ComponentResult r = RleMaxCompressedSize(in, source, rect, depth, quality, &size); r != noErr) return r;
    int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    uint64_t total = size;
    if (AlphaEntrySize(sources, &width, &height)) {
        total += MaxFrameBytes(std::max(width, 0), std::max(height, 0), 8) + 8;
    }
    if (total > 0xFFFFFFFFu) return ErrBadParameter;
    *outSize = static_cast<uint32_t>(total);
    return noErr;
}

ComponentResult RlePrepareCompress(RleInstance* in, CompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord desc;
    if (OSErr err = ReadImageDescription(request->imageDescription, &desc); err != noErr) return err;
    const int32_t d0 = WithoutGrey(desc.depth);
    if (!Compressible(d0) || desc.width <= 0 || desc.height <= 0) return ErrBadParameter;
    CodecCapabilityRecord* cap = request->capabilities;
    // A 24-bit image is coded from 32-bit pixels; the others from pixels of
    // the image's own depth field (grey included).
    int32_t working = d0;
    cap->wantedPixelSize = request->source.pixelSize;
    if (d0 == 24) {
        working = 32;
        // Source and destination class differ in this case alone: the pixels read are 32-bit, the
        // frame written is 24-bit.
        cap->wantedPixelSize = 32;
    } else {
        cap->wantedPixelSize = desc.depth;
    }
    cap->flags |= kCapabilityCompressor;
    // A band may start at any line and hold any number of lines.
    cap->bandMinimum = 1;
    cap->bandStep = 1;
    cap->extendWidth = 0;
    cap->extendHeight = 0;
    cap->word16 = 0;

    in->loop = nullptr;
    in->loopEntry = nullptr;
    // Clears what the last frame left behind, the key-frame and banded flags included.
    in->flags = 0;
    in->lineCount = static_cast<uint16_t>(desc.height);
    in->width = desc.width;
    in->height = desc.height;
    in->depth = static_cast<int16_t>(d0);
    in->unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(desc.width, working));
    in->rightEdgeMask = RightEdgeMask(desc.width, d0);
    in->sourceClass = in->depthClass[working];
    in->destinationClass = in->depthClass[d0];
    in->unitCode = in->classUnitCode[in->sourceClass];
    return RleEnsureLineBuffers(in, in->unitsPerLine);
}

// Expects RlePrepareCompress first and then the bands in order: the counters, the alpha size and
// the end position carry over from one band to the next.
ComponentResult RleCompressBand(RleInstance* in, CompressRequestRecord* request) {
    if (request == nullptr || request->data == nullptr) return ErrBadParameter;
    const ProgressProcRecord& progress = request->progressProcRecord;
    if (progress.progressProc != nullptr && progress.progressProc(kProgressStart, 0, progress.progressRefcon) != 0) {
        return ErrCodecAborted;
    }
    if (in->width <= 0 || in->height <= 0 || in->lineUnits == nullptr) return ErrBadParameter;
    const uint32_t c = request->changeFlags;
    const bool firstBand = c & kChangeFirstBand;
    const bool lastBand = c & kChangeLastBand;
    const bool flushing = request->flushProcRecord.flushProc != nullptr;
    const int32_t start = request->startLine, stop = request->stopLine;
    if (start < 0 || stop <= start || stop > in->height) return ErrBadParameter;

    // The source has to be laid out as prepared.
    const PixelMapRecord& src = request->source;
    const int32_t workingDepth = in->destinationClass == kRleClass24 ? 32 : in->depth;
    const uint32_t sourceRowBytes = PixMapGetRowBytes(&src);
    // Rounded up to whole bytes: 10 pixels at 1 bit need 2.
    const uint64_t rowNeeds = (uint64_t{static_cast<uint32_t>(in->width)} * workingDepth + 7) / 8;
    const int16_t sourceSize = src.pixelSize;
    if (src.baseAddress == nullptr || WithoutGrey(sourceSize) != workingDepth || sourceRowBytes < rowNeeds) {
        return ErrBadParameter;
    }

    AlphaSource alpha;
    // With a flush procedure the alpha entry is passed over, so the frame begins at byte 0 of the
    // stream.
    const bool withAlpha = firstBand && !flushing && FindAlphaSource(request->sources, &alpha);
    // The output: the buffer as given; a size of 0 is taken as the codec's
    // own maximum for the frame (and its alpha map).
    uint64_t capacity = request->bufferSize;
    if (capacity == 0) {
        capacity = MaxFrameBytes(in->width, in->height, in->depth) + in->alphaBytes;
        if (withAlpha) capacity += MaxFrameBytes(alpha.width, alpha.height, 8) + 8;
    }
    RleOutput out{request->data, static_cast<size_t>(capacity)};

    if (firstBand) {
        in->bytesWritten = 0;
        in->alphaBytes = 0;
        in->totalUnits = 0;
        in->unchangedUnits = 0;
        // Assumed until the lines are coded; the chunk word reads the flag only afterwards.
        in->flags |= kRleFlagKeyFrame;
        if (withAlpha) {
            // The alpha map is coded with the thresholds of the band before.
            if (ComponentResult r = WriteAlphaChunk(in, alpha, &out); r != noErr) return r;
        }
    }

    const uint16_t spatial = RleQualityToThreshold(request->spatialQuality, in->destinationClass);
    const uint16_t temporal = RleQualityToThreshold(request->temporalQuality, in->destinationClass);
    in->thresholds = spatial | (static_cast<uint32_t>(temporal) << 16);
    const uint64_t bandUnits = static_cast<uint64_t>(in->unitsPerLine) * static_cast<uint64_t>(stop - start);
    in->totalUnits += bandUnits;
    // The whole band counts as unchanged at first and the coded units are taken off later: 250
    // units with 40 coded leave 210.
    in->unchangedUnits += bandUnits;

    in->pixels = src.baseAddress + static_cast<size_t>(start) * sourceRowBytes;
    in->rowBytes = static_cast<int32_t>(sourceRowBytes);
    in->bitOffset = 0;
    // Cleared for every band, so that a pointer from an earlier request is not used when this one
    // has no previous frame.
    in->previousPixels = nullptr;
    in->flags &= static_cast<uint16_t>(~kRleFlagWriteBack);
    if (request->temporalQuality != 0 && request->previous.baseAddress != nullptr) {
        const PixelMapRecord& prev = request->previous;
        const uint32_t previousRowBytes = PixMapGetRowBytes(&prev);
        if (WithoutGrey(prev.pixelSize) != workingDepth || previousRowBytes < rowNeeds) return ErrBadParameter;
        in->previousPixels = prev.baseAddress + static_cast<size_t>(start) * previousRowBytes;
        in->previousRowBytes = static_cast<int32_t>(previousRowBytes);
        if (request->callerFlags & kCompressUsePreviousFrame) in->flags |= kRleFlagWriteBack;
    }
    // From here on the line count is the band's, no longer the image's as prepare set it.
    in->lineCount = static_cast<uint16_t>(stop - start);

    // Only a frame coded whole, without progress or flush procedure, gets the long head or the
    // shortened form for no change.
    const bool oneGo = firstBand && !flushing && progress.progressProc == nullptr && start == 0 && stop == in->height;
    const size_t endMarker = RleEndMarkerBytes(in->destinationClass);
    // The alpha chunk, if there is one, lies ahead of the frame, so its size is the frame's
    // offset.
    const size_t frameStart = in->alphaBytes;
    if (flushing) {
        in->flags |= kRleFlagBanded;
        in->runMode = 0;
        out.position = 0;
        if (ComponentResult r = CompressThroughFlush(in, request, firstBand, &out); r != noErr) return r;
    } else {
        uint64_t coded = 0;
        size_t bandStart = out.position;
        if (oneGo) {
            in->flags &= static_cast<uint16_t>(~kRleFlagBanded);
            in->runMode = 0x80000000u;
            for (size_t i = 0; i < kLongHead; ++i) out.Put(0);
            if (ComponentResult r = RleCompressLines(in, &out, nullptr, &coded); r != noErr) return r;
            if (coded == 0) {
                // Nothing was coded: the long head is given up, and the frame shrinks to 6 head
                // bytes and the end marker.
                out.position = frameStart + kShortHead;
                RleWriteEndMarker(in->destinationClass, &out);
                out.PutAt16(frameStart + 4, 0);
            } else {
                RleWriteEndMarker(in->destinationClass, &out);
                out.PutAt16(frameStart + 4, 8);
                out.PutAt16(frameStart + 6, static_cast<uint16_t>(in->rect[0]));
                out.PutAt16(frameStart + 8, 0);
                out.PutAt16(frameStart + 10, static_cast<uint16_t>(in->rect[2]));
                out.PutAt16(frameStart + 12, 0);
            }
        } else {
            in->flags |= kRleFlagBanded;
            in->runMode = 0;
            if (firstBand) {
                out.Put32(0);
                out.Put16(0);
            } else {
                // Each later band starts over the end marker of the one before.
                if (in->bytesWritten < kShortHead + endMarker) return ErrBadParameter;
                // With an alpha chunk of 108 bytes and a frame so far of 506, 2 of them the
                // marker, the band starts at 612.
                out.position = frameStart + in->bytesWritten - endMarker;
                bandStart = out.position;
            }
            if (ComponentResult r = RleCompressLines(in, &out, nullptr, &coded); r != noErr) return r;
            RleWriteEndMarker(in->destinationClass, &out);
        }
        if (out.overflow) return ErrBadParameter;
        const size_t frameBytes = out.position - frameStart;
        if (frameBytes > kMaxChunkBytes) return ErrCodecGeneric;
        in->bytesWritten = static_cast<uint32_t>(frameBytes);
        in->unchangedUnits -= std::min(in->unchangedUnits, coded);
        // Rewritten after every band, so the chunk word matches the bytes coded so far.
        out.PutAt32(frameStart, ChunkWord(in, frameBytes));
        // Leaves out the alpha chunk, as bandStart was taken behind it; the data size stored with
        // the last band includes it.
        request->bufferSize = static_cast<uint32_t>(out.position - bandStart);
    }

    if (progress.progressProc != nullptr) progress.progressProc(kProgressEnd, 0, progress.progressRefcon);

    if (lastBand) {
        uint32_t s = 255;   // a frame of no units is taken as unchanged
        if (in->totalUnits != 0) {
            // Scaled to 0..256, then lowered by one so that an unchanged frame gives 255: 500 of
            // 1000 units give 128 and then 127.
            s = static_cast<uint32_t>((in->unchangedUnits * 256) / in->totalUnits);
            if (s > 0) {
                --s;
            } else if (in->unchangedUnits != 0) {
                s = 1;
            }
        }
        request->similarity = static_cast<Fixed>(s << 16);
        const uint32_t dataSize = in->bytesWritten + in->alphaBytes;
        Handle desc = request->imageDescription;
        // A missing or short description is skipped without error; otherwise the size is written
        // into the caller's handle in place.
        if (desc != nullptr && *desc != nullptr && HandleGetSize(desc) >= kImageFormatRecordSize) {
            StoreLittleEndian32(*desc + ImageFormatOffsets::kDataSize, dataSize);
        }
    }
    return noErr;
}
