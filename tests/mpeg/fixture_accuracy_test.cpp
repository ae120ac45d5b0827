// Whole streams made by an independent encoder, decoded and compared with an
// independent decoder's output by the accuracy test of the MPEG audio
// compliance standard: against the float reference the RMS difference must
// stay below 2^-15 / sqrt(12) of full scale and no sample may be more than
// 2^-14 off; against the 16-bit reference no sample may differ by more
// than 1.
#include <gtest/gtest.h>

#include <cmath>

#include "decode_helpers.h"

using namespace mp3test;

namespace {

struct Fixture {
    const char* name;
    const char* floatReference;   // whole decode or its first part
    const char* int16Reference;
    size_t referenceSamples;      // of the whole reference decode, all channels
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t skipSamples;         // frames the reference decoder does not output as sound
};

const Fixture kFixtures[] = {
    {"sweep-44k-stereo-cbr128", "sweep-44k-stereo-cbr128.head.f32", "sweep-44k-stereo-cbr128.head.s16", 267264,
     44100, 2, 0},
    {"tone-22k-mono-mpeg2", "tone-22k-mono-mpeg2.f32", "tone-22k-mono-mpeg2.s16", 45504, 22050, 1, 0},
    {"tone-8k-mono-mpeg25", "tone-8k-mono-mpeg25.f32", "tone-8k-mono-mpeg25.s16", 17280, 8000, 1, 0},
    {"noise-48k-joint-vbr", "noise-48k-joint-vbr.head.f32", "noise-48k-joint-vbr.head.s16", 195840, 48000, 2, 0},
    // The Info frame is decoded as a frame of silence; the reference skips
    // it. (The file's name notwithstanding, lame kept the source's 32 kHz.)
    {"tagged-xing-44k", "tagged-xing-44k.head.f32", "tagged-xing-44k.s16", 66816, 32000, 2, 1152},
};

class FixtureAccuracy : public ::testing::TestWithParam<Fixture> {};

TEST_P(FixtureAccuracy, FloatOutputMeetsFullAccuracy) {
    const Fixture& f = GetParam();
    DecodeOptions options;
    options.floatOutput = true;
    const DecodeResult result = DecodeStream(ReadFile(DataPath(std::string(f.name) + ".mp3")), options);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.sampleRate, f.sampleRate);
    if (f.channels != 0) {
        EXPECT_EQ(result.channels, f.channels);
    }
    const std::vector<float> ours = AsFloat(result.pcm);
    const std::vector<uint8_t> refBytes = ReadFile(DataPath(f.floatReference));
    const std::vector<float> ref = AsFloat(refBytes);
    ASSERT_FALSE(ref.empty());
    const size_t skip = static_cast<size_t>(f.skipSamples) * result.channels;
    ASSERT_EQ(ours.size(), skip + f.referenceSamples);
    double sumSquares = 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double d = static_cast<double>(ours[skip + i]) - ref[i];
        sumSquares += d * d;
        worst = std::max(worst, std::fabs(d));
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(ref.size()));
    RecordProperty("rms", std::to_string(rms));
    RecordProperty("max", std::to_string(worst));
    EXPECT_LT(rms, std::pow(2.0, -15) / std::sqrt(12.0)) << f.name;
    EXPECT_LE(worst, std::pow(2.0, -14)) << f.name;
}

TEST_P(FixtureAccuracy, Int16OutputWithinOneOfReference) {
    const Fixture& f = GetParam();
    const DecodeResult result = DecodeStream(ReadFile(DataPath(std::string(f.name) + ".mp3")));
    ASSERT_TRUE(result.ended);
    const std::vector<int16_t> ours = AsInt16(result.pcm);
    const std::vector<int16_t> ref = AsInt16(ReadFile(DataPath(f.int16Reference)));
    ASSERT_FALSE(ref.empty());
    const size_t skip = static_cast<size_t>(f.skipSamples) * result.channels;
    // The whole stream is decoded: as many samples as the reference decoder gave.
    ASSERT_EQ(ours.size(), skip + f.referenceSamples);
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(ours[skip + i] - ref[i]));
    EXPECT_LE(worst, 1) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Streams, FixtureAccuracy, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
