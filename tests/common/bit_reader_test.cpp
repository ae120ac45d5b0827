// The shared bit reader in both bit orders, against bits taken one by one
// from the bytes; past the readable bytes only zeros come.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/bit_reader.h"

namespace {

// Bit i of the stream, or 0 beyond the readable bytes.
template <BitOrder Order>
uint32_t StreamBit(const std::vector<uint8_t>& bytes, size_t readable, int64_t i) {
    // The sign needs its own test: i = -1 gives i / 8 = 0, which would pass as byte 0 and then
    // shift by a wrong amount.
    if (i < 0 || size_t(i / 8) >= readable) return 0;
    const uint8_t byte = bytes[size_t(i / 8)];
    // For byte 0x34 and i = 3 the first order shifts by 4 and gives 1, the second shifts by 3 and
    // gives 0.
    return Order == BitOrder::MostSignificantFirst ? (byte >> (7 - i % 8)) & 1 : (byte >> (i % 8)) & 1;
}

// Builds the n-bit value at position at. Stream bits 1, 0, 0 give 4 when the first bit is the
// highest and 1 when it is the lowest; n = 0 gives 0.
template <BitOrder Order>
uint32_t Expected(const std::vector<uint8_t>& bytes, size_t readable, int64_t at, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
        const uint32_t bit = StreamBit<Order>(bytes, readable, at + k);
        if (Order == BitOrder::MostSignificantFirst) {
            v = (v << 1) | bit;
        } else {
            v |= bit << k;
        }
    }
    return v;
}

template <BitOrder Order>
void ReadsMatchTheStream(int smallest) {
    // The fixed seed makes each run repeat the same lengths and bytes.
    std::mt19937 random(7);
    for (size_t readable : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{9}, size_t{40}}) {
        SCOPED_TRACE(readable);
        // The bytes after the readable ones are not the stream's.
        std::vector<uint8_t> bytes(readable + 16);
        for (uint8_t& b : bytes) b = uint8_t(random());
        BitReader<Order> r;
        r.Reset(bytes.data(), uint32_t(readable));
        int64_t at = 0;
        // Running 100 bits past the end covers reads that straddle it and reads wholly beyond it.
        while (at < int64_t(readable) * 8 + 100) {
            // The remainder is at most 32 - smallest, so n runs from smallest to 32.
            const int n = smallest + int(random() % uint32_t(33 - smallest));
            ASSERT_EQ(r.Peek(n), Expected<Order>(bytes, readable, at, n)) << "at " << at << ", " << n << " bits";
            ASSERT_EQ(r.Read(n), Expected<Order>(bytes, readable, at, n));
            at += n;
            // The position must not fall below zero. After a read of fewer than five bits, this
            // also returns bits of earlier reads.
            if (random() % 4 == 0 && at >= 5) {
                r.GiveBack(5);
                at -= 5;
            }
            ASSERT_EQ(r.BitsConsumed(), at);
        }
    }
}

TEST(BitReader, MostSignificantFirstReadsMatchTheStreamUpToItsEndAndZerosBeyond) {
    ReadsMatchTheStream<BitOrder::MostSignificantFirst>(1);
}

TEST(BitReader, LeastSignificantFirstReadsMatchTheStreamUpToItsEndAndZerosBeyond) {
    ReadsMatchTheStream<BitOrder::LeastSignificantFirst>(0);
}

TEST(BitReader, LeastSignificantFirstIsTheStreamOfLittleEndianWordsTakenLowBitFirst) {
    const std::vector<uint8_t> bytes{0x34, 0x12, 0xCD, 0xAB};
    BitReader<BitOrder::LeastSignificantFirst> r;
    r.Reset(bytes.data(), 4);
    EXPECT_EQ(r.Read(16), 0x1234u);
    // The low half of 0xCD comes first; the next twelve bits are its high half C with 0xAB above
    // it, hence 0xABC.
    EXPECT_EQ(r.Read(4), 0xDu);
    EXPECT_EQ(r.Read(12), 0xABCu);
    // Position 8 is the start of the second byte, so the next 16 bits are 0x12 and 0xCD, low byte
    // first.
    r.SetBitsConsumed(8);
    EXPECT_EQ(r.Read(16), 0xCD12u);
}

TEST(BitReader, NoDataReadsAsZeros) {
    BitReader<BitOrder::MostSignificantFirst> m;
    // A null pointer must count as no data, whatever length is stated with it.
    m.Reset(nullptr, 100);
    EXPECT_EQ(m.Readable(), 0u);
    EXPECT_EQ(m.Read(32), 0u);
    BitReader<BitOrder::LeastSignificantFirst> l;
    l.Reset(nullptr, 100);
    EXPECT_EQ(l.Read(32), 0u);
}

}  // namespace
