// The ring bit reader, the frame header and the frame synchroniser.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mpeg/bit_stream.h"
#include "audio/mpeg/mpeg_bit_stream.h"
#include "audio/mpeg/mpeg_header.h"

namespace {

// The capacity is rounded up to a power of two and stops at 65536, which is also the size of the
// buffer here. A prefilled stream counts the bytes asked for, not the rounded capacity: 3000 bytes
// give 24000 valid bits in a ring of 4096.
TEST(BitStream, CapacityIsThePowerOfTwoNotBelowTheRequestedSize) {
    struct Case {
        uint32_t requested;
        bool prefilled;
        uint32_t capacity;
    };
    const Case cases[] = {{8192, false, 8192}, {3000, false, 4096}, {100000, false, 65536}, {2048, false, 2048},
                          {1, false, 1},       {3000, true, 4096}};
    std::vector<uint8_t> buffer(65536);
    for (const Case& c : cases) {
        CBitStream stream(buffer.data(), c.requested, c.prefilled);
        EXPECT_EQ(stream.Capacity(), c.capacity) << c.requested;
        EXPECT_EQ(stream.ValidBits(), c.prefilled ? static_cast<int32_t>(c.requested * 8) : 0);
    }
}

// Writing and skipping 6 bytes moves the position to byte 6 of 8, so the next four bytes land at
// 6, 7, 0 and 1. The reads of 4, 16 and 12 bits then split A53CF00F into A, 53CF and 00F and leave
// nothing.
TEST(BitStream, ReadsBigEndianAcrossWordsAndTheWrap) {
    uint8_t ring[8] = {};
    CBitStream stream(ring, 8, false);
    const uint8_t first[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(stream.Write(first, 6), 6u);
    stream.SkipBits(48);
    const uint8_t data[4] = {0xA5, 0x3C, 0xF0, 0x0F};   // wraps after two bytes
    ASSERT_EQ(stream.Write(data, 4), 4u);
    EXPECT_EQ(stream.ReadBits(4), 0xAu);
    EXPECT_EQ(stream.ReadBits(16), 0x53CFu);   // crosses the wrap
    EXPECT_EQ(stream.ReadBits(12), 0x00Fu);
    EXPECT_EQ(stream.ValidBits(), 0);
}

// 7 bits read and 5 skipped count as 12, and unreading takes them back. A skip of 0 and a negative
// unread are refused and leave the counter at 32, and a peek does not move it either.
TEST(BitStream, ConsumedCounterFollowsReadsSkipsAndUnreads) {
    uint8_t ring[16] = {};
    CBitStream stream(ring, 16, false);
    const uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    stream.Write(data, 8);
    stream.ReadBits(7);
    stream.SkipBits(5);
    EXPECT_EQ(stream.Consumed(), 12);
    EXPECT_TRUE(stream.UnreadBits(12));
    EXPECT_EQ(stream.Consumed(), 0);
    EXPECT_EQ(stream.ReadWord32(), 0x12345678u);
    EXPECT_FALSE(stream.SkipBits(0));
    EXPECT_FALSE(stream.UnreadBits(-3));
    EXPECT_EQ(stream.Consumed(), 32);
    EXPECT_EQ(stream.PeekBits32(), 0x9ABCDEF0u);
    EXPECT_EQ(stream.Consumed(), 32);
}

// A write takes what fits and returns that count: 8 of 12 bytes, then 2 once 16 bits have been
// read. The copy into the second stream is asked for 100 bytes but stops at 8, and it starts with
// 3 because 1 and 2 were consumed.
TEST(BitStream, WriteStopsAtTheFreeSpace) {
    uint8_t ring[8] = {};
    CBitStream stream(ring, 8, false);
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(stream.Write(data, 12), 8u);
    EXPECT_EQ(stream.GetFreeBytes(), 0u);
    stream.ReadBits(16);
    EXPECT_EQ(stream.GetFreeBytes(), 2u);
    EXPECT_EQ(stream.Write(data + 8, 4), 2u);
    uint8_t other[8] = {};
    CBitStream target(other, 8, false);
    EXPECT_EQ(target.WriteFromStream(stream, 100), 8u);
    EXPECT_EQ(target.ReadBits(8), 3u);
}

TEST(BitStream, PrefilledOddBlockIsNeverReadPastItsEnd) {
    // Three valid bytes: the word read of the last byte must not touch a
    // fourth (the sanitizers watch the heap block).
    std::vector<uint8_t>* block = new std::vector<uint8_t>{0xAB, 0xCD, 0xEF};
    // The capacity rounds up to 4 while the block has 3 bytes, so the ring bound alone would not
    // stop a read of the fourth.
    CBitStream stream(block->data(), 3, true);
    stream.SkipBits(16);
    EXPECT_EQ(stream.ReadBits(8), 0xEFu);
    delete block;
}

TEST(BitStream, ResetEmptiesTheStreamAndClearsTheEndFlag) {
    uint8_t ring[8] = {};
    CBitStream stream(ring, 8, false);
    const uint8_t data[3] = {1, 2, 3};
    stream.Write(data, 3);
    // The end mark is independent of the data: it is reported while three bytes are still unread.
    stream.MarkEnd();
    EXPECT_TRUE(stream.IsAtEnd());
    stream.Reset();
    EXPECT_FALSE(stream.IsAtEnd());
    EXPECT_EQ(stream.ValidBits(), 0);
    EXPECT_EQ(stream.GetFreeBytes(), 8u);
}

// Rejected words need only the first two members; the zero defaults fill the rest, which the test
// does not read for them.
struct HeaderCase {
    uint32_t word;
    bool valid;
    uint32_t version = 0;
    uint32_t layer = 0;
    uint32_t sampleRate = 0;
    uint32_t bitRate = 0;
    uint32_t channels = 0;
    uint32_t frameBits = 0;
};

TEST(MpegHeader, ParsesTheFieldsAndFrameLength) {
    const HeaderCase cases[] = {
        {0xFFFB9064, true, 0, 3, 44100, 128000, 2, 3336},   // joint stereo, 417 bytes
        {0xFFFB9264, true, 0, 3, 44100, 128000, 2, 3344},   // the same, padded
        {0xFFFBE0C4, true, 0, 3, 44100, 320000, 1, 8352},
        {0xFFFB14C0, true, 0, 3, 48000, 32000, 1, 768},
        {0xFFF38064, true, 1, 3, 22050, 64000, 2, 1664},    // MPEG-2, 208 bytes
        {0xFFF31800, true, 1, 3, 16000, 8000, 2, 288},
        {0xFFE31000, true, 2, 3, 11025, 8000, 2, 416},      // MPEG-2.5: 52 bytes
        {0xFFE219C0, true, 2, 3, 8000, 8000, 1, 576},
        {0xFFE21BC0, true, 2, 3, 8000, 8000, 1, 584},       // padded
        {0xFFFD9064, true, 0, 2, 44100, 160000, 2, 4176},   // Layer II
        {0xFFFF9064, true, 0, 1, 44100, 288000, 2, 2496},   // Layer I: 32-bit slots
        {0xFFFBF064, false},                                // bit-rate index 15
        {0xFFFB0064, false},                                // free format
        {0xFFFB9C64, false},                                // sample-rate index 3
        {0xFFF99064, false},                                // layer field 0
        {0xFFE59064, false},                                // MPEG-2.5 Layer II
        {0xFFEB9064, false},                                // bit 20 clear, ID set
        {0xFFDB9064, false},                                // broken sync
    };
    for (const HeaderCase& c : cases) {
        CMpegHeader header;
        EXPECT_EQ(header.Parse(c.word), c.valid) << std::hex << c.word;
        EXPECT_EQ(header.valid, c.valid ? 1u : 0u);
        // A rejected word must leave the length and rate at zero, so that no caller can skip ahead
        // by a half-parsed frame.
        if (!c.valid) {
            EXPECT_EQ(header.frameLengthBits, 0u);
            EXPECT_EQ(header.sampleRate, 0u);
            continue;
        }
        EXPECT_EQ(header.versionIndex, c.version) << std::hex << c.word;
        EXPECT_EQ(header.layer, c.layer) << std::hex << c.word;
        EXPECT_EQ(header.sampleRate, c.sampleRate) << std::hex << c.word;
        EXPECT_EQ(header.bitRate, c.bitRate) << std::hex << c.word;
        EXPECT_EQ(header.channels, c.channels) << std::hex << c.word;
        EXPECT_EQ(header.frameLengthBits, c.frameBits) << std::hex << c.word;
    }
}

// The last byte 0x64 holds mode 1, extension 2 and emphasis 0. The CRC bit is inverted in the
// header: set in 0xFFFB, it means no CRC, and clear in 0xFFF2 it means one follows.
TEST(MpegHeader, DerivedValues) {
    CMpegHeader header(0xFFFB9064);
    EXPECT_EQ(header.GetSamplesPerFrame(), 1152u);
    EXPECT_FLOAT_EQ(header.durationMs, 1152.0f * 1000.0f / 44100.0f);
    EXPECT_EQ(header.crcPresent, 0u);
    EXPECT_EQ(header.mode, 1u);
    EXPECT_EQ(header.modeExtension, 2u);
    EXPECT_EQ(header.emphasis, 0u);
    CMpegHeader low(0xFFF28064);
    EXPECT_EQ(low.crcPresent, 1u);
    EXPECT_EQ(low.GetSamplesPerFrame(), 576u);
}

// Frames of a given header word, zero-filled to their length.
std::vector<uint8_t> Frames(std::initializer_list<uint32_t> words) {
    // Takes valid header words only: a rejected word has length 0, so no room would be made for
    // the four header bytes written below. They are stored with the high byte first, as the bit
    // reader expects.
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        CMpegHeader h(w);
        const size_t start = out.size();
        out.resize(start + h.frameLengthBits / 8, 0);
        for (int i = 0; i < 4; ++i) out[start + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (24 - 8 * i));
    }
    return out;
}

// ring is declared before stream because the stream is built on ring.data(). Put asserts that
// everything fitted into the 8192 bytes. Consume skips the length of the current header, so it
// belongs after a NextFrame that answered Ok and left the position at that header.
struct SyncFixture {
    std::vector<uint8_t> ring = std::vector<uint8_t>(8192);
    CMpegBitStream stream{ring.data(), 8192, false};
    void Put(const std::vector<uint8_t>& bytes) { ASSERT_EQ(stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size()); }
    void Consume() { stream.SkipBits(static_cast<int>(stream.header.frameLengthBits)); }
};

// The lock compares only the bits in kLockMask, which leaves out bit rate and padding, so 128
// kbit/s followed by a padded 160 kbit/s frame agrees. The junk contains the word FFFB0047,
// refused for its bit-rate index 0, and all 5 bytes count as 40 skipped bits.
TEST(MpegSync, LocksOnTwoAgreeingHeadersEvenWithOtherBitRatesAndPadding) {
    SyncFixture f;
    std::vector<uint8_t> junk = {0x12, 0xFF, 0xFB, 0x00, 0x47};   // a false sync among them
    f.Put(junk);
    f.Put(Frames({0xFFFB9064, 0xFFFBA264, 0xFFFB9064}));
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    EXPECT_EQ(f.stream.lockedHeader, 0xFFFB9064u & CMpegBitStream::kLockMask);
    EXPECT_EQ(f.stream.skippedBits, 40u);
    EXPECT_EQ(f.stream.recheckCount, 10u);
    EXPECT_EQ(f.stream.ReadPosition(), 40u);   // at the header, nothing consumed
    f.Consume();
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    EXPECT_EQ(f.stream.header.bitRate, 160000u);
    EXPECT_EQ(f.stream.header.padding, 1u);
}

// The second frame is intact, yet it is given up because the header after it disagrees. The next
// call hunts past it to the two frames at 48 kHz, which confirm each other.
TEST(MpegSync, AnotherSampleRateLosesTheSync) {
    SyncFixture f;
    f.Put(Frames({0xFFFB9064, 0xFFFB9064, 0xFFFB9464, 0xFFFB9464}));
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    f.Consume();
    // The second frame's successor is of another rate: rechecked and refused.
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusSyncLost);
    // Hunting again finds the 48 kHz pair.
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    EXPECT_EQ(f.stream.header.sampleRate, 48000u);
}

// The answers depend on the lock: a lone frame gives NeedData while hunting but Ok once locked.
// 100 of 417 bytes give NeedDataInSync, repeatedly, as asking changes nothing. After the end mark
// the partial frame is not delivered, and Reset drops the lock as well.
TEST(MpegSync, HuntingNeedsTheFollowingHeaderButALockedStreamDoesNot) {
    SyncFixture f;
    std::vector<uint8_t> one = Frames({0xFFFB9064});
    f.Put(one);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusNeedData);
    EXPECT_EQ(f.stream.ValidBits(), static_cast<int32_t>(one.size() * 8));   // nothing lost
    f.Put(Frames({0xFFFB9064}));
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    f.Consume();
    // Locked: the second frame is complete, its successor is missing.
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    f.Consume();
    std::vector<uint8_t> partial = Frames({0xFFFB9064});
    partial.resize(100);
    f.Put(partial);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusNeedDataInSync);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusNeedDataInSync);
    f.stream.MarkEnd();
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusEndOfStream);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusEndOfStream);
    f.stream.Reset();
    EXPECT_EQ(f.stream.status, Mp3StatusNeedData);
    EXPECT_EQ(f.stream.lockedHeader, 0u);
}

// 24 bits cannot hold a header, so the answer comes from the state alone.
TEST(MpegSync, FewerThan32BitsAnswerByState) {
    SyncFixture f;
    const uint8_t bytes[3] = {0xFF, 0xFB, 0x90};
    f.stream.Write(bytes, 3);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusNeedData);
    f.stream.MarkEnd();
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusEndOfStream);
}

TEST(MpegSync, LocksOnABitOffsetStream) {
    // Frames shifted by three bits: the hunt goes bit by bit.
    const std::vector<uint8_t> frames = Frames({0xFFFB9064, 0xFFFB9064, 0xFFFB9064});
    // The extra byte takes the last three bits, which the left shift by 5 moves into the following
    // byte. The three zero bits put in front are what the hunt has to skip, so both the skip count
    // and the position are 3.
    std::vector<uint8_t> shifted(frames.size() + 1, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        shifted[i] |= static_cast<uint8_t>(frames[i] >> 3);
        shifted[i + 1] |= static_cast<uint8_t>(frames[i] << 5);
    }
    SyncFixture f;
    f.Put(shifted);
    EXPECT_EQ(f.stream.NextFrame(), Mp3StatusOk);
    EXPECT_EQ(f.stream.skippedBits, 3u);
    EXPECT_EQ(f.stream.ReadPosition(), 3u);
}

}  // namespace
