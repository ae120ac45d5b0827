// The codec information's bytes: each field from its own offset, and no
// record from fewer than 72 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/codec_info_record.h"

namespace {

// Reads a 72-byte record whose bytes all differ, checks each field against the bytes at its
// offset, and writes the record back to compare the whole. A second case checks that one byte too
// few is refused.
TEST(CodecInfoBytes, EveryFieldComesFromItsOffsetAndWritesBackTheSameBytes) {
    std::vector<uint8_t> b(72);
    // Byte i holds 0x10 + i, so a field read from a wrong offset shows.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0x10 + i);
    CodecInfoRecord r;
    ASSERT_TRUE(ReadCodecInfoBytes(b.data(), b.size(), &r));
    EXPECT_EQ(std::memcmp(r.name, b.data(), 32), 0);
    // Offset 32 holds 0x30 and 0x31, low byte first, hence 0x3130.
    EXPECT_EQ(r.version, 0x3130);
    EXPECT_EQ(r.revision, 0x3332);
    EXPECT_EQ(r.vendor, 0x37363534u);
    EXPECT_EQ(r.flagWord40, 0x3B3A3938u);
    EXPECT_EQ(r.flagWord44, 0x3F3E3D3Cu);
    EXPECT_EQ(r.flagWord48, 0x43424140u);
    EXPECT_EQ(r.byte52, 0x44);
    EXPECT_EQ(r.byte53, 0x45);
    EXPECT_EQ(r.word54, 0x4746);
    EXPECT_EQ(r.word56, 0x4948);
    EXPECT_EQ(r.byte58, 0x4A);
    EXPECT_EQ(r.byte59, 0x4B);
    EXPECT_EQ(r.word60, 0x4D4C);
    EXPECT_EQ(r.word62, 0x4F4E);
    EXPECT_EQ(r.word64, 0x5150);
    EXPECT_EQ(r.word66, 0x5352);
    EXPECT_EQ(r.word68, 0x57565554u);
    std::vector<uint8_t> written(72, 0);
    WriteCodecInfoBytes(r, written.data());
    EXPECT_EQ(written, b);
}

TEST(CodecInfoBytes, FewerThanSeventyTwoBytesGiveNoRecord) {
    const std::vector<uint8_t> b(71, 0xAB);
    CodecInfoRecord r;
    // A known pattern shows whether the refused read wrote to the record.
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_FALSE(ReadCodecInfoBytes(b.data(), b.size(), &r));
    EXPECT_EQ(r.version, 0x5A5A);
    EXPECT_EQ(r.word68, 0x5A5A5A5Au);
}

}  // namespace
