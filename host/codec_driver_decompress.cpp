// The decompression driver: a sequence of frames drawn by one decompressor
// into one destination.
#include <cstring>

#include "host/codec_driver_internal.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host {

using namespace codec_driver;

namespace {

// Every bit that says something changed since the last frame.
constexpr uint32_t kChangeBits = kChangeNewSequence | kChangeColorTable | kChangeDestinationRect | kChangeMatrix |
                                 kChangeMask | kChangeTransferMode | kChangeColorTable2 | kChangeDestination;

// Passed to the client when the driver reports completion itself, because the codec did not call
// back during the request.
constexpr int16_t kCompletionFlags = 3;

// Compares raw bytes, so any differing bit counts as a change; the cost of a needless difference
// is one more prepare request.
bool SameMatrix(const TransformMatrix& a, const TransformMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameRect(const RectRecord& a, const RectRecord& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TransformMatrix IdentityMatrix() {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    return m;
}

// Where the image lands in the destination: its rectangle mapped through the
// matrix. False for a matrix that can't map it (perspective, overflow).
bool DrawnRect(const TransformMatrix& matrix, int32_t width, int32_t height, RectRecord* out) {
    // RectRecord lists top, left, bottom, right, so the height comes before the width: a 320 by
    // 240 image starts as {0, 0, 240, 320}.
    RectRecord r{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    // The mapping works on the local rectangle, so *out keeps its old value when it fails.
    if (!MatrixMapRect(&matrix, &r)) return false;
    *out = r;
    return true;
}

// Shared edges count as inside, but an empty or inverted inner rectangle does not: {10, 10, 10,
// 50} fails against any outer rectangle because its bottom equals its top.
bool Inside(const RectRecord& inner, const RectRecord& outer) {
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right && inner.bottom > inner.top && inner.right > inner.left;
}

// A description the driver can run a sequence on, and its fields.
ComponentResult CheckDescription(ImageFormatHandle description, DescriptionFields* fields) {
    if (!ReadDescription(description, fields)) return ErrBadParameter;
    // A codec type of 0 has to stop here: ComponentFindNext takes a subtype of 0 as a wildcard, so
    // Begin would open the first decompressor registered, whatever the image holds.
    if (fields->codecType == 0 || fields->width <= 0 || fields->height <= 0) return ErrBadParameter;
    return noErr;
}

// Classic codecs ignore the matrix beyond its translation.
bool MatrixFitsCodec(const TransformMatrix& matrix, bool bandCodec) {
    const int16_t kind = MatrixGetKind(&matrix);
    if (kind == kMatrixPerspective) return false;
    // Relies on the kinds being numbered by generality, with plain moves at or below
    // kMatrixTranslate. A band codec takes anything short of perspective.
    return bandCodec || kind <= kMatrixTranslate;
}

}  // namespace

// Begin and SetDestination come through here because they bring a new pixel map; the map is
// checked before its bounds are used to judge the rectangle. SetMatrix and SetDescription test the
// rectangle alone, since the map they keep has already passed.
ComponentResult DecompressSequence::CheckDestination(const PixelMapRecord& destination,
                                                     const RectRecord& drawn) const {
    if (ComponentResult r = CheckPixelMap(destination, true); r != noErr) return r;
    // The codecs write the rectangle the image is mapped to; it has to lie
    // inside the destination's pixels.
    if (!Inside(drawn, destination.bounds)) return ErrBadParameter;
    return noErr;
}

// A classic codec names what it writes in its answer to prepare: a pixel
// format list, or a wanted pixel size. The destination must be one of them,
// since nothing between the codec and the destination converts.
ComponentResult DecompressSequence::CheckPreparedFormat() const {
    const PixelFormat destination = FormatOf(request_.destination);
    Handle list = request_.pixelFormatList;
    if (list != nullptr && *list != nullptr) {
        // Counts whole codes: a 10-byte handle gives 10 / 4 = 2 entries, and the last 2 bytes are
        // ignored.
        const Size count = HandleGetSize(list) / static_cast<Size>(sizeof(uint32_t));
        bool any = false;
        for (Size i = 0; i < count; ++i) {
            uint32_t code;
            std::memcpy(&code, *list + i * sizeof code, sizeof code);
            // A zero code ends the list before the end of the handle.
            if (code == 0) break;
            any = true;
            if (SameLayout(code, destination)) return noErr;
        }
        // A list with at least one code decides alone. One that is empty or starts with 0 says
        // nothing, and the wanted pixel size is consulted instead.
        if (any) return ErrCodecUnsupportedDestination;
    }
    const int16_t wanted = capabilities_.wantedPixelSize;
    // The pixel size stands in for a format code, in step with FormatOf, which falls back to the
    // pixel size when the map's format field is 0. A wanted size of 0 states no wish, so any
    // destination passes.
    if (wanted != 0 && !SameLayout(static_cast<PixelFormat>(wanted), destination)) {
        return ErrCodecUnsupportedDestination;
    }
    return noErr;
}

ComponentResult DecompressSequence::Begin(ImageFormatHandle description, const PixelMapRecord& destination,
                                          const DecompressOptions& options) {
    // Whatever sequence was running ends first, even if the new one is then refused.
    End();
    DescriptionFields fields;
    if (ComponentResult r = CheckDescription(description, &fields); r != noErr) return r;
    const TransformMatrix matrix = options.matrix ? *options.matrix : IdentityMatrix();
    RectRecord drawn;
    if (!DrawnRect(matrix, fields.width, fields.height, &drawn)) return ErrBadParameter;
    if (ComponentResult r = CheckDestination(destination, drawn); r != noErr) return r;

    // The sequence works on its own duplicate of the description, which End or SetDescription
    // frees later; the caller's handle variable is not changed.
    ImageFormatHandle copy = description;
    if (OSErr err = HandleDuplicateInPlace(&copy); err != noErr) return err;
    ComponentInstance codec = ComponentInstance::None;
    if (OSErr err = ComponentOpenDefaultOut(kDecompressorComponentType, fields.codecType, &codec); err != noErr) {
        HandleFree(copy);
        return err;
    }
    // Band codecs answer the band protocol's prepare request themselves; the
    // base they forward 5 and 6 to drives it. Classic codecs have no base
    // and refuse it.
    const bool bandCodec = ComponentCanDo(codec, CodecRequestPrepareBands) == 1;
    // No member holds the codec or the copy yet, so End would not find them; a refusal at this
    // point has to release both by hand.
    if (!MatrixFitsCodec(matrix, bandCodec)) {
        ComponentClose(codec);
        HandleFree(copy);
        return ErrCodecUnsupportedDestination;
    }

    // Members are filled only after the last check that can fail, so a refused Begin leaves the
    // object as End left it.
    codec_ = codec;
    bandCodec_ = bandCodec;
    description_ = copy;
    options_ = options;
    matrix_ = matrix;
    capabilities_ = {};
    request_ = {};
    request_.sequence = NextSequenceId();
    request_.imageDescription = description_;
    // The request points at this object's own capabilities_ and matrix_, and the completion refcon
    // is the object's address, so the object must stay in place while a sequence is active. In
    // return, SetMatrix only has to overwrite matrix_ for the codec to see the new one.
    request_.capabilities = &capabilities_;
    request_.progressProcRecord = options.progress;
    request_.dataLoadProcRecord = options.dataLoad;
    request_.destination = destination;
    request_.mask = options.mask;
    request_.sourceRect = {0, 0, static_cast<int16_t>(fields.height), static_cast<int16_t>(fields.width)};
    request_.matrix = &matrix_;
    request_.quality = options.quality;
    request_.transferMode = options.transferMode;
    request_.matrixFlags = options.matrixFlags;
    request_.destinationRect = drawn;
    request_.sourceChangeSeed = options.sourceChangeSeed;
    request_.sources = options.sources;
    // Makes the first frame send a prepare request and tells the codec that nothing carries over
    // from before.
    pendingChanges_ = kChangeNewSequence;
    prepared_ = false;
    framesDrawn_ = 0;
    return noErr;
}

// Stands between the codec and the client's completion procedure. The refcon carries the sequence,
// and completionCalled_ lets through one call per frame, whether it comes from the codec or from
// DecompressFrame's own fallback.
void DecompressSequence::CompletionTrampoline(OSErr result, int16_t flags, uintptr_t refcon) {
    auto* self = reinterpret_cast<DecompressSequence*>(refcon);
    if (self->completionCalled_) return;
    // Set before the client is called, so a second report arriving during that call is dropped.
    self->completionCalled_ = true;
    const CompletionProcRecord& client = self->options_.completion;
    if (client.completionProc != nullptr) client.completionProc(result, flags, client.completionRefcon);
}

// Sends a prepare request when something changed, then one request for the whole frame. A failure
// once the arguments are accepted goes through Fail and ends the sequence, so the caller needs a
// new Begin before drawing again.
ComponentResult DecompressSequence::DecompressFrame(const uint8_t* data, uint32_t size) {
    // Bad arguments are refused without ending the sequence; the caller may try again with proper
    // data.
    if (!Active() || data == nullptr || size == 0) return ErrBadParameter;
    DescriptionFields fields;
    if (!ReadDescription(description_, &fields)) return Fail(ErrBadParameter);

    // 0 bytes would tell the codec that the size is unknown; the driver
    // always knows it.
    request_.data = const_cast<uint8_t*>(data);
    request_.bytesAvailable = size;
    request_.frameNumber = framesDrawn_;
    request_.startLine = 0;
    request_.stopLine = fields.height;
    // The frame is one band from the driver's side, its first and its last
    // (a band codec's base splits it and marks its own bands).
    request_.changeFlags = kChangeFirstBand | kChangeLastBand | pendingChanges_ |
                           (options_.reportDrawnPixels ? kChangeReportDrawnPixels : 0u);
    // Rearms the trampoline for this frame, before the codec gets a chance to call it.
    completionCalled_ = false;
    if (options_.completion.completionProc != nullptr) {
        request_.completionProcRecord = {&CompletionTrampoline, reinterpret_cast<uintptr_t>(this)};
    } else {
        request_.completionProcRecord = {};
    }

    // Classic codecs ask the colour services about "the current
    // destination"; the base sets it itself for band codecs, to the same map.
    CurrentDestinationScope current(&request_.destination);
    ComponentResult result = noErr;
    // The flags collected by the setters since the last good frame decide this. With none pending,
    // the codec goes straight to drawing on its earlier preparation.
    if (!prepared_ || (pendingChanges_ & kChangeBits) != 0) {
        // The earlier answers are wiped so that CheckPreparedFormat judges only what the codec
        // says this time.
        capabilities_ = {};
        request_.pixelFormatList = nullptr;
        result = ComponentSendRequest(codec_, CodecRequestPrepareDecompress, &request_);
        // Runs after every prepare of a classic codec, so a format brought in by SetDestination is
        // compared with a fresh answer before the drawing request is sent.
        if (result == noErr && !bandCodec_) result = CheckPreparedFormat();
        if (result == noErr) prepared_ = true;
    }
    if (result == noErr) result = ComponentSendRequest(codec_, CodecRequestDecompressBand, &request_);
    // Covers codecs that never call back and frames that failed before drawing: the client still
    // hears the result. It must come before Fail, while the sequence is intact.
    if (options_.completion.completionProc != nullptr && !completionCalled_) {
        CompletionTrampoline(static_cast<OSErr>(result), kCompletionFlags, reinterpret_cast<uintptr_t>(this));
    }
    if (result != noErr) return Fail(result);
    // The codec has now seen these changes, so the next frame won't repeat them. Frame numbers
    // count successful frames from 0.
    pendingChanges_ = 0;
    ++framesDrawn_;
    return noErr;
}

// Takes effect with the next frame. The image's rectangle stays as it was, so the new map has to
// contain it.
ComponentResult DecompressSequence::SetDestination(const PixelMapRecord& destination) {
    if (!Active()) return ErrBadParameter;
    if (ComponentResult r = CheckDestination(destination, request_.destinationRect); r != noErr) return r;
    // This refers to the stored map itself, so the comparisons have to finish before the
    // assignment below overwrites it.
    const PixelMapRecord& old = request_.destination;
    if (old.baseAddress != destination.baseAddress || PixMapGetRowBytes(&old) != PixMapGetRowBytes(&destination) ||
        !SameRect(old.bounds, destination.bounds) || old.pixelSize != destination.pixelSize ||
        FormatOf(old) != FormatOf(destination)) {
        pendingChanges_ |= kChangeDestination;
    }
    // Compares the handles, not the colours in them.
    if (old.colorTable != destination.colorTable) pendingChanges_ |= kChangeColorTable2;
    request_.destination = destination;
    return noErr;
}

ComponentResult DecompressSequence::SetMatrix(const std::optional<TransformMatrix>& matrix, uint8_t matrixFlags) {
    if (!Active()) return ErrBadParameter;
    DescriptionFields fields;
    if (!ReadDescription(description_, &fields)) return ErrBadParameter;
    const TransformMatrix m = matrix ? *matrix : IdentityMatrix();
    if (!MatrixFitsCodec(m, bandCodec_)) {
        // Perspective fails for every codec, so it is a bad parameter; a scale or rotation fails
        // only because this codec is a classic one.
        return MatrixGetKind(&m) == kMatrixPerspective ? ErrBadParameter : ErrCodecUnsupportedDestination;
    }
    RectRecord drawn;
    if (!DrawnRect(m, fields.width, fields.height, &drawn)) return ErrBadParameter;
    if (!Inside(drawn, request_.destination.bounds)) return ErrBadParameter;
    // For example, going from identity to a move by 10 across and 20 down takes a 320 by 240 image
    // from {0, 0, 240, 320} to {20, 10, 260, 330} and sets both flags. New matrixFlags alone set
    // only the first.
    if (!SameMatrix(m, matrix_) || matrixFlags != request_.matrixFlags) pendingChanges_ |= kChangeMatrix;
    if (!SameRect(drawn, request_.destinationRect)) pendingChanges_ |= kChangeDestinationRect;
    matrix_ = m;
    request_.matrixFlags = matrixFlags;
    request_.destinationRect = drawn;
    return noErr;
}

ComponentResult DecompressSequence::SetTransferMode(uint16_t mode) {
    if (!Active()) return ErrBadParameter;
    if (mode != request_.transferMode) pendingChanges_ |= kChangeTransferMode;
    request_.transferMode = mode;
    return noErr;
}

ComponentResult DecompressSequence::SetMask(MaskBitmapRecord* mask) {
    if (!Active()) return ErrBadParameter;
    // Only the pointer is compared: new contents behind the same mask pointer raise no change
    // flag.
    if (mask != request_.mask) pendingChanges_ |= kChangeMask;
    request_.mask = mask;
    return noErr;
}

ComponentResult DecompressSequence::SetDescription(ImageFormatHandle description) {
    if (!Active()) return ErrBadParameter;
    DescriptionFields fields;
    if (ComponentResult r = CheckDescription(description, &fields); r != noErr) return r;
    DescriptionFields current;
    if (!ReadDescription(description_, &current)) return ErrBadParameter;
    // The sequence keeps the codec it opened; another codec type needs a
    // sequence of its own.
    if (fields.codecType != current.codecType) return ErrBadParameter;
    RectRecord drawn;
    if (!DrawnRect(matrix_, fields.width, fields.height, &drawn)) return ErrBadParameter;
    if (!Inside(drawn, request_.destination.bounds)) return ErrBadParameter;
    ImageFormatHandle copy = description;
    // The new copy is made before the old one is freed, so running out of memory leaves the
    // sequence on its old description.
    if (OSErr err = HandleDuplicateInPlace(&copy); err != noErr) return err;
    HandleFree(description_);
    description_ = copy;
    request_.imageDescription = copy;
    request_.sourceRect = {0, 0, static_cast<int16_t>(fields.height), static_cast<int16_t>(fields.width)};
    if (!SameRect(drawn, request_.destinationRect)) pendingChanges_ |= kChangeDestinationRect;
    request_.destinationRect = drawn;
    // Raised even when the size is unchanged, so the next frame prepares the codec again;
    // framesDrawn_ keeps counting.
    pendingChanges_ |= kChangeNewSequence | kChangeColorTable;
    return noErr;
}

ComponentResult DecompressSequence::Fail(ComponentResult error) {
    End();
    return error;
}

void DecompressSequence::End() {
    // The codec closes before the description is freed, since its close handler may still look at
    // the request's data.
    if (codec_ != ComponentInstance::None) ComponentClose(codec_);
    codec_ = ComponentInstance::None;
    HandleFree(description_);
    description_ = nullptr;
    bandCodec_ = false;
    prepared_ = false;
    pendingChanges_ = 0;
    request_.imageDescription = nullptr;
    request_.data = nullptr;
    request_.pixelFormatList = nullptr;
}

// Treats a still image as a sequence of one frame, with the same checks and the same prepare step.
ComponentResult DecompressImage(ImageFormatHandle description, const uint8_t* data, uint32_t size,
                                const PixelMapRecord& destination, const DecompressOptions& options) {
    DecompressSequence sequence;
    if (ComponentResult r = sequence.Begin(description, destination, options); r != noErr) return r;
    return sequence.DecompressFrame(data, size);
}

}  // namespace host
