// The code sets are those of the H.261 Recommendation (Tables 1 to 5). Each
// is written here as its list of codes and expanded into the lookup tables:
// a code of length L in a table of width W fills the 2^(W - L) entries that
// begin with it, each giving back W - L bits.
#include "codecs/h261/h261_vlc.h"

#include <cstring>

namespace h261 {
namespace {

// The meaning of the value depends on the list: an increment, a macroblock type, a vector
// difference or a block pattern.
struct Code {
    const char* bits;   // most significant first; spaces are ignored
    int value;
};

// The length is kept beside the number because leading zeros count: "1" and "0001" both have code
// 1 but are different codes.
struct Bits {
    uint32_t code = 0;
    int length = 0;
};

Bits Parse(const char* text) {
    Bits b;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') continue;
        b.code = (b.code << 1) | (*c == '1' ? 1u : 0u);
        ++b.length;
    }
    return b;
}

// Fills the entries whose top bits equal the code. For "011" at width 8, spare is 5 and entries 96
// to 127 are filled, each giving back 5 bits. The code must not be longer than the width, or the
// shift count would be negative.
template <class V>
void Place(V* values, uint8_t* giveBack, int width, Bits b, V value) {
    int spare = width - b.length;
    uint32_t first = b.code << spare;
    for (uint32_t i = 0; i < (1u << spare); ++i) {
        values[first + i] = value;
        giveBack[first + i] = static_cast<uint8_t>(spare);
    }
}

// Marking every entry invalid first leaves that mark on the bit patterns that begin no code, which
// H261DecodeMtype and H261DecodeCbp test for.
template <class V, size_t N>
void Expand(V* values, uint8_t* giveBack, int width, const Code (&codes)[N], V invalid) {
    for (int i = 0; i < (1 << width); ++i) {
        values[i] = invalid;
        giveBack[i] = 0;
    }
    for (const Code& c : codes) Place(values, giveBack, width, Parse(c.bits), static_cast<V>(c.value));
}

// Table 1, the increments whose codes fit in 8 bits; the longer ones and the
// stuffing and start codes are told apart by their prefix in H261DecodeMba.
constexpr Code kMbaCodes[] = {
    {"1", 1},          {"011", 2},        {"010", 3},        {"0011", 4},       {"0010", 5},
    {"0001 1", 6},     {"0001 0", 7},     {"0000 111", 8},   {"0000 110", 9},   {"0000 1011", 10},
    {"0000 1010", 11}, {"0000 1001", 12}, {"0000 1000", 13}, {"0000 0111", 14}, {"0000 0110", 15},
};

// Table 2, rows numbered from 0.
constexpr Code kMtypeCodes[] = {
    {"0001", 0},      {"0000 001", 1},     {"1", 2},     {"0000 1", 3},  {"0000 0000 1", 4},
    {"0000 0001", 5}, {"0000 0000 01", 6}, {"001", 7},   {"01", 8},      {"0000 01", 9},
};

// Table 3, the differences whose codes fit in 8 bits, modulo 32.
constexpr Code kMvdCodes[] = {
    {"1", 0},          {"011", 31},      {"010", 1},        {"0011", 30},      {"0010", 2},
    {"0001 1", 29},    {"0001 0", 3},    {"0000 111", 28},  {"0000 110", 4},   {"0000 1011", 27},
    {"0000 1010", 5},  {"0000 1001", 26}, {"0000 1000", 6}, {"0000 0111", 25}, {"0000 0110", 7},
};

// Table 4.
constexpr Code kCbpCodes[] = {
    {"111", 60},
    {"1101", 4},        {"1100", 8},        {"1011", 16},       {"1010", 32},
    {"1001 1", 12},     {"1001 0", 48},     {"1000 1", 20},     {"1000 0", 40},
    {"0111 1", 28},     {"0111 0", 44},     {"0110 1", 52},     {"0110 0", 56},
    {"0101 1", 1},      {"0101 0", 61},     {"0100 1", 2},      {"0100 0", 62},
    {"0011 11", 24},    {"0011 10", 36},    {"0011 01", 3},     {"0011 00", 63},
    {"0010 111", 5},    {"0010 110", 9},    {"0010 101", 17},   {"0010 100", 33},
    {"0010 011", 6},    {"0010 010", 10},   {"0010 001", 18},   {"0010 000", 34},
    {"0001 1111", 7},   {"0001 1110", 11},  {"0001 1101", 19},  {"0001 1100", 35},
    {"0001 1011", 13},  {"0001 1010", 49},  {"0001 1001", 21},  {"0001 1000", 41},
    {"0001 0111", 14},  {"0001 0110", 50},  {"0001 0101", 22},  {"0001 0100", 42},
    {"0001 0011", 15},  {"0001 0010", 51},  {"0001 0001", 23},  {"0001 0000", 43},
    {"0000 1111", 25},  {"0000 1110", 37},  {"0000 1101", 26},  {"0000 1100", 38},
    {"0000 1011", 29},  {"0000 1010", 45},  {"0000 1001", 53},  {"0000 1000", 57},
    {"0000 0111", 30},  {"0000 0110", 46},  {"0000 0101", 54},  {"0000 0100", 58},
    {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55}, {"0000 0010 0", 59},
    {"0000 0001 1", 27}, {"0000 0001 0", 39},
};

// Table 5 without the sign bit that follows every code; (0, 1) is listed
// apart because its code differs between the two coefficient tables.
struct CoefficientCode {
    const char* bits;
    int run;
    int level;
};

constexpr CoefficientCode kTcoeffCodes[] = {
    {"011", 1, 1},          {"0100", 0, 2},         {"0101", 2, 1},         {"0010 1", 0, 3},
    {"0011 1", 3, 1},       {"0011 0", 4, 1},       {"0001 10", 1, 2},      {"0001 11", 5, 1},
    {"0001 01", 6, 1},      {"0001 00", 7, 1},      {"0000 110", 0, 4},     {"0000 100", 2, 2},
    {"0000 111", 8, 1},     {"0000 101", 9, 1},     {"0010 0110", 0, 5},    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},    {"0010 0100", 3, 2},    {"0010 0111", 10, 1},   {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},   {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7}, {"0000 0011 00", 1, 4}, {"0000 0010 11", 2, 3}, {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2}, {"0000 0011 10", 14, 1}, {"0000 0011 01", 15, 1}, {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8},  {"0000 0001 1000", 0, 9},  {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11}, {"0000 0001 1011", 1, 5},  {"0000 0001 0100", 2, 4},
    {"0000 0001 1100", 3, 3},  {"0000 0001 0010", 4, 3},  {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},  {"0000 0001 0001", 8, 2},  {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1}, {"0000 0001 1001", 19, 1}, {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},
    {"0000 0000 1101 0", 0, 12}, {"0000 0000 1100 1", 0, 13}, {"0000 0000 1100 0", 0, 14},
    {"0000 0000 1011 1", 0, 15}, {"0000 0000 1011 0", 1, 6},  {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},  {"0000 0000 1001 1", 3, 4},  {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},  {"0000 0000 1000 0", 10, 2}, {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1}, {"0000 0000 1110 1", 24, 1}, {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},
};

// Packs the run in the high byte and the level in the low byte as two's complement, the form that
// H261DecodeBlock takes apart. Run 1 with level -1 becomes 0x01FF.
constexpr uint16_t CoefficientValue(int run, int level) {
    return static_cast<uint16_t>((run << 8) | (level & 0xFF));
}

// Places one coefficient code with its sign bit: codes of up to 9 bits in the
// main table, longer ones (which begin with six zeros) in the sub-table that
// their first 9 bits select.
void PlaceCoefficient(H261VlcTables* t, uint16_t* main, uint8_t* giveBack, Bits b, uint16_t value) {
    // The length includes the sign bit, so the listed codes of up to 8 bits still fit the main
    // table.
    if (b.length <= 9) {
        Place(main, giveBack, 9, b, value);
        return;
    }
    int extra = b.length - 9;
    uint32_t prefix = b.code >> extra;
    uint32_t rest = b.code & ((1u << extra) - 1);
    // The prefix fixes how many bits remain: two for 4 to 7, four for 2 and 3, five for 1. Each
    // sub-table entry thus stands for one complete code and needs no give-back count. For run 0
    // level 7, "0000 0010 10" with sign 0 is 20 in 11 bits, so the prefix is 5, the rest is 0 and
    // the value lands in tcoeffSub2[1][0].
    if (prefix >= 4) {
        t->tcoeffSub2[prefix - 4][rest] = value;
    } else if (prefix >= 2) {
        t->tcoeffSub4[prefix - 2][rest] = value;
    } else {
        t->tcoeffSub5[rest] = value;
    }
}

// The sign bit comes last: 0 keeps the level and 1 negates it, so each listed code yields two
// entries of one more bit.
void PlaceSigned(H261VlcTables* t, uint16_t* main, uint8_t* giveBack, Bits b, int run, int level) {
    Bits plus{b.code << 1, b.length + 1};
    Bits minus{(b.code << 1) | 1u, b.length + 1};
    PlaceCoefficient(t, main, giveBack, plus, CoefficientValue(run, level));
    PlaceCoefficient(t, main, giveBack, minus, CoefficientValue(run, -level));
}

void BuildCoefficientTables(H261VlcTables* t) {
    for (int i = 0; i < 512; ++i) {
        t->tcoeff[i] = kInvalid16;
        t->firstTcoeff[i] = kInvalid16;
        t->tcoeffGiveBack[i] = 0;
        t->firstTcoeffGiveBack[i] = 0;
    }
    // Filling with 0xFF bytes makes each 16-bit entry 0xFFFF, which FinishCoefficient then
    // recognises as invalid. No real value can equal it, because the runs in the list stop at 26.
    std::memset(t->tcoeffSub2, 0xFF, sizeof t->tcoeffSub2);
    std::memset(t->tcoeffSub4, 0xFF, sizeof t->tcoeffSub4);
    std::memset(t->tcoeffSub5, 0xFF, sizeof t->tcoeffSub5);
    for (const CoefficientCode& c : kTcoeffCodes) {
        PlaceSigned(t, t->tcoeff, t->tcoeffGiveBack, Parse(c.bits), c.run, c.level);
        PlaceSigned(t, t->firstTcoeff, t->firstTcoeffGiveBack, Parse(c.bits), c.run, c.level);
    }
    // Run 0 level 1: 11s in the ordinary table, where 10 ends the block; 1s
    // as the first coefficient of an inter block, which cannot be empty.
    PlaceSigned(t, t->tcoeff, t->tcoeffGiveBack, Parse("11"), 0, 1);
    Place(t->tcoeff, t->tcoeffGiveBack, 9, Parse("10"), kTcoeffEndOfBlock);
    PlaceSigned(t, t->firstTcoeff, t->firstTcoeffGiveBack, Parse("1"), 0, 1);
    // The escape fills entries 8 to 15 and gives back 3 bits, leaving the reader at the 6-bit run
    // and 8-bit level that H261DecodeBlock reads itself. It is the lowest code in the main table,
    // which is why FinishCoefficient sends values up to 7 elsewhere.
    Place(t->tcoeff, t->tcoeffGiveBack, 9, Parse("0000 01"), kTcoeffEscape);
    Place(t->firstTcoeff, t->firstTcoeffGiveBack, 9, Parse("0000 01"), kTcoeffEscape);
}

// Answers the packed run and level, the end-of-block or escape mark, or -1. A short code costs one
// peek: "011" with sign 0 puts p in 192 to 223, gives back 5 of the 9 bits and answers 0x0101, run
// 1 level 1.
int32_t FinishCoefficient(H261BitReader& r, const H261VlcTables& t, const uint16_t* main, const uint8_t* giveBack) {
    uint32_t p = r.Peek(9);
    if (p > 7) {
        r.Skip(9 - giveBack[p]);
        uint16_t v = main[p];
        return v == kInvalid16 ? -1 : v;
    }
    // Nine zeros begin no coefficient but may begin a start code. Nothing is consumed, so
    // Resynchronise can still find that code from here.
    if (p == 0) return -1;
    r.Skip(9);
    uint16_t v;
    if (p >= 4) {
        v = t.tcoeffSub2[p - 4][r.Read(2)];
    } else if (p >= 2) {
        v = t.tcoeffSub4[p - 2][r.Read(4)];
    } else {
        v = t.tcoeffSub5[r.Read(5)];
    }
    return v == kInvalid16 ? -1 : v;
}

}  // namespace

// The widths must equal the number of bits that the matching decode function peeks, and no listed
// code may exceed its table's width. The longest macroblock type code takes all 10 bits and the
// longest pattern codes all 9.
void H261BuildVlcTables(H261VlcTables* t) {
    BuildCoefficientTables(t);
    Expand<uint8_t>(t->mtype, t->mtypeGiveBack, 10, kMtypeCodes, kInvalid8);
    Expand<uint8_t>(t->cbp, t->cbpGiveBack, 9, kCbpCodes, kInvalid8);
    Expand<uint8_t>(t->mba, t->mbaGiveBack, 8, kMbaCodes, kInvalid8);
    Expand<uint8_t>(t->mvd, t->mvdGiveBack, 8, kMvdCodes, kInvalid8);
}

int32_t H261DecodeTcoeff(H261BitReader& r, const H261VlcTables& t) {
    return FinishCoefficient(r, t, t.tcoeff, t.tcoeffGiveBack);
}

// Only for the first coefficient of an inter block. Intra blocks have already read their DC value
// and start with H261DecodeTcoeff, where "10" can end the block at once.
int32_t H261DecodeFirstTcoeff(H261BitReader& r, const H261VlcTables& t) {
    return FinishCoefficient(r, t, t.firstTcoeff, t.firstTcoeffGiveBack);
}

// Answers an increment of 1 to 33, kMbaStuffing, kMbaStartCode or -1. Values of p from 6 up all
// begin a listed code, so the table result needs no validity test.
int32_t H261DecodeMba(H261BitReader& r, const H261VlcTables& t) {
    uint32_t p = r.Peek(8);
    if (p >= 6) {
        r.Skip(8 - t.mbaGiveBack[p]);
        return t.mba[p];
    }
    switch (p) {
        case 0: {
            int64_t zeros = r.ZerosBeforeNextOne();
            if (zeros < 0) {
                // Nothing but padding up to the end of the data.
                r.SetBitsConsumed(r.ReadableBits());
                return kMbaStartCode;
            }
            // A start code prefix is at least 15 zeros and a one; extra zeros in front are
            // accepted as fill. Skipping the zeros and the one leaves the reader at the 4-bit
            // group number, which H261DecodePicture reads next.
            if (zeros < 15) return -1;
            r.Skip(static_cast<int>(zeros) + 1);
            return kMbaStartCode;
        }
        case 1:
            r.Skip(8);
            // Stuffing is 0000 0001 111, and the caller then reads another increment. Other
            // endings after this prefix are invalid.
            return r.Read(3) == 7 ? kMbaStuffing : -1;
        case 3:
            r.Skip(8);
            // Eleven-bit codes whose last three bits count down from 33 to 26.
            return 33 - static_cast<int32_t>(r.Read(3));
        case 4: {
            r.Skip(8);
            uint32_t v = r.Read(3);
            // Two code lengths share this prefix. Endings 000 to 011 are 11-bit codes for 25 down
            // to 22. From 100 up the code has only 10 bits, so the third bit read belongs to the
            // next field and is returned: 10 means 21 and 11 means 20.
            if (v < 4) return 25 - static_cast<int32_t>(v);
            r.GiveBack(1);
            return v < 6 ? 21 : 20;
        }
        case 5:
            r.Skip(8);
            // Ten-bit codes, whose last two bits count down from 19 to 16.
            return 19 - static_cast<int32_t>(r.Read(2));
        default:
            return -1;
    }
}

// Answers the difference modulo 32, so that -1 is free to mean an invalid code. The caller
// restores the sign: "011" gives 31, which becomes -1, and 16 becomes -16.
int32_t H261DecodeMvd(H261BitReader& r, const H261VlcTables& t) {
    uint32_t p = r.Peek(8);
    if (p >= 6) {
        r.Skip(8 - t.mvdGiveBack[p]);
        return t.mvd[p];
    }
    switch (p) {
        case 3: {
            // The first entry is the failure answer, since ending 000 is not a code; the other
            // seven endings are complete 11-bit codes.
            static constexpr int8_t kValues[8] = {-1, 16, 15, 17, 14, 18, 13, 19};
            r.Skip(8);
            return kValues[r.Read(3)];
        }
        case 4: {
            r.Skip(8);
            uint32_t v = r.Read(3);
            static constexpr int8_t kLong[4] = {12, 20, 11, 21};
            // As with the increments, endings below 100 are 11-bit codes, while the rest are
            // 10-bit codes that return their extra bit.
            if (v < 4) return kLong[v];
            r.GiveBack(1);
            return v < 6 ? 10 : 22;
        }
        case 5: {
            static constexpr int8_t kValues[4] = {9, 23, 8, 24};
            r.Skip(8);
            return kValues[r.Read(2)];
        }
        default:
            return -1;
    }
}

// Only ten zero bits fail the lookup, and then nothing is consumed. Otherwise the answer is a
// valid row of kMacroblockTypes: "01" fills entries 256 to 511, gives back 8 bits, and so consumes
// 2 for type 8.
int32_t H261DecodeMtype(H261BitReader& r, const H261VlcTables& t) {
    uint32_t p = r.Peek(10);
    if (t.mtype[p] == kInvalid8) return -1;
    r.Skip(10 - t.mtypeGiveBack[p]);
    return t.mtype[p];
}

// A valid pattern is 1 to 63 and never 0, because a macroblock with nothing coded uses a type
// without a pattern. An invalid code leaves the reader where it was.
int32_t H261DecodeCbp(H261BitReader& r, const H261VlcTables& t) {
    uint32_t p = r.Peek(9);
    if (t.cbp[p] == kInvalid8) return -1;
    r.Skip(9 - t.cbpGiveBack[p]);
    return t.cbp[p];
}

}  // namespace h261
