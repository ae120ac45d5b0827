// Reads the bitstream most significant bit first, the first byte of the data
// being the most significant. Bits at or beyond the end of the readable data
// read as zero and no byte outside it is ever touched: the last partial word
// is assembled byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace h261 {

class H261BitReader {
public:
    // readable: how many bytes at data may be read. sizeKnown: whether the
    // caller gave the data size (without it the bit limit is unbounded for the
    // decoder's decisions, while reads stay within readable).
    void Reset(const uint8_t* data, uint32_t readable, bool sizeKnown) {
        data_ = data;
        readable_ = readable;
        position_ = 0;
        sizeKnown_ = sizeKnown;
    }

    // The next n bits (1..32) without consuming them.
    uint32_t Peek(int n) const {
        uint64_t window = Window(position_ >> 3);
        return static_cast<uint32_t>((window << (position_ & 7)) >> (64 - n));
    }
    void Skip(int n) { position_ += n; }
    void GiveBack(int n) { position_ -= n; }
    uint32_t Read(int n) {
        uint32_t v = Peek(n);
        position_ += n;
        return v;
    }

    int64_t BitsConsumed() const { return position_; }
    void SetBitsConsumed(int64_t position) { position_ = position; }
    // The data size x 8, or 0x7FFFFFFF when the size was not given.
    int64_t BitLimit() const { return sizeKnown_ ? int64_t{readable_} * 8 : 0x7FFFFFFF; }
    bool SizeKnown() const { return sizeKnown_; }
    int64_t ReadableBits() const { return int64_t{readable_} * 8; }
    // 32-bit words touched so far: the data a picture used, rounded up to words.
    int64_t WordsFetched() const { return (position_ + 31) / 32; }

    // How many zero bits follow the current position before the next 1 bit;
    // -1 when only zeros remain up to the end of the readable data.
    int64_t ZerosBeforeNextOne() const {
        int64_t end = ReadableBits();
        if (position_ >= end) return -1;
        int64_t at = position_;
        // The rest of the current byte, then whole bytes.
        uint32_t first = static_cast<uint32_t>(data_[at >> 3]) & (0xFFu >> (at & 7));
        if (first != 0) return (__builtin_clz(first) - 24) - (at & 7);
        int64_t byte = (at >> 3) + 1;
        while (byte < int64_t{readable_} && data_[byte] == 0) ++byte;
        if (byte >= int64_t{readable_}) return -1;
        return byte * 8 + (__builtin_clz(static_cast<uint32_t>(data_[byte])) - 24) - at;
    }

private:
    // Eight bytes from byte index `at`, zero beyond the readable data.
    uint64_t Window(int64_t at) const {
        if (at >= 0 && at + 8 <= int64_t{readable_}) {
            uint64_t v;
            std::memcpy(&v, data_ + at, 8);
            return __builtin_bswap64(v);
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            int64_t b = at + i;
            v = (v << 8) | ((b >= 0 && b < int64_t{readable_}) ? data_[b] : 0u);
        }
        return v;
    }

    const uint8_t* data_ = nullptr;
    uint32_t readable_ = 0;
    int64_t position_ = 0;
    bool sizeKnown_ = false;
};

}  // namespace h261
