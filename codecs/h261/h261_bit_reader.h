// The H.261 bitstream reader: most significant bit first, the first byte of
// the data being the most significant, over the shared bit reader (bits at
// or beyond the end of the readable data read as zero and no byte outside it
// is ever touched). It adds what the decoder asks of the stream's end.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"

namespace h261 {

class H261BitReader : public BitReader<BitOrder::MostSignificantFirst> {
public:
    // readable: how many bytes at data may be read. sizeKnown: whether the
    // caller gave the data size (without it the bit limit is unbounded for the
    // decoder's decisions, while reads stay within readable).
    void Reset(const uint8_t* data, uint32_t readable, bool sizeKnown) {
        BitReader::Reset(data, readable);
        sizeKnown_ = sizeKnown;
    }

    // The data size x 8, or 0x7FFFFFFF when the size was not given.
    int64_t BitLimit() const { return sizeKnown_ ? ReadableBits() : 0x7FFFFFFF; }
    bool SizeKnown() const { return sizeKnown_; }
    // 32-bit words touched so far: the data a picture used, rounded up to words.
    int64_t WordsFetched() const { return (BitsConsumed() + 31) / 32; }

    // How many zero bits follow the current position before the next 1 bit;
    // -1 when only zeros remain up to the end of the readable data.
    int64_t ZerosBeforeNextOne() const {
        const int64_t end = ReadableBits();
        const int64_t at = BitsConsumed();
        if (at >= end) return -1;
        const uint8_t* data = Data();
        const int64_t readable = Readable();
        // The rest of the current byte, then whole bytes.
        const uint32_t first = static_cast<uint32_t>(data[at >> 3]) & (0xFFu >> (at & 7));
        if (first != 0) return (__builtin_clz(first) - 24) - (at & 7);
        int64_t byte = (at >> 3) + 1;
        while (byte < readable && data[byte] == 0) ++byte;
        if (byte >= readable) return -1;
        return byte * 8 + (__builtin_clz(static_cast<uint32_t>(data[byte])) - 24) - at;
    }

private:
    bool sizeKnown_ = false;
};

}  // namespace h261
