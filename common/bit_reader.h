// A bit reader over a block of bytes, in either bit order:
// - MostSignificantFirst: the stream's first bit is the top bit of the first
//   byte, and a value read is made most significant bit first (H.261);
// - LeastSignificantFirst: the first bit is the lowest bit of the first
//   byte, and a value's first bit is its lowest one. 16-bit little-endian
//   words taken low bit first are the same stream (NVOX packets).
// The reader keeps only a bit position, so it can look ahead, give bits back
// and jump. Bits at or beyond the readable bytes read as zero and no byte
// outside them is touched: near the end the eight bytes a read looks at are
// assembled one by one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

enum class BitOrder { MostSignificantFirst, LeastSignificantFirst };

template <BitOrder Order>
class BitReader {
public:
    // readable: how many bytes at data may be read (none without data).
    void Reset(const uint8_t* data, uint32_t readable) {
        data_ = data;
        readable_ = data != nullptr ? readable : 0;
        position_ = 0;
    }

    // The next n bits without consuming them: 1..32 bits most significant
    // first, 0..32 least significant first.
    uint32_t Peek(int n) const {
        const uint64_t window = Window(position_ >> 3);
        const int shift = static_cast<int>(position_ & 7);
        if constexpr (Order == BitOrder::MostSignificantFirst) {
            return static_cast<uint32_t>((window << shift) >> (64 - n));
        } else {
            return static_cast<uint32_t>((window >> shift) & ((uint64_t{1} << n) - 1));
        }
    }
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        position_ += n;
        return v;
    }
    void Skip(int n) { position_ += n; }
    void GiveBack(int n) { position_ -= n; }

    int64_t BitsConsumed() const { return position_; }
    void SetBitsConsumed(int64_t position) { position_ = position; }
    int64_t ReadableBits() const { return int64_t{readable_} * 8; }
    const uint8_t* Data() const { return data_; }
    uint32_t Readable() const { return readable_; }

private:
    // Eight bytes from byte index `at` as one word whose first bit of the
    // stream is its top bit (most significant first) or its lowest bit;
    // zero beyond the readable data.
    uint64_t Window(int64_t at) const {
        constexpr bool kSwap = (Order == BitOrder::MostSignificantFirst) == (std::endian::native == std::endian::little);
        if (at >= 0 && at + 8 <= int64_t{readable_}) {
            uint64_t v;
            std::memcpy(&v, data_ + at, 8);
            return kSwap ? __builtin_bswap64(v) : v;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const int64_t b = at + i;
            const uint64_t byte = (b >= 0 && b < int64_t{readable_}) ? data_[b] : 0u;
            if constexpr (Order == BitOrder::MostSignificantFirst) {
                v = (v << 8) | byte;
            } else {
                v |= byte << (8 * i);
            }
        }
        return v;
    }

    const uint8_t* data_ = nullptr;
    uint32_t readable_ = 0;
    int64_t position_ = 0;
};
