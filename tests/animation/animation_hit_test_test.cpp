// The hit tests (19 and 35) and the compressed-size request (8).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

// Copies the record's bytes into one 32-bit word instead of shifting the fields together, so the
// word has the record's own memory layout whatever the host's byte order. The memcpy also avoids
// reading the struct through a uint32_t pointer.
uint32_t Point(int16_t v, int16_t h) {
    PointRecord p{v, h};
    uint32_t word;
    std::memcpy(&word, &p, sizeof word);
    return word;
}

// One point queried in an 8 by 4 image, v counting lines and h pixels from 0. The expected hit
// matters only when result is noErr.
struct HitCase {
    const char* name;
    int16_t depth;
    std::vector<uint8_t> frame;
    int16_t v, h;
    uint32_t bufferSize;   // 0: the frame's size
    ComponentResult result;
    uint8_t hit;
};

class HitTests : public ::testing::TestWithParam<HitCase> {};

// Sends each case through both requests. The first answers with a byte that can carry a pixel or
// alpha value, the second with a 32-bit 0 or 1, so an expected 200 must come back as 200 and then
// as 1.
TEST_P(HitTests, AnswerCoverage) {
    const HitCase& c = GetParam();
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(8, 4, c.depth);
    std::vector<uint8_t> frame = c.frame;
    const uint32_t size = c.bufferSize != 0 ? c.bufferSize : static_cast<uint32_t>(frame.size());
    // Starts at a value no case expects, so a handler that returns noErr without writing its
    // answer fails even where 0 is right.
    uint8_t hit = 0xEE;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestHitTest, desc, frame.data(), size, Point(c.v, c.h), &hit),
              c.result)
        << c.name;
    // A failed request promises nothing about its output, so only the result code is compared.
    if (c.result == noErr) {
        EXPECT_EQ(hit, c.hit) << c.name;
    }
    uint32_t flagged = 0xEE;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestHitTestWithFlags, desc, frame.data(), size, Point(c.v, c.h),
                                   &flagged, uint32_t{0}),
              c.result);
    if (c.result == noErr) {
        EXPECT_EQ(flagged, c.hit != 0 ? 1u : 0u) << c.name;
    }
    HandleFree(desc);
}

// Line 1 of a frame starting at line 1: skip 2 pixels, literal of 1, run of 2.
const std::vector<uint8_t> k16Lines{1, 0xFF, 3, 1, 0, 1, 0xFE, 0, 2, 0xFF, 0};
// Skip byte 2 passes one unit of four pixels, then the literal puts 10, 0, 30, 40 in pixels 4 to
// 7. Pixel 6 therefore answers 30, and pixel 5 is coded but answers 0.
const std::vector<uint8_t> k8Lines{2, 1, 10, 0, 30, 40, 0xFF, 0};   // unit 1 = pixels 4-7
// A run of two units repeats 0, 0, 200, 0 over pixels 0 to 7, so h = 1 reads 0 and h = 2 reads
// 200.
const std::vector<uint8_t> kAlpha = MakeFrame({1, 0xFE, 0, 0, 200, 0, 0xFF, 0xFF, 0}, 0, 4, 0x40000000);

// The alpha chunk goes in front because the image chunk ends the walk over the chunks.
std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& image) {
    auto f = AuxiliaryChunk(FourCharCode("imap"), kAlpha);
    f.insert(f.end(), image.begin(), image.end());
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HitTests,
    ::testing::Values(
        HitCase{"above the start line", 16, MakeFrame(k16Lines, 1, 2), 0, 3, 0, noErr, 0},
        HitCase{"below the coded lines", 16, MakeFrame(k16Lines, 1, 2), 3, 3, 0, noErr, 0},
        HitCase{"in the skip", 16, MakeFrame(k16Lines, 1, 2), 2, 1, 0, noErr, 0},
        HitCase{"on the literal", 16, MakeFrame(k16Lines, 1, 2), 2, 2, 0, noErr, 1},
        HitCase{"on the run", 16, MakeFrame(k16Lines, 1, 2), 2, 4, 0, noErr, 1},
        HitCase{"after the run", 16, MakeFrame(k16Lines, 1, 2), 2, 5, 0, noErr, 0},
        HitCase{"outside the width", 16, MakeFrame(k16Lines, 1, 2), 2, 9, 0, noErr, 0},
        HitCase{"24-bit run", 24, MakeFrame({1, 0xF8, 1, 2, 3, 0xFF, 0}), 0, 7, 0, noErr, 1},
        HitCase{"32-bit literal", 32, MakeFrame({4, 1, 0, 0, 0, 0, 0xFF, 0}), 0, 3, 0, noErr, 1},
        HitCase{"8-bit value", 8, MakeFrame(k8Lines), 0, 6, 0, noErr, 30},
        HitCase{"8-bit zero is no hit", 8, MakeFrame(k8Lines), 0, 5, 0, noErr, 0},
        HitCase{"8-bit skipped unit", 8, MakeFrame(k8Lines), 0, 1, 0, noErr, 0},
        HitCase{"alpha map of 0", 16, WithAlpha(MakeFrame({1, 0xF8, 0x7F, 0xFF, 0xFF, 0})), 0, 1, 0, noErr, 0},
        HitCase{"alpha map of 200", 16, WithAlpha(MakeFrame({1, 0xF8, 0x7F, 0xFF, 0xFF, 0})), 0, 2, 0, noErr, 200},
        HitCase{"a walk stops at the buffer's end", 16, MakeFrame(k16Lines, 1, 2), 2, 4, 18, noErr, 0},
        HitCase{"unsupported depth", 4, MakeFrame({0}), 0, 0, 0, ErrCodecUnimplemented, 0},
        HitCase{"grey is not a hit-test depth", 40, MakeFrame({0}), 0, 0, 0, ErrCodecUnimplemented, 0},
        HitCase{"bad header", 16, MakeFrame(k16Lines, 5, 1), 0, 0, 0, ErrCodecBadData, 0},
        HitCase{"auxiliary chunk of size 0", 16, {0x80, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, ErrCodecBadData, 0}));

// Each call has just one null argument, so neither check can hide behind the other.
TEST(HitTest, NullArgumentsAreBadParameters) {
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(8, 4, 16);
    uint8_t frame[8] = {}, hit = 0;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestHitTest, static_cast<Handle>(nullptr), frame, 8u,
                                   Point(0, 0), &hit), ErrBadParameter);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestHitTest, desc, static_cast<uint8_t*>(nullptr), 8u,
                                   Point(0, 0), &hit), ErrBadParameter);
    HandleFree(desc);
}

// ---- Compressed size ----------------------------------------------------------------------------

ComponentResult CompressedSize(const std::vector<uint8_t>& data, uint32_t bufferSize, uint32_t* size,
                               DataLoadProcRecord* load = nullptr) {
    // Every call gets its own codec and description, so no state carries over from one size
    // request to the next.
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(8, 4, 16);
    const ComponentResult r = ComponentSendRequest(codec.Get(), CodecRequestCompressedSize, desc,
                                                   const_cast<uint8_t*>(data.data()), bufferSize, load, size);
    HandleFree(desc);
    return r;
}

// An auxiliary chunk takes 8 bytes plus its payload, with no padding: 3 payload bytes give 11 and
// an empty payload gives 8. The total stops at the image chunk, so the 20 trailing bytes must not
// count.
TEST(CompressedSize, SumsEveryChunk) {
    auto data = AuxiliaryChunk(FourCharCode("imap"), {1, 2, 3});
    const auto second = AuxiliaryChunk(FourCharCode("abcd"), {});
    const auto image = MakeFrame({1, 0xFE, 0, 0, 0xFF, 0});
    data.insert(data.end(), second.begin(), second.end());
    data.insert(data.end(), image.begin(), image.end());
    data.insert(data.end(), 20, 0xEE);   // whatever follows the frame
    uint32_t size = 0;
    // Here 0 reaches the codec as it is, unlike in HitCase, and the walk must find its end from
    // the chunks alone.
    EXPECT_EQ(CompressedSize(data, 0, &size), noErr);
    EXPECT_EQ(size, 11u + 8u + image.size());
    EXPECT_EQ(CompressedSize(data, static_cast<uint32_t>(data.size()), &size), noErr);
    EXPECT_EQ(size, 11u + 8u + image.size());
}

TEST(CompressedSize, MalformedChunksAreBadData) {
    uint32_t size = 0;
    // A chunk of size 0 would never end the walk.
    EXPECT_EQ(CompressedSize({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 12, &size), ErrCodecBadData);
    // Without a buffer size there is no limit to run into, so the zero chunk size itself has to be
    // rejected.
    EXPECT_EQ(CompressedSize({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0, &size), ErrCodecBadData);
    // A chunk past the buffer.
    EXPECT_EQ(CompressedSize({0x80, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 7}, 12, &size), ErrCodecBadData);
    // Two bytes cannot hold even the 4-byte chunk word.
    EXPECT_EQ(CompressedSize({0, 0}, 2, &size), ErrCodecBadData);
}

// With a data-load procedure each auxiliary chunk is skipped as (cursor,
// 0), (none, size), then the next chunk word is loaded with (cursor, 4).
struct LoadLog {
    // Each entry holds whether a cursor was passed, then the byte count, in call order.
    std::vector<std::pair<bool, int32_t>> calls;
};

// Only records the call and reports success. It can leave the cursor alone because the test's data
// is already in memory in full.
OSErr LogLoad(uint8_t** cursor, int32_t count, uintptr_t refcon) {
    reinterpret_cast<LoadLog*>(refcon)->calls.push_back({cursor != nullptr, count});
    return 0;
}

TEST(CompressedSize, DataLoadSequence) {
    auto data = AuxiliaryChunk(FourCharCode("imap"), {1, 2, 3, 4});
    const auto image = MakeFrame({0});
    data.insert(data.end(), image.begin(), image.end());
    LoadLog log;
    // The refcon carries the log's address, so log has to outlive the request.
    DataLoadProcRecord load{&LogLoad, reinterpret_cast<uintptr_t>(&log)};
    uint32_t size = 0;
    EXPECT_EQ(CompressedSize(data, 0, &size, &load), noErr);
    EXPECT_EQ(size, 12u + image.size());
    // The first call loads the first chunk word. The auxiliary chunk is 8 + 4 = 12 bytes, hence
    // the skip of 12, and the last call loads the image's chunk word. The image itself is neither
    // skipped nor loaded, as its size is known from that word.
    const std::vector<std::pair<bool, int32_t>> expected{{true, 4}, {true, 0}, {false, 12}, {true, 4}};
    EXPECT_EQ(log.calls, expected);
}

}  // namespace
