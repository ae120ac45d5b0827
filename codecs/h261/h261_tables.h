// The tables that every instance of the decoder shares: built once per
// component by the first preflight and freed when the last instance closes.
#pragma once

#include "codecs/h261/h261_idct.h"
#include "codecs/h261/h261_output.h"
#include "codecs/h261/h261_vlc.h"
#include "platform/memory.h"

namespace h261 {

// Where groups of blocks and macroblocks lie in a picture of one width.
struct H261MacroblockOffsets {
    int32_t width;
    // By table slot 1..12 (slot 0 unused): CIF uses slot g + 1 for group g,
    // QCIF slot 2g + 1, its groups being stacked vertically.
    int32_t gobLuma[13];
    int32_t gobChroma[13];
    // By macroblock 0..32 within a group: three rows of eleven.
    int32_t macroblockLuma[33];
    int32_t macroblockChroma[33];
};

struct H261SharedTables {
    H261ColorTables* color;
    H261MacroblockOffsets* offsets176;
    H261MacroblockOffsets* offsets352;
    H261DequantTables* dequant;
    H261VlcTables* vlc;
    Handle codecInfo;   // the 72-byte codec information, kept non-purgeable
};

// Builds whichever tables are missing (colour, offsets for 176 and 352,
// dequantisation, code tables, in that order), stopping at the first
// allocation failure, whose error it answers. (Clipping is arithmetic and
// the zigzag order is constant data.)
OSErr H261CreateTableSet(H261SharedTables* tables);
// Frees every table (colour, offsets 176, offsets 352, dequantisation,
// code tables).
OSErr H261DestroyTableSet(H261SharedTables* tables);
bool H261TableSetComplete(const H261SharedTables& tables);

}  // namespace h261
