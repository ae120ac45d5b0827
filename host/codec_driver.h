// The framework's image decompression and compression services, as its
// clients (the vmk tool, tests, the sprite handler) use them.
//
// Decompression runs as a sequence: the decompressor for the description's
// codec type ('imdc', type) is opened once at Begin and kept until End, and
// every frame is drawn into the same destination, so a frame that changes
// only part of the picture draws over the one before. Each frame is one
// request 6 (decompress band) covering lines 0 .. height, preceded by request
// 5 (prepare decompress) when the sequence starts or something changed since
// the last frame. Band codecs forward both requests to their base
// decompressor, which drives the band protocol on them; classic codecs answer
// them themselves. The driver sends the same requests either way.
//
// Compression also runs as a sequence, with a compressor opened as ('imco',
// type): request 1 (adjust quality), request 2 (maximum size, which sizes
// the output buffer) and request 3 (prepare compress) once at Begin, then
// request 4 (compress band) for every band of every frame. Frames are key
// frames every k-th frame and difference frames against the previous source
// frame otherwise.
//
// A codec's error ends the sequence: the codec is closed and everything the
// sequence held is freed; later calls answer ErrBadParameter until the next
// Begin.
#pragma once

#include <optional>
#include <vector>

#include "platform/image_codec.h"

namespace host {

inline constexpr OSType kDecompressorComponentType = FourCharCode("imdc");
inline constexpr OSType kCompressorComponentType = FourCharCode("imco");

// The exact 2x scale: a = d = 2.0.
TransformMatrix DoubleSizeMatrix();

// ---- Decompression ---------------------------------------------------------

struct DecompressOptions {
    // Source to destination; none = identity. With an exact 2x scale set
    // kMatrixFlagExact2x in matrixFlags too. Classic codecs (those without
    // the band protocol) draw unscaled, so for them only translations are
    // accepted.
    std::optional<TransformMatrix> matrix;
    uint8_t matrixFlags = 0;
    uint16_t transferMode = 0;
    MaskBitmapRecord* mask = nullptr;          // borrowed; 0 = draw every pixel
    bool reportDrawnPixels = false;            // ChangeFlags 0x8000: the codec reports into the mask
    uint32_t quality = 512;                    // of the drawing (above 512 = high)
    ProgressProcRecord progress{};
    DataLoadProcRecord dataLoad{};
    // Called exactly once for every frame with the frame's result: by the
    // codec (or the base) when it reports the frame done, else by the driver.
    CompletionProcRecord completion{};
    DecompressSourceRecord* sources = nullptr;   // borrowed side-data list
    uint16_t sourceChangeSeed = 0;
};

class DecompressSequence {
public:
    DecompressSequence() = default;
    ~DecompressSequence() { End(); }
    DecompressSequence(const DecompressSequence&) = delete;
    DecompressSequence& operator=(const DecompressSequence&) = delete;

    // Opens the decompressor for the description's codec type. The
    // description is copied; the destination's pixels (and its colour table)
    // are borrowed and must stay until End or the next SetDestination. The
    // rectangle the matrix maps the image to must lie inside the
    // destination's bounds.
    ComponentResult Begin(ImageFormatHandle description, const PixelMapRecord& destination,
                          const DecompressOptions& options = {});

    // Draws the next frame; size is the frame's byte count (not 0).
    ComponentResult DecompressFrame(const uint8_t* data, uint32_t size);

    // Changes that take effect with the next frame; each answers -50 for a
    // bad value, leaving the sequence as it was. Setting what is already set
    // changes nothing.
    ComponentResult SetDestination(const PixelMapRecord& destination);   // 0x800, 0x200
    ComponentResult SetMatrix(const std::optional<TransformMatrix>& matrix, uint8_t matrixFlags);  // 0x20, 0x10
    ComponentResult SetTransferMode(uint16_t mode);                      // 0x100
    ComponentResult SetMask(MaskBitmapRecord* mask);                     // 0x40
    ComponentResult SetDescription(ImageFormatHandle description);        // 0x4, 0x8

    // Closes the codec and frees the copies; safe to call more than once.
    void End();

    bool Active() const { return codec_ != ComponentInstance::None; }
    ComponentInstance Codec() const { return codec_; }
    uint32_t Id() const { return request_.sequence; }
    uint32_t FramesDrawn() const { return framesDrawn_; }
    // True for codecs that speak the band protocol (through their base).
    bool IsBandCodec() const { return bandCodec_; }
    // The request record as the last frame left it, and the capabilities the
    // codec answered to its last prepare.
    const DecompressRequestRecord& Request() const { return request_; }
    const CodecCapabilityRecord& Capabilities() const { return capabilities_; }

private:
    ComponentResult CheckDestination(const PixelMapRecord& destination, const RectRecord& drawn) const;
    ComponentResult CheckPreparedFormat() const;
    ComponentResult Fail(ComponentResult error);
    static void CompletionTrampoline(OSErr result, int16_t flags, uintptr_t refcon);

    ComponentInstance codec_ = ComponentInstance::None;
    bool bandCodec_ = false;
    ImageFormatHandle description_ = nullptr;   // the sequence's own copy
    DecompressOptions options_;
    TransformMatrix matrix_{};
    DecompressRequestRecord request_{};
    CodecCapabilityRecord capabilities_{};
    uint32_t pendingChanges_ = 0;    // change bits for the next frame
    bool prepared_ = false;
    bool completionCalled_ = false;
    uint32_t framesDrawn_ = 0;
};

// One frame, one call: begin, draw, end.
ComponentResult DecompressImage(ImageFormatHandle description, const uint8_t* data, uint32_t size,
                                const PixelMapRecord& destination, const DecompressOptions& options = {});

// ---- Compression -----------------------------------------------------------

struct CompressOptions {
    OSType codecType = 0;
    int16_t depth = 0;                 // the description's depth (33-40 grey)
    uint32_t spatialQuality = 1024;
    uint32_t temporalQuality = 1024;   // 0 = no difference frames
    // Every keyFrameInterval-th frame is a key frame (frame 0 always is);
    // 0 = only the first, 1 = every frame.
    uint32_t keyFrameInterval = 0;
    bool adjustQuality = true;         // send request 1 before preparing
    // 0 = one band for the whole frame; otherwise bands of this many lines,
    // raised to the codec's band minimum and rounded up to its band step.
    int32_t bandLines = 0;
    // Take the output through a flush procedure of the driver's instead of
    // letting the codec write the frame into the buffer.
    bool throughFlush = false;
    // Output buffer size; 0 = the codec's maximum compressed size.
    uint32_t bufferSize = 0;
    Handle colorTable = nullptr;       // borrowed; attached to the description (depths up to 8)
    ProgressProcRecord progress{};
    DecompressSourceRecord* sources = nullptr;
};

struct CompressedFrame {
    std::vector<uint8_t> data;
    std::vector<uint8_t> description;   // the image description as produced (86 bytes and extensions)
    bool keyFrame = false;
    Fixed similarity = 0;                // as the codec reported it (0-255 in the integer half)
};

class CompressSequence {
public:
    CompressSequence() = default;
    ~CompressSequence() { End(); }
    CompressSequence(const CompressSequence&) = delete;
    CompressSequence& operator=(const CompressSequence&) = delete;

    // Opens the compressor and prepares it for frames laid out like
    // `layout` (its size, pixel size, format and bounds; its pixels are not
    // read).
    ComponentResult Begin(const PixelMapRecord& layout, const CompressOptions& options);

    // Compresses the next frame, which must be laid out like the one Begin
    // was given.
    ComponentResult CompressFrame(const PixelMapRecord& source, CompressedFrame* out);

    void End();

    bool Active() const { return codec_ != ComponentInstance::None; }
    ComponentInstance Codec() const { return codec_; }
    uint32_t Id() const { return request_.sequence; }
    ImageFormatHandle Description() const { return description_; }
    const CompressRequestRecord& Request() const { return request_; }
    const CodecCapabilityRecord& Capabilities() const { return capabilities_; }
    uint32_t MaxCompressedSize() const { return maxSize_; }
    uint32_t BufferSize() const { return bufferSize_; }
    uint32_t SpatialQuality() const { return spatial_; }
    uint32_t TemporalQuality() const { return temporal_; }

private:
    ComponentResult Fail(ComponentResult error);
    ComponentResult MakeDescription(const PixelMapRecord& layout);
    static OSErr CollectFlushed(uint8_t* data, int32_t count, uintptr_t refcon);

    ComponentInstance codec_ = ComponentInstance::None;
    CompressOptions options_;
    ImageFormatHandle description_ = nullptr;
    CompressRequestRecord request_{};
    CodecCapabilityRecord capabilities_{};
    PixelMapRecord layout_{};
    uint8_t* buffer_ = nullptr;        // output buffer
    uint32_t bufferSize_ = 0;
    uint32_t maxSize_ = 0;
    uint8_t* previous_ = nullptr;      // copy of the previous source frame
    uint32_t previousRowBytes_ = 0;
    bool havePrevious_ = false;
    uint32_t spatial_ = 0;
    uint32_t temporal_ = 0;
    uint32_t frameNumber_ = 0;
    // Output taken through the flush procedure.
    std::vector<uint8_t> flushed_;
    size_t flushPosition_ = 0;
};

// One frame, one call: begin, compress, end.
ComponentResult CompressImage(const PixelMapRecord& source, const CompressOptions& options, CompressedFrame* out);

}  // namespace host
