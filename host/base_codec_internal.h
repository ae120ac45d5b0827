// The base image decompressor's instance record, its frame plan and the
// pixel copies between a destination and the scratch map. Shared by the
// base's own files only.
#pragma once

#include "platform/image_codec.h"

namespace host::base_codec {

// The instance record. It begins {own instance, target}: the target is the
// codec that wraps this instance, to which every band request goes.
struct BaseCodecStorage {
    ComponentInstance self;
    ComponentInstance target;

    // What the last successful prepare negotiated.
    bool prepared;
    PixelFormat preparedFormat;       // the destination's format code
    int16_t preparedPixelSize;
    bool prepared2x;                  // the prepare saw the exact-2x matrix flag
    bool codecDraws2x;                // the codec claimed kCapabilityCodecDrawsExact2x
    CodecCapabilityRecord capabilities;   // the codec's answer to prepare bands
    Handle pixelFormatList;           // the codec's list (its own handle)

    // Band setup is asked once; the private per-band record lives until close.
    bool bandSetupDone;
    void* bandRecord;                 // zero-filled at allocation; 0 when the size is 0
    uint32_t bandRecordSize;

    // The scratch map the codec draws into when it cannot draw into the
    // destination itself (padding, base doubling, a rectangle that is not
    // wholly inside the destination). Kept from frame to frame while its
    // layout stays the same.
    uint8_t* scratchPixels;
    Size scratchBytes;
    PixelMapRecord scratch;

    // The pixel map the codec drew into in the last frame, to tell it when
    // that changed.
    bool drewBefore;
    uint8_t* lastBaseAddress;
    uint32_t lastRowBytes;
    RectRecord lastBounds;

    // The records handed to the codec. They live in the instance so that a
    // codec may keep pointers into them for the length of a band.
    DecompressRequestRecord working;
    TransformMatrix workingMatrix;
    BandDecodeRecord band;
};

// How one frame is drawn. Coordinates are the destination's; the scratch
// map uses the same coordinates at the codec's scale, with the image's
// top-left pixel at the destination rectangle's top-left.
struct FramePlan {
    int codecScale;        // 2 when the codec draws the exact 2x scale itself
    int baseScale;         // 2 when the base doubles a 1x drawing
    bool useScratch;
    int16_t originTop;     // the destination rectangle's top-left
    int16_t originLeft;
    RectRecord workingRect;     // the destination rectangle the codec is given
    RectRecord scratchBounds;   // when useScratch
    RectRecord visible;         // destination pixels the frame may write (may be empty)
};

// A pixel map reduced to what the copies need.
struct PixelPlane {
    uint8_t* base;
    uint32_t rowBytes;
    RectRecord bounds;
    int pixelSize;
};

PixelPlane PlaneOf(const PixelMapRecord& map);

// The destination is usable: pixels, non-empty bounds, a pixel size the
// copies know, row bytes that hold a row. -50 or -8972.
ComponentResult CheckDestination(const PixelMapRecord& destination);

// Plans the frame from the request, the image size and the codec's answer
// to prepare bands. -50 for an empty destination rectangle or a drawing
// area whose coordinates do not fit 16 bits.
ComponentResult PlanFrame(const DecompressRequestRecord& request, int imageWidth, int imageHeight,
                          const CodecCapabilityRecord& capabilities, bool codecDraws2x, FramePlan* plan);

// Copies the destination's visible pixels into the scratch map (each
// scratch pixel takes the first visible destination pixel it covers), so
// that a codec drawing over the previous frame finds it there.
void FillScratchFromDestination(const PixelPlane& destination, const PixelPlane& scratch, const FramePlan& plan);

// Copies the scratch map's pixels into the destination's visible pixels,
// doubling them when the base doubles. With a mask, only destination pixels
// whose mask bit is 1 are written.
void CopyScratchToDestination(const PixelPlane& scratch, const PixelPlane& destination, const FramePlan& plan,
                              const MaskBitmapRecord* mask);

}  // namespace host::base_codec

namespace host::base_codec {

// The codec the band requests go to: the target, or this instance itself
// until one is set.
inline ComponentInstance TargetOf(const BaseCodecStorage& s) {
    return s.target != ComponentInstance::None ? s.target : s.self;
}

// The map's format code: its format field, or its pixel size when that is 0.
inline PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

// The map as codecs are given it: the format field always filled (with the
// pixel size when it was 0), so that a codec reading only the format code
// finds the destination's format.
inline PixelMapRecord WithFormatFilled(PixelMapRecord map) {
    map.pixelFormat = FormatOf(map);
    return map;
}

// The image description's width and height. -50 for a handle that does not
// hold a whole record, -8969 for a size below 1.
ComponentResult ReadImageSize(ImageFormatHandle description, int* width, int* height);

// Sends prepare bands and negotiates the destination; asks band setup and
// allocates the per-band record the first time.
ComponentResult PrepareBands(BaseCodecStorage* s, const DecompressRequestRecord& request);

// True when the request's destination is not the one the last prepare
// negotiated.
bool NeedsPrepare(const BaseCodecStorage& s, const DecompressRequestRecord& request);

// Requests 5 and 6.
ComponentResult BasePrepareDecompress(BaseCodecStorage* s, DecompressRequestRecord* request);
ComponentResult BaseDecompressBand(BaseCodecStorage* s, DecompressRequestRecord* request);

// Frees the scratch map.
void ReleaseScratch(BaseCodecStorage* s);

}  // namespace host::base_codec
