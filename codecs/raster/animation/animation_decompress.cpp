// The decompressor's band protocol: preflight (0x200), begin band (0x202),
// draw band (0x203) and the banded line driver.
#include <algorithm>
#include <cstring>

#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_handlers.h"
#include "codecs/raster/animation/animation_report.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"

namespace {

// Change-flag groups and what begin band rebuilds for each.
constexpr uint32_t kRebuildState = 0xB7C;
// Each group from here to kRederiveMask is a subset of kRebuildState's bits, so the outer test in
// RleBeginBand lets through any change that an inner step of RebuildDrawingState waits for. A bit
// added to one of those inner groups has to be added to kRebuildState too, or its step would not
// run when that bit arrives alone. This group is the exception in use: RleBeginBand tests it
// directly.
constexpr uint32_t kRecomputeAddress = 0x87C;
constexpr uint32_t kRebuildTranslation = 0xA0C;
constexpr uint32_t kRereadRectangle = 0x834;
constexpr uint32_t kRedecideDither = 0x904;
constexpr uint32_t kRederiveMask = 0x44;

// Capability flags of preflight.
constexpr uint32_t kCapabilityAlpha = 0x10;
constexpr uint32_t kCapabilitySixteenBitExtras = 0x182;
constexpr uint32_t kCapabilityDirectWithoutLoading = 0x4000;
constexpr uint32_t kCapabilityEightBitDestination = 0x200;
// Preflight clears this flag where it sets the other capability flags.
constexpr uint32_t kCapabilityExact2x = 0x1;

// A zero pixelFormat falls back to the pixel size, so plain depths and format codes share one
// number space and callers can compare the result with 8, 16 or 32 directly.
PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

// A format missing from this list makes preflight reckon with 32 bits instead of the map's own
// pixel size.
bool PreflightNamesFormat(PixelFormat f) {
    switch (f) {
        case 1: case 2: case 4: case 8: case 16: case 32: case 33: case 34: case 36: case 40:
        case kPixelFormatL555: case kPixelFormatL565: case kPixelFormatABGR: case kPixelFormatBGRA:
        case kPixelFormatRGBA:
            return true;
        default:
            return false;
    }
}

// The dither bit is removed first because it can be combined with a transfer mode and would
// otherwise defeat the comparison.
bool IsAlphaMode(uint16_t mode) {
    const uint16_t m = static_cast<uint16_t>(mode & ~kTransferDither);
    return m == kTransferAlpha || m == kTransferAlphaPremultipliedWhite || m == kTransferAlphaPremultipliedBlack;
}

// Depths outside the table, negative ones included, fall back to kRleClass1 rather than index out
// of range.
int16_t ClassOf(const RleInstance* in, int32_t depth) {
    return depth >= 0 && depth < kRleDepthTableSize ? in->depthClass[depth] : int16_t{kRleClass1};
}

// Scales a pixel count to bytes by the pixel size (sizes below 8 divide).
int64_t PixelsToBytes(int64_t pixels, int32_t pixelSize) {
    // Sizes below 8 round to a whole byte: 12 pixels at 4 bits are 6 bytes, and 13 pixels at 1 bit
    // give byte 1, dropping the 5 odd pixels. Negative counts truncate toward zero.
    switch (pixelSize) {
        case 32: return pixels * 4;
        case 16: return pixels * 2;
        case 8: return pixels;
        case 4: return pixels / 2;
        case 2: return pixels / 4;
        case 1: return pixels / 8;
        default: return pixels * pixelSize / 8;
    }
}

// Whether the image, drawn from the destination rectangle's top-left corner
// at the loop's scale, stays inside the destination pixel map. The loops
// write width x height pixels (2 x 2 blocks when doubling) from there.
bool DestinationHoldsImage(const RleInstance* in, const PixelMapRecord& map, uint32_t rowBytes) {
    const RectRecord& b = map.bounds;
    const int32_t scale = in->loopEntry != nullptr && in->loopEntry->doubles ? 2 : 1;
    const int32_t top = in->rect[0], left = in->rect[1];
    if (top < b.top || left < b.left) return false;
    // The sum is taken in 64 bits so that a large top or height cannot wrap past the test. An
    // image of 100 lines doubled from top 10 needs a bottom of at least 210.
    if (int64_t{top} + int64_t{in->height} * scale > b.bottom) return false;
    // Copy loops write at most the image's own bits or the rectangle's.
    const int64_t bits = in->loopEntry != nullptr && in->loopEntry->source <= RleSource::Copy
                             ? std::min<int64_t>(int64_t{in->width} * in->depth, in->lineWidthBits)
                             : int64_t{in->width} * scale * map.pixelSize;
    // An inverted rectangle makes this negative, and the comparison below then rejects the image.
    const int64_t columnBits = int64_t{b.right - left} * map.pixelSize;
    if (bits > columnBits) return false;
    // The row must also fit the row bytes, since the bounds alone may claim more than a row holds.
    // At 16 bits, 100 undoubled pixels starting 8 pixels in need 128 + 1600 = 1728 bits, or 216
    // row bytes.
    const int64_t rowBits = int64_t{left - b.left} * map.pixelSize + bits;
    return rowBits <= int64_t{rowBytes} * 8;
}

// Begin band's rebuild of the drawing state for the change flags c.
ComponentResult RebuildDrawingState(RleInstance* in, DecompressRequestRecord* request, uint32_t c) {
    // Cleared before anything can fail, so that an early return leaves no loop chosen for the
    // previous state; drawing then stops with ErrNoDecompressLoop.
    in->loop = nullptr;
    in->loopEntry = nullptr;
    ImageFormatRecord desc;
    if (OSErr err = ReadImageDescription(request->imageDescription, &desc); err != noErr) return err;
    const PixelMapRecord& dst = request->destination;

    // This step comes first because it resets the flags and sets the depth, source class and
    // colour table that the translation, dither and mask steps below read.
    if (c & kChangeNewSequence) {
        int32_t depth = desc.depth;
        if (depth < 1 || depth > 64 || desc.width <= 0 || desc.height <= 0) return ErrCodecBadData;
        // Depth codes above 32 are grey and carry their bit count plus 32, so 40 becomes 8. From
        // here on the instance holds the bare bit count.
        if (depth > 32) depth -= 32;
        in->depth = static_cast<int16_t>(depth);
        in->sourceClass = ClassOf(in, depth);
        in->width = desc.width;
        in->height = desc.height;
        in->unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(desc.width, depth));
        in->flags = 0;
        if (depth < 16) {
            uint32_t seed = 0;
            // The seed is the first four bytes of the colour table; the size check keeps the copy
            // inside a handle that is too short to hold it.
            if (in->colorTable != nullptr && *in->colorTable != nullptr && HandleGetSize(in->colorTable) >= 4) {
                std::memcpy(&seed, *in->colorTable, sizeof seed);
            }
            // A table whose seed equals the description's colour table id is kept, which saves
            // fetching it again for each new sequence.
            if (in->colorTable == nullptr || static_cast<int32_t>(seed) != desc.colorTableId) {
                ColorTableFree(in->colorTable);
                // The field is emptied as soon as the table is freed, and again if the fetch
                // fails, so the instance does not keep a handle it no longer owns.
                in->colorTable = nullptr;
                if (OSErr err = ImageDescGetColorTable(request->imageDescription, &in->colorTable); err != 0) {
                    in->colorTable = nullptr;
                    return err;
                }
            }
        }
    }

    if (c & kRebuildTranslation) {
        const int32_t pixelSize = dst.pixelSize;
        in->flags &= static_cast<uint16_t>(~kRleFlagTranslate);
        // Direct colour going to 8 bits or less needs a table to find an index for each colour. It
        // leaves kRleFlagTranslate clear, because that flag concerns indexed sources.
        if (in->depth >= 16 && pixelSize <= 8) {
            RleUnlockTranslation(in);
            if (OSErr err = ColorTranslationTableMake(nullptr, 0, &in->translation, 0, nullptr); err != 0) return err;
        } else if (in->depth == 8 && pixelSize >= 8 && in->colorTable != nullptr) {
            // The old table is unlocked before it is handed over to be made again.
            RleUnlockTranslation(in);
            uint32_t made = 0;
            if (OSErr err = ColorTranslationTableMake(in->colorTable, 0, &in->translation, 0, &made); err != 0) {
                return err;
            }
            // When the call reports that no translation is needed the flag stays clear. The flags
            // feed RleSelectDecoder, so this influences which loop is picked.
            if (made & kTranslationNeeded) in->flags |= kRleFlagTranslate;
        }
        in->destinationClass = ClassOf(in, pixelSize);
    }

    if (c & kRereadRectangle) {
        // The order is top, left, bottom, right; the address, line width and fit calculations
        // index the array by these positions.
        in->rect[0] = request->destinationRect.top;
        in->rect[1] = request->destinationRect.left;
        in->rect[2] = request->destinationRect.bottom;
        in->rect[3] = request->destinationRect.right;
        if (request->matrixFlags & kMatrixFlagExact2x) {
            in->flags |= kRleFlagDoubled;
        } else {
            in->flags &= static_cast<uint16_t>(~kRleFlagDoubled);
        }
    }

    if (c & kRedecideDither) {
        // Both classes were settled by the steps above, so this decision must stay after them.
        // Dithering needs a direct source, an 8-bit destination and the dither bit together;
        // otherwise the flag is cleared.
        const bool direct = in->sourceClass == kRleClass16 || in->sourceClass == kRleClass32 ||
                            in->sourceClass == kRleClass24;
        if (in->destinationClass == kRleClass8 && direct && (request->transferMode & kTransferDither)) {
            in->flags |= kRleFlagDither;
        } else {
            in->flags &= static_cast<uint16_t>(~kRleFlagDither);
        }
    }

    if (c & kRederiveMask) {
        // With kChangeReportDrawnPixels set, the request's mask is an output that RleDrawBand has
        // filled in after drawing, so it must not clip the drawing here.
        if (request->mask != nullptr && !(c & kChangeReportDrawnPixels)) {
            if (in->maskRuns == nullptr) {
                in->maskRuns = HandleAlloc(0);
                // The second code covers an allocation that fails without leaving an error behind,
                // so the caller does not take a null handle for success.
                if (in->maskRuns == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
            }
            if (in->maskRunsLocked) {
                // Unlocked before RleMaskToRuns refills it: the handle starts out with zero bytes
                // and has to be free to change size.
                HandleUnlock(in->maskRuns);
                in->maskRunsLocked = 0;
            }
            if (ComponentResult r = RleMaskToRuns(request->mask, in->depth, in->maskRuns); r != noErr) return r;
            in->flags |= kRleFlagMasked;
        } else {
            in->flags &= static_cast<uint16_t>(~kRleFlagMasked);
        }
    }

    if (in->work == nullptr) {
        in->work = HandleAlloc(0);
        if (in->work == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    }

    in->destinationFormat = FormatOf(dst);
    in->destinationPixelSize = dst.pixelSize;
    // The dither bit is dropped from the mode because kRleFlagDither now carries that choice.
    in->transferMode = static_cast<uint16_t>(request->transferMode & ~kTransferDither);
    // Selection comes last, as it depends on the flags, depth and format settled above. Finding no
    // loop is not an error here: loop stays null, and the drawing functions report it.
    in->loopEntry = RleSelectDecoder(in->transferMode, in->destinationFormat, in->depth, in->flags);
    in->loop = in->loopEntry != nullptr ? in->loopEntry->run : nullptr;
    return noErr;
}

// Runs the selected loop on a copy of the instance for `lines` lines drawn
// (or passed over) at `destination`, and takes what it consumed off the
// bytes left.
void RunLoopOnLines(RleInstance* in, uint8_t* destination, int32_t rowBytes, uint16_t imageLine, uint16_t lines,
                    uint8_t** cursor, bool drawing) {
    // The loop gets a copy so that the position fields set for this call do not disturb the
    // instance's own pixels, startLine and lineCount, which keep track across bands.
    RleInstance copy = *in;
    copy.pixels = destination;
    copy.rowBytes = rowBytes;
    // The destination already points at the first line to draw. The drawers add startLine rows to
    // pixels themselves, so any other value would offset the lines twice.
    copy.startLine = 0;
    copy.lineCount = lines;
    copy.currentLine = imageLine;
    const uint8_t* start = *cursor;
    const uint8_t* p = start;
    // The last argument is skipOnly: 1 walks the data without storing pixels, which is why callers
    // may pass a null destination when not drawing.
    in->loop(&copy, &p, in->bytesLeft, drawing ? 0 : 1);
    const size_t used = static_cast<size_t>(p - start);
    // kRleUnknownSize is a marker and is left alone. Otherwise the subtraction is capped, so 104
    // bytes used out of 100 left gives 0 instead of wrapping to a huge count.
    if (in->bytesLeft != kRleUnknownSize) in->bytesLeft -= static_cast<uint32_t>(std::min<size_t>(used, in->bytesLeft));
    *cursor = const_cast<uint8_t*>(p);
}

}  // namespace

// Works out the pixel size the codec wants to draw into and answers in one of two ways: as entries
// in the zero-terminated format list, with wantedPixelSize 0, or as a number in wantedPixelSize
// with an empty list.
ComponentResult RlePreflight(RleInstance* in, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    CodecCapabilityRecord* cap = request->capabilities;
    const PixelMapRecord& dst = request->destination;
    const PixelFormat f = FormatOf(dst);
    int32_t r = PreflightNamesFormat(f) ? dst.pixelSize : 32;

    if (in->maskRunsLocked) {
        HandleUnlock(in->maskRuns);
        in->maskRunsLocked = 0;
    }
    ImageFormatRecord desc;
    if (OSErr err = ReadImageDescription(request->imageDescription, &desc); err != noErr) return err;
    int32_t d = desc.depth;
    if (d < 1 || d > 64 || desc.width <= 0 || desc.height <= 0) return ErrCodecBadData;
    const bool grey = d > 32;
    if (grey) d -= 32;

    int32_t wanted = d;
    if (r <= 32) {
        // The destination's size is accepted when the table says this source class can be drawn
        // into it. The test below 6 guards the column index.
        if (ClassOf(in, r) < 6 && in->drawable[ClassOf(in, d)][ClassOf(in, r)] == r) {
            wanted = r;
        } else if (d == 24) {
            // No 24-bit destination is asked for here; 24-bit images that cannot go straight to
            // the destination ask for 32 bits.
            wanted = 32;
        }
    }
    if (IsAlphaMode(request->transferMode) && d == 32 && (request->matrixFlags & kMatrixFlagBit6)) {
        cap->flags |= kCapabilityAlpha;
    }
    if (request->quality > 512 && (request->transferMode & kTransferDither) && d >= 16 && r == 8) {
        // Deeper pixels than the destination's are asked for, which the
        // codec's own 2x drawing does not produce: clearing the exact-2x
        // flag leaves any doubling to the base.
        r = d == 24 ? 32 : d;
        cap->flags &= ~kCapabilityExact2x;
        wanted = r;
    }
    const bool loading = request->dataLoadProcRecord.dataProc != nullptr;
    if (d == 16 && r >= 8 && !loading) cap->flags |= kCapabilitySixteenBitExtras;
    if (!loading && d >= 16) cap->flags |= kCapabilityDirectWithoutLoading;
    if (r == 8) cap->flags |= kCapabilityEightBitDestination;
    // A grey image asks for its grey depth code rather than the indexed one
    // of the same bits.
    if (grey && wanted == d) wanted = d + 32;

    // The format list.
    if (in->pixelFormatList == nullptr || *in->pixelFormatList == nullptr) return ErrBadParameter;
    auto* cursor = reinterpret_cast<uint32_t*>(*in->pixelFormatList);
    const bool fourByte = f == 32 || f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA;
    const bool twoByte = f == 16 || f == kPixelFormatL555 || f == kPixelFormatL565;
    // When the destination already has the wanted size, its exact format is listed, so its channel
    // order is kept. The later branch for 16 and 32 passes 0 because the destination's own format
    // does not match. Zeroing wanted records that the list holds the answer.
    if (fourByte && wanted == 32) {
        PixelFormatListAddDepth(32, &cursor, f);
        wanted = 0;
    } else if (f == 8 && wanted == 8) {
        PixelFormatListAddDepth(8, &cursor, 8);
        wanted = 0;
    } else if (twoByte && wanted == 16) {
        PixelFormatListAddDepth(16, &cursor, f);
        wanted = 0;
    } else if (wanted == 16 || wanted == 32) {
        PixelFormatListAddDepth(static_cast<int16_t>(wanted), &cursor, 0);
        wanted = 0;
    }
    *cursor = 0;
    // The request receives the instance's own handle, not a copy, so the instance must keep it
    // alive while the request is in use.
    request->pixelFormatList = in->pixelFormatList;

    cap->wantedPixelSize = static_cast<int16_t>(wanted);
    cap->extendWidth = 0;
    cap->extendHeight = 0;
    // Minimum and step of 1 let bands start and stop at any line.
    cap->bandMinimum = 1;
    cap->bandStep = 1;
    return noErr;
}

// Brings the instance up to date and then fills the band record from it. The order matters: the
// drawing state is rebuilt first, the frame is parsed on the first band, and the address and fit
// checks follow because they use the results of both.
ComponentResult RleBeginBand(RleInstance* in, DecompressRequestRecord* request, BandDecodeRecord* band, uint32_t) {
    if (request == nullptr || band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* br = static_cast<RleBandRecord*>(band->codecBandRecord);
    const uint32_t c = request->changeFlags & 0xFFFF;
    // A count of zero means the size was not given, not that there is no data.
    const uint32_t available = request->bytesAvailable != 0 ? request->bytesAvailable : kRleUnknownSize;

    if (c & kRebuildState) {
        if (ComponentResult r = RebuildDrawingState(in, request, c); r != noErr) return r;
    }
    // The size is set by a new sequence, so this also stops a band that arrives before one has
    // been described.
    if (in->width <= 0 || in->height <= 0) return ErrCodecBadData;
    // Besides ordering the lines, this bounds them by the image height, which makes the casts to
    // 16 bits below lossless.
    if (request->startLine < 0 || request->stopLine < request->startLine || request->stopLine > in->height) {
        return ErrBadParameter;
    }
    in->bandLines = static_cast<uint16_t>(request->stopLine - request->startLine);
    in->haveDataLoad = band->dataLoadProcRecord.dataProc != nullptr;
    if (in->haveDataLoad) in->flags |= kRleFlagBanded;

    if (c & kChangeFirstBand) {
        if (ComponentResult r = RleParseFrame(in, request, band); r != noErr) return r;
        // A first band that covers less than the whole image means the frame is drawn in pieces,
        // so the line counters must carry over between calls.
        if (request->startLine != 0 || request->stopLine != in->height) in->flags |= kRleFlagBanded;
        if (request->startLine > 0) {
            if (in->loop == nullptr) return ErrNoDecompressLoop;
            if (ComponentResult r = RleDrawLines(in, br, band, static_cast<uint16_t>(request->startLine), 0, false);
                r != noErr) {
                return r;
            }
        }
    } else {
        in->flags |= kRleFlagBanded;
    }

    const PixelMapRecord& dst = request->destination;
    const uint32_t rowBytes = PixMapGetRowBytes(&dst);
    if ((c & kRecomputeAddress) || (in->flags & kRleFlagBanded)) {
        // With bounds at 0,0, a rectangle at top 10 and left 20, 640 row bytes and 16-bit pixels,
        // the offset is 6400 + 40 = 6440 bytes.
        const int64_t row = int64_t{in->rect[0] - dst.bounds.top} * rowBytes;
        const int64_t column = PixelsToBytes(in->rect[1] - dst.bounds.left, dst.pixelSize);
        in->pixels = dst.baseAddress + row + column;
        in->rowBytes = static_cast<int32_t>(rowBytes);
        // Clamped at zero so that an inverted rectangle gives an empty line instead of a huge
        // unsigned width. DestinationHoldsImage reads this value for copy loops, so it must be set
        // before that check.
        in->lineWidthBits = static_cast<uint32_t>(std::max(0, in->rect[3] - in->rect[1])) *
                            static_cast<uint32_t>(std::max<int16_t>(dst.pixelSize, 0));
        in->bitOffset = 0;
    }
    // Nothing is drawn outside the destination's pixels, whatever the
    // rectangle says.
    if (in->loop != nullptr && !DestinationHoldsImage(in, dst, rowBytes)) return ErrBadParameter;

    in->timed = request->frameTimeRecord != nullptr;
    // A scheduled frame has to be drawn in a single piece, so banded drawing is refused here
    // before the band record is filled.
    if (in->timed && (in->flags & (kRleFlagBanded | 0x10))) return ErrCodecCannotSchedule;

    // The band record is a snapshot: RleDrawBand takes the flags, first and stop lines, and the
    // starting values of a whole-frame draw from it, while the running counters stay in the
    // instance.
    br->instance = in;
    br->destination = in->pixels;
    br->previous = in->previousPixels;
    br->rowBytes = in->rowBytes;
    br->previousRowBytes = in->previousRowBytes;
    br->lineCount = in->lineCount;
    br->flags = in->flags;
    br->destinationClass = static_cast<uint16_t>(in->destinationClass);
    br->startLine = in->startLine;
    // Top goes in the high half and left in the low half. The cast to 16 bits first keeps a
    // negative left from spreading its sign into top: 2 and -1 pack to 0x0002FFFF.
    br->rectTopLeft = (static_cast<uint32_t>(static_cast<uint16_t>(in->rect[0])) << 16) |
                      static_cast<uint16_t>(in->rect[1]);
    br->rectBottomRight = (static_cast<uint32_t>(static_cast<uint16_t>(in->rect[2])) << 16) |
                          static_cast<uint16_t>(in->rect[3]);
    br->unitCode = static_cast<uint16_t>(in->unitCode);
    br->bitOffset = in->bitOffset;
    br->lineWidthBits = in->lineWidthBits;
    br->firstLine = static_cast<uint16_t>(request->startLine);
    br->stopLine = static_cast<uint16_t>(request->stopLine);
    br->mask = request->mask;
    // A pointer rather than a value, because RleDrawBand sets kChangeDrawnMaskWritten in the
    // request through it. The request must therefore outlive the band.
    br->changeFlags = &request->changeFlags;
    ImageFormatRecord desc;
    // Unlike the instance's depth, this keeps the grey codes above 32.
    br->describedDepth = ReadImageDescription(request->imageDescription, &desc) == noErr ? desc.depth : in->depth;
    br->data = band->dataPtr;
    br->bytesAvailable = available;
    br->timed = in->timed;
    return noErr;
}

ComponentResult RleDrawLines(RleInstance* in, RleBandRecord*, BandDecodeRecord* decode, uint16_t first, uint16_t stop,
                             bool drawing) {
    if (in->loop == nullptr) return ErrNoDecompressLoop;
    const uint16_t begin = drawing ? first : 0;
    const uint16_t end = drawing ? stop : first;
    if (end <= begin) return noErr;
    const int32_t rowsPerLine = in->loopEntry != nullptr && in->loopEntry->doubles ? 2 : 1;
    // The band's first pixel is where its first line goes.
    uint8_t* destination = drawing ? decode->baseAddress : nullptr;
    const int32_t rowBytes = static_cast<int32_t>(decode->rowBytes);
    const ptrdiff_t step = static_cast<ptrdiff_t>(rowBytes) * rowsPerLine;
    uint8_t* cursor = decode->dataPtr;
    const DataLoadProcRecord& load = decode->dataLoadProcRecord;
    const ProgressProcRecord& progress = decode->progressProcRecord;

    if (load.dataProc != nullptr) {
        // The amount asked for per line is four bytes a unit plus 16, so 160 units ask for 656
        // bytes.
        const int32_t need = 4 * in->unitsPerLine + 16;
        for (int32_t line = begin; line < end; ++line) {
            if (in->startLine > 0) {
                // An unchanged line uses no data, but the destination still moves down a line
                // below.
                --in->startLine;
            } else if (in->lineCount > 0) {
                if (load.dataProc(&cursor, need, load.dataRefcon) != 0) {
                    // The cursor is stored on each way out from here on, so that the band record
                    // shows how far the data was read even after a failure.
                    decode->dataPtr = cursor;
                    return ErrCodecDataProcFailed;
                }
                RunLoopOnLines(in, destination, rowBytes, static_cast<uint16_t>(line), 1, &cursor, drawing);
                --in->lineCount;
            }
            if (drawing) {
                destination += step;
                // The ratio counts the line just finished: the third of 10 lines reports 3/10 and
                // the last reports 1. A nonzero answer stops the band with that line already drawn
                // and counted.
                if (progress.progressProc != nullptr &&
                    progress.progressProc(kProgressUpdate, FixedRatio(line - begin + 1, end - begin),
                                          progress.progressRefcon) != 0) {
                    decode->dataPtr = cursor;
                    return ErrCodecAborted;
                }
            }
        }
    } else {
        const uint16_t lines = static_cast<uint16_t>(end - begin);
        // With startLine 3, lineCount 5 and a band of 10 lines, above is 3 and coded is min(7, 5)
        // = 5. Drawing starts three lines down, and the last two lines keep their old pixels.
        const uint16_t above = std::min(in->startLine, lines);
        in->startLine = static_cast<uint16_t>(in->startLine - above);
        const uint16_t coded = std::min<uint16_t>(static_cast<uint16_t>(lines - above), in->lineCount);
        if (coded > 0) {
            uint8_t* at = drawing ? destination + step * above : nullptr;
            RunLoopOnLines(in, at, rowBytes, static_cast<uint16_t>(begin + above), coded, &cursor, drawing);
            in->lineCount = static_cast<uint16_t>(in->lineCount - coded);
        }
    }
    decode->dataPtr = cursor;
    return noErr;
}

ComponentResult RleDrawBand(RleInstance* storage, BandDecodeRecord* band) {
    if (band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* br = static_cast<RleBandRecord*>(band->codecBandRecord);
    // The instance recorded by RleBeginBand wins; the argument serves when the record has none.
    RleInstance* in = br->instance != nullptr ? br->instance : storage;
    if (in == nullptr || in->loop == nullptr) return ErrNoDecompressLoop;

    ComponentResult result = noErr;
    if (br->flags & kRleFlagBanded) {
        result = RleDrawLines(in, br, band, br->firstLine, br->stopLine, true);
    } else {
        RleInstance copy = *in;
        // The address and row bytes come from the band, not from the values RleBeginBand computed,
        // so the caller decides where the pixels go.
        copy.pixels = band->baseAddress;
        copy.rowBytes = static_cast<int32_t>(band->rowBytes);
        // Here the drawers skip the unchanged top lines themselves by adding startLine rows to
        // pixels, doubled where the loop doubles.
        copy.startLine = br->startLine;
        copy.lineCount = br->lineCount;
        copy.currentLine = 0;
        const uint8_t* start = band->dataPtr;
        const uint8_t* p = start;
        in->loop(&copy, &p, in->bytesLeft, 0);
        band->dataPtr = const_cast<uint8_t*>(p);
        const size_t used = static_cast<size_t>(p - start);
        if (in->bytesLeft != kRleUnknownSize) {
            in->bytesLeft -= static_cast<uint32_t>(std::min<size_t>(used, in->bytesLeft));
        }
        // The whole frame has been used up, so a further line-by-line draw finds no coded lines
        // left and touches neither data nor pixels.
        in->startLine = 0;
        in->lineCount = 0;
    }

    // The drawn-pixel report walks the frame again, so it needs the whole
    // frame in memory (no data-load procedure).
    if (!br->timed && br->mask != nullptr && br->changeFlags != nullptr &&
        (*br->changeFlags & kChangeReportDrawnPixels) && in->frameLines != nullptr) {
        // The flag goes back to the caller when the report succeeds, telling it that the mask now
        // holds the drawn pixels.
        if (RleReportDrawnPixels(*in, br->describedDepth, *br->mask)) *br->changeFlags |= kChangeDrawnMaskWritten;
    }
    return result;
}
