// Hand-built streams (intensity stereo in MPEG-1 and MPEG-2, the latter with
// all three scale-factor layouts of its intensity channel; mixed blocks at
// 44.1, 22.05 and 8 kHz; start and stop windows marked mixed; every Huffman
// table; window sequences; scale-factor reuse; reservoir reach; CRC; region
// overflow; large MPEG-1 intensity positions; MPEG-2.5) decoded and compared
// with an independent decoder's float output of the same bytes (made by
// make_writer_references.sh), by the full-accuracy limits of the compliance
// test.
#include <gtest/gtest.h>

#include <cmath>

#include "decode_helpers.h"
#include "writer_scenarios.h"

using namespace mp3test;

namespace {

class WriterReference : public ::testing::TestWithParam<WriterScenario> {};

TEST_P(WriterReference, MatchesIndependentDecoder) {
    const WriterScenario& s = GetParam();
    std::string error;
    const std::vector<uint8_t> stream = WriteLayer3Stream(s.frames, s.options, &error);
    ASSERT_FALSE(stream.empty()) << error;
    // The reference was made from exactly these bytes.
    ASSERT_EQ(stream, ReadFile(DataPath("writer/" + s.name + ".mp3")));

    DecodeOptions options;
    options.floatOutput = true;
    const DecodeResult result = DecodeStream(stream, options);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.frames, static_cast<int>(s.frames.size()));
    for (Mp3Status status : result.statuses) EXPECT_EQ(status, Mp3StatusOk);

    const std::vector<float> ours = AsFloat(result.pcm);
    const std::vector<float> ref = AsFloat(ReadFile(DataPath("writer/" + s.name + ".f32")));
    ASSERT_EQ(ours.size(), ref.size());
    double sumSquares = 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double d = static_cast<double>(ours[i]) - ref[i];
        sumSquares += d * d;
        worst = std::max(worst, std::fabs(d));
    }
    EXPECT_LT(std::sqrt(sumSquares / static_cast<double>(ref.size())), std::pow(2.0, -15) / std::sqrt(12.0));
    EXPECT_LE(worst, std::pow(2.0, -14));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WriterReference, ::testing::ValuesIn(ReferenceScenarios()),
                         [](const ::testing::TestParamInfo<WriterScenario>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
