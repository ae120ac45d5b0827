// Every code of the Recommendation's Tables 1 to 5 read back through the
// decoder's code tables: the value, and exactly the code's length consumed.
#include <gtest/gtest.h>

#include <functional>

#include "codecs/h261/h261_vlc.h"
#include "h261_codes.h"
#include "stream_writer.h"

namespace h261 {
namespace {

using h261_test::BitWriter;

// The lambda runs on the first call only, so the tables are built once and every test reads the
// same ones. They are static rather than local because the returned reference must outlive the
// call.
const H261VlcTables& Tables() {
    static H261VlcTables* t = [] {
        static H261VlcTables tables;
        H261BuildVlcTables(&tables);
        return &tables;
    }();
    return *t;
}

// The value is signed so that it can hold the -1 the decoders return for bits that match no code;
// consumed counts bits, not bytes.
struct Read {
    int32_t value;
    int64_t consumed;
};

// Reads one code from the bits (followed by `tail`) with the reader given.
Read ReadCode(const std::string& bits, const std::function<int32_t(H261BitReader&)>& read,
              const std::string& tail = "1011 0110 1110 0101 1") {
    BitWriter w;
    w.PutBits(bits);
    // The tail puts other bits directly behind the code, so a decoder that takes one bit too many
    // or too few gives a different count.
    w.PutBits(tail);
    std::vector<uint8_t> bytes = w.Bytes();
    H261BitReader r;
    r.Reset(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    int32_t v = read(r);
    return {v, r.BitsConsumed()};
}

// Counts only the characters 0 and 1, because the code strings are grouped with spaces: "0000 0011
// 000" has 13 characters but a length of 11.
int Length(const std::string& bits) {
    int n = 0;
    for (char c : bits) n += (c == '0' || c == '1');
    return n;
}

TEST(CodeTables, EveryMacroblockAddressIncrement) {
    for (const auto& c : h261_test::kMbaCodes) {
        Read r = ReadCode(c.bits, [](H261BitReader& b) { return H261DecodeMba(b, Tables()); });
        EXPECT_EQ(r.value, c.value) << c.bits;
        EXPECT_EQ(r.consumed, Length(c.bits)) << c.bits;
    }
    // Stuffing and the start code come back through the same decoder as the increments, as named
    // values of their own, so they are checked apart from the list.
    Read stuffing = ReadCode(h261_test::kMbaStuffing, [](H261BitReader& b) { return H261DecodeMba(b, Tables()); });
    EXPECT_EQ(stuffing.value, kMbaStuffing);
    EXPECT_EQ(stuffing.consumed, 11);
    Read start = ReadCode(h261_test::kStartCodePrefix, [](H261BitReader& b) { return H261DecodeMba(b, Tables()); });
    EXPECT_EQ(start.value, kMbaStartCode);
    // Fifteen zeros and the 1 that ends them: the prefix is consumed whole, and the reader stands
    // on the bit after it.
    EXPECT_EQ(start.consumed, 16);
}

TEST(CodeTables, EveryMacroblockType) {
    for (const auto& c : h261_test::kMtypeCodes) {
        Read r = ReadCode(c.bits, [](H261BitReader& b) { return H261DecodeMtype(b, Tables()); });
        EXPECT_EQ(r.value, c.value) << c.bits;
        EXPECT_EQ(r.consumed, Length(c.bits)) << c.bits;
    }
}

TEST(CodeTables, EveryMotionVectorDifference) {
    for (const auto& c : h261_test::kMvdCodes) {
        Read r = ReadCode(c.bits, [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); });
        EXPECT_EQ(r.value, c.value) << c.bits;
        EXPECT_EQ(r.consumed, Length(c.bits)) << c.bits;
    }
}

TEST(CodeTables, EveryCodedBlockPattern) {
    // Without the size check a shortened list would pass the loop unnoticed. Six blocks give 64
    // patterns, and the one with no coded block has no code, which leaves 63.
    EXPECT_EQ(h261_test::kCbpCodes.size(), 63u);
    for (const auto& c : h261_test::kCbpCodes) {
        Read r = ReadCode(c.bits, [](H261BitReader& b) { return H261DecodeCbp(b, Tables()); });
        EXPECT_EQ(r.value, c.value) << c.bits;
        EXPECT_EQ(r.consumed, Length(c.bits)) << c.bits;
    }
}

TEST(CodeTables, EveryCoefficientWithBothSignsInBothTables) {
    for (const auto& c : h261_test::kTcoeffCodes) {
        for (int sign : {1, -1}) {
            int level = sign * c.level;
            // The decoders pack the run above the level's low eight bits: run 3 with level 1 gives
            // 0x301, with level -1 gives 0x3FF. Without the mask, a negative level's upper one
            // bits would overwrite the run.
            int32_t want = (c.run << 8) | (level & 0xFF);
            std::string ordinary = h261_test::CoefficientCode(c.run, level, false);
            Read r = ReadCode(ordinary, [](H261BitReader& b) { return H261DecodeTcoeff(b, Tables()); });
            EXPECT_EQ(r.value, want) << ordinary;
            EXPECT_EQ(r.consumed, Length(ordinary)) << ordinary;
            // Asks for the code as it is written at the start of an inter block. Run 0 with level
            // 1 or -1 is the pair whose code is shorter there, yet the packed value must be the
            // same in both tables.
            std::string first = h261_test::CoefficientCode(c.run, level, true);
            Read f = ReadCode(first, [](H261BitReader& b) { return H261DecodeFirstTcoeff(b, Tables()); });
            EXPECT_EQ(f.value, want) << first;
            EXPECT_EQ(f.consumed, Length(first)) << first;
        }
    }
}

TEST(CodeTables, EndOfBlockOnlyInTheOrdinaryTable) {
    // In the ordinary table 10 ends the block, so run 0 level +1 has to be written 110 there.
    Read eob = ReadCode("10", [](H261BitReader& b) { return H261DecodeTcoeff(b, Tables()); });
    EXPECT_EQ(eob.value, kTcoeffEndOfBlock);
    EXPECT_EQ(eob.consumed, 2);
    // As an inter block's first coefficient, 10 is run 0 level +1.
    Read first = ReadCode("10", [](H261BitReader& b) { return H261DecodeFirstTcoeff(b, Tables()); });
    EXPECT_EQ(first.value, 0x001);
    EXPECT_EQ(first.consumed, 2);
}

TEST(CodeTables, EscapeIsFollowedByRunAndLevel) {
    // 0000 01, then run 000011 and level 1111 1111: run 3, level -1.
    for (auto read : {H261DecodeTcoeff, H261DecodeFirstTcoeff}) {
        // ReadCode drops its reader after one code. Here the run and the level must be read on
        // from the same reader, so the test sets one up itself.
        BitWriter w;
        w.PutBits("000001 000011 11111111");
        std::vector<uint8_t> bytes = w.Bytes();
        H261BitReader r;
        r.Reset(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        EXPECT_EQ(read(r, Tables()), kTcoeffEscape);
        // Only the escape's own six bits may be gone; the 14 bits of run and level are left for
        // the caller to read.
        EXPECT_EQ(r.BitsConsumed(), 6);
        EXPECT_EQ(r.Read(6), 3u);
        // Read returns the eight bits unsigned, 0xFF here; the cast gives them their two's
        // complement sign.
        EXPECT_EQ(static_cast<int8_t>(r.Read(8)), -1);
    }
}

TEST(CodeTables, LongCodesAndTheirUnusedBits) {
    // 0000 0011 000 is increment 33; 0000 0100 10 is 21 and leaves the next bit.
    Read mba33 = ReadCode("00000011000", [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }, "1111");
    EXPECT_EQ(mba33.value, 33);
    EXPECT_EQ(mba33.consumed, 11);
    // This code is one bit shorter than the one for 33. With a 1 right behind it, a count of 10
    // shows that the eleventh bit was looked at, at most, and not taken.
    Read mba21 = ReadCode("0000010010", [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }, "1111");
    EXPECT_EQ(mba21.value, 21);
    EXPECT_EQ(mba21.consumed, 10);
    // 0000 0011 001 as a vector difference is 16 (read as -16 by the layer above).
    Read mvd = ReadCode("00000011001", [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); });
    EXPECT_EQ(mvd.value, 16);
    EXPECT_EQ(mvd.consumed, 11);
}

TEST(CodeTables, CodesThatMatchNothingAreInvalid) {
    // Several cases miss a real code narrowly: 0000 0001 110 differs from stuffing in its last
    // bit, fourteen zeros and a 1 are one zero short of a start code, and 0000 0011 000 is
    // increment 33 but no vector difference. The lambdas bind the tables, so decoders of all kinds
    // fit one field.
    const struct {
        const char* name;
        const char* bits;
        std::function<int32_t(H261BitReader&)> read;
    } cases[] = {
        {"TCOEFF nine zeros", "000000000 1111", [](H261BitReader& b) { return H261DecodeTcoeff(b, Tables()); }},
        {"first TCOEFF nine zeros", "000000000 1111",
         [](H261BitReader& b) { return H261DecodeFirstTcoeff(b, Tables()); }},
        {"MBA 0000 0010", "00000010 1111", [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }},
        {"MBA 0000 0001 not stuffing", "00000001 110 1", [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }},
        {"MBA fourteen zeros and a 1", "00000000000000 1 111",
         [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }},
        {"MVD 0000 0000", "00000000 1111", [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); }},
        {"MVD 0000 0001", "00000001 1111", [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); }},
        {"MVD 0000 0010", "00000010 1111", [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); }},
        {"MVD 0000 0011 000", "00000011000 1", [](H261BitReader& b) { return H261DecodeMvd(b, Tables()); }},
        {"MTYPE ten zeros", "0000000000 1", [](H261BitReader& b) { return H261DecodeMtype(b, Tables()); }},
        {"CBP nine zeros", "000000000 1", [](H261BitReader& b) { return H261DecodeCbp(b, Tables()); }},
        {"CBP 0000 0000 1", "000000001 1", [](H261BitReader& b) { return H261DecodeCbp(b, Tables()); }},
    };
    for (const auto& c : cases) {
        BitWriter w;
        w.PutBits(c.bits);
        std::vector<uint8_t> bytes = w.Bytes();
        H261BitReader r;
        r.Reset(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        // Only the value is checked; how far the reader moves when nothing matches is left open.
        EXPECT_EQ(c.read(r), -1) << c.name;
    }
}

TEST(CodeTables, StartCodesWithPaddingBeforeThem) {
    // Zero padding before a start code (up to a byte boundary and more)
    // still reads as one start code, consumed through its 1 bit.
    for (int zeros : {15, 16, 22, 40}) {
        // Fifteen zeros are the least a start code has, so the other cases carry 1, 7 and 25 bits
        // of padding. With 40 zeros the decoder must consume 41 bits.
        std::string bits(static_cast<size_t>(zeros), '0');
        Read r = ReadCode(bits + "1", [](H261BitReader& b) { return H261DecodeMba(b, Tables()); }, "0101");
        EXPECT_EQ(r.value, kMbaStartCode) << zeros;
        EXPECT_EQ(r.consumed, zeros + 1) << zeros;
    }
    // Nothing but zeros to the end of the data: the picture's end.
    for (const std::string& bits : {std::string("0000000000"), std::string("000"), std::string()}) {
        BitWriter w;
        // The leading 1 guarantees some data even for the empty string. Once it is skipped, the
        // reader stands one bit into a byte with only zeros ahead.
        w.Put(1, 1);
        w.PutBits(bits);
        std::vector<uint8_t> bytes = w.Bytes();
        H261BitReader r;
        r.Reset(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        r.Skip(1);
        EXPECT_EQ(H261DecodeMba(r, Tables()), kMbaStartCode) << bits;
    }
}

// Every 9-bit prefix that does not begin with six zeros is a code, and so
// is every completion of the longer prefixes: the tables leave no hole.
TEST(CodeTables, CoefficientTablesCoverTheirCodeSpace) {
    const H261VlcTables& t = Tables();
    // Index 8 is 0000 0100 0, the lowest nine-bit prefix with fewer than six leading zeros.
    // Prefixes 0 to 7 are left out because they belong to longer codes or to none.
    for (int p = 8; p < 512; ++p) {
        EXPECT_NE(t.tcoeff[p], kInvalid16) << p;
        EXPECT_NE(t.firstTcoeff[p], kInvalid16) << p;
    }
    for (auto& sub : t.tcoeffSub2) {
        for (uint16_t v : sub) EXPECT_NE(v, kInvalid16);
    }
    for (auto& sub : t.tcoeffSub4) {
        for (uint16_t v : sub) EXPECT_NE(v, kInvalid16);
    }
    for (uint16_t v : t.tcoeffSub5) EXPECT_NE(v, kInvalid16);
    // These two tables do have holes, so their invalid entries are counted exactly: a code left
    // out would raise the count, and a code spread over too many entries would lower it.
    int invalidTypes = 0, invalidPatterns = 0;
    for (uint8_t v : t.mtype) invalidTypes += v == kInvalid8;
    for (uint8_t v : t.cbp) invalidPatterns += v == kInvalid8;
    EXPECT_EQ(invalidTypes, 1);      // ten zeros
    EXPECT_EQ(invalidPatterns, 2);   // 0000 0000 0 and 0000 0000 1
}

}  // namespace
}  // namespace h261
