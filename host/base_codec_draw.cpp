// The base image decompressor's decompress request: one frame, drawn by the
// codec band by band.
//
// A frame runs: (prepare again when the destination's format, pixel size or
// exact-2x flag is not the negotiated one) -> progress "starting" -> drawing
// starts -> for every band: begin band, draw band, end band -> drawing stops
// -> the scratch map copied into the destination -> progress "finished" ->
// the frame reported done (SequenceFrameComplete with the request's
// completion record). The current graphics destination is the map the codec
// draws into while the bands run.
//
// Bands: the request's lines [start, stop) in one band, or, with a forced
// band height (SetBaseCodecBandHeight), in bands of that height rounded to
// what the codec allows; the last band takes what remains.
//
// Change flags, band by band (bits the base owns: 0x1 first band, 0x2 last
// band, 0x80000000 drawn-pixel mask written; the caller's own copies of them
// are ignored):
// - first band: the caller's bits, plus 0x1; plus 0x4 | 0x800 on the first
//   frame the instance draws, and 0x800 when the pixel map the codec draws
//   into is not the one of the frame before (the destination moved, or the
//   base switched to or from, or reallocated, its scratch map);
// - every later band: the caller's bits without the what-changed bits
//   (kChangeWhatChangedBits) and without 0x1;
// - the last band (the first too when it is the only one) adds 0x2.
// The same value goes in the flags argument of begin band and end band.
//
// The destination the codec is given has its format field filled (the pixel
// size when it was 0).
//
// The band record: +0 the address of the band's first pixel (the left
// column of the destination rectangle, on the band's first line at the
// codec's scale) and +4 the row bytes of the map the codec draws into; +8
// one data cursor for the whole frame, starting at the request's data and
// advanced by the codec; +12 and +20 the request's progress and data-load
// procedures; +28 the private per-band record. +52 is 0 when begin band is
// sent; a codec that sets it in begin band gets +0 and +4 written again
// before draw band (the address of the band's pixels does not move here
// between the two, so they are the same values).
//
// Errors: the first error ends the frame and is its answer. A begin band
// that fails is still followed by end band (with that error as the drawing
// result) but not by draw band; drawing stops is sent whatever happened. A
// progress procedure that answers non-zero to "starting" ends the frame with
// ErrCodecAborted before drawing starts ("finished" is still reported). The
// answers to drawing starts and drawing stops are not looked at (codecs draw
// correctly without them).
//
// The scratch map (see FramePlan): the codec draws into it instead of the
// destination when it asks for extra columns or rows, when the base doubles,
// or when what it may write is not wholly inside the destination rectangle
// and the destination. It uses the destination's coordinates, its format and
// colour table, starts every frame as a copy of the destination's visible
// pixels (a codec that draws over the previous frame finds it there; pixels
// outside the destination keep what the codec left in them), and only the
// destination rectangle's pixels inside the destination are copied back.
//
// Doubling: with the exact-2x matrix flag and a codec whose capability
// record says kCapabilityCodecDrawsExact2x after prepare bands (see
// base_codec.h for the offer), the codec gets the request as it is and
// draws 2x. Otherwise the codec gets a 1x request (matrix flag 0x80 cleared,
// the matrix a translation onto the scratch map, the destination rectangle
// halved) and the base doubles every pixel into the destination; drawn
// pixels, which a doubled drawing cannot report, are then not asked for:
// every pixel is drawn and none reported.
//
// Masks: the base clips to the mask bitmap itself, through the scratch map,
// unless the codec claimed kCapabilityCodecClipsToMask and draws 1x; it then
// keeps the bitmap from the codec. It always clips to a mask region that is
// a plain rectangle (and hands the region on to a codec that draws at the
// destination's scale); a region of another shape is refused with
// ErrCodecUnsupportedDestination.
#include <algorithm>
#include <cstring>

#include "host/base_codec.h"
#include "host/base_codec_internal.h"
#include "host/current_destination.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host::base_codec {
namespace {

constexpr uint32_t kOwnedChangeBits = kChangeFirstBand | kChangeLastBand | kChangeDrawnMaskWritten;
constexpr int16_t kFrameCompleteFlags = 3;
constexpr int16_t kPlainRegionSize = 10;

// The height of every band but the last.
int32_t BandHeight(const CodecCapabilityRecord& capabilities, int32_t lines) {
    const int32_t forced = BaseCodecBandHeight();
    if (forced <= 0) return lines;
    const int32_t minimum = std::max<int32_t>(capabilities.bandMinimum, 1);
    const int32_t step = capabilities.bandStep;
    if (forced <= minimum || step <= 0) return minimum;
    return minimum + (forced - minimum) / step * step;
}

uint32_t BandFlags(uint32_t callerFlags, uint32_t added, bool first, bool last) {
    const uint32_t passed = callerFlags & ~kOwnedChangeBits;
    uint32_t flags = first ? (passed | added | kChangeFirstBand) : (passed & ~kChangeWhatChangedBits);
    if (last) flags |= kChangeLastBand;
    return flags;
}

// The band's first pixel in the map the codec draws into.
void PlaceBand(BandDecodeRecord* band, const PixelMapRecord& map, const FramePlan& plan, int32_t line) {
    const PixelPlane p = PlaneOf(map);
    const int32_t y = plan.originTop + plan.codecScale * line;
    const int64_t row = static_cast<int64_t>(y - p.bounds.top) * p.rowBytes;
    const int64_t column = static_cast<int64_t>(plan.originLeft - p.bounds.left) * p.pixelSize / 8;
    band->baseAddress = p.base + row + column;
    band->rowBytes = p.rowBytes;
}

// Change bits for a new map to draw into; remembers the map.
uint32_t DrawnMapChanges(BaseCodecStorage* s, const PixelMapRecord& map) {
    uint32_t added = 0;
    const auto& b = map.bounds;
    const auto& last = s->lastBounds;
    if (!s->drewBefore) {
        added = kChangeNewSequence | kChangeDestination;
    } else if (map.baseAddress != s->lastBaseAddress || PixMapGetRowBytes(&map) != s->lastRowBytes ||
               b.top != last.top || b.left != last.left || b.bottom != last.bottom || b.right != last.right) {
        added = kChangeDestination;
    }
    s->drewBefore = true;
    s->lastBaseAddress = map.baseAddress;
    s->lastRowBytes = PixMapGetRowBytes(&map);
    s->lastBounds = b;
    return added;
}

ComponentResult EnsureScratch(BaseCodecStorage* s, const PixelMapRecord& destination, const FramePlan& plan) {
    const RectRecord& b = plan.scratchBounds;
    const int64_t width = b.right - b.left;
    const int64_t height = b.bottom - b.top;
    const int64_t rowBytes = (width * destination.pixelSize + 31) / 32 * 4;
    const int64_t bytes = rowBytes * height;
    if (bytes > 0x7FFFFFFF) return ErrOutOfMemory;
    const RectRecord& old = s->scratch.bounds;
    const bool sameLayout = s->scratchPixels != nullptr && s->scratchBytes == bytes &&
                            s->scratch.rowBytes == rowBytes && s->scratch.pixelSize == destination.pixelSize &&
                            old.top == b.top && old.left == b.left && old.bottom == b.bottom &&
                            old.right == b.right;
    if (!sameLayout) {
        ReleaseScratch(s);
        void* pixels = PtrAllocClear(static_cast<Size>(bytes));
        if (pixels == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
        s->scratchPixels = static_cast<uint8_t*>(pixels);
        s->scratchBytes = static_cast<Size>(bytes);
    }
    // The destination's format, pixel size and colour table, on the
    // scratch's own pixels.
    s->scratch = WithFormatFilled(destination);
    s->scratch.baseAddress = s->scratchPixels;
    s->scratch.rowBytes = static_cast<uint32_t>(rowBytes);
    s->scratch.bounds = b;
    return noErr;
}

Fixed WholeFixed(int32_t value) {
    return static_cast<Fixed>(std::clamp<int64_t>(int64_t{value} * kFixedOne, kFixedMin, kFixedMax));
}

bool ReadPlainRegionBox(Handle region, RectRecord* box) {
    if (region == nullptr || *region == nullptr || HandleGetSize(region) < kPlainRegionSize) return false;
    int16_t size;
    std::memcpy(&size, *region, sizeof size);
    if (size != kPlainRegionSize) return false;
    std::memcpy(box, *region + 2, sizeof *box);
    return true;
}

// Makes the working request a 1x one for a codec the base doubles for.
void PrepareBaseDoubling(BaseCodecStorage* s, const DecompressRequestRecord& request, const FramePlan& plan) {
    DecompressRequestRecord& w = s->working;
    w.matrixFlags = static_cast<uint8_t>(w.matrixFlags & ~kMatrixFlagExact2x);
    if (request.matrix != nullptr) {
        MatrixSetIdentity(&s->workingMatrix);
        MatrixTranslate(&s->workingMatrix, WholeFixed(plan.originLeft - request.sourceRect.left),
                        WholeFixed(plan.originTop - request.sourceRect.top));
        w.matrix = &s->workingMatrix;
    }
}

// Decides who clips to the request's mask bitmap and mask region. What the
// base clips to itself narrows the pixels it copies from the scratch map
// (*copyMask, plan->visible) and makes the frame draw through it; the mask
// bitmap is then kept from the codec.
ComponentResult TakeMasks(BaseCodecStorage* s, const DecompressRequestRecord& request, FramePlan* plan,
                          uint32_t* callerFlags, const MaskBitmapRecord** copyMask) {
    DecompressRequestRecord& w = s->working;
    const bool baseDoubles = plan->baseScale == 2;
    if ((*callerFlags & kChangeReportDrawnPixels) != 0) {
        // The codec reports into the mask what it drew; a doubled drawing
        // cannot, so then every pixel is drawn and none reported.
        if (baseDoubles) {
            *callerFlags &= ~kChangeReportDrawnPixels;
            w.mask = nullptr;
        }
    } else if (const MaskBitmapRecord* mask = request.mask; mask != nullptr) {
        const bool codecClips = plan->codecScale == 1 && !baseDoubles &&
                                (s->capabilities.flags & kCapabilityCodecClipsToMask) != 0;
        if (!codecClips) {
            const int32_t width = mask->bounds.right - mask->bounds.left;
            if (mask->baseAddress == nullptr || width < 0 || mask->rowBytes < (width + 7) / 8) {
                return ErrBadParameter;
            }
            *copyMask = mask;
            w.mask = nullptr;
            plan->useScratch = true;
        }
    }
    if (request.maskRegion != nullptr) {
        RectRecord box;
        if (!ReadPlainRegionBox(request.maskRegion, &box)) return ErrCodecUnsupportedDestination;
        RectRecord clipped;
        RectIntersect(&plan->visible, &box, &clipped);
        const RectRecord& v = plan->visible;
        if (clipped.top != v.top || clipped.left != v.left || clipped.bottom != v.bottom ||
            clipped.right != v.right) {
            plan->useScratch = true;
        }
        plan->visible = clipped;
        // A 1x drawing for the base to double lies elsewhere than the
        // region's coordinates say.
        if (baseDoubles) w.maskRegion = nullptr;
    }
    return noErr;
}

struct BandRun {
    ComponentResult result = noErr;
    bool drawnPixelsReported = false;
};

BandRun RunBands(BaseCodecStorage* s, const DecompressRequestRecord& request, const FramePlan& plan,
                 uint32_t callerFlags, uint32_t added) {
    BandRun run;
    const ComponentInstance codec = TargetOf(*s);
    const ProgressProcRecord progress = request.progressProcRecord;
    if (progress.progressProc != nullptr &&
        progress.progressProc(kProgressStart, 0, progress.progressRefcon) != 0) {
        run.result = ErrCodecAborted;
        progress.progressProc(kProgressEnd, 0, progress.progressRefcon);
        return run;
    }
    ComponentSendRequest(codec, CodecRequestDrawingStarts);

    DecompressRequestRecord& w = s->working;
    BandDecodeRecord& band = s->band;
    band = BandDecodeRecord{};
    band.dataPtr = request.data;
    band.progressProcRecord = request.progressProcRecord;
    band.dataLoadProcRecord = request.dataLoadProcRecord;
    band.codecBandRecord = s->bandRecord;

    const int32_t start = request.startLine;
    const int32_t stop = request.stopLine;
    const int32_t height = BandHeight(s->capabilities, stop - start);
    for (int32_t line = start; line < stop && run.result == noErr; line += height) {
        const int32_t bandStop = std::min(line + height, stop);
        const uint32_t flags = BandFlags(callerFlags, added, line == start, bandStop == stop);
        w.startLine = line;
        w.stopLine = bandStop;
        w.changeFlags = flags;
        PlaceBand(&band, w.destination, plan, line);
        band.takeDestinationAtDraw = 0;
        ComponentResult r = ComponentSendRequest(codec, CodecRequestBeginBand, &w, &band, flags);
        if (r == noErr) {
            if (band.takeDestinationAtDraw != 0) PlaceBand(&band, w.destination, plan, line);
            r = ComponentSendRequest(codec, CodecRequestDrawBand, &band);
        }
        // Only a codec asked for the drawn pixels, with a mask to put them
        // in, can have written them.
        if ((w.changeFlags & kChangeDrawnMaskWritten) != 0 && (flags & kChangeReportDrawnPixels) != 0 &&
            w.mask != nullptr) {
            run.drawnPixelsReported = true;
        }
        const ComponentResult ended =
            ComponentSendRequest(codec, CodecRequestEndBand, &band, static_cast<int16_t>(r), flags);
        run.result = r != noErr ? r : ended;
    }
    ComponentSendRequest(codec, CodecRequestDrawingStops);
    if (progress.progressProc != nullptr) progress.progressProc(kProgressEnd, 0, progress.progressRefcon);
    return run;
}

ComponentResult DrawFrame(BaseCodecStorage* s, DecompressRequestRecord* request) {
    if (ComponentResult r = CheckDestination(request->destination); r != noErr) return r;
    int width, height;
    if (ComponentResult r = ReadImageSize(request->imageDescription, &width, &height); r != noErr) return r;
    if (request->startLine < 0 || request->startLine >= request->stopLine || request->stopLine > height) {
        return ErrBadParameter;
    }
    if (NeedsPrepare(*s, *request)) {
        if (ComponentResult r = PrepareBands(s, *request); r != noErr) return r;
    }
    FramePlan plan;
    if (ComponentResult r = PlanFrame(*request, width, height, s->capabilities, s->codecDraws2x, &plan);
        r != noErr) {
        return r;
    }

    DecompressRequestRecord& w = s->working;
    w = *request;
    w.capabilities = &s->capabilities;
    w.pixelFormatList = s->pixelFormatList;
    w.destination = WithFormatFilled(request->destination);
    w.destinationRect = plan.workingRect;
    uint32_t callerFlags = request->changeFlags;
    const MaskBitmapRecord* copyMask = nullptr;
    if (plan.baseScale == 2) PrepareBaseDoubling(s, *request, plan);
    if (ComponentResult r = TakeMasks(s, *request, &plan, &callerFlags, &copyMask); r != noErr) return r;
    if (plan.useScratch) {
        if (ComponentResult r = EnsureScratch(s, request->destination, plan); r != noErr) return r;
        FillScratchFromDestination(PlaneOf(request->destination), PlaneOf(s->scratch), plan);
        w.destination = s->scratch;
    } else {
        ReleaseScratch(s);
    }
    const uint32_t added = DrawnMapChanges(s, w.destination);

    BandRun run;
    {
        CurrentDestinationScope current(&w.destination);
        run = RunBands(s, *request, plan, callerFlags, added);
    }
    // What the bands drew reaches the destination even when one failed, as
    // it would have had the codec drawn there directly.
    if (plan.useScratch) {
        CopyScratchToDestination(PlaneOf(s->scratch), PlaneOf(request->destination), plan, copyMask);
    }
    if (run.drawnPixelsReported) request->changeFlags |= kChangeDrawnMaskWritten;
    return run.result;
}

}  // namespace

void ReleaseScratch(BaseCodecStorage* s) {
    PtrFree(s->scratchPixels);
    s->scratchPixels = nullptr;
    s->scratchBytes = 0;
}

ComponentResult BaseDecompressBand(BaseCodecStorage* s, DecompressRequestRecord* request) {
    if (s == nullptr || request == nullptr) return ErrBadParameter;
    const ComponentResult result = DrawFrame(s, request);
    SequenceFrameComplete(request->sequence, static_cast<OSErr>(result), kFrameCompleteFlags,
                          &request->completionProcRecord);
    return result;
}

}  // namespace host::base_codec
