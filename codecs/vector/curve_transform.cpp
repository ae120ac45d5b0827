// The colour transform: classification into its shortcuts (no transform,
// a copy of the paint colour, an exclusive-or of the pixels) and the
// general transform in a working colour space, with range conditions,
// matrices, the eighteen channel operations and result ranges.
#include "codecs/vector/curve_transform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/vector/curve_math.h"
#include "common/saturate.h"

namespace {

// Combines a source colour with a destination colour as a parameter block directs.
// CurveClassifyTransform reduces the block to a mode and flags, and CurveColorTransform follows
// them: copy converts the source to the destination's format, exclusive-or works on the packed
// pixels, and the rest goes to GeneralTransform. That path unpacks the block, converts both
// colours to the working space, runs Operate on each channel between the optional matrices, pins
// the results and converts back. Mode and flags must come from the same block beforehand, because
// GeneralTransform decides from the flags which matrices to apply and does not inspect the
// matrices itself.
constexpr int kMatrixEntries = 20;
// The byte offsets tile the block: a matrix takes 20 x 4 = 80 bytes, so 12, 92 and 172 lead to
// 252, and four 16-byte rules from 256 end at 320, where the flags begin.
constexpr int kSourceMatrixOffset = 12;
constexpr int kDestinationMatrixOffset = 92;
constexpr int kResultMatrixOffset = 172;
constexpr int kRangeFlagsOffset = 252;
constexpr int kRulesOffset = 256;
constexpr int kFlagsOffset = 320;
constexpr int kModeOffset = 324;
constexpr uint8_t kRangeInvertSource = 0x1;
constexpr uint8_t kRangeInvertDestination = 0x2;
constexpr uint8_t kRangeChannelZeroOnly = 0x4;
constexpr uint8_t kRuleLow16 = 0x1;
constexpr uint8_t kRuleSwap = 0x2;
constexpr uint8_t kOperationKeyColour = 7;

// The weight's meaning depends on the operation: the source's share in 3, the largest step in 4,
// and one component of the key in the key colour operation.
struct ChannelRule {
    uint8_t operation;
    uint8_t flags;
    uint16_t sourceLow, sourceHigh, destinationLow, destinationHigh, resultLow, resultHigh, weight;
};

// Unpacked form of the byte block. The stored flags and mode are not part of it; callers pass
// flags separately.
struct Block {
    uint32_t workingSpace;
    uint8_t marks[4];
    int32_t sourceMatrix[kMatrixEntries];
    int32_t destinationMatrix[kMatrixEntries];
    int32_t resultMatrix[kMatrixEntries];
    uint8_t rangeFlags;
    ChannelRule rules[4];
};

// Copies field by field with memcpy, so the bytes need no alignment; words are taken in the
// machine's own byte order. Bytes 4 to 7 are skipped.
Block ReadBlock(const uint8_t* b) {
    Block out{};
    std::memcpy(&out.workingSpace, b, 4);
    std::memcpy(out.marks, b + 8, 4);
    std::memcpy(out.sourceMatrix, b + kSourceMatrixOffset, sizeof out.sourceMatrix);
    std::memcpy(out.destinationMatrix, b + kDestinationMatrixOffset, sizeof out.destinationMatrix);
    std::memcpy(out.resultMatrix, b + kResultMatrixOffset, sizeof out.resultMatrix);
    out.rangeFlags = b[kRangeFlagsOffset];
    for (int k = 0; k < 4; ++k) {
        const uint8_t* r = b + kRulesOffset + 16 * k;
        ChannelRule& rule = out.rules[k];
        rule.operation = r[0];
        rule.flags = r[1];
        uint16_t words[7];
        std::memcpy(words, r + 2, sizeof words);
        rule.sourceLow = words[0];
        rule.sourceHigh = words[1];
        rule.destinationLow = words[2];
        rule.destinationHigh = words[3];
        rule.resultLow = words[4];
        rule.resultHigh = words[5];
        rule.weight = words[6];
    }
    return out;
}

// Bounds are inclusive, and a low above the high wraps round: 60000 to 5000 accepts 60000 and up
// as well as 5000 and down.
bool InRange(uint32_t v, uint16_t low, uint16_t high) { return low <= high ? v >= low && v <= high : v >= low || v <= high; }
bool FullRange(uint16_t low, uint16_t high) { return low == 0 && high == 65535; }

int32_t MatrixOutput(const int32_t* matrix, const int32_t (&v)[5], int column) {
    return CurveScalarProductDivide(5, v, 1, matrix + column, 4, 0x10000);
}

// Channel values may come out of file-supplied matrices at any 32-bit
// size: the operations work in 64 bits and saturate to 32.
int64_t Scale(int64_t a, int64_t b) { return CurveMulDiv(SaturateToInt32(a), SaturateToInt32(b), 65535); }
// Callers must rule out a zero divisor first, as the area checks in Operate do.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) { return CurveMulDiv(SaturateToInt32(a), SaturateToInt32(b), SaturateToInt32(c)); }

// Here a and b are the operands after any swap, with wa and wb as their weights, where 65535 is
// full. d is the destination's own component, unaffected by swap or matrix.
int32_t Operate(const ChannelRule& rule, int64_t a, int64_t b, int64_t wa, int64_t wb, int32_t d) {
    const int64_t weight = rule.weight;
    int64_t r;
    switch (rule.operation) {
        case 1: r = a; break;
        case 2: r = a + b; break;
        case 3: r = Scale(b, 65535 - weight) + Scale(a, weight); break;
        // Moves b towards a by at most the weight: with b = 90 and weight 20, a = 100 gives 100,
        // while a = 200 gives 110.
        case 4:
            if (std::abs(a - b) < weight) r = a;
            else r = a > b ? b + weight : b - weight;
            break;
        case 5: r = std::min(a, b); break;
        case 6: r = std::max(a, b); break;
        case 8: r = a & b; break;
        case 9: r = a | b; break;
        case 10: r = a ^ b; break;
        case 11: r = Scale(a, b); break;
        case 12: r = a + b - Scale(a, b); break;
        case 13: r = a + b - 2 * Scale(a, b); break;
        // Source over destination: b is first scaled by its weight, then the mix is divided by the
        // combined coverage. With wa = 65535 the area is 65535 and the result is a; with both
        // weights 0 there is nothing to divide by and b stays.
        case 14: {
            const int64_t area = wa + wb - Scale(wa, wb);
            if (area == 0) {
                r = b;
                break;
            }
            const int64_t bw = Scale(b, wb);
            r = MulDiv(Scale(a - bw, wa) + bw, 65535, area);
            break;
        }
        case 15: r = b + Scale(wa, a - b); break;
        // Keeps the parts where just one operand covers. Two full weights give t = 65535 and an
        // area of 0, so b is kept.
        case 16: {
            const int64_t t = Scale(wa, wb);
            const int64_t area = wa + wb - 2 * t;
            if (area == 0) {
                r = b;
                break;
            }
            r = MulDiv(wa, a, area) + MulDiv(wb, b, area) - MulDiv(t, a + b, area);
            break;
        }
        // Average weighted by coverage; two zero weights fall back to the plain mean.
        case 17: {
            const int64_t area = wa + wb;
            r = area == 0 ? (a + b) / 2 : MulDiv(a, wa, area) + MulDiv(b, wb, area);
            break;
        }
        // 0, and the key colour or an unknown operation on a channel the
        // rule does not define, keep the destination's value.
        default: r = d; break;
    }
    return SaturateToInt32(r);
}

// The low 16 bits are taken before pinning, so 65537 becomes 1 and -1 becomes 65535. A reversed
// range excludes the gap between its bounds and moves a value there to the nearer one: with low
// 60000 and high 10000 the midpoint is 35000, so 35000 goes to 60000 and 34999 to 10000.
int32_t PinResult(const ChannelRule& rule, int32_t v) {
    if (rule.flags & kRuleLow16) v &= 0xFFFF;
    const int32_t low = rule.resultLow, high = rule.resultHigh;
    if (low <= high) return std::clamp(v, low, high);
    if (v > high && v < low) return v >= ((low + high) >> 1) ? low : high;
    return v;
}

// The key colour: where source and destination agree under the mask the
// destination takes the key; where the destination is the key it takes the
// source.
void KeyColour(const Block& block, int n, const ColorValue& s, ColorValue* d, uint32_t destinationCode) {
    const uint32_t bits = (destinationCode >> 8) & 0xF;
    // Compares just the leading bits the destination format holds: 5 bits give 0xF800, and a count
    // of 0 compares all 16. Lower bits could differ merely through conversion.
    const uint16_t mask = bits == 0 ? 0xFFFF : static_cast<uint16_t>(0xFFFF << (16 - bits));
    bool same = true, isKey = true;
    for (int k = 0; k < n; ++k) {
        same = same && (s.components[k] & mask) == (d->components[k] & mask);
        isKey = isKey && (d->components[k] & mask) == (block.rules[k].weight & mask);
    }
    // Agreement is tested first, so when source and destination both equal the key, the
    // destination takes the key's exact words.
    if (same) {
        for (int k = 0; k < n; ++k) d->components[k] = block.rules[k].weight;
    } else if (isKey) {
        // The component words and the one after them, within the record.
        const int words = std::min(n + 1, 4);
        std::memcpy(d->components, s.components, sizeof(uint16_t) * static_cast<size_t>(words));
    }
}

void GeneralTransform(const ColorValue& source, ColorValue* destination, const Block& block, uint32_t flags) {
    const uint32_t space = block.workingSpace;
    // Capped at four because the rules, the component words and the result array hold four
    // entries.
    const int n = std::min(ColorWordCount(space), 4);
    ColorValue s = source;
    const ColorValue original = *destination;
    ColorValue d = *destination;
    CurveColorConvert(&s, space, nullptr);
    CurveColorConvert(&d, space, nullptr);
    const uint32_t destinationCode = original.code;

    if (block.rules[0].operation == kOperationKeyColour) {
        KeyColour(block, n, s, &d, destinationCode);
    } else {
        // Spaces without an alpha component count as fully covered.
        int32_t ws = 65535, wd = 65535;
        if (space == kColorCodeRgbAlpha) ws = s.components[3], wd = d.components[3];
        if (space == kColorCodeGrayAlpha) ws = s.components[1], wd = d.components[1];
        const bool useDestinationMatrix =
            (flags & kCurveTransferFlagDestinationMatrix) && !(flags & kCurveTransferFlagSourceCopy);
        int32_t vs[5] = {0, 0, 0, 0, 0x10000}, vd[5] = {0, 0, 0, 0, 0x10000};
        for (int k = 0; k < n; ++k) {
            vs[k] = s.components[k];
            if (useDestinationMatrix) vd[k] = d.components[k];
        }
        // Clearing the fifth input too makes the destination matrix yield 0, offsets included,
        // when the source copy flag is set; operation 1 without swap never reads that operand.
        if (!useDestinationMatrix) vd[4] = 0;
        // Column 3 of a matrix supplies the weight, replacing the alpha read above even where the
        // space has no alpha channel.
        if (flags & kCurveTransferFlagSourceMatrix) ws = MatrixOutput(block.sourceMatrix, vs, 3);
        if (useDestinationMatrix) wd = MatrixOutput(block.destinationMatrix, vd, 3);
        bool inSource = true, inDestination = true;
        int32_t result[4] = {0, 0, 0, 0};
        for (int k = 0; k < n; ++k) {
            const ChannelRule& rule = block.rules[k];
            const int32_t own = d.components[k];
            int32_t sv = s.components[k], dv = own;
            // Ranges test the components before any matrix is applied, and one channel outside
            // fails the whole colour, not just itself.
            inSource = inSource && InRange(static_cast<uint32_t>(sv), rule.sourceLow, rule.sourceHigh);
            inDestination = inDestination && InRange(static_cast<uint32_t>(dv), rule.destinationLow, rule.destinationHigh);
            if (flags & kCurveTransferFlagSourceMatrix) sv = MatrixOutput(block.sourceMatrix, vs, k);
            if (flags & kCurveTransferFlagDestinationMatrix) dv = MatrixOutput(block.destinationMatrix, vd, k);
            const bool swap = rule.flags & kRuleSwap;
            result[k] = Operate(rule, swap ? dv : sv, swap ? sv : dv, swap ? wd : ws, swap ? ws : wd, own);
        }
        // The invert bits flip the combined verdict, so an inverted condition passes as soon as
        // one channel lies outside its range.
        const bool sourceOk = inSource != ((block.rangeFlags & kRangeInvertSource) != 0);
        const bool destinationOk = inDestination != ((block.rangeFlags & kRangeInvertDestination) != 0);
        if (!sourceOk || !destinationOk) {
            *destination = original;
            return;
        }
        // Runs after the channel loop because each output may mix the results of several channels.
        if (flags & kCurveTransferFlagResultMatrix) {
            const int32_t v[5] = {result[0], result[1], result[2], result[3], 0x10000};
            for (int c = 0; c < 4; ++c) result[c] = MatrixOutput(block.resultMatrix, v, c);
        }
        // Pinning comes after the result matrix, so the ranges bound the final values; until here
        // results are full 32-bit.
        for (int k = 0; k < n; ++k) d.components[k] = static_cast<uint16_t>(PinResult(block.rules[k], result[k]));
    }
    if (!CurveColorConvert(&d, destinationCode, original.table)) {
        *destination = original;
        return;
    }
    *destination = d;
}

}  // namespace

// Answers 0 for an identity and the given bit otherwise, so the caller can or the answers
// together. Just the n x n corner and the first n offsets count: for n = 3, entries 0-2, 4-6, 8-10
// and 16-18.
uint32_t ColorMatrixIsIdentity(const int32_t* matrix, int n, uint32_t bit) {
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (matrix[4 * r + c] != (r == c ? 0x10000 : 0)) return bit;
        }
    }
    for (int c = 0; c < n; ++c) {
        if (matrix[16 + c] != 0) return bit;
    }
    return 0;
}

// An unsupported or indexed working space leaves the copy mode with no flags, set before the early
// return.
void CurveClassifyTransform(const uint8_t* bytes, uint8_t* mode, uint32_t* flags) {
    const Block block = ReadBlock(bytes);
    *mode = kCurveTransferModeCopy;
    *flags = 0;
    const uint32_t space = block.workingSpace;
    if (!ColorCodeSupported(space) || space == kColorCodeIndexed) return;
    const int n = std::min(ColorWordCount(space), 4);
    // With this bit set, rule 0 alone decides between the shortcuts.
    const int m = (block.rangeFlags & kRangeChannelZeroOnly) ? 1 : n;
    uint32_t f = 0;
    if (space != kColorCodeRgb || block.marks[0] || block.marks[1] || block.marks[2] || block.marks[3]) {
        f = kCurveTransferFlagActive;
    }
    f |= ColorMatrixIsIdentity(block.resultMatrix, n, kCurveTransferFlagResultMatrix) |
         ColorMatrixIsIdentity(block.destinationMatrix, n, kCurveTransferFlagDestinationMatrix) |
         ColorMatrixIsIdentity(block.sourceMatrix, n, kCurveTransferFlagSourceMatrix);
    const uint8_t common = block.rules[0].operation;
    bool copies = common == 1, general = (f & 0x0E) != 0;
    for (int k = 0; k < m; ++k) {
        const ChannelRule& r = block.rules[k];
        const bool fullInputs = FullRange(r.sourceLow, r.sourceHigh) && FullRange(r.destinationLow, r.destinationHigh);
        // Looser than the copy mode: result ranges and the low-16 bit are not considered, so the
        // source copy flag can accompany the general mode, where it switches off the destination
        // matrix.
        copies = copies && r.operation == 1 && !(r.flags & kRuleSwap) && fullInputs;
        // One deviation is enough to lose the shortcut: operation 10 throughout with a single
        // resultHigh of 65534 goes to the general mode.
        if (!fullInputs || !FullRange(r.resultLow, r.resultHigh) || (r.flags & (kRuleLow16 | kRuleSwap)) != 0 ||
            r.operation != common) {
            general = true;
        }
    }
    if (copies) f |= kCurveTransferFlagSourceCopy;
    if (!general && common == 1) {
        *mode = kCurveTransferModeCopy;
    } else if (!general && common == 10) {
        *mode = kCurveTransferModeXor;
        f |= kCurveTransferFlagActive;
    } else {
        *mode = kCurveTransferModeGeneral;
        f |= kCurveTransferFlagGeneral | kCurveTransferFlagActive;
    }
    *flags = f;
}

// The block is read in the general mode alone. A failed conversion leaves the destination as it
// was.
void CurveColorTransform(const ColorValue& source, ColorValue* destination, const uint8_t* block, uint8_t mode,
                         uint32_t flags) {
    if (mode == kCurveTransferModeCopy) {
        ColorValue result = source;
        if (CurveColorConvert(&result, destination->code, destination->table)) *destination = result;
        return;
    }
    if (mode == kCurveTransferModeXor) {
        // Works bit on bit without conversion, so both packed values should share one pixel
        // format.
        destination->packed ^= source.packed;
        return;
    }
    GeneralTransform(source, destination, ReadBlock(block), flags);
}

// The block must already carry its flags and mode at offsets 320 and 324; nothing here computes
// them. Both pixels get the same format, as the exclusive-or needs, and when a range condition or
// the conversion back fails the destination pixel is answered unchanged.
uint32_t CurveColorTransformPixel(const uint8_t* block, uint32_t source, uint32_t destination, uint32_t pixelKind) {
    uint32_t flags;
    std::memcpy(&flags, block + kFlagsOffset, sizeof flags);
    const uint8_t mode = block[kModeOffset];
    ColorValue s{pixelKind, 0, {0, 0, 0, 0}, source, nullptr};
    ColorValue d{pixelKind, 0, {0, 0, 0, 0}, destination, nullptr};
    CurveColorTransform(s, &d, block, mode, flags);
    return d.packed;
}
