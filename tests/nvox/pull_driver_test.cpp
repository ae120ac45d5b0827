// Whole streams through the component as the framework's sound system
// plays them: the pull driver opens the decompressor, configures it with
// the stream's 'wave' atoms, feeds it the packets through the stand-in
// source and pulls until the sound ends. The result must be the core's own
// output and agree with the reference model.
#include <gtest/gtest.h>

#include "decode_runner.h"
#include "reference_model.h"
#include "sample_content.h"

namespace nvoxtest {
namespace {

// One stream to play. `name` becomes the test's suffix, so GoogleTest needs it unique and free of
// spaces and punctuation.
struct DriverCase {
    const char* name;
    int channels;
    uint32_t sampleRate;
    uint32_t bitRate;
    uint32_t packetsPerBuffer;
};

class NvoxPullDriver : public ::testing::TestWithParam<DriverCase> {};

// The same five packets go through the driver, the core alone and the model, all with noise seed
// 4242; different seeds would give different noise and break the comparisons. Five is not a
// multiple of 2, 3 or 4, so those buffer sizes do not divide the stream evenly.
TEST_P(NvoxPullDriver, DecodesWrittenPacketsAsTheModelSays) {
    const DriverCase& c = GetParam();
    const StreamShape shape = ShapeFor(c.channels, c.sampleRate, c.bitRate);
    std::vector<PacketContent> contents;
    std::vector<Packet> packets;
    std::vector<ModelPacket> model;
    for (uint32_t p = 0; p < 5; p++) {
        contents.push_back(VariedContent(shape, 1000 + p));
        packets.push_back(WritePacket(shape, contents.back()));
        // WritePacket returns an empty packet when the content does not fit or breaks a rule, so
        // stop before decoding it.
        ASSERT_FALSE(packets.back().empty());
        model.push_back({ModelPacket::Good, contents.back()});
    }
    const host::SoundPullResult r = DecodeWithPullDriver(shape, packets, c.packetsPerBuffer, 4242);
    ASSERT_EQ(r.result, 0) << r.failedStep;
    EXPECT_FALSE(r.stalled);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.sampleRate, c.sampleRate);
    EXPECT_EQ(r.leftoverBytes, 0u);
    EXPECT_EQ(r.geometry.bytesPerFrame, shape.packetSize);
    EXPECT_EQ(r.geometry.samplesPerPacket, shape.frameSize);
    // Driver and core must agree sample for sample. The model works in double precision, so it is
    // allowed one step of rounding difference.
    EXPECT_EQ(r.samples, DecodeWithCore(shape, packets, 4242));
    EXPECT_LE(MaxDifference(r.samples, ModelDecode(shape, model, 4242)), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, NvoxPullDriver,
                         ::testing::Values(DriverCase{"StereoDefaults", 2, 44100, 24000, 1},
                                           DriverCase{"StereoThreeABuffer", 2, 44100, 24000, 3},
                                           DriverCase{"Mono22k", 1, 22050, 16000, 2},
                                           DriverCase{"Mono8k", 1, 8000, 8000, 4},
                                           DriverCase{"Stereo48kWide", 2, 48000, 128000, 2}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return info.param.name; });

// Two bad packets in a row: the first is expected to repeat packet 1's content without its tones
// of groups 2-4, the second to add nothing, and packet 4 to decode as written again.
TEST(NvoxPullDriverLoss, LostPacketsAreReplacedOnceInTheStream) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    std::vector<PacketContent> contents;
    for (uint32_t p = 0; p < 6; p++) contents.push_back(VariedContent(shape, 2000 + p));
    std::vector<Packet> packets;
    for (const PacketContent& c : contents) packets.push_back(WritePacket(shape, c));
    // One flipped bit moves the byte sum by 64, so its low 16 bits must change.
    packets[2][100] ^= 0x40;   // damaged: the checksum fails
    // Bytes 4 and 5 are left out of the sum, so here the stored value changes and the sum does
    // not.
    packets[3][4] ^= 0x01;     // the checksum itself damaged
    const std::vector<ModelPacket> model{{ModelPacket::Good, contents[0]},     {ModelPacket::Good, contents[1]},
                                         {ModelPacket::Replaced, contents[1]}, {ModelPacket::Lost, {}},
                                         {ModelPacket::Good, contents[4]},     {ModelPacket::Good, contents[5]}};
    const host::SoundPullResult r = DecodeWithPullDriver(shape, packets, 2, 9);
    ASSERT_EQ(r.result, 0) << r.failedStep;
    EXPECT_LE(MaxDifference(r.samples, ModelDecode(shape, model, 9)), 1);
}

// The bands are silent, so only the tones sound and the noise seed has no effect on the expected
// output.
TEST(NvoxPullDriverLoss, ChannelModesReachTheirChannels) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    PacketContent c = SilentContent(shape);
    // The third tone, mode 2, plays on channel 0 with amplitude 18 and phase 4, and on channel 1
    // with amplitude 18 - 3 = 15 and phase 4 - 5 = -1, which wraps to 7. The two mode 3 tones
    // start from channel 1, and their second phases wrap too.
    c.tones = {{0, 0, 400, 0, 18, 0, 0, 0}, {1, 1, 900, 1, 18, 2, 0, 0}, {2, 3, 300, 2, 18, 4, 3, 5},
               {3, 7, 200, 3, 19, 6, 1, 7}, {4, 9, 50, 3, 20, 1, 2, 3}};
    const host::SoundPullResult r = DecodeWithPullDriver(shape, {WritePacket(shape, c)}, 1);
    ASSERT_EQ(r.result, 0);
    EXPECT_LE(MaxDifference(r.samples, ModelDecode(shape, {{ModelPacket::Good, c}})), 1);
}

}  // namespace
}  // namespace nvoxtest
