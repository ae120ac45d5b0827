// The core's output against the reference model: streams of written
// packets with varied noise levels and tones, in every rate class, band
// layout and channel count, must decode to within 1 of the model's 16-bit
// output.
#include <gtest/gtest.h>

#include "decode_runner.h"
#include "reference_model.h"
#include "sample_content.h"

namespace nvoxtest {
namespace {

struct StreamCase {
    const char* name;
    int channels;
    uint32_t sampleRate;
    uint32_t bitRate;
    int expectedLayout;
};

// Rate classes 0-2, layouts 0-4, mono and stereo.
const StreamCase kStreams[] = {
    {"Stereo44k24kLayout2", 2, 44100, 24000, 2},  {"Mono22k16kLayout2", 1, 22050, 16000, 2},
    {"Mono8k8kLayout2", 1, 8000, 8000, 2},        {"Stereo48k128kLayout0", 2, 48000, 128000, 0},
    {"Mono8k2kLayout4", 1, 8000, 2000, 4},        {"Stereo32k40kLayout1", 2, 32000, 40000, 1},
    {"Stereo11k9kLayout3", 2, 11025, 9000, 3},    {"Stereo22k20kLayout2", 2, 22050, 20000, 2},
};

class NvoxSynthesis : public ::testing::TestWithParam<StreamCase> {};

std::vector<ModelPacket> GoodPackets(const std::vector<PacketContent>& contents) {
    std::vector<ModelPacket> model;
    for (const PacketContent& c : contents) model.push_back({ModelPacket::Good, c});
    return model;
}

TEST_P(NvoxSynthesis, MatchesTheReferenceModel) {
    const StreamCase& c = GetParam();
    const StreamShape shape = ShapeFor(c.channels, c.sampleRate, c.bitRate);
    ASSERT_EQ(shape.layout, c.expectedLayout);
    ContentOptions options;
    // The smallest packets hold fewer tones.
    options.tonesPerGroup = shape.packetSize < 200 ? 1 : 3;
    std::vector<PacketContent> contents;
    std::vector<Packet> packets;
    // Five packets: tones spill from one into the next, and the output
    // window slides after every third.
    for (uint32_t p = 0; p < 5; p++) {
        contents.push_back(VariedContent(shape, 100 * p + c.channels + c.sampleRate, options));
        std::string error;
        packets.push_back(WritePacket(shape, contents.back(), &error));
        ASSERT_FALSE(packets.back().empty()) << error;
    }
    const std::vector<int16_t> decoded = DecodeWithCore(shape, packets, 12345);
    const std::vector<int16_t> expected = ModelDecode(shape, GoodPackets(contents), 12345);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_LE(MaxDifference(decoded, expected), 1);
    // The streams are not silent.
    int loudest = 0;
    for (int16_t s : expected) loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_GT(loudest, 100);
}

TEST_P(NvoxSynthesis, NoiseAloneMatchesTheReferenceModel) {
    const StreamCase& c = GetParam();
    const StreamShape shape = ShapeFor(c.channels, c.sampleRate, c.bitRate);
    ContentOptions options;
    options.tonesPerGroup = 0;
    std::vector<PacketContent> contents;
    std::vector<Packet> packets;
    for (uint32_t p = 0; p < 4; p++) {
        contents.push_back(VariedContent(shape, 7 + p, options));
        packets.push_back(WritePacket(shape, contents.back()));
        ASSERT_FALSE(packets.back().empty());
    }
    EXPECT_LE(MaxDifference(DecodeWithCore(shape, packets, 99), ModelDecode(shape, GoodPackets(contents), 99)), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, NvoxSynthesis, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nvoxtest
