// Truncated, bit-flipped and garbage input: the decoder answers status words
// or conceals, and always comes to the end of its input. (The sanitizer
// build of these tests watches for out-of-bounds accesses.)
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "audio/mpeg/mpeg_audio_decoder.h"
#include "decode_helpers.h"
#include "writer_scenarios.h"

using namespace mp3test;

namespace {

// The need-data, sync-lost and end-of-stream answers are not in the set, so one of them among the
// collected statuses fails the test.
const std::set<Mp3Status> kKnownStatuses = {Mp3StatusOk,         Mp3StatusReservoirReset, Mp3StatusSilenceOutput,
                                           Mp3StatusWrongLayer, Mp3StatusOutputTooSmall};

// Checks one decode for its end, its statuses and its size. The factor 4 is the width of a float
// sample, the widest output, so a frame may give 9216 bytes at most and a stream without frames
// none.
void ExpectClean(const std::vector<uint8_t>& stream, const DecodeOptions& options = {}) {
    const DecodeResult result = DecodeStream(stream, options);
    EXPECT_TRUE(result.ended);
    for (Mp3Status s : result.statuses) EXPECT_TRUE(kKnownStatuses.count(s)) << std::hex << s;
    // Every frame gives at most 1152 samples of 2 channels.
    EXPECT_LE(result.pcm.size(), static_cast<size_t>(result.frames) * 1152 * 2 * 4);
}

// Linear congruential generator with the caller's state, so each test repeats the same sequence on
// every run. The low bits of such a generator have short periods and are shifted out, which leaves
// 24 bits.
uint32_t Lcg(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The cuts fall before, inside and just after the first 4-byte header and around 417 bytes, the
// unpadded frame length at 128 kbit/s and 44.1 kHz. Heads stop in mid-frame; tails start there and
// lack the earlier data. The clamp keeps the iterators inside a file shorter than the cut.
TEST(Robustness, TruncatedStreams) {
    for (const char* name : {"sweep-44k-stereo-cbr128", "tone-8k-mono-mpeg25", "tagged-xing-44k"}) {
        const std::vector<uint8_t> whole = ReadFile(DataPath(std::string(name) + ".mp3"));
        for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{100}, size_t{417}, size_t{418},
                           size_t{1000}, whole.size() / 2, whole.size() - 1}) {
            std::vector<uint8_t> head(whole.begin(), whole.begin() + static_cast<long>(std::min(cut, whole.size())));
            ExpectClean(head);
            std::vector<uint8_t> tail(whole.begin() + static_cast<long>(std::min(cut, whole.size())), whole.end());
            ExpectClean(tail);
        }
    }
}

TEST(Robustness, BitFlippedStreams) {
    const std::vector<uint8_t> original = ReadFile(DataPath("noise-48k-joint-vbr.mp3"));
    uint32_t state = 12345;
    // Each round damages a fresh copy, with 1 to 196 flips. The options cycle with periods 2, 3
    // and 5, so their combinations repeat after 30 rounds and 40 rounds cover them all.
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> damaged = original;
        const int flips = 1 + round * 5;
        for (int i = 0; i < flips; ++i) {
            const uint32_t bit = Lcg(state) % static_cast<uint32_t>(damaged.size() * 8);
            damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        DecodeOptions options;
        options.floatOutput = round % 2 == 1;
        options.rateShift = round % 3;
        options.forceMono = round % 5 == 0;
        options.chunk = 1 + Lcg(state) % 3000;
        ExpectClean(damaged, options);
    }
}

TEST(Robustness, GarbageAndHeaderShapedGarbage) {
    uint32_t state = 99;
    for (int round = 0; round < 30; ++round) {
        std::vector<uint8_t> garbage(20000);
        for (uint8_t& b : garbage) b = static_cast<uint8_t>(Lcg(state));
        if (round % 2 == 1) {
            // Valid-looking headers every so often, with random bodies.
            for (size_t at = 0; at + 4 < garbage.size(); at += 100 + Lcg(state) % 900) {
                garbage[at] = 0xFF;
                // 0xE2 sets the remaining sync bits and the low layer bit, and the mask 0x1D
                // cannot touch either, so the layer field is never the reserved 0. The version
                // bits stay random, the reserved value included.
                garbage[at + 1] = static_cast<uint8_t>(0xE2 | (Lcg(state) & 0x1D));
                garbage[at + 2] = static_cast<uint8_t>(Lcg(state) & 0xFD);
            }
        }
        DecodeOptions options;
        options.eightBit = round % 3 == 0;
        ExpectClean(garbage, options);
    }
}

TEST(Robustness, RepeatedHeadersOfEveryKind) {
    // A run of identical frames of each header kind with random bodies: sync
    // locks and the frame decoder sees arbitrary side information.
    uint32_t state = 7;
    for (uint32_t version : {0u, 1u, 2u})
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (uint32_t crc = 0; crc < 2; ++crc) {
                WriterFrame f;
                f.version = static_cast<int>(version);
                f.sampleRateIndex = static_cast<int>(Lcg(state) % 3);
                // Indices 1 to 14 leave out free format (0) and the invalid 15, which the header
                // parser rejects.
                f.bitRateIndex = 1 + static_cast<int>(Lcg(state) % 14);
                f.mode = static_cast<int>(mode);
                f.modeExtension = static_cast<int>(Lcg(state) % 4);
                f.crc = crc != 0;
                std::string error;
                const std::vector<WriterFrame> frames(12, f);   // empty granules; bodies filled below
                std::vector<uint8_t> stream = WriteLayer3Stream(frames, {}, &error);
                ASSERT_FALSE(stream.empty()) << error;
                const int frameBytes = WriterFrameBytes(frames[0]);
                for (size_t i = 0; i < stream.size(); ++i) {
                    // The frames are identical and equally long, so the remainder is the offset
                    // within a frame. Skipping offsets 0 to 3 keeps the headers; any CRC and the
                    // side information become random.
                    if (static_cast<int>(i % static_cast<size_t>(frameBytes)) < 4) continue;
                    stream[i] = static_cast<uint8_t>(Lcg(state));
                }
                ExpectClean(stream);
            }
}

TEST(Robustness, RingsOfOtherSizesStayWithinTheirBuffers) {
    // The heap blocks are exactly the size given; the sanitizers catch a
    // write past them.
    const std::vector<uint8_t> stream = ReadFile(DataPath("tone-22k-mono-mpeg2.mp3"));
    // CBitStream rounds a capacity up to a power of two, so 3000 handed straight on would become
    // 4096 and pass the end of the block. Size 0 comes with a null pointer.
    for (uint32_t size : {0u, 3u, 3000u, 5000u, 8191u}) {
        std::unique_ptr<uint8_t[]> ring(size > 0 ? new uint8_t[size] : nullptr);
        auto decoder = std::make_unique<MpegAudioDecoder>(ring.get(), size, 0, false, false);
        EXPECT_LE(decoder->GetInputSpace(), size);
        size_t fed = 0;
        std::vector<uint8_t> out(4608);
        // A fixed number of rounds, because a ring of 0 or 3 bytes cannot hold a header and would
        // never use up the stream.
        for (int i = 0; i < 400; ++i) {
            fed += decoder->PutInput(stream.data() + fed, static_cast<uint32_t>(stream.size() - fed));
            uint32_t produced = 0;
            decoder->Decode(out.data(), 4608, &produced);
        }
    }
}

TEST(Robustness, TinyRingsAndOutputSpace) {
    const std::vector<uint8_t> stream = ReadFile(DataPath("tone-22k-mono-mpeg2.mp3"));
    for (uint32_t ringSize : {1u, 16u, 100u, 512u}) {
        std::vector<uint8_t> ring(65536);
        auto decoder = std::make_unique<MpegAudioDecoder>(ring.data(), ringSize, 0, false, false);
        size_t fed = 0;
        std::vector<uint8_t> out(4608);
        for (int i = 0; i < 2000 && fed < stream.size(); ++i) {
            fed += decoder->PutInput(stream.data() + fed, static_cast<uint32_t>(stream.size() - fed));
            uint32_t produced = 0;
            // Every fifth call offers only 100 bytes of output, so the decoder has to cope with a
            // refused frame and carry on at the next call.
            const Mp3Status status = decoder->Decode(out.data(), static_cast<uint32_t>(i % 5 == 0 ? 100 : 4608), &produced);
            EXPECT_LE(produced, 4608u);
            if (status == Mp3StatusNeedData && decoder->GetInputSpace() == 0) break;   // frames larger than the ring
        }
    }
}

}  // namespace
