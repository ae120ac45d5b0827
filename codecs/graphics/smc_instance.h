// The Graphics codec's instance record, its per-band record and the
// constants that the component, the decoder and the compressor share.
//
// One instance serves both directions. The decoder side uses the cursor,
// output and band fields with the decoder colour caches; the compressor side
// uses the cursor, previous and output fields with its own caches, which
// hold a different slot form and so live in handles of their own.
#pragma once

#include <bit>

#include "common/byte_order.h"
#include "common/image_description.h"
#include "platform/image_codec.h"
#include "platform/memory.h"

static_assert(std::endian::native == std::endian::little, "the pixel writers compose little-endian words");

struct SmcInstance;

// A decode worker: draws (or, with the scan-only flag, walks) blockRows
// block rows. 0 on a normal end; ErrCodecBadData when it stopped at a guard
// or at the end of the readable data, leaving cursor and output as they were.
using SmcWorker = ComponentResult (*)(SmcInstance* instance);

inline constexpr uint32_t kSmcVersion = 0x0003001E;
inline constexpr int16_t kSmcCodecInfoResourceId = -19133;
inline constexpr OSType kSmcCodecInfoType = FourCharCode("cdci");
inline constexpr OSType kSmcDecompressorType = FourCharCode("imdc");
inline constexpr Size kSmcFormatListBytes = 132;

// drawFlags of the decoder.
enum SmcDrawFlags : uint16_t {
    kSmcDrawDoubled = 0x2000,     // every pixel drawn as 2 x 2
    kSmcDrawTranslated = 0x4000,  // 8-bit destination indices differ from the frame's
    kSmcDrawScanOnly = 0x8000,    // walk the data and keep the caches current, draw nothing
};

// Flags byte of the frame header.
inline constexpr uint8_t kSmcFlagNoUnchanged = 0x80;   // no block is coded as unchanged
inline constexpr uint8_t kSmcFlagTemporal = 0x40;      // coded against a previous frame
inline constexpr uint8_t kSmcFlagNoRepeats = 0x20;     // no repeat or repeat pair
inline constexpr uint8_t kSmcFlagExtraChunk = 0x10;    // an extra chunk follows the header
// Either of these starts the frame with the three slot counters at 0.
inline constexpr uint8_t kSmcFlagsResetCaches = kSmcFlagNoUnchanged | kSmcFlagTemporal;

inline constexpr uint32_t kSmcFrameSizeMask = 0x00FFFFFF;
inline constexpr uint32_t kSmcHeaderBytes = 4;
inline constexpr int kSmcCacheSlots = 256;

// Block kinds (the top three bits of an opcode).
enum SmcKind : uint16_t {
    kSmcKindUnchanged = 0,
    kSmcKindRepeat = 1,
    kSmcKindRepeatPair = 2,
    kSmcKindOneColor = 3,
    kSmcKindTwoColors = 4,
    kSmcKindFourColors = 5,
    kSmcKindEightColors = 6,
    kSmcKindSixteenColors = 7,
    kSmcKindNone = 8,   // no pending run (compressor)
};

// The compressor's copy of the three caches: 256 slots each of
//   pair:  2 colour indices;
//   quad:  u32 patch position, u32 colour count, 4 colour indices;
//   octet: u32 patch position, u32 colour count, 8 colour indices.
// A patch position is 1 + the offset, from the output buffer's start, of the
// first colour byte written for the new set that filled the slot; 0 = none
// (the bytes were flushed or the frame began).
struct SmcEncoderCaches {
    Handle pair;
    Handle quad;
    Handle octet;
    // Sets stored since the frame began; the next goes into counter mod 256.
    uint32_t pairCount;
    uint32_t quadCount;
    uint32_t octetCount;
};

// Decompression: where the walk of a frame's blocks stands between block
// rows, bands and worker calls. Blocks run in one order across the whole
// frame, so a run may continue past the end of its block row into the rows
// after it (other encoders write long runs so), and a repeat at a row's
// start copies the last block of the row above.
//
// Pixels kept here are in the worker's destination form: the upper line of
// each line pair at 2x, four lines of two blocks side by side, the second
// block the one nearer the run.
inline constexpr size_t kSmcKeptLineBytes = 2 * 4 * 2 * 4;   // two blocks of a doubled 32-bit line
inline constexpr size_t kSmcKeptBlockBytes = 4 * kSmcKeptLineBytes;
struct SmcFrameWalk {
    uint32_t rowsLeft;        // block rows of the frame not yet walked, the current one included
    uint32_t blocksBefore;    // blocks of the frame before the current block row (counted up to 2)

    // The run that continues into the next block row.
    uint16_t runKind;         // kSmcKindNone: none
    uint8_t runCache;         // colour-set kinds: 0 pairs, 1 quads, 2 octets
    uint8_t runSlot;          // colour-set kinds: the slot of the run's set
    uint8_t runColor;         // one colour: its index
    uint8_t runPhase;         // repeat pair: the source block (0 or 1) the next block copies
    uint8_t runSourceKnown;   // repeats: runSource holds the copied blocks
    uint32_t runBlocksLeft;
    uint8_t runSource[kSmcKeptBlockBytes];

    // The last two blocks of the frame before the current block row, and
    // whether each was drawn (rows walked without drawing are not known).
    uint8_t tail[kSmcKeptBlockBytes];
    uint8_t tailKnown[2];
};

struct SmcInstance {
    ComponentInstance self;   // the instance itself
    ComponentInstance base;   // the base image decompressor, the delegate

    SmcWorker worker;         // chosen by begin band (0 = none)
    // Decompression: the compressed-data position; compression: the source
    // position of the next block.
    uint8_t* cursor;
    uint8_t* previous;        // compression: the same block in the previous frame (0 = none)
    // Decompression: the first destination pixel of the current block row;
    // compression: the output position.
    uint8_t* output;
    uint8_t* bandEnd;         // decompression: the first destination byte after the band
    // Decompression: the first byte the worker may not read (the frame's end,
    // or the end of what the data-load procedure made readable).
    const uint8_t* dataEnd;

    uint32_t sourceRowBytes;
    uint32_t previousRowBytes;
    uint32_t destRowBytes;

    uint16_t blockColumns;    // (width + 3) / 4
    uint16_t widthRemainder;  // compression: width mod 4
    uint16_t blockRows;       // block rows of the current pass
    uint16_t lastRowLines;    // lines of the pass's last block row inside the image (0 = all four)
    uint16_t drawFlags;

    // The decoder colour caches: 256 slots of 2, 4 and 8 colours in the
    // chosen worker's slot form, and their slot counters (0-255, wrapping).
    Handle pairCache;
    Handle quadCache;
    Handle octetCache;
    uint8_t* pairCacheAddr;
    uint8_t* quadCacheAddr;
    uint8_t* octetCacheAddr;
    uint32_t pairCount;
    uint32_t quadCount;
    uint32_t octetCount;
    uint16_t cacheDepth;      // the depth the decoder caches were sized for (0 = none)
    uint8_t cachesLocked;

    SmcEncoderCaches encoder;

    // Compression: selects, on a 4-pixel line of the last block column read
    // as a little-endian word, the widthRemainder pixels inside the image.
    uint32_t columnMask;

    Handle translation;       // colour translation table for the current destination
    Handle colorTable;        // colour table of the frames' image description
    uint32_t header;          // the current frame's header word: flags in the top byte, size below

    uint32_t bytesWritten;    // compression: bytes of the current frame so far
    uint32_t skippedBlocks;   // compression: blocks of the current frame coded as unchanged

    uint8_t translationLocked;
    uint8_t partialLastRow;   // compression: the block row being coded is the partial last one
    OSType ownType;           // the component type this instance was opened as
    Handle formatList;        // the pixel-format list handed to the base in prepare bands

    // Decompression: bytes of the current frame not yet consumed, and whether
    // one of its bands stopped on bad data (its later bands then draw nothing).
    uint32_t frameBytesLeft;
    uint8_t frameFailed;
    SmcFrameWalk walk;
    uint8_t destBytesPerPixel;   // of the chosen worker's destination

    // Compression: where the output buffer starts, and the first byte past
    // it (0 when the caller gave no size); whether a band of the current
    // frame failed (its later bands are then refused).
    uint8_t* outputStart;
    uint8_t* outputLimit;
    uint8_t compressFrameFailed;
};

// The private per-band record: begin band fills it, draw band reads it.
struct SmcBandRecord {
    uint16_t blockColumns;
    uint16_t blockRows;
    uint16_t lastRowLines;   // always 0: a band's block rows are whole
    uint16_t drawFlags;
    uint16_t skipLines;      // first band of a frame: lines above it, walked without drawing
    uint8_t resetCaches;     // the frame's header asks for the slot counters to start at 0
};
// The size reported in band setup; the record fits in it.
inline constexpr uint32_t kSmcBandRecordSize = 18;
static_assert(sizeof(SmcBandRecord) <= kSmcBandRecordSize);


// The worst-case bytes of one block row of a frame `width` pixels wide: 16
// bytes a block, an opcode for every 16 blocks and one more, and one more
// still when the last block column is 3 pixels wide (that column always
// starts a run of its own, and it can hold 12 colours).
uint32_t SmcBlockRowRoom(int32_t width);
