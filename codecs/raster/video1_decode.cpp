#include "codecs/raster/video1_decode.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "common/byte_order.h"

namespace {

// Pixel i of a block (bit i of the flag word) lies in the block's pixel row
// i / 4 counted from its bottom, column i mod 4. The eight-colour codes give
// each 2 x 2 quadrant its own pair: bottom-left, bottom-right, top-left,
// top-right.
constexpr int kBlockSide = 4;

// Each pixel type keeps colours in the form the destination holds them
// (Memory), so that a block row of four pixels is one store.
struct Pixels8 {
    using Value = uint8_t;
    static constexpr int kBytes = 1;
    static Value Memory(uint8_t v) { return v; }
};

// 5-5-5 words, most significant byte first (bit 15 kept as the data has it).
struct Pixels16 {
    using Value = uint16_t;
    static constexpr int kBytes = 2;
    static Value Memory(uint16_t v) { return InBigEndianOrder16(v); }
};

// A block row of four pixels as one word: 4 bytes for 8-bit pixels, 8 for
// 16-bit ones.
template <class P>
using RowWord = std::conditional_t<P::kBytes == 1, uint32_t, uint64_t>;

// A row word with pixel x the value v (the other pixels 0). Made with a
// shift rather than through memory: a word read back from narrower stores
// waits for them to reach the cache.
template <class P>
constexpr RowWord<P> InLane(typename P::Value v, int x) {
    constexpr int kBits = 8 * P::kBytes;
    const int lane = std::endian::native == std::endian::little ? x : kBlockSide - 1 - x;
    return static_cast<RowWord<P>>(RowWord<P>{v} << (kBits * lane));
}

// Four pixels of one value.
template <class P>
constexpr RowWord<P> Repeated(typename P::Value v) {
    constexpr auto kOnes = static_cast<RowWord<P>>(P::kBytes == 1 ? 0x01010101u : 0x0001000100010001u);
    return static_cast<RowWord<P>>(RowWord<P>{v} * kOnes);
}

// The lanes whose flag bit (bit x of four) is set: all ones there, so that
// a row is (a & mask) | (b & ~mask) with no test per pixel.
template <class P>
struct LaneMasks {
    RowWord<P> of[16];
};
template <class P>
LaneMasks<P> MakeLaneMasks() {
    LaneMasks<P> masks{};
    const auto ones = static_cast<typename P::Value>(~typename P::Value{0});
    for (uint32_t bits = 0; bits < 16; ++bits) {
        typename P::Value pixels[kBlockSide];
        for (int x = 0; x < kBlockSide; ++x) pixels[x] = (bits >> x) & 1 ? ones : typename P::Value{0};
        std::memcpy(&masks.of[bits], pixels, sizeof masks.of[bits]);
    }
    return masks;
}
template <class P>
const LaneMasks<P> kLaneMasks = MakeLaneMasks<P>();

template <class P>
void StoreRow(uint8_t* row, RowWord<P> w) {
    std::memcpy(row, &w, sizeof w);
}

// bottom is the block's bottom-left pixel; its row r lies r rows higher.
template <class P>
void FillBlock(uint8_t* bottom, ptrdiff_t rowBytes, typename P::Value colour) {
    const RowWord<P> w = Repeated<P>(P::Memory(colour));
    for (int r = 0; r < kBlockSide; ++r) StoreRow<P>(bottom - r * rowBytes, w);
}

template <class P>
void TwoColourBlock(uint8_t* bottom, ptrdiff_t rowBytes, uint32_t flags, typename P::Value a,
                    typename P::Value b) {
    const RowWord<P> wa = Repeated<P>(P::Memory(a)), wb = Repeated<P>(P::Memory(b));
    for (int r = 0; r < kBlockSide; ++r) {
        const RowWord<P> mask = kLaneMasks<P>.of[(flags >> (r * kBlockSide)) & 15];
        StoreRow<P>(bottom - r * rowBytes, (wa & mask) | (wb & ~mask));
    }
}

// pairs: bottom-left (0, 1), bottom-right (2, 3), top-left (4, 5), top-right (6, 7).
template <class P>
void EightColourBlock(uint8_t* bottom, ptrdiff_t rowBytes, uint32_t flags, const typename P::Value* pairs) {
    // For each half (bottom, top): the row of the pairs' first colours and
    // the row of their second ones, each pair's colour in its two columns.
    RowWord<P> first[2], second[2];
    for (int h = 0; h < 2; ++h) {
        const typename P::Value* half = pairs + 4 * h;
        const typename P::Value l0 = P::Memory(half[0]), l1 = P::Memory(half[1]);
        const typename P::Value r0 = P::Memory(half[2]), r1 = P::Memory(half[3]);
        first[h] = InLane<P>(l0, 0) | InLane<P>(l0, 1) | InLane<P>(r0, 2) | InLane<P>(r0, 3);
        second[h] = InLane<P>(l1, 0) | InLane<P>(l1, 1) | InLane<P>(r1, 2) | InLane<P>(r1, 3);
    }
    for (int r = 0; r < kBlockSide; ++r) {
        const RowWord<P> mask = kLaneMasks<P>.of[(flags >> (r * kBlockSide)) & 15];
        StoreRow<P>(bottom - r * rowBytes, (first[r / 2] & mask) | (second[r / 2] & ~mask));
    }
}

constexpr bool IsSkip(uint8_t b1) { return b1 >= 0x84 && b1 <= 0x87; }

// Each code set draws one non-skip code's block. The colour bytes are taken
// from `remaining` before they are read; false when they are not there.
struct Codes8 {
    using Pixels = Pixels8;
    static bool IsOneColour(uint8_t b1) { return b1 >= 0x80 && b1 < 0x90 && !IsSkip(b1); }
    static uint8_t OneColour(uint8_t b0, uint8_t) { return b0; }
    static bool Block(const uint8_t*& p, int64_t& remaining, uint8_t b0, uint8_t b1, uint8_t* bottom,
                      ptrdiff_t rowBytes) {
        const uint32_t flags = static_cast<uint32_t>(b1) << 8 | b0;
        if (b1 >= 0x90) {
            remaining -= 8;
            if (remaining < 0) return false;
            EightColourBlock<Pixels8>(bottom, rowBytes, flags, p);
            p += 8;
        } else if (b1 >= 0x80) {
            FillBlock<Pixels8>(bottom, rowBytes, b0);
        } else {
            remaining -= 2;
            if (remaining < 0) return false;
            TwoColourBlock<Pixels8>(bottom, rowBytes, flags, p[0], p[1]);
            p += 2;
        }
        return true;
    }
};

struct Codes16 {
    using Pixels = Pixels16;
    static bool IsOneColour(uint8_t b1) { return b1 >= 0x80 && !IsSkip(b1); }
    static uint16_t OneColour(uint8_t b0, uint8_t b1) { return static_cast<uint16_t>(b1 << 8 | b0); }
    static bool Block(const uint8_t*& p, int64_t& remaining, uint8_t b0, uint8_t b1, uint8_t* bottom,
                      ptrdiff_t rowBytes) {
        const uint32_t flags = static_cast<uint32_t>(b1) << 8 | b0;
        if (b1 >= 0x80) {
            FillBlock<Pixels16>(bottom, rowBytes, static_cast<uint16_t>(flags));
            return true;
        }
        remaining -= 4;
        if (remaining < 0) return false;
        const uint16_t a = LoadLittleEndian16(p);
        if ((a & 0x8000) == 0) {
            TwoColourBlock<Pixels16>(bottom, rowBytes, flags, a, LoadLittleEndian16(p + 2));
            p += 4;
            return true;
        }
        // Bit 15 of the first colour selects eight colours.
        remaining -= 12;
        if (remaining < 0) return false;
        uint16_t pairs[8];
        for (int i = 0; i < 8; ++i) pairs[i] = LoadLittleEndian16(p + 2 * i);
        EightColourBlock<Pixels16>(bottom, rowBytes, flags, pairs);
        p += 16;
        return true;
    }
};

template <class Codes>
ComponentResult Decode(const MSVideo1Frame& frame, uint32_t* consumed) {
    using P = typename Codes::Pixels;
    const int32_t width = frame.paddedWidth;
    const int32_t height = frame.paddedHeight;
    if (width <= 0 || height <= 0 || ((width | height) & 3) != 0 || frame.firstPixel == nullptr ||
        frame.data == nullptr) {
        if (consumed != nullptr) *consumed = 0;
        return ErrCodecBadData;
    }
    const ptrdiff_t rowBytes = frame.rowBytes;
    const uint8_t* p = frame.data;
    auto finish = [&](ComponentResult result) {
        if (consumed != nullptr) *consumed = static_cast<uint32_t>(p - frame.data);
        return result;
    };

    int64_t remaining = static_cast<int64_t>(frame.bytesAvailable) - 2;
    if (remaining < 0) return finish(ErrCodecBadData);
    // The frame's blocks plus one: a frame whose codes run out early ends at
    // the next row end, and a 0x0000 code ends it only once none are left.
    int64_t budget = static_cast<int64_t>(width) * height / 16 + 1;
    // The bottom pixel row of the current block row, and the block's column.
    uint8_t* rowBottom = frame.firstPixel + static_cast<ptrdiff_t>(height - 1) * rowBytes;
    int32_t column = 0;
    int32_t blockRowsLeft = height - 1;

    for (;;) {
        // One-colour blocks, which most of a picture's flat parts are, in a
        // loop of their own while they are not the last of their row and
        // the next code word is there: none of the checks below can then
        // end the frame.
        while (Codes::IsOneColour(p[1]) && width - column > kBlockSide && remaining >= 2) {
            FillBlock<P>(rowBottom + column * P::kBytes, rowBytes, Codes::OneColour(p[0], p[1]));
            p += 2;
            budget -= 1;
            column += kBlockSide;
            remaining -= 2;
        }
        const uint8_t b0 = p[0];
        const uint8_t b1 = p[1];
        p += 2;
        if (b0 == 0 && b1 == 0 && budget == 0) return finish(noErr);
        int64_t advance;
        if (IsSkip(b1)) {
            advance = (b1 - 0x84) * 256 + b0;
            budget -= advance;
        } else {
            if (!Codes::Block(p, remaining, b0, b1, rowBottom + column * P::kBytes, rowBytes)) {
                return finish(ErrCodecBadData);
            }
            budget -= 1;
            advance = 1;
        }
        // Move on block by block; at each row end the frame may end.
        while (advance > 0) {
            const int64_t leftInRow = (width - column) / kBlockSide;
            if (advance < leftInRow) {
                column += static_cast<int32_t>(advance) * kBlockSide;
                break;
            }
            advance -= leftInRow;
            if (budget < 1) return finish(noErr);
            blockRowsLeft -= kBlockSide;
            if (blockRowsLeft < 1) return finish(noErr);
            column = 0;
            rowBottom -= kBlockSide * rowBytes;
        }
        remaining -= 2;
        if (remaining < 0) return finish(ErrCodecBadData);
    }
}

}  // namespace

ComponentResult MSVideo1Decode8(const MSVideo1Frame& frame, uint32_t* consumed) {
    return Decode<Codes8>(frame, consumed);
}

ComponentResult MSVideo1Decode16(const MSVideo1Frame& frame, uint32_t* consumed) {
    return Decode<Codes16>(frame, consumed);
}
