// The Graphics compressor's run coding: the state of one pass over block
// rows, the run writer, colour merging and the encoder's colour-set caches.
#pragma once

#include "codecs/graphics/smc_instance.h"

// The run-coding state of one pass of SmcEncodeBlockRows.
struct SmcRunState {
    uint16_t runType = kSmcKindNone;   // kind of the pending run; kSmcKindNone = no run
    int16_t runCount = -1;             // blocks (pairs for kind 2) in the pending run, minus 1
    uint8_t runColors[8] = {};         // the pending run's colour set (kinds 3-6)
    int16_t runColorCount = 0;
    uint8_t blockColors[16] = {};      // the current block's distinct colours, in order of first appearance
    int16_t blockColorCount = 0;
    const uint8_t* runSource = nullptr;     // source position of the pending run's first block
    const uint8_t* currentSource = nullptr; // source position of the current block
    uint8_t* opcodePosition = nullptr;      // the byte reserved for a pending sixteen-colour run's opcode
    // Four 16-byte block buffers (4 lines of 4 indices) that rotate as blocks are read.
    uint8_t* twoBack;
    uint8_t* previousBlock;
    uint8_t* currentBlock;
    uint8_t* spareBlock;
    uint8_t buffers[4][16] = {};
    bool overflow = false;             // the output ran out of room

    SmcRunState()
        : twoBack(buffers[0]), previousBlock(buffers[1]), currentBlock(buffers[2]), spareBlock(buffers[3]) {}
    SmcRunState(const SmcRunState&) = delete;
    SmcRunState& operator=(const SmcRunState&) = delete;
};

// Codes blockRows block rows from in->cursor into in->output, advancing both
// (and in->previous). ErrBadParameter when the output would pass the end of
// the caller's buffer.
ComponentResult SmcEncodeBlockRows(SmcInstance* in);

// Writes the pending run and starts a new one at the current block. At the
// end of a row whose last block column is partial, codesFromBuffer takes
// that block's per-block codes from its buffer instead of the source.
void SmcEmitRun(SmcInstance* in, SmcRunState* run, bool codesFromBuffer = false);

// Adds the current block's colours to the run's set; 0, with the set as it
// was, when they would make it larger than limit.
uint16_t SmcMergeRunColors(SmcRunState* run, int16_t limit);

// The encoder caches (smc_encoder_caches.cpp).
void SmcResetEncoderCounters(SmcInstance* in);
void SmcClearPatchPointers(Handle cache, uint32_t counter, int colors);
void SmcForgetPatchPositions(SmcInstance* in);
// Each is called when a run of its kind is written, with in->output at the
// run's opcode byte; a match may reorder or widen the run's set to the
// slot's. The slot number, or -1 when the set was stored as a new one.
int16_t SmcFindPairInCache(SmcInstance* in, SmcRunState* run);
int16_t SmcFindQuadInCache(SmcInstance* in, SmcRunState* run);
int16_t SmcFindOctetInCache(SmcInstance* in, SmcRunState* run);

// Slot layout of the quad and octet caches.
inline constexpr size_t kSmcSlotPatch = 0;
inline constexpr size_t kSmcSlotCount = 4;
inline constexpr size_t kSmcSlotColors = 8;
inline constexpr size_t SmcSlotBytes(int colors) { return colors == 2 ? 2 : kSmcSlotColors + size_t(colors); }
// Per-block code bytes of a set of 2, 4 or 8 colours.
inline constexpr size_t SmcCodeBytes(int colors) { return colors == 2 ? 2 : colors == 4 ? 4 : 6; }
