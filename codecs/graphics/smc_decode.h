// The Graphics decode loop, written once for every destination form and
// scale, and its scan-only form that walks the data and keeps the colour
// caches current without drawing.
//
// Every kind of block has its own straight-line code: the lines of a block
// are written at fixed offsets from the block's first pixel (four lines, or
// eight at 2x), per-block codes are taken apart with fixed shifts, and
// pixels go out as whole 32-bit words.
//
// Blocks follow one another across the whole frame: a run that reaches the
// end of its block row goes on in the next one, and a repeat or repeat pair
// copies the blocks before it in that order, also from the row above. What a
// run still owes the next row, and the last blocks of the row, are kept in
// the instance's frame walk so that the next block row, band or call goes on
// from there.
//
// The loop reads only below dataEnd; it stops, without storing its data
// position, row pointer or slot counters, when a run would pass the end of
// the data or break the format's rules (a run longer than the frame's blocks
// left, a repeat with no block before it in the frame, a block row beyond
// the band).
#pragma once

#include <algorithm>

#include "codecs/graphics/smc_instance.h"
#include "codecs/graphics/smc_pixels.h"
#include "platform/imaging.h"

namespace smc {

template <class P, int S>
struct Block {
    using Pixel = typename P::Pixel;
    static constexpr size_t kPixelBytes = sizeof(Pixel);
    static constexpr size_t kWidth = 4 * S * kPixelBytes;   // destination bytes of one block across

    static uint8_t* Line(uint8_t* block, size_t rowBytes, int r) { return block + size_t(r) * S * rowBytes; }

    // n blocks of one colour.
    static void Fill(uint8_t* block, size_t rowBytes, int n, Pixel c) {
        for (int r = 0; r < 4; ++r) {
            uint8_t* line = Line(block, rowBytes, r);
            for (int b = 0; b < n; ++b) PutLine<Pixel, S>(line + b * kWidth, rowBytes, c, c, c, c);
        }
    }

    // Two colours: a 16-bit code, row r in bits 15-12 - 4r, bit 3 of a
    // nibble the line's first pixel.
    static void Two(uint8_t* block, size_t rowBytes, const Pixel* set, const uint8_t* code) {
        const uint32_t bits = LoadBigEndian16(code);
        for (int r = 0; r < 4; ++r) {
            const uint32_t nibble = bits >> (12 - 4 * r);
            PutLine<Pixel, S>(Line(block, rowBytes, r), rowBytes, set[(nibble >> 3) & 1], set[(nibble >> 2) & 1],
                              set[(nibble >> 1) & 1], set[nibble & 1]);
        }
    }

    // Four colours: one byte a row, two bits a pixel from the top.
    static void Four(uint8_t* block, size_t rowBytes, const Pixel* set, const uint8_t* code) {
        for (int r = 0; r < 4; ++r) {
            const uint32_t byte = code[r];
            PutLine<Pixel, S>(Line(block, rowBytes, r), rowBytes, set[byte >> 6], set[(byte >> 4) & 3],
                              set[(byte >> 2) & 3], set[byte & 3]);
        }
    }

    // Eight colours: three big-endian words; rows 0-2 in their bits 15-4,
    // row 3 made of their low nibbles, three bits a pixel from the top.
    static void Eight(uint8_t* block, size_t rowBytes, const Pixel* set, const uint8_t* code) {
        const uint32_t w0 = LoadBigEndian16(code);
        const uint32_t w1 = LoadBigEndian16(code + 2);
        const uint32_t w2 = LoadBigEndian16(code + 4);
        const uint32_t rows[4] = {w0 >> 4, w1 >> 4, w2 >> 4, ((w0 & 15) << 8) | ((w1 & 15) << 4) | (w2 & 15)};
        for (int r = 0; r < 4; ++r) {
            const uint32_t v = rows[r];
            PutLine<Pixel, S>(Line(block, rowBytes, r), rowBytes, set[(v >> 9) & 7], set[(v >> 6) & 7],
                              set[(v >> 3) & 7], set[v & 7]);
        }
    }

    // Sixteen colours: the 16 indices, row by row.
    static void Sixteen(uint8_t* block, size_t rowBytes, const uint8_t* indices, const uint8_t* table) {
        for (int r = 0; r < 4; ++r) {
            const uint8_t* q = indices + 4 * r;
            PutLine<Pixel, S>(Line(block, rowBytes, r), rowBytes, P::Draw(P::Form(q[0], table), table),
                              P::Draw(P::Form(q[1], table), table), P::Draw(P::Form(q[2], table), table),
                              P::Draw(P::Form(q[3], table), table));
        }
    }
};

// Per-block code bytes of the set kinds.
template <int K>
inline constexpr size_t kCodeBytes = K == 2 ? 2 : K == 4 ? 4 : 6;

// Draws (or walks, Draw = false) blockRows block rows from in->cursor.
template <class P, int S, bool Draw>
ComponentResult DecodeRows(SmcInstance* in) {
    using Entry = typename P::Entry;
    using Pixel = typename P::Pixel;
    using B = Block<P, S>;
    constexpr ComponentResult kStopped = ErrCodecBadData;
    constexpr size_t kKept = kSmcKeptLineBytes;
    static_assert(2 * B::kWidth <= kKept);

    const uint8_t* p = in->cursor;
    const uint8_t* const end = in->dataEnd;
    if (p == nullptr || end < p) return kStopped;
    const uint8_t* table = nullptr;
    if (in->translation != nullptr && *in->translation != nullptr) {
        table = *in->translation + kTranslationTableHeaderSize;
    }
    Entry* const caches[3] = {reinterpret_cast<Entry*>(in->pairCacheAddr), reinterpret_cast<Entry*>(in->quadCacheAddr),
                              reinterpret_cast<Entry*>(in->octetCacheAddr)};
    uint32_t next[3] = {in->pairCount & 0xFF, in->quadCount & 0xFF, in->octetCount & 0xFF};
    SmcFrameWalk& walk = in->walk;

    const size_t rowBytes = in->destRowBytes;
    const size_t blockRowBytes = 4 * S * rowBytes;
    const int columns = in->blockColumns;
    uint8_t* row = in->output;

    auto available = [&](size_t count) { return size_t(end - p) >= count; };

    // A repeat (one block) or repeat pair (two) starting at column `done`
    // keeps the blocks before it: from this row, or from the row above. It
    // needs that many blocks before it in the frame.
    auto keepSource = [&](int done, int count) -> bool {
        if (walk.blocksBefore + uint32_t(done) < uint32_t(count)) return false;
        walk.runSourceKnown = Draw ? 1 : 0;
        if constexpr (Draw) {
            for (int j = done - count; j < done; ++j) {
                const int slot = j - (done - 2);
                if (j < 0 && !walk.tailKnown[j + 2]) walk.runSourceKnown = 0;
                for (int r = 0; r < 4; ++r) {
                    const uint8_t* from = j >= 0 ? B::Line(row, rowBytes, r) + size_t(j) * B::kWidth
                                                 : walk.tail + r * kKept + size_t(j + 2) * B::kWidth;
                    std::memcpy(walk.runSource + r * kKept + size_t(slot) * B::kWidth, from, B::kWidth);
                }
            }
        }
        return true;
    };

    // m blocks of a set kind with K colours from the slot the run names.
    auto setBlocks = [&]<int K>(int m, uint8_t* block) {
        constexpr size_t code = kCodeBytes<K>;
        if constexpr (Draw) {
            const Entry* set = caches[walk.runCache] + size_t(walk.runSlot) * K;
            Pixel colors[K];
            for (int i = 0; i < K; ++i) colors[i] = P::Draw(set[i], table);
            for (int b = 0; b < m; ++b, p += code, block += B::kWidth) {
                if constexpr (K == 2) B::Two(block, rowBytes, colors, p);
                if constexpr (K == 4) B::Four(block, rowBytes, colors, p);
                if constexpr (K == 8) B::Eight(block, rowBytes, colors, p);
            }
        } else {
            (void)block;
            p += size_t(m) * code;
        }
    };

    // Per-block bytes that m blocks of the walk's run read.
    auto blockBytes = [&](int m) -> size_t {
        switch (walk.runKind) {
            case kSmcKindTwoColors: return size_t(m) * kCodeBytes<2>;
            case kSmcKindFourColors: return size_t(m) * kCodeBytes<4>;
            case kSmcKindEightColors: return size_t(m) * kCodeBytes<8>;
            case kSmcKindSixteenColors: return size_t(m) * 16;
            default: return 0;
        }
    };

    // The next m blocks of the walk's run, at block.
    auto runBlocks = [&](int m, uint8_t* block) {
        switch (walk.runKind) {
            case kSmcKindUnchanged:
                break;
            case kSmcKindRepeat:
            case kSmcKindRepeatPair: {
                const bool pair = walk.runKind == kSmcKindRepeatPair;
                if constexpr (Draw) {
                    // Copies of blocks that were never drawn leave these as they are.
                    if (walk.runSourceKnown) {
                        for (int r = 0; r < 4; ++r) {
                            uint8_t* line = B::Line(block, rowBytes, r);
                            const uint8_t* source = walk.runSource + r * kKept;
                            for (int b = 0; b < m; ++b) {
                                const size_t slot = pair ? (walk.runPhase + b) & 1 : 1;
                                std::memcpy(line + b * B::kWidth, source + slot * B::kWidth, B::kWidth);
                                if constexpr (S == 2) {
                                    std::memcpy(line + rowBytes + b * B::kWidth, source + slot * B::kWidth, B::kWidth);
                                }
                            }
                        }
                    }
                }
                walk.runPhase = static_cast<uint8_t>((walk.runPhase + m) & 1);
                break;
            }
            case kSmcKindOneColor:
                if constexpr (Draw) B::Fill(block, rowBytes, m, P::Draw(P::Form(walk.runColor, table), table));
                break;
            case kSmcKindTwoColors:
                setBlocks.template operator()<2>(m, block);
                break;
            case kSmcKindFourColors:
                setBlocks.template operator()<4>(m, block);
                break;
            case kSmcKindEightColors:
                setBlocks.template operator()<8>(m, block);
                break;
            default:   // sixteen colours
                if constexpr (Draw) {
                    for (int b = 0; b < m; ++b) B::Sixteen(block + b * B::kWidth, rowBytes, p + 16 * b, table);
                }
                p += size_t(m) * 16;
                break;
        }
    };

    for (unsigned r = 0; r < in->blockRows; ++r) {
        if (walk.rowsLeft == 0) return kStopped;
        if constexpr (Draw) {
            if (in->bandEnd < row || size_t(in->bandEnd - row) < blockRowBytes) return kStopped;
        }
        uint8_t* block = row;
        int left = columns;
        // Blocks still owed by a run from the rows above come first.
        if (walk.runKind != kSmcKindNone) {
            const int m = int(std::min<uint32_t>(walk.runBlocksLeft, uint32_t(left)));
            if (!available(blockBytes(m))) return kStopped;
            runBlocks(m, block);
            walk.runBlocksLeft -= uint32_t(m);
            if (walk.runBlocksLeft == 0) walk.runKind = kSmcKindNone;
            left -= m;
            if constexpr (Draw) block += size_t(m) * B::kWidth;
        }
        while (left > 0) {
            if (!available(1)) return kStopped;
            const uint8_t op = *p++;
            const unsigned kind = op >> 5;
            const bool variant = (op & 0x10) != 0;
            uint32_t n = (op & 15) + 1;
            if (variant && kind <= kSmcKindOneColor) {
                if (!available(1)) return kStopped;
                n = *p++ + 1u;
            }
            const uint32_t span = kind == kSmcKindRepeatPair ? 2 * n : n;
            // A run may go on into the rows below, but not past the frame.
            if (span > uint32_t(left) && span - uint32_t(left) > (walk.rowsLeft - 1) * uint32_t(columns)) {
                return kStopped;
            }
            const int m = int(std::min<uint32_t>(span, uint32_t(left)));
            walk.runKind = static_cast<uint16_t>(kind);
            walk.runPhase = 0;
            switch (kind) {
                case kSmcKindRepeat:
                case kSmcKindRepeatPair:
                    if (!keepSource(columns - left, kind == kSmcKindRepeat ? 1 : 2)) return kStopped;
                    break;
                case kSmcKindOneColor:
                    if (!available(1)) return kStopped;
                    walk.runColor = *p++;
                    break;
                case kSmcKindTwoColors:
                case kSmcKindFourColors:
                case kSmcKindEightColors: {
                    const int cache = int(kind) - kSmcKindTwoColors;
                    const int colors = 2 << cache;
                    if (!available((variant ? 1 : size_t(colors)) + blockBytes(m))) return kStopped;
                    walk.runCache = static_cast<uint8_t>(cache);
                    if (variant) {
                        walk.runSlot = *p++;
                    } else {
                        // A new set goes into the slot at the cache's counter.
                        walk.runSlot = static_cast<uint8_t>(next[cache]);
                        Entry* set = caches[cache] + size_t(next[cache]) * colors;
                        for (int i = 0; i < colors; ++i) set[i] = P::Form(p[i], table);
                        p += colors;
                        next[cache] = (next[cache] + 1) & 0xFF;
                    }
                    break;
                }
                default:   // unchanged; sixteen colours, with or without bit 4
                    break;
            }
            if (!available(blockBytes(m))) return kStopped;
            runBlocks(m, block);
            if (span > uint32_t(m)) {
                walk.runBlocksLeft = span - uint32_t(m);
            } else {
                walk.runKind = kSmcKindNone;
            }
            if constexpr (Draw) block += size_t(m) * B::kWidth;
            left -= m;
        }

        // The row's last two blocks, for repeats at the start of the next.
        if (columns >= 2) {
            walk.tailKnown[0] = walk.tailKnown[1] = Draw ? 1 : 0;
            if constexpr (Draw) {
                for (int k = 0; k < 4; ++k) {
                    std::memcpy(walk.tail + k * kKept, B::Line(row, rowBytes, k) + size_t(columns - 2) * B::kWidth,
                                2 * B::kWidth);
                }
            }
        } else {
            walk.tailKnown[0] = Draw ? walk.tailKnown[1] : 0;
            walk.tailKnown[1] = Draw ? 1 : 0;
            if constexpr (Draw) {
                for (int k = 0; k < 4; ++k) {
                    uint8_t* kept = walk.tail + k * kKept;
                    std::memcpy(kept, kept + B::kWidth, B::kWidth);
                    std::memcpy(kept + B::kWidth, B::Line(row, rowBytes, k), B::kWidth);
                }
            }
        }
        walk.blocksBefore = std::min<uint32_t>(2, walk.blocksBefore + uint32_t(columns));
        --walk.rowsLeft;
        if constexpr (Draw) row += blockRowBytes;
    }

    in->cursor = const_cast<uint8_t*>(p);
    if constexpr (Draw) in->output = row;
    in->pairCount = next[0];
    in->quadCount = next[1];
    in->octetCount = next[2];
    return noErr;
}

}  // namespace smc
