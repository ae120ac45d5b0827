// The Animation (run-length) codec's instance record, its per-band record and
// the constants that the component, the frame parser, the decompress loops
// and the compressor share.
#pragma once

#include "common/byte_order.h"
#include "platform/image_codec.h"
#include "platform/memory.h"

struct RleInstance;
struct RleLoop;

// A decompress loop: draws (or, with skipOnly, passes over) the instance's
// line count of lines from the data at *cursor, reading at most
// bytesAvailable bytes, and leaves *cursor after what it consumed.
using RleDecompressLoop = void (*)(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable,
                                   uint16_t skipOnly);

// Answered by draw band when no loop fits the source and destination.
inline constexpr ComponentResult ErrNoDecompressLoop = -2034;

inline constexpr int16_t kRleVersionInterface = 0x0003;
inline constexpr uint32_t kRleVersion = 0x0003001F;
inline constexpr int16_t kRleCodecInfoResourceId = -19135;

// Drawing flags (decompress) and compression flags.
enum RleFlags : uint16_t {
    kRleFlagDoubled = 0x1,
    kRleFlagDither = 0x2,
    kRleFlagTranslate = 0x4,   // 8-bit source indexes go through the translation table
    kRleFlagBanded = 0x8,      // drawn (or written) band by band
    kRleFlagMasked = 0x80,     // mask runs present
    kRleFlagKeyFrame = 0x4000,
    kRleFlagWriteBack = 0x8000,   // coded units are written back into the previous frame
};

// Depth classes: 1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3, 16 -> 4, 32 -> 5, 24 -> 6.
enum RleDepthClass : int16_t {
    kRleClass1 = 0,
    kRleClass2 = 1,
    kRleClass4 = 2,
    kRleClass8 = 3,
    kRleClass16 = 4,
    kRleClass32 = 5,
    kRleClass24 = 6,
};
inline constexpr int kRleClassCount = 7;
inline constexpr int kRleDepthTableSize = 33;   // depths 0..32

// Bytes of one coded unit by class (the 1-bit class codes 16-bit words).
inline constexpr int kRleUnitBytes[kRleClassCount] = {2, 4, 4, 4, 2, 4, 3};

// Chunk word fields.
inline constexpr uint32_t kRleChunkAuxiliary = 0x80000000u;
inline constexpr uint32_t kRleChunkKeyFrame = 0x40000000u;
inline constexpr uint32_t kRleChunkDepthClassField = 0x03000000u;
inline constexpr uint32_t kRleChunkSizeMask = 0x00FFFFFFu;
inline constexpr OSType kRleAlphaMapType = FourCharCode("imap");

struct RleInstance {
    ComponentInstance self;   // own instance
    ComponentInstance base;   // the base image decompressor, the delegate

    RleDecompressLoop loop;       // the selected decompress loop (0 until begin band chooses one)
    const RleLoop* loopEntry;     // its table entry (what it draws and whether it doubles)

    // Decompress: the first destination pixel of the drawing; compress: the
    // first source pixel.
    uint8_t* pixels;
    int32_t rowBytes;
    uint16_t bitOffset;           // bit offset of that pixel in its byte (depths below 8)

    uint8_t* previousPixels;      // compress only
    int32_t previousRowBytes;
    // Decompress: the destination line width in bits (a 32-bit word, since a
    // wide 32-bit line does not fit 16 bits); compress: the previous frame's
    // bit offset.
    uint32_t lineWidthBits;

    // Decompress: the destination rectangle; compress: the four header
    // fields being built (start line, 0, line count, 0).
    int16_t rect[4];

    uint16_t startLine;           // lines still to pass before the frame's first coded line
    uint16_t currentLine;         // first line of the current band (image line of the loop's first line)
    uint16_t lineCount;           // lines to draw
    int16_t width;                // image width in pixels
    int16_t height;               // image height in lines
    int16_t unitsPerLine;
    int16_t depth;                // image depth without the grey offset
    int16_t sourceClass;
    int16_t destinationClass;
    uint16_t flags;
    int16_t unitCode;

    // Compressor counters.
    uint32_t runMode;             // bit 31 no coded line yet, bit 30 uncoded lines follow, low bits the counter
    uint32_t thresholds;          // spatial in the low 16 bits, temporal in the high 16
    uint64_t totalUnits;
    uint64_t unchangedUnits;
    uint32_t bytesWritten;
    uint32_t rightEdgeMask;
    uint32_t* lineUnits;          // two lines of units (source, previous) for the encoders
    int32_t lineUnitsCount;       // units a line those buffers hold
    uint32_t alphaBytes;          // bytes of the frame's alpha-map chunk

    Handle colorTable;            // the frame's colour table (depths below 16)
    Handle translation;           // colour translation table
    Handle maskRuns;              // RleMaskRuns of the mask bitmap
    uint8_t maskRunsLocked;
    Handle work;                  // allocated empty at the first begin band

    uint16_t bandLines;           // lines of the current band

    int16_t depthClass[kRleDepthTableSize];
    int16_t classUnitCode[kRleClassCount];
    int16_t drawable[kRleClassCount][6];   // destination depth by source class and destination class

    ComponentInstance baseCopy;
    OSType componentType;
    uint8_t translationLocked;
    Handle pixelFormatList;

    // What the frame's header said, kept for the drawn-pixel report, and how
    // much of the frame is left to read.
    uint16_t frameStartLine;
    uint16_t frameLineCount;
    const uint8_t* frameLines;    // the first coded line's data (0 when unknown)
    uint32_t frameLinesBytes;     // bytes of the frame from there (0x7FFFFFFF when unknown)
    uint32_t bytesLeft;           // bytes of the frame not yet consumed (0x7FFFFFFF when unknown)

    // The destination's format and the transfer mode the loop was chosen for.
    PixelFormat destinationFormat;
    uint16_t transferMode;
    int16_t destinationPixelSize;
    uint8_t timed;                // a FrameTimeRecord came with the frame
    uint8_t haveDataLoad;
};

// The private per-band record that the base allocates and hands back with
// every band request. Begin band fills it; draw band reads it.
struct RleBandRecord {
    RleInstance* instance;
    uint8_t* destination;
    uint8_t* previous;
    int32_t rowBytes;
    int32_t previousRowBytes;
    uint16_t lineCount;
    uint16_t flags;
    uint16_t destinationClass;
    uint16_t startLine;
    uint32_t rectTopLeft;         // top in the high half, left in the low
    uint32_t rectBottomRight;
    uint16_t unitCode;
    uint16_t bitOffset;
    uint32_t lineWidthBits;
    uint16_t firstLine;           // first line of the band
    uint16_t stopLine;            // stop line of the band (exclusive)
    MaskBitmapRecord* mask;
    uint32_t* changeFlags;        // the request's ChangeFlags
    int16_t describedDepth;       // depth of the image as described (grey offset included)
    const uint8_t* data;          // the data after the frame header
    uint32_t bytesAvailable;      // 0x7FFFFFFF when the request gives 0
    uint8_t timed;                // 1 when a FrameTimeRecord was given
};

inline constexpr uint32_t kRleUnknownSize = 0x7FFFFFFF;

// Units per line of a depth: (width + 15) >> 4 words for 1 bit,
// (width x depth + 31) >> 5 four-byte units for 2-8 bits, the width for 16
// bits and more.
inline int32_t RleUnitsPerLine(int32_t width, int32_t depth) {
    if (depth == 1) return (width + 15) >> 4;
    if (depth < 16) return (width * depth + 31) >> 5;
    return width;
}

// Fills the class, unit-code and drawable tables of a new instance.
void RleFillConstantTables(RleInstance* instance);
