// The variable-length codes of the H.261 bitstream (macroblock address,
// macroblock type, motion vector difference, coded block pattern and
// transform coefficients), read by direct table lookup: a fixed number of
// bits is peeked, the table gives the value and how many of the peeked bits
// the code did not use; longer codes are told apart by their prefix and
// finished with a short second lookup or by fixed rules.
#pragma once

#include <cstdint>

#include "codecs/h261/h261_bit_reader.h"

namespace h261 {

// Coefficient values: (run << 8) | (level & 0xFF), level as 8-bit two's
// complement.
inline constexpr uint16_t kTcoeffEndOfBlock = 0;
inline constexpr uint16_t kTcoeffEscape = 0x1B01;   // run 27 level 1: no code has it
inline constexpr uint16_t kInvalid16 = 0xFFFF;
inline constexpr uint8_t kInvalid8 = 0xFF;

// Macroblock address answers beyond the increments 1..33.
inline constexpr int kMbaStuffing = 34;
inline constexpr int kMbaStartCode = 35;

struct H261VlcTables {
    // Coefficients: 9-bit lookup. Codes longer than 9 bits begin with six
    // zeros and are finished in the sub-tables (prefix 0000 001: 2 more bits,
    // 0000 0001: 4 more, 0000 0000 1: 5 more).
    uint16_t tcoeff[512];
    uint8_t tcoeffGiveBack[512];
    uint16_t firstTcoeff[512];   // first coefficient of an inter block
    uint8_t firstTcoeffGiveBack[512];
    uint16_t tcoeffSub2[4][4];   // indexed by p - 4
    uint16_t tcoeffSub4[2][16];  // indexed by p - 2
    uint16_t tcoeffSub5[32];     // p = 1
    uint8_t mtype[1024];         // 10-bit lookup, type 0..9
    uint8_t mtypeGiveBack[1024];
    uint8_t cbp[512];            // 9-bit lookup, pattern 1..63
    uint8_t cbpGiveBack[512];
    uint8_t mba[256];            // 8-bit lookup, increments 1..15
    uint8_t mbaGiveBack[256];
    uint8_t mvd[256];            // 8-bit lookup, differences modulo 32
    uint8_t mvdGiveBack[256];
};

// Fills the tables (every entry: the code's value or the invalid mark).
void H261BuildVlcTables(H261VlcTables* tables);

// Each reader answers the value, or -1 for a code that matches nothing.
int32_t H261DecodeTcoeff(H261BitReader& reader, const H261VlcTables& tables);
int32_t H261DecodeFirstTcoeff(H261BitReader& reader, const H261VlcTables& tables);
// 1..33, kMbaStuffing, kMbaStartCode or -1. A start code is the 16-bit prefix
// 0000 0000 0000 0001, or any longer run of zeros ending in a 1, or zeros up
// to the end of the data (the zero padding encoders put before the next
// picture's start code, or at the end of a picture stored on its own).
int32_t H261DecodeMba(H261BitReader& reader, const H261VlcTables& tables);
// 0..31 (the difference modulo 32) or -1.
int32_t H261DecodeMvd(H261BitReader& reader, const H261VlcTables& tables);
// 0..9 or -1.
int32_t H261DecodeMtype(H261BitReader& reader, const H261VlcTables& tables);
// 1..63 or -1.
int32_t H261DecodeCbp(H261BitReader& reader, const H261VlcTables& tables);

}  // namespace h261
