// Coding block rows of an 8-bit image into Graphics runs. Each block is
// read once into a rotating buffer and tested, in order, for unchanged (with
// a previous frame), one colour, repeat, repeat pair, a set of 2, 4 or 8
// colours, and otherwise stored as sixteen colours; a run is written when
// it ends.
#include <algorithm>
#include <cstring>

#include "codecs/graphics/smc_encoder.h"

namespace {

constexpr int kMaxRunBlocks = 256;    // kinds 0-3 with a count byte
constexpr int kMaxSetRunBlocks = 16;  // kinds 4-7

// Room for `bytes` more output bytes; otherwise the pass stops.
bool Room(SmcInstance* in, SmcRunState* s, size_t bytes) {
    if (s->overflow) return false;
    if (in->outputLimit != nullptr && (in->outputLimit < in->output || size_t(in->outputLimit - in->output) < bytes)) {
        s->overflow = true;
        return false;
    }
    return true;
}

// One block into a buffer, 4 indices a line: `lines` lines of `width`
// pixels from the source, the other positions copies of its first pixel.
void ReadBlock(uint8_t* buffer, const uint8_t* source, uint32_t rowBytes, int lines, int width) {
    const uint8_t first = source[0];
    std::memset(buffer, first, 16);
    for (int r = 0; r < lines; ++r) std::memcpy(buffer + 4 * r, source + size_t(r) * rowBytes, size_t(width));
}

// The block's pixels inside the image equal the previous frame's.
bool SameAsPrevious(const uint8_t* buffer, const uint8_t* previous, uint32_t rowBytes, int lines, int width,
                    uint32_t mask) {
    for (int r = 0; r < lines; ++r) {
        uint32_t a = 0;
        uint32_t b;
        std::memcpy(&a, previous + size_t(r) * rowBytes, size_t(width));
        std::memcpy(&b, buffer + 4 * r, 4);
        if (((a ^ b) & mask) != 0) return false;
    }
    return true;
}

void CollectColors(SmcRunState* s) {
    uint64_t seen[4] = {};
    int16_t count = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t c = s->currentBlock[i];
        uint64_t& word = seen[c >> 6];
        const uint64_t bit = uint64_t{1} << (c & 63);
        if ((word & bit) == 0) {
            word |= bit;
            s->blockColors[count++] = c;
        }
    }
    s->blockColorCount = count;
}

bool SameBlock(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 16) == 0; }

// Opcode of kinds 0-3: the count in the low bits up to 16 blocks, else a
// count byte after the variant opcode.
void WriteCountOpcode(SmcInstance* in, uint16_t kind, int n) {
    if (n <= 16) {
        *in->output++ = static_cast<uint8_t>((kind << 5) + (n - 1));
    } else {
        *in->output++ = static_cast<uint8_t>((kind << 5) | 0x10);
        *in->output++ = static_cast<uint8_t>(n - 1);
    }
}

// The per-block codes of a run of a set kind with K colours: every pixel's
// position in the set, line 0 in the highest bits.
template <int K>
void WriteCodes(SmcInstance* in, SmcRunState* s, int n, bool fromBuffer) {
    uint8_t position[256] = {};
    for (int i = 0; i < s->runColorCount; ++i) position[s->runColors[i]] = static_cast<uint8_t>(i);
    const int lines = in->partialLastRow ? in->lastRowLines : 4;
    for (int b = 0; b < n; ++b) {
        uint8_t p[16] = {};   // missing lines of a partial row code as position 0
        if (fromBuffer) {
            for (int i = 0; i < 16; ++i) p[i] = position[s->currentBlock[i]];
        } else {
            const uint8_t* source = s->runSource + 4 * b;
            for (int r = 0; r < lines; ++r) {
                const uint8_t* line = source + size_t(r) * in->sourceRowBytes;
                for (int j = 0; j < 4; ++j) p[4 * r + j] = position[line[j]];
            }
        }
        uint8_t* out = in->output;
        if constexpr (K == 2) {
            uint32_t bits = 0;
            for (int i = 0; i < 16; ++i) bits |= uint32_t{p[i]} << (15 - i);
            out[0] = static_cast<uint8_t>(bits >> 8);
            out[1] = static_cast<uint8_t>(bits);
        } else if constexpr (K == 4) {
            for (int r = 0; r < 4; ++r) {
                out[r] = static_cast<uint8_t>(p[4 * r] << 6 | p[4 * r + 1] << 4 | p[4 * r + 2] << 2 | p[4 * r + 3]);
            }
        } else {
            uint32_t rows[4];
            for (int r = 0; r < 4; ++r) {
                rows[r] = uint32_t{p[4 * r]} << 9 | uint32_t{p[4 * r + 1]} << 6 | uint32_t{p[4 * r + 2]} << 3 |
                          p[4 * r + 3];
            }
            for (int w = 0; w < 3; ++w) {
                const uint32_t word = rows[w] << 4 | ((rows[3] >> (8 - 4 * w)) & 15);
                out[2 * w] = static_cast<uint8_t>(word >> 8);
                out[2 * w + 1] = static_cast<uint8_t>(word);
            }
        }
        in->output += SmcCodeBytes(K);
    }
}

}  // namespace

void SmcEmitRun(SmcInstance* in, SmcRunState* s, bool codesFromBuffer) {
    const int n = s->runCount + 1;
    if (s->runType != kSmcKindNone && !s->overflow) {
        switch (s->runType) {
            case kSmcKindUnchanged:
            case kSmcKindRepeat:
            case kSmcKindRepeatPair:
                if (Room(in, s, 2)) WriteCountOpcode(in, s->runType, n);
                break;
            case kSmcKindOneColor:
                if (Room(in, s, 3)) {
                    WriteCountOpcode(in, s->runType, n);
                    *in->output++ = s->runColors[0];
                }
                break;
            case kSmcKindTwoColors:
            case kSmcKindFourColors:
            case kSmcKindEightColors: {
                const int k = s->runType == kSmcKindTwoColors ? 2 : s->runType == kSmcKindFourColors ? 4 : 8;
                // Checked for the larger, new-set form before the lookup, so
                // that a slot never records bytes that were not written.
                if (!Room(in, s, 1 + size_t(k) + size_t(n) * SmcCodeBytes(k))) break;
                const int16_t slot = k == 2   ? SmcFindPairInCache(in, s)
                                     : k == 4 ? SmcFindQuadInCache(in, s)
                                              : SmcFindOctetInCache(in, s);
                const uint8_t base = static_cast<uint8_t>(s->runType << 5);
                if (slot >= 0) {
                    *in->output++ = static_cast<uint8_t>(base + 0x10 + (n - 1));
                    *in->output++ = static_cast<uint8_t>(slot);
                } else {
                    *in->output++ = static_cast<uint8_t>(base + (n - 1));
                    std::memcpy(in->output, s->runColors, size_t(k));
                    in->output += k;
                }
                if (k == 2) WriteCodes<2>(in, s, n, codesFromBuffer);
                if (k == 4) WriteCodes<4>(in, s, n, codesFromBuffer);
                if (k == 8) WriteCodes<8>(in, s, n, codesFromBuffer);
                break;
            }
            default:   // sixteen colours: the opcode goes into the byte reserved for it
                *s->opcodePosition = static_cast<uint8_t>((kSmcKindSixteenColors << 5) + (n - 1));
                break;
        }
    }
    // The new run starts at the current block, with its colours; set
    // positions beyond them are zero.
    s->runColorCount = std::min<int16_t>(s->blockColorCount, 8);
    std::memset(s->runColors, 0, sizeof s->runColors);
    std::memcpy(s->runColors, s->blockColors, size_t(s->runColorCount));
    s->runCount = -1;
    s->runSource = s->currentSource;
}

uint16_t SmcMergeRunColors(SmcRunState* s, int16_t limit) {
    uint8_t merged[8];
    std::memcpy(merged, s->runColors, sizeof merged);
    int16_t count = s->runColorCount;
    for (int i = 0; i < s->blockColorCount; ++i) {
        const uint8_t c = s->blockColors[i];
        if (std::find(merged, merged + count, c) != merged + count) continue;
        if (count >= limit) return 0;
        merged[count++] = c;
    }
    std::memcpy(s->runColors, merged, sizeof merged);
    s->runColorCount = count;
    return 1;
}

ComponentResult SmcEncodeBlockRows(SmcInstance* in) {
    SmcRunState s;
    const uint32_t sourceRowBytes = in->sourceRowBytes;
    const uint32_t previousRowBytes = in->previousRowBytes;
    const int columns = in->blockColumns;
    const int remainder = in->widthRemainder;
    const uint32_t header0 = in->header;

    for (unsigned r = 0; r < in->blockRows; ++r) {
        in->partialLastRow = (r + 1 == in->blockRows && in->lastRowLines != 0) ? 1 : 0;
        const int lines = in->partialLastRow ? in->lastRowLines : 4;
        uint8_t* const rowSource = in->cursor;
        uint8_t* const rowPrevious = in->previous;
        s.runType = kSmcKindNone;
        s.runCount = -1;

        for (int col = 0; col < columns; ++col) {
            // 1. Rotate the buffers.
            uint8_t* freed = s.twoBack;
            s.twoBack = s.previousBlock;
            s.previousBlock = s.currentBlock;
            s.currentBlock = freed;

            // 2. Read the block; the partial last column starts a run of its own.
            const bool partialColumn = remainder != 0 && col == columns - 1;
            const int width = partialColumn ? remainder : 4;
            s.currentSource = in->cursor;
            if (partialColumn) {
                SmcEmitRun(in, &s);
                s.runType = kSmcKindNone;
            }
            ReadBlock(s.currentBlock, in->cursor, sourceRowBytes, lines, width);
            in->cursor += 4;

            // 3. Unchanged since the previous frame.
            bool coded = false;
            if (in->previous != nullptr) {
                const bool same = SameAsPrevious(s.currentBlock, in->previous, previousRowBytes, lines, width,
                                                 partialColumn ? in->columnMask : 0xFFFFFFFFu);
                in->previous += 4;
                if (same) {
                    in->header &= ~(uint32_t{kSmcFlagNoUnchanged} << 24);
                    if (!(s.runType == kSmcKindUnchanged && s.runCount + 1 < kMaxRunBlocks)) {
                        SmcEmitRun(in, &s);
                        s.runType = kSmcKindUnchanged;
                    }
                    ++in->skippedBlocks;
                    coded = true;
                }
            }

            if (!coded) {
                // 4. Its distinct colours.
                CollectColors(&s);
                const int colors = s.blockColorCount;

                if (colors == 1) {
                    // 5. One colour.
                    if (!(s.runType == kSmcKindOneColor && s.runColors[0] == s.blockColors[0] &&
                          s.runCount + 1 < kMaxRunBlocks)) {
                        SmcEmitRun(in, &s);
                        s.runType = kSmcKindOneColor;
                    }
                    coded = true;
                } else if (s.runType != kSmcKindUnchanged && s.runType != kSmcKindNone) {
                    if (SameBlock(s.currentBlock, s.previousBlock)) {
                        // 6. A repeat of the block to its left.
                        in->header &= ~(uint32_t{kSmcFlagNoRepeats} << 24);
                        if (!(s.runType == kSmcKindRepeat && s.runCount + 1 < kMaxRunBlocks)) {
                            SmcEmitRun(in, &s);
                            s.runType = kSmcKindRepeat;
                        }
                        coded = true;
                    } else if (col != 1 && col != columns - 1 && !(remainder != 0 && col == columns - 2) &&
                               SameBlock(s.currentBlock, s.twoBack)) {
                        // 7. With the next block, a repeat of the two blocks before.
                        ReadBlock(s.spareBlock, in->cursor, sourceRowBytes, lines, 4);
                        const bool refused =
                            in->previous != nullptr && s.runType != kSmcKindRepeatPair && s.runCount == 0;
                        if (SameBlock(s.spareBlock, s.previousBlock) && !refused) {
                            in->cursor += 4;
                            if (in->previous != nullptr) in->previous += 4;
                            ++col;
                            uint8_t* spare = s.twoBack;
                            s.twoBack = s.previousBlock;
                            s.previousBlock = s.currentBlock;
                            s.currentBlock = s.spareBlock;
                            s.spareBlock = spare;
                            in->header &= ~(uint32_t{kSmcFlagNoRepeats} << 24);
                            if (!(s.runType == kSmcKindRepeatPair && s.runCount + 1 < kMaxRunBlocks)) {
                                SmcEmitRun(in, &s);
                                s.runType = kSmcKindRepeatPair;
                            }
                            coded = true;
                        }
                    }
                }

                if (!coded && colors <= 8) {
                    // 8. A set of 2, 4 or 8 colours.
                    const uint16_t kind = colors == 2   ? kSmcKindTwoColors
                                          : colors <= 4 ? kSmcKindFourColors
                                                        : kSmcKindEightColors;
                    const int16_t limit = colors == 2 ? 2 : colors <= 4 ? 4 : 8;
                    if (!(s.runType == kind && s.runCount + 1 < kMaxSetRunBlocks && SmcMergeRunColors(&s, limit))) {
                        SmcEmitRun(in, &s);
                        s.runType = kind;
                    }
                } else if (!coded) {
                    // 9. Sixteen colours, stored as they are.
                    if (!(s.runType == kSmcKindSixteenColors && s.runCount + 1 < kMaxSetRunBlocks)) {
                        SmcEmitRun(in, &s);
                        s.runType = kSmcKindSixteenColors;
                        if (Room(in, &s, 1)) s.opcodePosition = in->output++;
                    }
                    if (Room(in, &s, 16)) {
                        std::memcpy(in->output, s.currentBlock, 16);
                        in->output += 16;
                    }
                }
            }
            // 10. The block joins the pending run.
            ++s.runCount;
            if (s.overflow) break;
        }
        // The row's last run; the codes of a partial last column come from its buffer.
        if (!s.overflow) SmcEmitRun(in, &s, remainder != 0);
        if (s.overflow) {
            in->header = header0;
            in->partialLastRow = 0;
            return ErrBadParameter;
        }
        in->cursor = rowSource + 4 * size_t(sourceRowBytes);
        in->previous = rowPrevious != nullptr ? rowPrevious + 4 * size_t(previousRowBytes) : nullptr;
    }
    in->partialLastRow = 0;
    return noErr;
}
