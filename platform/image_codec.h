// The image-codec protocol: request selectors, result codes, pixel formats
// and the records that travel with the requests.
//
// Records that hold pointers, handles or procedures are native structs that
// keep the framework's field order and number widths, with pointer-sized
// fields for pointers; each field's comment gives its offset in the
// framework's 32-bit layout, which other code quotes. Records that travel as
// bytes (the 86-byte image description, the 72-byte codec information) are
// byte-exact and read and written with explicit byte-order helpers.
#pragma once

#include "platform/components.h"
#include "platform/geometry.h"

// ---- Request selectors -----------------------------------------------------

enum : int16_t {
    CodecRequestGetCodecInfo = 0,
    CodecRequestGetInfo = 0,
    CodecRequestAdjustQuality = 1,
    CodecRequestMaxCompressedSize = 2,
    CodecRequestPrepareCompress = 3,
    CodecRequestCompressBand = 4,
    CodecRequestPrepareDecompress = 5,
    CodecRequestDecompressBand = 6,
    CodecRequestStatus = 7,
    CodecRequestCompressedSize = 8,
    CodecRequest9 = 9,
    CodecRequest10 = 10,
    CodecRequest14 = 14,
    CodecRequestFormatEquivalent = 16,
    CodecRequestHitTest = 19,
    CodecRequestMaxCompressedSizeWithSources = 22,
    CodecRequestSetTimeBase = 23,
    CodecRequestSourcesChanged = 24,
    CodecRequest25 = 25,
    CodecRequestHitTestWithFlags = 35,
    CodecRequest52 = 52,
    CodecRequest53 = 53,
    CodecRequestPrepareBands = 0x200,
    CodecRequestBandSetup = 0x201,
    CodecRequestBeginBand = 0x202,
    CodecRequestDrawBand = 0x203,
    CodecRequestEndBand = 0x204,
    CodecRequestDrawingStarts = 0x205,
    CodecRequestDrawingStops = 0x206,
};

// ---- Result codes of the protocol --------------------------------------------

inline constexpr ComponentResult ErrCodecAborted = -8967;
inline constexpr ComponentResult ErrCodecUnsupportedDestination = -8972;
inline constexpr ComponentResult ErrCodecCannotSchedule = -8974;

// ---- Pixel formats ------------------------------------------------------------

// A pixel format is a depth code or a four-character code.
using PixelFormat = uint32_t;

enum PixelDepthCodes : uint32_t {
    kPixelDepth1 = 1,
    kPixelDepth2 = 2,
    kPixelDepth4 = 4,
    kPixelDepth8 = 8,
    kPixelDepth16 = 16,    // 5-5-5 in a big-endian word; bit 15 is not colour
    kPixelDepth24 = 24,    // R, G, B (a source depth)
    kPixelDepth32 = 32,    // A, R, G, B
    kPixelDepthGrey1 = 33,
    kPixelDepthGrey2 = 34,
    kPixelDepthGrey4 = 36,
    kPixelDepthGrey8 = 40,
};

inline constexpr PixelFormat kPixelFormatL555 = FourCharCode("L555");   // 5-5-5 little-endian
inline constexpr PixelFormat kPixelFormatL565 = FourCharCode("L565");   // 5-6-5 little-endian
inline constexpr PixelFormat kPixelFormatBGRA = FourCharCode("BGRA");
inline constexpr PixelFormat kPixelFormatABGR = FourCharCode("ABGR");
inline constexpr PixelFormat kPixelFormatRGBA = FourCharCode("RGBA");
inline constexpr PixelFormat kPixelFormat24BG = FourCharCode("24BG");   // B, G, R
inline constexpr PixelFormat kPixelFormatYUVS = FourCharCode("yuvs");   // Y0 Cb Y1 Cr
inline constexpr PixelFormat kPixelFormatYUVU = FourCharCode("yuvu");   // as yuvs, chroma XOR 0x80
inline constexpr OSType kCodecTypeRaw = FourCharCode("raw ");

// ---- Change flags ----------------------------------------------------------------

enum ChangeFlags : uint32_t {
    kChangeFirstBand = 0x1,
    kChangeLastBand = 0x2,
    kChangeNewSequence = 0x4,          // new sequence or image format: rebuild all drawing state
    kChangeColorTable = 0x8,
    kChangeDestinationRect = 0x10,
    kChangeMatrix = 0x20,
    kChangeMask = 0x40,
    kChangeTransferMode = 0x100,
    kChangeColorTable2 = 0x200,
    kChangeDestination = 0x800,        // pixel map, depth or address
    kChangeH261PassOn = 0x2000,
    kChangeReportDrawnPixels = 0x8000, // set drawn pixels in the mask instead of clipping to it
    kChangeDrawnMaskWritten = 0x80000000u,
};

// Transfer-mode bits.
inline constexpr uint16_t kTransferDither = 0x40;
inline constexpr uint16_t kTransferAlpha = 0x100;
inline constexpr uint16_t kTransferAlphaPremultipliedWhite = 0x101;
inline constexpr uint16_t kTransferAlphaPremultipliedBlack = 0x102;

// Matrix flags (+150 of the decompress request).
inline constexpr uint8_t kMatrixFlagExact2x = 0x80;
inline constexpr uint8_t kMatrixFlagBit6 = 0x40;

// ---- Byte records -------------------------------------------------------------------

// The image description: 86 bytes, host byte order, then its extensions.
// It lives in a handle; these are its field offsets.
namespace ImageFormatOffsets {
inline constexpr int kRecordSize = 0;         // u32 (86 + extensions)
inline constexpr int kCodecType = 4;          // fourCC
inline constexpr int kVendor = 20;            // fourCC
inline constexpr int kTemporalQuality = 24;   // u32
inline constexpr int kSpatialQuality = 28;    // u32
inline constexpr int kWidth = 32;             // i16
inline constexpr int kHeight = 34;            // i16
inline constexpr int kHorizontalResolution = 36;   // 16.16
inline constexpr int kVerticalResolution = 40;     // 16.16
inline constexpr int kDataSize = 44;          // u32
inline constexpr int kFrameCount = 48;        // u16
inline constexpr int kName = 50;              // 32 bytes, length-prefixed
inline constexpr int kDepth = 82;             // i16
inline constexpr int kColorTableId = 84;      // i16
}  // namespace ImageFormatOffsets
inline constexpr int kImageFormatRecordSize = 86;

// The image description as a struct, for building and reading one in host
// byte order; packed so that it is exactly the 86 bytes.
#pragma pack(push, 2)
struct ImageFormatRecord {
    uint32_t recordSize;      // +0
    OSType codecType;         // +4
    uint8_t reserved1[12];    // +8
    OSType vendor;            // +20
    uint32_t temporalQuality; // +24
    uint32_t spatialQuality;  // +28
    int16_t width;            // +32
    int16_t height;           // +34
    Fixed horizontalResolution;        // +36
    Fixed verticalResolution;        // +40
    uint32_t dataSize;        // +44
    uint16_t frameCount;      // +48
    uint8_t name[32];         // +50
    int16_t depth;            // +82
    int16_t colorTableId;     // +84
};
#pragma pack(pop)
static_assert(sizeof(ImageFormatRecord) == kImageFormatRecordSize);
using ImageFormatHandle = Handle;   // a handle holding an ImageFormatRecord and its extensions

// The 72-byte codec information.
struct CodecInfoRecord {
    uint8_t name[32];         // +0 length-prefixed
    uint16_t version;         // +32
    uint16_t revision;        // +34
    OSType vendor;            // +36
    uint32_t flagWord40;      // +40
    uint32_t flagWord44;      // +44
    uint32_t flagWord48;      // +48
    uint8_t byte52;           // +52
    uint8_t byte53;           // +53
    uint16_t word54;          // +54
    uint16_t word56;          // +56
    uint8_t byte58;           // +58
    uint8_t byte59;           // +59
    uint16_t word60;          // +60
    uint16_t word62;          // +62
    uint16_t word64;          // +64
    uint16_t word66;          // +66
    uint32_t word68;          // +68
};
static_assert(sizeof(CodecInfoRecord) == 72);

// What a codec answers when it prepares; 24 bytes.
struct CodecCapabilityRecord {
    uint32_t flags;           // +0
    int16_t wantedPixelSize;  // +4 (0 when the codec names its formats in a PixelFormatList)
    int16_t extendWidth;      // +6 extra columns to pad to the block size
    int16_t extendHeight;     // +8 extra rows
    int16_t bandMinimum;          // +10 minimum band height
    int16_t bandStep;          // +12 band height step
    int16_t reserved;         // +14
    uint32_t word16;           // +16 cleared by the Animation compressor
    uint32_t secondFlags;          // +20
};
static_assert(sizeof(CodecCapabilityRecord) == 24);

// ---- Procedure records ----------------------------------------------------------------

using ProgressProc = OSErr (*)(int16_t message, Fixed fraction, uintptr_t refcon);
using DataLoadProc = OSErr (*)(uint8_t** dataCursor, int32_t count, uintptr_t refcon);
using FlushProc = OSErr (*)(uint8_t* data, int32_t count, uintptr_t refcon);
using CompletionProc = void (*)(OSErr result, int16_t flags, uintptr_t refcon);

enum : int16_t { kProgressStart = 0, kProgressUpdate = 1, kProgressEnd = 2 };

struct ProgressProcRecord {
    ProgressProc progressProc;   // +0
    uintptr_t progressRefcon;    // +4
};
struct DataLoadProcRecord {
    DataLoadProc dataProc;       // +0 (0 = all data present)
    uintptr_t dataRefcon;        // +4
};
struct FlushProcRecord {
    FlushProc flushProc;         // +0 (0 = everything into the buffer)
    uintptr_t flushRefcon;       // +4
};
struct CompletionProcRecord {
    CompletionProc completionProc;   // +0
    uintptr_t completionRefcon;      // +4
};

// ---- Pointer-holding records ------------------------------------------------------------

// A pixel map inside the request records (50 bytes in the framework's layout).
struct PixelMapRecord {
    uint8_t* baseAddress;        // +0
    uint32_t rowBytes;        // +4 flags in the top two bits (kPixMapRowBytesFlags); read it with PixMapGetRowBytes
    RectRecord bounds;        // +6
    uint8_t reserved1[18];    // +14
    int16_t pixelSize;        // +32
    uint8_t reserved2[4];     // +34
    PixelFormat pixelFormat;  // +38 (0 = given by the pixel size)
    uint8_t reserved3[8];     // +42
    // The platform keeps the colour table of an indexed pixel map here
    // (bytes the library does not use).
    Handle colorTable;
};

// 1 bit a pixel, 1 = draw, most significant bit first.
struct MaskBitmapRecord {
    uint8_t* baseAddress;        // +0
    int16_t rowBytes;         // +4
    RectRecord bounds;        // +6
};

struct SourceFrameQueue;

// The procedure of a side-data entry: called (reference value, 0, image
// description, 0, 0, 0, 0, 0) before the data is used; the description is
// the form its user wants the data in (0 = as it is).
using DecompressSourceProc = OSErr (*)(uintptr_t refcon, uint32_t reserved1, ImageFormatHandle wanted,
                                       uint32_t reserved3, uint32_t reserved4, uint32_t reserved5,
                                       uint32_t reserved6, uint32_t reserved7);

// One entry of a side-data list.
struct DecompressSourceRecord {
    uint32_t reserved0;               // +0
    DecompressSourceRecord* next;     // +4 (0 ends)
    uint8_t reserved8[8];             // +8
    OSType type;                      // +16 'mask', 'back', 'imap' or an effect source name
    uint32_t reserved20;              // +20
    uint8_t* data;                    // +24 (0 or -1 = none)
    ImageFormatHandle description;    // +28
    uint32_t framesTaken;             // +32 queued frames taken (effect playback)
    DecompressSourceProc prepareProc; // +36 (0 = none)
    uintptr_t prepareRefcon;          // +40
    uint32_t dataSize;                // +44
    SourceFrameQueue* frameQueue;     // +48 timed frames (effect playback)
    // The queued frame in use, as taken (effect playback).
    uint8_t* takenData;               // +52
    uint32_t takenSize;               // +56
    ImageFormatHandle takenDescription;   // +60
    uint32_t takenWord;               // +64
};

struct FrameTimeRecord {
    int64_t value;            // +0
    uint32_t scale;           // +8
    uint32_t reserved12;      // +12
    uint32_t duration;        // +16
    int32_t rate;             // +20 (below 0 = backwards)
    uint8_t reserved24[8];    // +24
    uint8_t flags;            // +32 bit 0: +36 and +44 are given
    int64_t startTimeValue; // +36
    uint32_t startDuration; // +44
};

struct FrameClockRecord {
    int64_t value;            // +0
    uint32_t scale;           // +8
    uint32_t duration;        // +12
};

// Passed with requests 5, 6, 0x200 and 0x202.
struct DecompressRequestRecord {
    uint32_t sequence;                    // +0
    ImageFormatHandle imageDescription;   // +4
    uint8_t* data;                        // +8 (the Curve codec treats 0 and -1 as none)
    uint32_t bytesAvailable;              // +12 (0 = size not given)
    uint32_t frameNumber;                 // +16
    int32_t startLine;                    // +20 first line of this band
    int32_t stopLine;                     // +24 stop line (exclusive)
    uint32_t changeFlags;              // +28 ChangeFlags
    uint16_t reserved32;                  // +32
    CodecCapabilityRecord* capabilities;  // +34
    ProgressProcRecord progressProcRecord;      // +38
    CompletionProcRecord completionProcRecord;  // +46
    DataLoadProcRecord dataLoadProcRecord;          // +54
    uint32_t frameTime;                   // +62 compared by effect playback with its own (+198)
    PixelMapRecord destination;             // +66 (pixel size at +98, format at +104)
    MaskBitmapRecord* mask;           // +116
    uint32_t reserved120;                 // +120
    RectRecord sourceRect;                   // +124
    TransformMatrix* matrix;              // +132
    uint32_t quality;                    // +136 quality (above 512 = high)
    uint16_t transferMode;                // +140
    FrameTimeRecord* frameTimeRecord;     // +142 (0 = untimed)
    uint32_t reserved146;                 // +146
    uint8_t matrixFlags;                  // +150
    uint8_t reserved151;                  // +151
    RectRecord destinationRect;                   // +152
    uint16_t sourceChangeSeed;            // +160
    uint16_t reserved162;                 // +162
    DecompressSourceRecord* sources;   // +164
    Handle maskRegion;                    // +168 {u16 byte size (10 = rectangle), RectRecord box, ...}
    Handle pixelFormatList;   // +172 PixelFormatList the codec sets in 0x200
    uint8_t reserved176[10];              // +176
    FrameClockRecord* frameClock;         // +186
    uint8_t effectByte190;                // +190 effect playback only
    uint8_t reserved191;                  // +191
    uint8_t effectByte192;                // +192 effect playback only
    uint8_t reserved193[5];               // +193
    uint32_t effectWord198;               // +198 effect playback only
};

// Passed with requests 3 and 4.
struct CompressRequestRecord {
    uint32_t sequence;                    // +0
    ImageFormatHandle imageDescription;   // +4
    uint8_t* data;                        // +8 output buffer
    uint32_t bufferSize;                  // +12 in: buffer size; out (some codecs): bytes produced
    uint32_t frameNumber;                 // +16
    int32_t startLine;                    // +20
    int32_t stopLine;                     // +24 (exclusive)
    uint32_t changeFlags;              // +28 ChangeFlags (1 first band, 2 last band, 4 first frame)
    uint16_t callerFlags;                 // +32 previous frame used when bits 0x44 are set
    CodecCapabilityRecord* capabilities;  // +34
    ProgressProcRecord progressProcRecord;   // +38
    uint8_t reserved46[8];                // +46
    FlushProcRecord flushProcRecord;      // +54
    PixelMapRecord source;             // +62 (bounds at +68, pixel size at +94)
    PixelMapRecord previous;            // +112 (bounds at +118, pixel size at +144)
    uint32_t spatialQuality;              // +162
    uint32_t temporalQuality;             // +166 (0 = no previous-frame coding)
    Fixed similarity;                     // +170 out: 0-255 in the integer half
    uint8_t reserved174[12];              // +174
    DecompressSourceRecord* sources;   // +186
};

inline constexpr uint16_t kCompressUsePreviousFrame = 0x44;

// Request 0x201.
struct BandCodecSetupRecord {
    uint32_t reserved0;       // +0
    uint32_t bandRecordSize;  // +4 size of the codec's private per-band record
    uint8_t flag8;            // +8 set by some codecs
    uint8_t reserved9[10];    // +9
    uint8_t flag19;           // +19 set by some codecs
};

// Requests 0x202-0x204.
struct BandDecodeRecord {
    uint8_t* baseAddress;                    // +0 the band's first destination pixel
    uint32_t rowBytes;                    // +4
    uint8_t* dataPtr;                     // +8 compressed data cursor, advanced by the codec
    ProgressProcRecord progressProcRecord;   // +12
    DataLoadProcRecord dataLoadProcRecord;       // +20
    void* codecBandRecord;           // +28 the codec's private per-band record
    uint8_t reserved32[20];               // +32
    uint32_t takeDestinationAtDraw;       // +52 non-zero: take +0 and +4 again at draw time
};

// Sends the busy-status request (7) with its one 32-bit argument.
inline ComponentResult CodecStatus(ComponentInstance instance, uintptr_t argument) {
    return ComponentSendRequest(instance, CodecRequestStatus, argument);
}
