// Configuration of the core from the stream parameters: sizes, band layout,
// packet size and the tables built with them.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/nvox/music_decoder_state.h"

namespace {

struct ConfigCase {
    uint32_t channels;
    uint32_t sampleRate;
    uint32_t bitRate;
    uint32_t blockSize;
    uint32_t frameSize;
    uint32_t packetSize;
    uint32_t layout;
};

// Worked by hand from the rules: base rate 16000, 20000 or 28000 (times 1.5
// in stereo), layout from bit rate x 3 / base rounded, packet size from the
// bit rate over a frame, in whole bytes, made even.
const ConfigCase kConfigCases[] = {
    {2, 44100, 24000, 8192, 256, 556, 2},    // the defaults
    {1, 22050, 16000, 4096, 128, 370, 2},    // 371 made even
    {1, 8000, 8000, 2048, 64, 256, 2},
    {2, 48000, 128000, 8192, 256, 2730, 0},  // ratio 9.6, at most 6
    {1, 32000, 6000, 8192, 256, 192, 3},
    {2, 11025, 4000, 2048, 64, 92, 3},       // ratio exactly 0.5 rounds up to 1
    {1, 8000, 2000, 2048, 64, 64, 4},
    {2, 15999, 24000, 2048, 64, 384, 1},     // below 16000: the lowest rate class
    {1, 16000, 10000, 4096, 128, 320, 2},
    {2, 31999, 40000, 4096, 128, 640, 0},    // ratio 4.5
    {2, 32000, 40000, 8192, 256, 1280, 1},
};

TEST(NvoxConfiguration, DerivesSizesLayoutAndPacketSize) {
    for (const ConfigCase& c : kConfigCases) {
        MusicDecoderState* core = nullptr;
        ASSERT_EQ(MusicDecoderCreate(&core), 0);
        MusicStreamParams params{1, c.channels, c.sampleRate, c.bitRate, 0, 0, 0};
        ASSERT_EQ(MusicDecoderConfigure(core, &params), 0);
        EXPECT_EQ(params.blockSize, c.blockSize) << c.sampleRate;
        EXPECT_EQ(params.frameSize, c.frameSize) << c.sampleRate;
        EXPECT_EQ(params.packetSize, c.packetSize) << c.sampleRate << " " << c.bitRate;
        EXPECT_EQ(core->layout, c.layout) << c.sampleRate << " " << c.bitRate;
        EXPECT_EQ(core->packetBytes, c.packetSize);
        EXPECT_EQ(core->fftSize, 2 * c.frameSize);
        EXPECT_EQ(core->windowLength, 4 * c.blockSize);
        EXPECT_EQ(core->levelSteps, 16u);
        EXPECT_EQ(core->lastBin, c.frameSize - 1);
        MusicStreamParams derived{1, c.channels, c.sampleRate, c.bitRate, 0, 0, 0};
        ASSERT_EQ(MusicDeriveStreamSizes(&derived), 0);
        EXPECT_EQ(derived.packetSize, c.packetSize);
        EXPECT_EQ(derived.blockSize, c.blockSize);
        MusicDecoderDestroy(&core);
    }
}

TEST(NvoxConfiguration, RefusesParametersBeyondItsCapacity) {
    MusicDecoderState* core = nullptr;
    ASSERT_EQ(MusicDecoderCreate(&core), 0);
    for (const MusicStreamParams& bad : {MusicStreamParams{1, 0, 44100, 24000, 0, 0, 0},
                                         MusicStreamParams{1, 3, 44100, 24000, 0, 0, 0},
                                         MusicStreamParams{1, 2, 0, 24000, 0, 0, 0}}) {
        MusicStreamParams params = bad;
        EXPECT_EQ(MusicDecoderConfigure(core, &params), -2);
        EXPECT_EQ(params.packetSize, 0u);
        EXPECT_EQ(MusicDeriveStreamSizes(&params), -2);
    }
    EXPECT_EQ(core->channels, 2u);
    MusicDecoderDestroy(&core);
    EXPECT_EQ(core, nullptr);
    MusicDecoderDestroy(&core);   // a cleared pointer is accepted
    EXPECT_EQ(MusicDecoderCreate(nullptr), -2);
}

TEST(NvoxConfiguration, CreatedWithTheLargestSizes) {
    MusicDecoderState* core = nullptr;
    ASSERT_EQ(MusicDecoderCreate(&core), 0);
    EXPECT_EQ(core->frameSize, 8192u);
    EXPECT_EQ(core->subframeSize, 256u);
    EXPECT_EQ(core->fftSize, 512u);
    EXPECT_EQ(core->channels, 2u);
    EXPECT_EQ(core->layout, 1u);
    EXPECT_EQ(core->rateClass, 2u);
    for (int i = 0; i < 512; i++) {
        EXPECT_EQ(core->sineTable[i], static_cast<float>(std::sin(2 * i * 3.1415927410125732 / 512))) << i;
    }
    MusicDecoderDestroy(&core);
}

TEST(NvoxConfiguration, BuildsTriangularBandWeightsAndHalfSineToneWindows) {
    MusicDecoderState* core = nullptr;
    ASSERT_EQ(MusicDecoderCreate(&core), 0);
    MusicStreamParams params{1, 1, 8000, 2000, 0, 0, 0};   // layout 4: edges 0 4 16 32 64 256
    ASSERT_EQ(MusicDecoderConfigure(core, &params), 0);
    ASSERT_EQ(core->layout, 4u);
    // Band 1 rises over 4 .. 16 and falls over 16 .. 32.
    EXPECT_FLOAT_EQ(core->bandWeights[1][0], 0.0f);
    EXPECT_FLOAT_EQ(core->bandWeights[1][6], 0.5f);
    EXPECT_FLOAT_EQ(core->bandWeights[1][12], 1.0f);
    EXPECT_FLOAT_EQ(core->bandWeights[1][20], 0.5f);
    EXPECT_FLOAT_EQ(core->bandWeights[1][27], 1.0f / 16);
    // Band 3 rises over 32 .. 64 and falls over 64 .. 256.
    EXPECT_FLOAT_EQ(core->bandWeights[3][31], 31.0f / 32);
    EXPECT_FLOAT_EQ(core->bandWeights[3][32], 1.0f);
    EXPECT_FLOAT_EQ(core->bandWeights[3][32 + 191], 1.0f / 192);
    for (int g = 0; g < 5; g++) {
        const int length = (1 << (5 - g)) - 1;
        for (int i = 1; i <= length; i++) {
            EXPECT_NEAR(core->toneWindows[g][i - 1], std::sin(M_PI * i / (length + 1)), 1e-6);
        }
    }
    MusicDecoderDestroy(&core);
}

}  // namespace
