// Cases of the decoder core whose output is known exactly: silence, the
// replacement of lost packets, where the channels' tones go, tone tails
// across packets, the output conversion, and the shared noise seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/nvox/music_decoder_state.h"
#include "decode_runner.h"
#include "reference_model.h"
#include "sample_content.h"

namespace nvoxtest {
namespace {

const StreamShape kStereo = ShapeFor(2, 44100, 24000);

bool AllZero(const std::vector<int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

// The samples of subframes [first, last) of a decoded stream.
std::vector<int16_t> Subframes(const std::vector<int16_t>& samples, const StreamShape& shape, int first, int last) {
    const size_t per = size_t(shape.subframeSize) * shape.channels;
    return {samples.begin() + first * per, samples.begin() + last * per};
}

Packet WithBadChecksum(Packet p) {
    p[4] ^= 0x01;
    return p;
}

PacketContent WithoutShortTones(PacketContent c) {
    c.tones.erase(std::remove_if(c.tones.begin(), c.tones.end(), [](const Tone& t) { return t.group >= 2; }),
                  c.tones.end());
    return c;
}

PacketContent OneTone(const StreamShape& shape, const Tone& tone) {
    PacketContent c = SilentContent(shape);
    c.tones.push_back(tone);
    return c;
}

TEST(NvoxSilence, SilentLevelsAndNoTonesGiveZeros) {
    // Level value 1 is code 0 (no noise); value 0 is code 255 and 47 is code
    // 46, whose amplitudes are 0.
    for (int32_t level : {1, 0, 47}) {
        const std::vector<Packet> packets(4, WritePacket(kStereo, SilentContent(kStereo, level)));
        EXPECT_TRUE(AllZero(DecodeWithCore(kStereo, packets))) << "level " << level;
    }
}

TEST(NvoxSilence, BadPacketsWithNothingToReplayThemGiveZeros) {
    const Packet good = WritePacket(kStereo, VariedContent(kStereo, 3));
    const std::vector<Packet> packets{WithBadChecksum(good), Packet(kStereo.packetSize, 0xFF), Packet{}};
    EXPECT_TRUE(AllZero(DecodeWithCore(kStereo, packets)));
}

TEST(NvoxPacketLoss, ABadPacketAfterAGoodOneReplaysItWithoutItsShortTones) {
    const PacketContent first = VariedContent(kStereo, 21);
    const Packet good = WritePacket(kStereo, first);
    const Packet next = WritePacket(kStereo, VariedContent(kStereo, 22));
    const Packet keptPart = WritePacket(kStereo, WithoutShortTones(first));
    const std::vector<int16_t> replayed = DecodeWithCore(kStereo, {good, WithBadChecksum(next)}, 5);
    EXPECT_EQ(replayed, DecodeWithCore(kStereo, {good, keptPart}, 5));
    // A truncated packet is as bad as one with a wrong checksum.
    const Packet truncated(next.begin(), next.begin() + next.size() / 2);
    EXPECT_EQ(DecodeWithCore(kStereo, {good, truncated}, 5), replayed);
    // So is one too short to hold its header.
    EXPECT_EQ(DecodeWithCore(kStereo, {good, Packet(next.begin(), next.begin() + 5)}, 5), replayed);
}

TEST(NvoxPacketLoss, OnlyTheFirstOfSeveralBadPacketsIsReplaced) {
    const PacketContent a = VariedContent(kStereo, 31);
    const PacketContent b = VariedContent(kStereo, 32);
    const PacketContent c = VariedContent(kStereo, 33);
    const Packet bad = WithBadChecksum(WritePacket(kStereo, c));
    const std::vector<Packet> packets{WritePacket(kStereo, a), WritePacket(kStereo, b), bad, bad, bad,
                                      WritePacket(kStereo, c)};
    const std::vector<ModelPacket> model{{ModelPacket::Good, a},     {ModelPacket::Good, b},
                                         {ModelPacket::Replaced, b}, {ModelPacket::Lost, {}},
                                         {ModelPacket::Lost, {}},    {ModelPacket::Good, c}};
    EXPECT_LE(MaxDifference(DecodeWithCore(kStereo, packets, 77), ModelDecode(kStereo, model, 77)), 1);
}

TEST(NvoxPacketLoss, TheBadPacketItselfIsLeftUntouched) {
    const Packet good = WritePacket(kStereo, VariedContent(kStereo, 41));
    const Packet bad = WithBadChecksum(WritePacket(kStereo, VariedContent(kStereo, 42)));
    Packet lent = bad;
    DecodeWithCore(kStereo, {good, lent});
    EXPECT_EQ(lent, bad);
}

TEST(NvoxPacketLoss, PacketsTooLongToKeepAreNotReplayed) {
    const StreamShape wide = ShapeFor(2, 44100, 200000);
    ASSERT_GE(wide.packetSize, 4096);
    const PacketContent a = VariedContent(wide, 51);
    const Packet bad = WithBadChecksum(WritePacket(wide, VariedContent(wide, 52)));
    const std::vector<ModelPacket> model{{ModelPacket::Good, a}, {ModelPacket::Lost, {}}};
    EXPECT_LE(MaxDifference(DecodeWithCore(wide, {WritePacket(wide, a), bad}, 3), ModelDecode(wide, model, 3)), 1);
}

TEST(NvoxPacketLoss, AGoodPacketTooLongToKeepEndsAReplayAndLeavesNothingToReplay) {
    // Packets longer than the configured size are good when their first
    // bytes sum right; past 4096 bytes they can't be kept.
    const PacketContent a = VariedContent(kStereo, 55);
    const PacketContent b = VariedContent(kStereo, 56);
    Packet longB = WritePacket(kStereo, b);
    longB.resize(5000, 0x33);
    const Packet bad = WithBadChecksum(WritePacket(kStereo, VariedContent(kStereo, 57)));
    // After a replay, the long good packet keeps all its tones.
    const std::vector<ModelPacket> replayThenLong{
        {ModelPacket::Good, a}, {ModelPacket::Replaced, a}, {ModelPacket::Good, b}};
    EXPECT_LE(MaxDifference(DecodeWithCore(kStereo, {WritePacket(kStereo, a), bad, longB}, 8),
                            ModelDecode(kStereo, replayThenLong, 8)),
              1);
    // A bad packet after it is not replaced by the older short one.
    const std::vector<ModelPacket> longThenBad{{ModelPacket::Good, a}, {ModelPacket::Good, b}, {ModelPacket::Lost, {}}};
    EXPECT_LE(MaxDifference(DecodeWithCore(kStereo, {WritePacket(kStereo, a), longB, bad}, 8),
                            ModelDecode(kStereo, longThenBad, 8)),
              1);
}

TEST(NvoxChannels, ModesPlaceTonesOnTheirChannels) {
    const Tone base{2, 1, 700, 0, 18, 3, 0, 0};
    auto decode = [](const Tone& t) { return DecodeWithCore(kStereo, {WritePacket(kStereo, OneTone(kStereo, t))}); };
    Tone t = base;
    t.mode = 0;
    const std::vector<int16_t> left = decode(t);
    EXPECT_FALSE(AllZero(ChannelOf(left, 2, 0)));
    EXPECT_TRUE(AllZero(ChannelOf(left, 2, 1)));
    t.mode = 1;
    const std::vector<int16_t> right = decode(t);
    EXPECT_TRUE(AllZero(ChannelOf(right, 2, 0)));
    EXPECT_EQ(ChannelOf(right, 2, 1), ChannelOf(left, 2, 0));
    t.mode = 2;   // no differences: the same tone on both
    const std::vector<int16_t> both = decode(t);
    EXPECT_EQ(ChannelOf(both, 2, 0), ChannelOf(left, 2, 0));
    EXPECT_EQ(ChannelOf(both, 2, 1), ChannelOf(left, 2, 0));
}

TEST(NvoxChannels, ModeThreeGivesChannelZeroTheLoweredTone) {
    Tone t{1, 2, 900, 3, 19, 6, 4, 7};
    const std::vector<int16_t> swapped = DecodeWithCore(kStereo, {WritePacket(kStereo, OneTone(kStereo, t))});
    Tone first{1, 2, 900, 0, 19, 6, 0, 0};
    Tone lowered{1, 2, 900, 0, 15, 6 - 7 + 8, 0, 0};   // amplitude 19 - 4, phase 6 - 7 + 8
    const auto plain = [](const Tone& x) {
        return ChannelOf(DecodeWithCore(kStereo, {WritePacket(kStereo, OneTone(kStereo, x))}), 2, 0);
    };
    EXPECT_EQ(ChannelOf(swapped, 2, 1), plain(first));
    EXPECT_EQ(ChannelOf(swapped, 2, 0), plain(lowered));
}

TEST(NvoxChannels, MonoStreamsReadNoModeBits) {
    // Mono at this rate has the same subframe size as stereo, so a tone of
    // a mono stream sounds exactly like it does on channel 0 of a stereo one.
    const StreamShape mono = ShapeFor(1, 44100, 24000);
    ASSERT_EQ(mono.subframeSize, kStereo.subframeSize);
    const Tone t{0, 1, 333, 0, 20, 5, 0, 0};
    const Tone after{3, 9, 40, 0, 17, 1, 0, 0};
    PacketContent monoContent = OneTone(mono, t);
    monoContent.tones.push_back(after);
    PacketContent stereoContent = OneTone(kStereo, t);
    stereoContent.tones.push_back(after);
    const std::vector<int16_t> m = DecodeWithCore(mono, {WritePacket(mono, monoContent)});
    const std::vector<int16_t> s = DecodeWithCore(kStereo, {WritePacket(kStereo, stereoContent)});
    EXPECT_FALSE(AllZero(m));
    EXPECT_EQ(m, ChannelOf(s, 2, 0));
}

TEST(NvoxTones, AGroupZeroToneInItsSecondRowSpillsIntoTheNextFrame) {
    const Tone t{0, 1, 2000, 0, 20, 0, 0, 0};
    const std::vector<int16_t> out = DecodeWithCore(
        kStereo, {WritePacket(kStereo, OneTone(kStereo, t)), WritePacket(kStereo, SilentContent(kStereo))});
    // It starts at subframe 16 and lasts 31 subframes, to subframe 46; the
    // transform of the last one still sounds in subframe 47.
    EXPECT_TRUE(AllZero(Subframes(out, kStereo, 0, 16)));
    for (int k = 16; k <= 47; k++) EXPECT_FALSE(AllZero(Subframes(out, kStereo, k, k + 1))) << k;
    EXPECT_TRUE(AllZero(Subframes(out, kStereo, 48, 64)));
}

TEST(NvoxTones, TonesWithoutRoomAboveTheirBinAreDroppedAndReadingGoesOn) {
    const int m = kStereo.subframeSize;
    PacketContent c = SilentContent(kStereo);
    c.tones.push_back({4, 3, m - 2, 0, 20, 1, 0, 0});            // bin M - 2: kept
    c.tones.push_back({2, 3, (m - 2) * 4 + 3, 2, 20, 1, 0, 0});  // bin M - 2: kept
    c.tones.push_back({2, 3, (m - 1) * 4 + 1, 3, 20, 1, 2, 2});  // bin M - 1: dropped
    c.tones.push_back({2, 5, 10, 2, 18, 2, 1, 1});
    c.tones.push_back({0, 0, (m - 1) * 16 + 3, 0, 20, 1, 0, 0});  // dropped
    c.tones.push_back({0, 1, 100, 1, 20, 1, 0, 0});
    std::string error;
    const Packet packet = WritePacket(kStereo, c, &error);
    ASSERT_FALSE(packet.empty()) << error;
    const std::vector<int16_t> decoded = DecodeWithCore(kStereo, {packet});
    EXPECT_LE(MaxDifference(decoded, ModelDecode(kStereo, {{ModelPacket::Good, c}})), 1);
    // Without the dropped tones the stream sounds the same.
    PacketContent kept = c;
    kept.tones.erase(kept.tones.begin() + 4);
    kept.tones.erase(kept.tones.begin() + 2);
    EXPECT_EQ(decoded, DecodeWithCore(kStereo, {WritePacket(kStereo, kept)}));
}

TEST(NvoxTones, AListPastItsRoomDropsTheRest) {
    const StreamShape big = ShapeFor(1, 44100, 800000);
    PacketContent c = SilentContent(big);
    // 16 rows of 300 group-3 tones and 32 rows of 250 group-4 ones: more
    // than the list's 10000.
    for (int row = 0; row < 16; row++) {
        for (int p = 1; p <= 300; p++) c.tones.push_back({3, row, p, 0, 16 + (p % 3), p % 8, 0, 0});
    }
    for (int row = 0; row < 32; row++) {
        for (int p = 1; p <= 250; p++) c.tones.push_back({4, row, p, 0, 16 + (p % 3), p % 8, 0, 0});
    }
    std::string error;
    const Packet packet = WritePacket(big, c, &error);
    ASSERT_FALSE(packet.empty()) << error;
    EXPECT_LE(MaxDifference(DecodeWithCore(big, {packet}), ModelDecode(big, {{ModelPacket::Good, c}})), 1);
}

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MusicDecoderCreate(&core_), 0);
        MusicStreamParams params = kStereo.Params();
        ASSERT_EQ(MusicDecoderConfigure(core_, &params), 0);
    }
    void TearDown() override { MusicDecoderDestroy(&core_); }
    MusicDecoderState* core_ = nullptr;
};

TEST_F(CoreFixture, OutputRoundsToNearestEvenAndSaturates) {
    struct Case {
        float value;
        int16_t expected;
    };
    const Case cases[] = {{40000.0f, 32767},  {-40000.0f, -32768}, {2.5f, 2},         {3.5f, 4},
                          {-2.5f, -2},        {0.49f, 0},          {32767.4f, 32767}, {32767.6f, 32767},
                          {-32768.6f, -32768}, {-1.5f, -2},        {1e30f, 32767},    {-0.5f, 0}};
    // The first subframe's samples come straight from the start of the
    // window; a packet of nothing adds nothing to it.
    for (size_t i = 0; i < std::size(cases); i++) core_->outputSamples[i] = cases[i].value;
    std::vector<int16_t> out(2 * kStereo.subframeSize, 77);
    const MusicPacketCursor packet{0, nullptr};
    MusicOutputCursor cursor{static_cast<uint32_t>(out.size() * 2), out.data()};
    ASSERT_EQ(MusicDecoderDecodeSubframe(core_, &packet, &cursor), 0);
    EXPECT_EQ(cursor.byteCount, out.size() * 2);
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(out[i], cases[i].expected) << cases[i].value;
}

TEST_F(CoreFixture, ASmallRoomTakesOnlyAsManySamples) {
    std::vector<int16_t> out(16, 77);
    const MusicPacketCursor packet{0, nullptr};
    MusicOutputCursor cursor{11, out.data()};
    ASSERT_EQ(MusicDecoderDecodeSubframe(core_, &packet, &cursor), 0);
    EXPECT_EQ(cursor.byteCount, 10u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], 0);
    for (int i = 5; i < 16; i++) EXPECT_EQ(out[i], 77);
    // A larger room is cut to one subframe.
    std::vector<int16_t> big(4 * kStereo.subframeSize, 77);
    cursor = {static_cast<uint32_t>(big.size() * 2), big.data()};
    ASSERT_EQ(MusicDecoderDecodeSubframe(core_, &packet, &cursor), 0);
    EXPECT_EQ(cursor.byteCount, 2u * 2 * kStereo.subframeSize);
    EXPECT_EQ(big[2 * kStereo.subframeSize], 77);
}

TEST_F(CoreFixture, LevelValuesAndRunsAsStored) {
    PacketContent c = SilentContent(kStereo);
    c.levels[0][0] = {0, {}};                // value 0 is kept as 255
    c.levels[0][1] = {1, {}};                // 0
    c.levels[0][2] = {-1, {}};               // 254
    c.levels[0][3] = {3, {{14, 15}}};        // one run to step 15 rising to 18
    c.levels[1][4] = {10, {{2, -6}, {11, 3}}};   // down to 4 over 3 steps, then up to 7
    const Packet packet = WritePacket(kStereo, c);
    const MusicPacketCursor cursor{static_cast<uint32_t>(packet.size()), packet.data()};
    std::vector<int16_t> out(2 * kStereo.subframeSize);
    MusicOutputCursor o{static_cast<uint32_t>(out.size() * 2), out.data()};
    ASSERT_EQ(MusicDecoderDecodeSubframe(core_, &cursor, &o), 0);
    for (int step = 0; step < 16; step++) {
        EXPECT_EQ(core_->levels[0][step][0], 255);
        EXPECT_EQ(core_->levels[0][step][1], 0);
        EXPECT_EQ(core_->levels[0][step][2], 254);
        EXPECT_EQ(core_->levels[0][step][3], 2 + step) << step;
        EXPECT_EQ(core_->levels[1][step][4], LevelCodes(c.levels[1][4])[step]) << step;
    }
    const uint8_t ramp[16] = {9, 7, 5, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6};
    for (int step = 0; step < 16; step++) EXPECT_EQ(core_->levels[1][step][4], ramp[step]) << step;
}

TEST_F(CoreFixture, NoiseDrawsComeFromOneSeedForTheWholeProcess) {
    const Packet noisy = WritePacket(kStereo, ConstantLevels(kStereo, 9));
    const MusicPacketCursor packet{static_cast<uint32_t>(noisy.size()), noisy.data()};
    std::vector<int16_t> out(2 * kStereo.subframeSize);
    MusicNoiseSetSeed(0);
    MusicOutputCursor o{static_cast<uint32_t>(out.size() * 2), out.data()};
    MusicDecoderDecodeSubframe(core_, &packet, &o);
    // Two draws a bin for bins 2 .. M - 2 of each channel.
    uint32_t expected = 0;
    for (int i = 0; i < 2 * 2 * (kStereo.subframeSize - 3); i++) expected = expected * 214013u + 2531011u;
    EXPECT_EQ(MusicNoiseSeed(), expected);

    // A second decoder draws from the same seed.
    MusicDecoderState* other = nullptr;
    ASSERT_EQ(MusicDecoderCreate(&other), 0);
    MusicStreamParams params = kStereo.Params();
    MusicDecoderConfigure(other, &params);
    o = {static_cast<uint32_t>(out.size() * 2), out.data()};
    MusicDecoderDecodeSubframe(other, &packet, &o);
    for (int i = 0; i < 2 * 2 * (kStereo.subframeSize - 3); i++) expected = expected * 214013u + 2531011u;
    EXPECT_EQ(MusicNoiseSeed(), expected);
    MusicDecoderDestroy(&other);

    // Bad packets draw nothing.
    const Packet bad = WithBadChecksum(noisy);
    MusicDecoderState* third = nullptr;
    ASSERT_EQ(MusicDecoderCreate(&third), 0);
    MusicDecoderConfigure(third, &params);
    const MusicPacketCursor badCursor{static_cast<uint32_t>(bad.size()), bad.data()};
    o = {static_cast<uint32_t>(out.size() * 2), out.data()};
    MusicDecoderDecodeSubframe(third, &badCursor, &o);
    EXPECT_EQ(MusicNoiseSeed(), expected);
    MusicDecoderDestroy(&third);
}

}  // namespace
}  // namespace nvoxtest
