// Dequantisation and the decoder's 8 x 8 inverse transform in 10-bit fixed
// point. Dequantisation is folded into the transform's input scaling:
// T1 = REC x 256 (both frequency indices 0 or both non-zero) and
// T2 = REC x 256 / sqrt(2) (exactly one of them non-zero).
#pragma once

#include <cstdint>

namespace h261 {

// Reconstruction levels are kept within -2048..2047, as the Recommendation's
// decoder keeps them.
inline constexpr int kMaxReconstructionLevel = 2047;
inline constexpr int kMinReconstructionLevel = -2048;

// Indexed [q][level + 128] for quantisers 1..31. Row 0 is all zeros: the
// layers refuse a quantiser of 0, and the row keeps the index inside the
// tables whatever reaches them.
struct H261DequantTables {
    int32_t t1[32][256];
    int32_t t2[32][256];
};

// The reconstruction level of H.261 for quantiser q (1..31) and level l,
// kept within the bounds above.
int32_t H261ReconstructionLevel(int q, int level);
void H261BuildDequantTables(H261DequantTables* tables);

// Zigzag scan position -> row and column of the 8 x 8 block.
extern const uint8_t kZigzagRow[64];
extern const uint8_t kZigzagColumn[64];

// The transform of one block in place: in = 64 scaled inputs in raster
// order (row-major), replaced by the 64 results, each kept within -256..255.
// Every variant gives exactly the full transform's results when the inputs
// outside its region are zero; it only skips the work they would cost.
void H261IdctFull(int32_t* block);
void H261IdctDcOnly(int32_t* block);     // only (0, 0)
void H261IdctFirstRow(int32_t* block);   // row 0, columns 0..2
void H261IdctCorner(int32_t* block);     // rows 0..3, columns 0..3
void H261IdctTopRows(int32_t* block);    // rows 0..3
// Picks the variant for the largest row and column holding an input.
void H261IdctBlock(int32_t* block, int lastRow, int lastColumn);

}  // namespace h261
