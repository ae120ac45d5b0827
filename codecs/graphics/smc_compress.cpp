// Band compression: the frame header, the band's geometry and sources, and
// the three ways the output leaves: into the caller's buffer in one go, row
// by row with progress reports, or through the caller's flush procedure.
#include <algorithm>
#include <cstring>

#include "codecs/graphics/smc_encoder.h"
#include "codecs/graphics/smc_handlers.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"

namespace {

constexpr uint32_t kFlagsNoPrevious = 0xA0;
constexpr uint32_t kFlagsWithPrevious = 0xE0;

void WriteHeader(SmcInstance* in, uint8_t* start) {
    StoreBigEndian32(start, (in->header & 0xFF000000u) | (in->bytesWritten & kSmcFrameSizeMask));
}

void Report(const ProgressProcRecord& progress, int16_t message, Fixed fraction) {
    if (progress.progressProc != nullptr) progress.progressProc(message, fraction, progress.progressRefcon);
}

// The first pixel of image line `line` in a pixel map whose bounds hold the
// band's lines, and the checks that keep the reads inside it.
ComponentResult LocateRows(const PixelMapRecord& map, int32_t width, int32_t first, int32_t stop, uint8_t** out,
                           uint32_t* rowBytes) {
    if (map.baseAddress == nullptr || map.pixelSize != 8) return ErrBadParameter;
    const uint32_t bytes = PixMapGetRowBytes(&map);
    if (bytes < static_cast<uint32_t>(width) || map.bounds.right - map.bounds.left < width ||
        first < map.bounds.top || stop > map.bounds.bottom) {
        return ErrBadParameter;
    }
    *rowBytes = bytes;
    *out = map.baseAddress + size_t(first - map.bounds.top) * bytes;
    return noErr;
}

ComponentResult Flush(const FlushProcRecord& flush, uint8_t* data, uint32_t count) {
    return flush.flushProc(data, static_cast<int32_t>(count), flush.flushRefcon) != 0 ? ErrCodecDataProcFailed
                                                                                       : noErr;
}

// One pass of blockRows rows from the instance's position; the bytes it wrote.
ComponentResult EncodeRows(SmcInstance* in, uint16_t rows, uint16_t lastRowLines, uint32_t* written) {
    in->blockRows = rows;
    in->lastRowLines = lastRowLines;
    uint8_t* before = in->output;
    if (ComponentResult r = SmcEncodeBlockRows(in); r != noErr) return r;
    *written = static_cast<uint32_t>(in->output - before);
    return noErr;
}

// A frame's size has 24 bits.
bool FrameTooLarge(const SmcInstance* in) { return in->bytesWritten > kSmcFrameSizeMask; }

ComponentResult CompressBand(SmcInstance* in, CompressRequestRecord* request, const ImageFormatRecord& d) {
    const uint32_t changes = request->changeFlags;
    const bool firstBand = (changes & kChangeFirstBand) != 0;
    if (!firstBand && in->compressFrameFailed) return ErrBadParameter;

    if (ComponentResult r = SmcAllocEncoderCaches(in); r != noErr) return r;
    const ProgressProcRecord& progress = request->progressProcRecord;
    Report(progress, kProgressStart, 0);

    // Geometry. Bands hold whole block rows except the image's last one and
    // start on a block row, so that the frame's rows line up.
    const int32_t width = d.width;
    const int32_t height = d.height;
    const int32_t first = request->startLine;
    const int32_t stop = request->stopLine;
    const int32_t lines = stop - first;
    if (width < 1 || height < 1 || first < 0 || lines < 1 || stop > height || (first & 3) != 0 ||
        ((lines & 3) != 0 && stop != height)) {
        return ErrBadParameter;
    }
    in->blockColumns = static_cast<uint16_t>((width + 3) / 4);
    in->widthRemainder = static_cast<uint16_t>(width & 3);
    const uint16_t blockRows = static_cast<uint16_t>((lines + 3) / 4);
    const uint16_t lastRowLines = static_cast<uint16_t>(lines & 3);
    in->columnMask = in->widthRemainder == 0 ? 0 : (1u << (8 * in->widthRemainder)) - 1;

    // The sources.
    if (ComponentResult r = LocateRows(request->source, width, first, stop, &in->cursor, &in->sourceRowBytes);
        r != noErr) {
        return r;
    }
    in->previous = nullptr;
    if (request->temporalQuality != 0 && request->previous.baseAddress != nullptr) {
        if (ComponentResult r = LocateRows(request->previous, width, first, stop, &in->previous, &in->previousRowBytes);
            r != noErr) {
            return r;
        }
    }

    uint8_t* const start = request->data;
    const uint32_t bufferSize = request->bufferSize;
    if (start == nullptr || (bufferSize != 0 && bufferSize < kSmcHeaderBytes)) return ErrBadParameter;
    const FlushProcRecord& flush = request->flushProcRecord;
    const bool flushing = flush.flushProc != nullptr;
    const uint32_t room = SmcBlockRowRoom(width);
    if (flushing && bufferSize < room) return ErrCodecDataProcFailed;

    if (firstBand) {
        SmcResetEncoderCounters(in);
        in->header = (request->temporalQuality != 0 ? kFlagsWithPrevious : kFlagsNoPrevious) << 24;
        SmcForgetPatchPositions(in);
        in->bytesWritten = kSmcHeaderBytes;
        in->skippedBlocks = 0;
        in->compressFrameFailed = 0;
        WriteHeader(in, start);
    }
    in->outputStart = start;
    in->outputLimit = bufferSize != 0 ? start + bufferSize : nullptr;

    if (!flushing) {
        // Into the buffer: one go, or row by row with progress reports.
        in->output = start + in->bytesWritten;
        if (progress.progressProc == nullptr) {
            uint32_t written = 0;
            if (ComponentResult r = EncodeRows(in, blockRows, lastRowLines, &written); r != noErr) return r;
            in->bytesWritten += written;
            if (FrameTooLarge(in)) return ErrBadParameter;
            WriteHeader(in, start);
        } else {
            for (uint16_t row = 1; row <= blockRows; ++row) {
                uint32_t written = 0;
                if (ComponentResult r = EncodeRows(in, 1, row == blockRows ? lastRowLines : 0, &written); r != noErr) {
                    return r;
                }
                in->bytesWritten += written;
                if (FrameTooLarge(in)) return ErrBadParameter;
                WriteHeader(in, start);
                Report(progress, kProgressUpdate, FixedRatio(row, blockRows));
            }
        }
    } else {
        // Through the flush procedure, whenever the next row might not fit.
        if (firstBand) {
            if (ComponentResult r = Flush(flush, start, kSmcHeaderBytes); r != noErr) return r;
        }
        in->output = start;
        uint32_t pending = 0;
        for (uint16_t row = 1; row <= blockRows; ++row) {
            uint32_t written = 0;
            if (ComponentResult r = EncodeRows(in, 1, row == blockRows ? lastRowLines : 0, &written); r != noErr) {
                return r;
            }
            pending += written;
            if (pending + room > bufferSize || row == blockRows) {
                if (ComponentResult r = Flush(flush, start, pending); r != noErr) return r;
                in->bytesWritten += pending;
                // The flushed bytes belong to the caller and can no longer be patched.
                SmcForgetPatchPositions(in);
                in->output = start;
                pending = 0;
                if (FrameTooLarge(in)) return ErrBadParameter;
            }
            Report(progress, kProgressUpdate, FixedRatio(row, blockRows));
        }
        // The header goes out again with the size so far, then the position
        // goes back to the end.
        if (ComponentResult r = Flush(flush, nullptr, 0); r != noErr) return r;
        WriteHeader(in, start);
        if (ComponentResult r = Flush(flush, start, kSmcHeaderBytes); r != noErr) return r;
        if (ComponentResult r = Flush(flush, nullptr, in->bytesWritten); r != noErr) return r;
    }

    if (changes & kChangeLastBand) {
        Handle description = request->imageDescription;
        StoreLittleEndian32(*description + ImageFormatOffsets::kDataSize, in->bytesWritten);
        // 64-bit arithmetic: skipped x 65536 passes 32 bits from 65536
        // unchanged blocks on (about a megapixel).
        const uint64_t blocks = uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4);
        uint64_t similarity = (uint64_t{in->skippedBlocks} * 65536 / blocks) * 255;
        if (similarity < 65536 && in->skippedBlocks != 0) similarity = 65536;
        request->similarity = static_cast<Fixed>(similarity);
    }
    Report(progress, kProgressUpdate, kFixedOne);
    Report(progress, kProgressEnd, 0);
    return noErr;
}

}  // namespace

ComponentResult SmcBandCompress(SmcInstance* in, CompressRequestRecord* request) {
    if (request == nullptr) return ErrBadParameter;
    ImageFormatRecord d;
    if (OSErr err = ReadImageDescription(request->imageDescription, &d); err != noErr) return err;
    const ComponentResult r = CompressBand(in, request, d);
    if (r != noErr) {
        // Nothing of this frame may be patched any more, and its later bands
        // are refused.
        SmcForgetPatchPositions(in);
        in->compressFrameFailed = 1;
    }
    return r;
}
