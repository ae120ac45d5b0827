// The Graphics decode loop, written once for every destination form and
// scale, and its scan-only form that walks the data and keeps the colour
// caches current without drawing.
//
// Every kind of block has its own straight-line code: the lines of a block
// are written at fixed offsets from the block's first pixel (four lines, or
// eight at 2x), per-block codes are taken apart with fixed shifts, and
// pixels go out as whole 32-bit words.
//
// The loop reads only below dataEnd; it stops, without storing its data
// position, row pointer or slot counters, when a run would pass the end of
// the data or break the format's rules (a run longer than its row, a repeat
// with nothing to its left, a block row beyond the band).
#pragma once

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

    // n copies of the `width` destination bytes left of each line (the upper
    // line of each doubled pair at 2x, copied to both lines of the pair).
    template <size_t Width>
    static void CopyLeft(uint8_t* block, size_t rowBytes, int n) {
        for (int r = 0; r < 4; ++r) {
            uint8_t* line = Line(block, rowBytes, r);
            uint8_t source[Width];
            std::memcpy(source, line - Width, Width);
            for (int b = 0; b < n; ++b) {
                std::memcpy(line + b * Width, source, Width);
                if constexpr (S == 2) std::memcpy(line + rowBytes + b * Width, source, Width);
            }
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

    const size_t rowBytes = in->destRowBytes;
    const size_t blockRowBytes = 4 * S * rowBytes;
    const int columns = in->blockColumns;
    uint8_t* row = in->output;

    auto available = [&](size_t count) { return size_t(end - p) >= count; };

    // A run of a set kind with K colours: a new set is read and stored in the
    // slot at the cache's counter, a cached one named by a slot byte; then
    // the n blocks' codes follow.
    auto setRun = [&]<int K>(int cache, bool cached, int n, uint8_t* block) -> bool {
        constexpr size_t code = kCodeBytes<K>;
        if (!available((cached ? 1 : K) + size_t(n) * code)) return false;
        Entry* set;
        if (cached) {
            set = caches[cache] + size_t(*p++) * K;
        } else {
            set = caches[cache] + size_t(next[cache]) * K;
            for (int i = 0; i < K; ++i) set[i] = P::Form(p[i], table);
            p += K;
            next[cache] = (next[cache] + 1) & 0xFF;
        }
        if constexpr (Draw) {
            Pixel colors[K];
            for (int i = 0; i < K; ++i) colors[i] = P::Draw(set[i], table);
            for (int b = 0; b < n; ++b, p += code, block += B::kWidth) {
                if constexpr (K == 2) B::Two(block, rowBytes, colors, p);
                if constexpr (K == 4) B::Four(block, rowBytes, colors, p);
                if constexpr (K == 8) B::Eight(block, rowBytes, colors, p);
            }
        } else {
            (void)block;
            p += size_t(n) * code;
        }
        return true;
    };

    for (unsigned r = 0; r < in->blockRows; ++r) {
        if constexpr (Draw) {
            if (in->bandEnd < row || size_t(in->bandEnd - row) < blockRowBytes) return kStopped;
        }
        uint8_t* block = row;
        int left = columns;
        while (left > 0) {
            if (!available(1)) return kStopped;
            const uint8_t op = *p++;
            const unsigned kind = op >> 5;
            const bool variant = (op & 0x10) != 0;
            int n = (op & 15) + 1;
            if (variant && kind <= kSmcKindOneColor) {
                if (!available(1)) return kStopped;
                n = *p++ + 1;
            }
            const int span = kind == kSmcKindRepeatPair ? 2 * n : n;
            if constexpr (Draw) {
                const int done = columns - left;
                if (span > left) return kStopped;
                if (kind == kSmcKindRepeat && done < 1) return kStopped;
                if (kind == kSmcKindRepeatPair && done < 2) return kStopped;
            }
            switch (kind) {
                case kSmcKindUnchanged:
                    break;
                case kSmcKindRepeat:
                    if constexpr (Draw) B::template CopyLeft<B::kWidth>(block, rowBytes, n);
                    break;
                case kSmcKindRepeatPair:
                    if constexpr (Draw) B::template CopyLeft<2 * B::kWidth>(block, rowBytes, n);
                    break;
                case kSmcKindOneColor: {
                    if (!available(1)) return kStopped;
                    const uint8_t color = *p++;
                    if constexpr (Draw) B::Fill(block, rowBytes, n, P::Draw(P::Form(color, table), table));
                    break;
                }
                case kSmcKindTwoColors:
                    if (!setRun.template operator()<2>(0, variant, n, block)) return kStopped;
                    break;
                case kSmcKindFourColors:
                    if (!setRun.template operator()<4>(1, variant, n, block)) return kStopped;
                    break;
                case kSmcKindEightColors:
                    if (!setRun.template operator()<8>(2, variant, n, block)) return kStopped;
                    break;
                default:   // sixteen colours, with or without bit 4
                    if (!available(size_t(n) * 16)) return kStopped;
                    if constexpr (Draw) {
                        for (int b = 0; b < n; ++b) B::Sixteen(block + b * B::kWidth, rowBytes, p + 16 * b, table);
                    }
                    p += size_t(n) * 16;
                    break;
            }
            if constexpr (Draw) block += size_t(span) * B::kWidth;
            // A run that reaches or passes the row's end ends the row (only
            // the scan can pass it; drawing stopped above).
            left -= span;
        }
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
