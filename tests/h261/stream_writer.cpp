/*
 * Syntax elements become bits here in stream order. StreamWriter turns headers, macroblocks and
 * blocks into fixed-length fields and table codes, and BitWriter appends them without aligning
 * anything to bytes. The caller sets the order: a picture header, then groups, each followed by
 * its macroblocks. Little is validated, so tests can also write unusual streams; a value missing
 * from a code table throws.
 */
#include "stream_writer.h"

#include <stdexcept>

#include "h261_codes.h"

namespace h261_test {

// Bits go out highest first, and only the low ones asked for are kept: Put(5, 3) on an empty
// writer gives the byte 0xA0.
void BitWriter::Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        // A byte is added only when its first bit is due, so the last byte is already padded with
        // zeros and no empty byte trails.
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bitCount_ % 8));
        ++bitCount_;
    }
}

void BitWriter::PutBits(const std::string& bits) {
    for (char c : bits) {
        if (c == '0' || c == '1') Put(c == '1' ? 1u : 0u, 1);
    }
}

namespace {

const char* Find(const std::vector<CodeOf>& codes, int value) {
    for (const CodeOf& c : codes) {
        if (c.value == value) return c.bits;
    }
    throw std::invalid_argument("no code for value " + std::to_string(value));
}

}  // namespace

std::string MbaCode(int increment) { return Find(kMbaCodes, increment); }
std::string MtypeCode(int type) { return Find(kMtypeCodes, type); }
// Vector differences that are 32 apart share a code, so the table is searched by the value modulo
// 32: -15 and 17 both look up 17.
std::string MvdCode(int difference) { return Find(kMvdCodes, ((difference % 32) + 32) % 32); }
std::string CbpCode(int pattern) { return Find(kCbpCodes, pattern); }

std::string CoefficientCode(int run, int level, bool first) {
    int magnitude = level < 0 ? -level : level;
    std::string sign = level < 0 ? "1" : "0";
    // This short form works only for the first coefficient of an inter block, where no end of
    // block can occur. Later, a 1 followed by 0 would read as the end of the block.
    if (first && run == 0 && magnitude == 1) return "1" + sign;
    for (const CoefficientCodeOf& c : kTcoeffCodes) {
        if (c.run == run && c.level == magnitude) return c.bits + sign;
    }
    return "";
}

StreamWriter& StreamWriter::Picture(bool cif, int temporalReference, int spareBytes) {
    // Fifteen zeros, a one and four zeros: the group start code with group number 0.
    writer_.Put(0x00010, 20);
    writer_.Put(static_cast<uint32_t>(temporalReference), 5);
    // PTYPE: split screen, document camera, freeze release, source format,
    // two spare bits (set to 1).
    writer_.Put(cif ? 0x07u : 0x03u, 6);
    for (int i = 0; i < spareBytes; ++i) {
        // A 1 announces each spare byte and the 0 after the loop ends them, so three bytes take 27
        // bits before that 0.
        writer_.Put(1, 1);
        writer_.Put(0xA5, 8);
    }
    writer_.Put(0, 1);
    return *this;
}

StreamWriter& StreamWriter::Gob(int number, int quantiser, int spareBytes) {
    writer_.Put(1, 16);
    writer_.Put(static_cast<uint32_t>(number), 4);
    writer_.Put(static_cast<uint32_t>(quantiser), 5);
    for (int i = 0; i < spareBytes; ++i) {
        writer_.Put(1, 1);
        writer_.Put(0x5A, 8);
    }
    writer_.Put(0, 1);
    return *this;
}

void StreamWriter::Block(const CodedBlock& block, bool intra) {
    // The next zigzag position to fill; a run is the distance from it. Inter positions 0 and 5
    // give runs 0 and 4.
    int next = 0;
    if (intra) {
        writer_.Put(static_cast<uint32_t>(block.dc), 8);
        next = 1;
    }
    bool first = !intra;
    // Without a coefficient the block would open with the end-of-block code, whose leading 1 a
    // decoder takes for the short first coefficient.
    if (!intra && block.coefficients.empty()) throw std::invalid_argument("a coded inter block needs a coefficient");
    for (auto [position, level] : block.coefficients) {
        int run = position - next;
        std::string code = block.escapeAll ? "" : CoefficientCode(run, level, first);
        if (code.empty()) {
            writer_.PutBits(kEscape);
            writer_.Put(static_cast<uint32_t>(run), 6);
            // The level is written as an 8-bit two's complement number, so -2 becomes 0xFE.
            writer_.Put(static_cast<uint32_t>(level) & 0xFF, 8);
        } else {
            writer_.PutBits(code);
        }
        first = false;
        next = position + 1;
    }
    if (!block.omitEndOfBlock) writer_.PutBits(kEndOfBlock);
}

StreamWriter& StreamWriter::Macroblock(const CodedMacroblock& mb) {
    for (int i = 0; i < mb.stuffing; ++i) writer_.PutBits(kMbaStuffing);
    writer_.PutBits(MbaCode(mb.increment));
    writer_.PutBits(MtypeCode(mb.type));
    bool intra = mb.type <= 1;
    bool quant = mb.type == 1 || mb.type == 3 || mb.type == 6 || mb.type == 9;
    bool motion = mb.type >= 4;
    // Types 4 and 7 have a vector but no pattern, so they write no blocks at all.
    bool pattern = mb.type == 2 || mb.type == 3 || mb.type == 5 || mb.type == 6 || mb.type >= 8;
    if (quant) writer_.Put(static_cast<uint32_t>(mb.quantiser), 5);
    if (motion) {
        writer_.PutBits(MvdCode(mb.mvdx));
        writer_.PutBits(MvdCode(mb.mvdy));
    }
    if (pattern) writer_.PutBits(CbpCode(mb.pattern));
    // The highest of the six bits stands for block 0 and the lowest for block 5, so pattern 33
    // writes the first luma block and Cr.
    int coded = intra ? 63 : pattern ? mb.pattern : 0;
    for (int k = 0; k < 6; ++k) {
        if (coded & (32 >> k)) Block(mb.blocks[k], intra);
    }
    return *this;
}

CodedMacroblock FlatIntra(int increment, int lumaDc, int cbDc, int crDc) {
    CodedMacroblock mb;
    mb.increment = increment;
    mb.type = 0;
    for (int k = 0; k < 4; ++k) mb.blocks[k].dc = lumaDc;
    mb.blocks[4].dc = cbDc;
    mb.blocks[5].dc = crDc;
    return mb;
}

}  // namespace h261_test
