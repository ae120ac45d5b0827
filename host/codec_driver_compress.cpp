// The compression driver: a sequence of frames compressed by one compressor,
// key frames and difference frames against the previous source frame.
#include <algorithm>
#include <climits>
#include <cstring>

#include "common/byte_order.h"
#include "common/image_description.h"
#include "host/codec_driver_internal.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host {

using namespace codec_driver;

namespace {

// Turns a run of equally laid out source frames into compressed frames through one open codec.
// Begin opens the compressor, builds the image description, settles the qualities and the buffer
// size and prepares the codec; CompressFrame then reuses one request record for every band and
// copies the result out. The description is shared with the codec, which reports the frame's size
// in it. A private copy of the last source frame feeds the difference frames. Codec errors go
// through Fail, which releases everything, so Begin must run again before another frame.
constexpr Fixed kScreenResolution = 72 << 16;

// Grey depths 33 to 40 fall outside this range, so a colour table given with them is not attached.
bool IndexedDepth(int32_t depth) { return depth >= 1 && depth <= 8; }

RectRecord ImageRect(const PixelMapRecord& map) {
    return {0, 0, static_cast<int16_t>(RectHeight(map.bounds)), static_cast<int16_t>(RectWidth(map.bounds))};
}

// Frames travel with bounds starting at 0, 0: the compressors find the first
// pixel at the base address however they read the bounds.
ComponentResult CheckSource(const PixelMapRecord& map, bool needPixels) {
    if (ComponentResult r = CheckPixelMap(map, needPixels); r != noErr) return r;
    if (map.bounds.top != 0 || map.bounds.left != 0) return ErrBadParameter;
    return noErr;
}

// Row bytes are not compared: frames may differ in padding, because each source's own record goes
// to the codec and the previous-frame copy is made row by row.
bool SameLayoutAs(const PixelMapRecord& a, const PixelMapRecord& b) {
    return a.pixelSize == b.pixelSize && FormatOf(a) == FormatOf(b) && a.bounds.bottom == b.bounds.bottom &&
           a.bounds.right == b.bounds.right;
}

uint32_t ReadDataSize(ImageFormatHandle description) {
    return LoadLittleEndian32(*description + ImageFormatOffsets::kDataSize);
}

void WriteDataSize(ImageFormatHandle description, uint32_t size) {
    StoreLittleEndian32(*description + ImageFormatOffsets::kDataSize, size);
}

}  // namespace

ComponentResult CompressSequence::MakeDescription(const PixelMapRecord& layout) {
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    if (h == nullptr) return MemLastError();
    ComponentDescription component{};
    ComponentGetInfo(codec_, &component, nullptr, nullptr, nullptr);
    ImageFormatRecord record{};
    record.recordSize = kImageFormatRecordSize;
    record.codecType = options_.codecType;
    record.vendor = component.componentManufacturer;
    record.temporalQuality = options_.temporalQuality;
    record.spatialQuality = options_.spatialQuality;
    record.width = static_cast<int16_t>(RectWidth(layout.bounds));
    record.height = static_cast<int16_t>(RectHeight(layout.bounds));
    record.horizontalResolution = kScreenResolution;
    record.verticalResolution = kScreenResolution;
    record.frameCount = 1;
    record.depth = options_.depth;
    record.colorTableId = -1;
    WriteImageDescriptionBytes(record, *h);
    // The member takes ownership before the colour table is attached, so if attaching fails,
    // Begin's Fail still frees the handle.
    description_ = h;
    if (options_.colorTable != nullptr && IndexedDepth(options_.depth)) {
        if (OSErr err = ImageDescSetColorTable(description_, options_.colorTable); err != noErr) return err;
    }
    return noErr;
}

ComponentResult CompressSequence::Begin(const PixelMapRecord& layout, const CompressOptions& options) {
    // Ends a running sequence before the arguments are checked, so a refused Begin also leaves the
    // object inactive.
    End();
    if (options.codecType == 0 || !IsImageDepth(options.depth)) return ErrBadParameter;
    if (ComponentResult r = CheckSource(layout, false); r != noErr) return r;
    ComponentInstance codec = ComponentInstance::None;
    if (OSErr err = ComponentOpenDefaultOut(kCompressorComponentType, options.codecType, &codec); err != noErr) {
        return err;
    }
    codec_ = codec;
    options_ = options;
    layout_ = layout;
    // Only the shape of the layout is kept; the caller's pixels are not held past this call.
    layout_.baseAddress = nullptr;
    frameNumber_ = 0;
    havePrevious_ = false;
    if (ComponentResult r = MakeDescription(layout); r != noErr) return Fail(r);

    RectRecord rect = ImageRect(layout);
    spatial_ = options.spatialQuality;
    temporal_ = options.temporalQuality;
    if (options.adjustQuality) {
        // The codec works on copies, so a refused request leaves the asked qualities as they were.
        uint32_t spatial = spatial_;
        uint32_t temporal = temporal_;
        uint32_t time = 0;
        // A temporal quality of 0 is passed as a null pointer, so it stays 0 and difference frames
        // stay off.
        ComponentResult r = ComponentSendRequest(codec_, CodecRequestAdjustQuality, &layout_, &rect, options.depth,
                                                 &spatial, temporal != 0 ? &temporal : nullptr, &time);
        // The request only refines the qualities; a compressor without it
        // takes them as they are.
        if (r == noErr) {
            spatial_ = spatial;
            temporal_ = temporal;
        } else if (r != ErrUnimplementedSelector) {
            return Fail(r);
        }
    }

    // Side data may add to a frame (an alpha map, say): the size with the
    // sources counts it; a compressor without that request is asked without.
    uint32_t maxSize = 0;
    // Starting from this value sends the plain size request both when there are no sources and
    // when the codec lacks the request that takes them.
    ComponentResult sized = ErrUnimplementedSelector;
    if (options.sources != nullptr) {
        sized = ComponentSendRequest(codec_, CodecRequestMaxCompressedSizeWithSources, &layout_, &rect, options.depth,
                                     spatial_, options.sources, &maxSize);
    }
    if (sized == ErrUnimplementedSelector) {
        sized = ComponentSendRequest(codec_, CodecRequestMaxCompressedSize, &layout_, &rect, options.depth, spatial_,
                                     &maxSize);
    }
    if (sized != noErr) return Fail(sized);
    // The description carries the qualities the compressor will honour.
    StoreLittleEndian32(*description_ + ImageFormatOffsets::kTemporalQuality, temporal_);
    StoreLittleEndian32(*description_ + ImageFormatOffsets::kSpatialQuality, spatial_);
    if (maxSize == 0) return Fail(ErrCodecGeneric);
    maxSize_ = maxSize;
    // Without a flush procedure the compressors write a whole frame into the
    // buffer and do not look at its size, so it must hold their maximum.
    if (options.bufferSize != 0 && !options.throughFlush && options.bufferSize < maxSize) {
        return Fail(ErrBadParameter);
    }
    bufferSize_ = options.bufferSize != 0 ? options.bufferSize : maxSize;
    if (bufferSize_ > uint32_t(INT32_MAX)) return Fail(ErrOutOfMemory);
    buffer_ = static_cast<uint8_t*>(PtrAlloc(static_cast<Size>(bufferSize_)));
    if (buffer_ == nullptr) return Fail(MemLastError());

    PixelMapRecord previous = layout_;
    // No copy is kept when every frame will be a key frame anyway, which is the case with temporal
    // quality 0 or an interval of 1.
    if (temporal_ != 0 && options.keyFrameInterval != 1) {
        previousRowBytes_ = PackedRowBytes(FormatOf(layout), RectWidth(layout.bounds));
        // Rounds the row up to a multiple of 4: 15 bytes become 16.
        previousRowBytes_ = (previousRowBytes_ + 3) & ~3u;
        // The product is formed in 64 bits so that the limit check sees the true size before it is
        // narrowed.
        const int64_t bytes = int64_t(previousRowBytes_) * RectHeight(layout.bounds);
        if (bytes > INT32_MAX) return Fail(ErrOutOfMemory);
        previous_ = static_cast<uint8_t*>(PtrAllocClear(static_cast<Size>(bytes)));
        if (previous_ == nullptr) return Fail(MemLastError());
        previous.baseAddress = previous_;
        previous.rowBytes = previousRowBytes_;
    }

    request_ = {};
    request_.sequence = NextSequenceId();
    request_.imageDescription = description_;
    request_.data = buffer_;
    request_.bufferSize = bufferSize_;
    request_.startLine = 0;
    request_.stopLine = RectHeight(layout.bounds);
    request_.changeFlags = kChangeNewSequence;
    // The request points into this object, and the flush refcon is its address, so the object must
    // stay in place while the sequence is active.
    request_.capabilities = &capabilities_;
    request_.progressProcRecord = options.progress;
    if (options.throughFlush) request_.flushProcRecord = {&CollectFlushed, reinterpret_cast<uintptr_t>(this)};
    request_.source = layout_;
    request_.previous = previous;
    request_.spatialQuality = spatial_;
    request_.temporalQuality = temporal_;
    request_.sources = options.sources;
    capabilities_ = {};
    if (ComponentResult r = ComponentSendRequest(codec_, CodecRequestPrepareCompress, &request_); r != noErr) {
        return Fail(r);
    }
    // Nothing between the frames and the codec converts pixels.
    const int16_t wanted = capabilities_.wantedPixelSize;
    // Passes if the codec states no wish, wants an equivalent index layout (40 for an 8-bit
    // source) or names the source's own pixel size.
    if (wanted != 0 && !SameLayout(static_cast<PixelFormat>(wanted), FormatOf(layout)) &&
        wanted != layout.pixelSize) {
        return Fail(ErrBadParameter);
    }
    return noErr;
}

// Works like a file with a write position: data goes in at flushPosition_, and a null pointer
// moves that position to count. After 100 bytes, a move to 0 and a write of 4, the output still
// holds 100 bytes and the position is 4.
OSErr CompressSequence::CollectFlushed(uint8_t* data, int32_t count, uintptr_t refcon) {
    auto* self = reinterpret_cast<CompressSequence*>(refcon);
    if (count < 0) return ErrBadParameter;
    std::vector<uint8_t>& out = self->flushed_;
    if (data == nullptr) {
        // Moves the output position; only over what was written.
        if (static_cast<size_t>(count) > out.size()) return ErrBadParameter;
        self->flushPosition_ = static_cast<size_t>(count);
        return noErr;
    }
    // A frame never exceeds the codec's maximum; more is a runaway codec.
    const size_t end = self->flushPosition_ + static_cast<size_t>(count);
    // With a maximum and a buffer of 10000 bytes, the output may grow to 24096.
    if (end > std::max<size_t>(self->maxSize_, self->bufferSize_) * 2 + 4096) return ErrBadParameter;
    // Grows only, so rewriting earlier bytes keeps what follows them.
    if (end > out.size()) out.resize(end);
    if (count > 0) std::memcpy(out.data() + self->flushPosition_, data, static_cast<size_t>(count));
    self->flushPosition_ = end;
    return noErr;
}

ComponentResult CompressSequence::CompressFrame(const PixelMapRecord& source, CompressedFrame* out) {
    // Bad arguments are answered without Fail, so the sequence stays open for a correct call.
    if (!Active() || out == nullptr) return ErrBadParameter;
    if (CheckSource(source, true) != noErr || !SameLayoutAs(source, layout_)) return ErrBadParameter;

    const uint32_t k = options_.keyFrameInterval;
    // An interval of 3 makes frames 0, 3 and 6 key frames; with 0 only the first is one, as long
    // as a previous-frame copy exists.
    const bool key = frameNumber_ == 0 || !havePrevious_ || previous_ == nullptr || k == 1 ||
                     (k > 1 && frameNumber_ % k == 0);
    request_.source = source;
    if (key) {
        request_.previous.baseAddress = nullptr;
        request_.temporalQuality = 0;
        request_.callerFlags = 0;
    } else {
        request_.previous.baseAddress = previous_;
        request_.temporalQuality = temporal_;
        request_.callerFlags = kCompressUsePreviousFrame;
    }
    request_.frameNumber = frameNumber_;
    request_.similarity = 0;
    // Cleared so that the size left by the last frame cannot pass for this one's.
    WriteDataSize(description_, 0);
    flushed_.clear();
    flushPosition_ = 0;

    // Bands: the whole frame, or bands of the asked height that respect the
    // codec's band minimum and step.
    const int32_t height = RectHeight(source.bounds);
    int32_t band = height;
    if (options_.bandLines > 0) {
        band = std::max<int32_t>({options_.bandLines, capabilities_.bandMinimum, 1});
        const int32_t step = capabilities_.bandStep;
        // Rounds up to whole steps: 20 lines with a step of 8 become 24. The last band may still
        // be shorter, as it stops at the frame's height.
        if (step > 1) band = (band + step - 1) / step * step;
        band = std::min(band, height);
    }
    for (int32_t start = 0; start < height; start += band) {
        const int32_t stop = std::min(start + band, height);
        request_.startLine = start;
        request_.stopLine = stop;
        // A frame sent as one band carries both the first and last flags; each band of frame 0
        // also carries the new-sequence flag.
        request_.changeFlags = (start == 0 ? kChangeFirstBand : 0u) | (stop == height ? kChangeLastBand : 0u) |
                               (frameNumber_ == 0 ? kChangeNewSequence : 0u);
        // Some compressors report the band's bytes in the size field.
        request_.data = buffer_;
        request_.bufferSize = bufferSize_;
        if (ComponentResult r = ComponentSendRequest(codec_, CodecRequestCompressBand, &request_); r != noErr) {
            return Fail(r);
        }
    }

    // The compressor sets the frame's size in the description on the last band.
    const uint32_t size = ReadDataSize(description_);
    out->data.clear();
    if (options_.throughFlush) {
        // If the codec left the size at 0, the number of bytes collected stands in for it; a size
        // beyond what was collected is an error.
        const uint32_t taken = size != 0 ? size : static_cast<uint32_t>(flushed_.size());
        if (taken == 0 || taken > flushed_.size()) return Fail(ErrCodecGeneric);
        out->data.assign(flushed_.begin(), flushed_.begin() + taken);
    } else {
        // The buffer alone does not show how much was written, so here a size of 0 is an error.
        if (size == 0 || size > bufferSize_) return Fail(ErrCodecGeneric);
        out->data.assign(buffer_, buffer_ + size);
    }
    // Written back before the description is copied, so the copy agrees with the data even when
    // the size came from the flushed bytes.
    WriteDataSize(description_, static_cast<uint32_t>(out->data.size()));
    out->description.assign(*description_, *description_ + HandleGetSize(description_));
    out->keyFrame = key;
    out->similarity = request_.similarity;

    // Done only after the last band, because the codec reads the older frame from this memory
    // until then. The two strides differ, so rows are copied singly and without the source's
    // padding.
    if (previous_ != nullptr) {
        const uint32_t rowBytes = PackedRowBytes(FormatOf(source), RectWidth(source.bounds));
        const uint32_t sourceRowBytes = PixMapGetRowBytes(&source);
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(previous_ + size_t(y) * previousRowBytes_, source.baseAddress + size_t(y) * sourceRowBytes,
                        rowBytes);
        }
        havePrevious_ = true;
    }
    // Reached only on success, so a refused call does not shift the key frame rhythm.
    ++frameNumber_;
    return noErr;
}

ComponentResult CompressSequence::Fail(ComponentResult error) {
    End();
    return error;
}

void CompressSequence::End() {
    // The codec is closed first, while the buffers its requests pointed to still exist.
    if (codec_ != ComponentInstance::None) ComponentClose(codec_);
    codec_ = ComponentInstance::None;
    HandleFree(description_);
    description_ = nullptr;
    PtrFree(buffer_);
    buffer_ = nullptr;
    PtrFree(previous_);
    previous_ = nullptr;
    havePrevious_ = false;
    bufferSize_ = 0;
    flushed_.clear();
    flushed_.shrink_to_fit();
    // These fields alias the memory just freed, and Request() stays readable after the end.
    request_.imageDescription = nullptr;
    request_.data = nullptr;
    request_.previous.baseAddress = nullptr;
}

// The source doubles as the layout, and its only frame is number 0, hence a key frame. The local
// sequence's destructor releases the codec and buffers on every return.
ComponentResult CompressImage(const PixelMapRecord& source, const CompressOptions& options, CompressedFrame* out) {
    CompressSequence sequence;
    if (ComponentResult r = sequence.Begin(source, options); r != noErr) return r;
    return sequence.CompressFrame(source, out);
}

}  // namespace host
