// The bit reader: most significant bit first, bits at or beyond the end of
// the data read as zero, and no byte outside the data is touched (the data
// here sits in blocks of exactly its size, which the sanitizer builds check).
#include <gtest/gtest.h>

#include <memory>

#include "codecs/h261/h261_bit_reader.h"

namespace h261 {
namespace {

// A block of exactly n bytes.
std::unique_ptr<uint8_t[]> Exact(std::initializer_list<uint8_t> bytes) {
    auto p = std::make_unique<uint8_t[]>(bytes.size());
    size_t i = 0;
    for (uint8_t b : bytes) p[i++] = b;
    return p;
}

TEST(H261BitReader, ReadsMostSignificantBitFirst) {
    auto data = Exact({0xA5, 0x3C, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A});
    H261BitReader r;
    r.Reset(data.get(), 9, true);
    EXPECT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(3), 2u);
    EXPECT_EQ(r.Read(4), 5u);
    EXPECT_EQ(r.Peek(16), 0x3CFFu);
    EXPECT_EQ(r.Read(20), 0x3CFF0u);
    EXPECT_EQ(r.Read(32), 0x01234567u);
    EXPECT_EQ(r.BitsConsumed(), 60);
    r.GiveBack(28);
    EXPECT_EQ(r.Read(8), 0x12u);
}

// The last partial word keeps its bytes and is filled with zeros: nothing
// from beyond the data is read, and no valid bit is lost.
TEST(H261BitReader, TheLastPartialWordIsFilledWithZeros) {
    for (uint32_t size = 1; size <= 9; ++size) {
        auto data = std::make_unique<uint8_t[]>(size);
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0xF0 | i);
        H261BitReader r;
        r.Reset(data.get(), size, true);
        for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(r.Read(8), 0xF0u | i) << size << " " << i;
        EXPECT_EQ(r.Read(32), 0u);
        EXPECT_EQ(r.Read(20), 0u);
        r.GiveBack(60);
        EXPECT_EQ(r.Read(4), 0xFu);
    }
}

TEST(H261BitReader, NoDataReadsAsZeros) {
    H261BitReader r;
    r.Reset(nullptr, 0, true);
    EXPECT_EQ(r.Read(20), 0u);
    EXPECT_EQ(r.ZerosBeforeNextOne(), -1);
}

TEST(H261BitReader, LimitsAndWords) {
    auto data = Exact({1, 2, 3, 4, 5});
    H261BitReader r;
    r.Reset(data.get(), 5, true);
    EXPECT_EQ(r.BitLimit(), 40);
    r.Reset(data.get(), 5, false);
    EXPECT_EQ(r.BitLimit(), 0x7FFFFFFF);
    EXPECT_EQ(r.WordsFetched(), 0);
    r.Skip(1);
    EXPECT_EQ(r.WordsFetched(), 1);
    r.Skip(31);
    EXPECT_EQ(r.WordsFetched(), 1);
    r.Skip(1);
    EXPECT_EQ(r.WordsFetched(), 2);
}

TEST(H261BitReader, CountsZerosUpToTheNextOne) {
    auto data = Exact({0x80, 0x00, 0x01, 0x00, 0x00});
    H261BitReader r;
    r.Reset(data.get(), 5, true);
    EXPECT_EQ(r.ZerosBeforeNextOne(), 0);
    r.Skip(1);
    EXPECT_EQ(r.ZerosBeforeNextOne(), 22);
    r.Skip(5);
    EXPECT_EQ(r.ZerosBeforeNextOne(), 17);
    r.Skip(18);
    EXPECT_EQ(r.ZerosBeforeNextOne(), -1);
}

}  // namespace
}  // namespace h261
