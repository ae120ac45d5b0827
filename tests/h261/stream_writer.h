// A test-side H.261 encoder of hand-chosen syntax: pictures, groups and
// macroblocks of any type with the coefficients, vectors and patterns the
// test names, plus ways to write what a valid stream never holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace h261_test {

class BitWriter {
public:
    void Put(uint32_t value, int bits);
    void PutBits(const std::string& bits);   // '0' and '1'; other characters are ignored
    size_t BitCount() const { return bitCount_; }
    // The bits, the last byte filled with zeros.
    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// One coded block: for intra blocks the 8-bit DC value (255 stands for 128),
// then (zigzag position, level) pairs in increasing position.
struct CodedBlock {
    int dc = 128;
    std::vector<std::pair<int, int>> coefficients;
    bool escapeAll = false;     // write every coefficient with the escape code
    bool omitEndOfBlock = false;
};

struct CodedMacroblock {
    int increment = 1;          // macroblock address increment
    int type = 0;               // MTYPE row 0..9
    int quantiser = 0;          // MQUANT for types 1, 3, 6, 9
    int mvdx = 0, mvdy = 0;     // coded differences, -16..15
    int pattern = 0;            // CBP for the types that have one (intra: all six)
    CodedBlock blocks[6];
    int stuffing = 0;           // stuffing codes before the address
};

class StreamWriter {
public:
    // Picture start code, TR, PTYPE (CIF sets the source format bit), PEI 0.
    StreamWriter& Picture(bool cif, int temporalReference = 0, int spareBytes = 0);
    // Group start code, GN, GQUANT, GEI 0.
    StreamWriter& Gob(int number, int quantiser, int spareBytes = 0);
    StreamWriter& Macroblock(const CodedMacroblock& mb);
    StreamWriter& Bits(const std::string& bits) {
        writer_.PutBits(bits);
        return *this;
    }
    StreamWriter& Put(uint32_t value, int bits) {
        writer_.Put(value, bits);
        return *this;
    }
    size_t BitCount() const { return writer_.BitCount(); }
    std::vector<uint8_t> Bytes() const { return writer_.Bytes(); }

private:
    void Block(const CodedBlock& block, bool intra);
    BitWriter writer_;
};

// Codes of the Recommendation by value.
std::string MbaCode(int increment);
std::string MtypeCode(int type);
std::string MvdCode(int difference);   // -16..15 (or its pair)
std::string CbpCode(int pattern);
// The code of (run, level) with its sign bit, or "" when only the escape
// can carry it; first: the first coefficient of an inter block.
std::string CoefficientCode(int run, int level, bool first);

// An intra macroblock whose six blocks hold only the given DC values.
CodedMacroblock FlatIntra(int increment, int lumaDc, int cbDc, int crDc);

}  // namespace h261_test
