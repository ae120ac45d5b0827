// Requantisation, joint stereo, reordering and alias reduction, against
// closed-form values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/layer3_requantise.h"

using namespace mp3;

namespace {

// BandRow() is called on the half-filled frame, so tableSet and sampleRateIndex must be set before
// it. Frame(1, 0) goes with kBandTables[3], the row that the stereo tests name directly.
FrameParams Frame(int tableSet, int rateIndex, int channels = 2, int mode = 1, int modeExtension = 0) {
    FrameParams f;
    f.channels = channels;
    f.tableSet = tableSet;
    f.sampleRateIndex = rateIndex;
    f.mode = mode;
    f.modeExtension = modeExtension;
    f.bands = &kBandTables[f.BandRow()];
    return f;
}

const SpectralTables& Tables() {
    static const SpectralTables tables;
    return tables;
}

float RequantizeOne(int globalGain, int32_t q, int scale = 0, int scalefacScale = 0) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.global_gain = globalGain;
    g.scalefac_scale = scalefacScale;
    g.nonzeroCount = 1;
    g.longBandCount = 1;
    ScaleFactors sf;
    sf.longs[0] = scale;
    std::vector<int32_t> values(576, 0);
    values[0] = q;
    std::vector<float> out(576, 1.0f);
    Requantize(Tables(), g, sf, frame, values.data(), out.data());
    for (int i = 1; i < 576; ++i) EXPECT_EQ(out[i], 0.0f);
    return out[0];
}

// A gain of 210 with scale factor 0 multiplies |q|^(4/3) by 32768, and every 4 below that halves
// the result. For q = -8 the power is 16 and the sign is kept, giving -16 * 32768 = -524288.
TEST(Requantize, ValuesOnTheSixteenBitScale) {
    EXPECT_FLOAT_EQ(RequantizeOne(210, 1), 32768.0f);
    EXPECT_FLOAT_EQ(RequantizeOne(210, -8), -524288.0f);
    EXPECT_FLOAT_EQ(RequantizeOne(206, 1), 16384.0f);           // exponent index 4: one octave down
    EXPECT_FLOAT_EQ(RequantizeOne(210, 1, 1, 0), static_cast<float>(32768.0 / std::sqrt(2.0)));   // step 2^-1/2
    EXPECT_FLOAT_EQ(RequantizeOne(210, 1, 1, 1), 16384.0f);     // the larger step: 2^-1
    EXPECT_NEAR(RequantizeOne(210, 127), 32768.0 * std::pow(127.0, 4.0 / 3.0), 0.5);
    EXPECT_NEAR(RequantizeOne(210, -128), -32768.0 * std::pow(128.0, 4.0 / 3.0), 0.5);
    // 8206 is 15 plus the largest 13-bit escape value, 8191. The result is near 5.4e9, where
    // neighbouring floats lie 512 apart, so the tolerance is about two parts in 100000.
    EXPECT_NEAR(RequantizeOne(210, 8206), 32768.0 * std::pow(8206.0, 4.0 / 3.0), 1e5);
}

// With scale factor 0 the index is 210 - global_gain, so 211 gives -1 and 255 gives -45. Beyond
// either end of 0 to 127 the band must fall silent instead of reading outside the table.
TEST(Requantize, ExponentOutsideTheGainTableSilencesTheBand) {
    EXPECT_EQ(RequantizeOne(82, 5), 0.0f);    // index 128: very quiet
    EXPECT_NE(RequantizeOne(83, 5), 0.0f);    // index 127: the last one in the table
    EXPECT_EQ(RequantizeOne(211, 5), 0.0f);   // negative index
    EXPECT_EQ(RequantizeOne(255, 5), 0.0f);
}

TEST(Requantize, ShortBlocksUseSubblockGainPerWindow) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.global_gain = 210;
    g.subblock_gain[1] = 1;
    g.shortBandCount = 1;
    g.nonzeroCount = 12;
    ScaleFactors sf;
    sf.shorts[0][2] = 2;
    std::vector<int32_t> values(576, 1);
    std::vector<float> out(576);
    Requantize(Tables(), g, sf, frame, values.data(), out.data());
    EXPECT_FLOAT_EQ(out[0], 32768.0f);    // window 0
    EXPECT_FLOAT_EQ(out[4], 8192.0f);     // window 1: 2^(-8/4)
    EXPECT_FLOAT_EQ(out[8], 16384.0f);    // window 2: scale factor 2 at step 2^-1/2
    EXPECT_EQ(out[12], 0.0f);
}

// preflag adds kPretab[b] to the scale factor of band b, which is zero here. At the step of 2^-1/2
// a table entry of 2 would halve the band.
TEST(Requantize, PretabRaisesTheUpperBands) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.global_gain = 210;
    g.preflag = 1;
    g.longBandCount = 22;
    g.nonzeroCount = 576;
    ScaleFactors sf;
    std::vector<int32_t> values(576, 1);
    std::vector<float> out(576);
    Requantize(Tables(), g, sf, frame, values.data(), out.data());
    const BandTable& bands = *frame.bands;
    for (int b = 0; b < 22; ++b)
        EXPECT_FLOAT_EQ(out[bands.longBounds[b]], static_cast<float>(32768.0 * std::pow(2.0, -0.5 * kPretab[b])))
            << b;
}

// left and right keep the input, while spectra is the copy that ProcessStereo changes in place.
// Run refills spectra, so a case can run twice, but the granules keep the bounds an earlier run
// wrote; tests that need fresh bounds build a new case.
struct StereoCase {
    std::vector<float> left = std::vector<float>(576, 0.0f);
    std::vector<float> right = std::vector<float>(576, 0.0f);
    float spectra[2][576];
    GranuleInfo granules[2];
    ScaleFactors secondScale;

    void Run(const FrameParams& frame, bool forceMono = false) {
        for (int i = 0; i < 576; ++i) {
            spectra[0][i] = left[i];
            spectra[1][i] = right[i];
        }
        ProcessStereo(Tables(), granules, secondScale, frame, spectra, forceMono);
    }
};

// Extension 2 switches on middle/side alone, giving (3 + 1) / sqrt(2) and (3 - 1) / sqrt(2). In
// the downmix the side signal cancels, which leaves 3 / sqrt(2).
TEST(Stereo, MiddleSide) {
    const FrameParams frame = Frame(1, 0, 2, 1, 2);
    StereoCase c;
    c.left[0] = 3.0f;   // middle
    c.right[0] = 1.0f;  // side
    c.granules[0].longOnly = c.granules[1].longOnly = 1;
    c.granules[0].nonzeroCount = c.granules[1].nonzeroCount = 1;
    c.granules[0].longBandCount = c.granules[1].longBandCount = 1;
    c.Run(frame);
    EXPECT_FLOAT_EQ(c.spectra[0][0], 4.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(c.spectra[1][0], 2.0f / std::sqrt(2.0f));
    c.Run(frame, true);
    EXPECT_FLOAT_EQ(c.spectra[0][0], 3.0f / std::sqrt(2.0f));
}

// An MPEG-1 long-block granule whose second channel is empty from band 2.
StereoCase Mpeg1Intensity(int position) {
    // Both channels hold data in band 0 but only the first has any in band 4, so that is where the
    // position under test takes effect. The limit of 7 in maxLong is the illegal MPEG-1 position.
    StereoCase c;
    const BandTable& bands = kBandTables[3];
    c.left[0] = 1.0f;
    c.right[0] = 1.0f;
    c.left[bands.longBounds[4]] = 2.0f;
    c.granules[0].nonzeroCount = bands.longBounds[4] + 1;
    c.granules[0].longBandCount = 5;
    c.granules[1].nonzeroCount = 1;
    c.granules[1].longBandCount = 1;
    for (int b = 0; b < 23; ++b) c.secondScale.maxLong[b] = 7;
    c.secondScale.longs[4] = position;
    return c;
}

// Position p splits the line by r = tan(p * pi / 12) into shares r / (1 + r) and 1 / (1 + r).
// Position 3 gives r = 1 and two equal halves, position 0 gives the right channel everything. The
// shares add up to 1, so the downmix does not depend on p.
TEST(Stereo, Mpeg1IntensityRatios) {
    const FrameParams frame = Frame(1, 0, 2, 1, 1);
    const int line = kBandTables[3].longBounds[4];
    for (int position = 0; position <= 6; ++position) {
        StereoCase c = Mpeg1Intensity(position);
        c.Run(frame);
        const double r = std::tan(position * 3.14159265358979 / 12.0);
        // The tangent has no finite value at position 6, pi / 2, so the limit is written out: all
        // to the left.
        const double kl = position == 6 ? 1.0 : r / (1.0 + r);
        const double kr = position == 6 ? 0.0 : 1.0 / (1.0 + r);
        EXPECT_NEAR(c.spectra[0][line], 2.0 * kl, 1e-6) << position;
        EXPECT_NEAR(c.spectra[1][line], 2.0 * kr, 1e-6) << position;
        // Band 0 lies below the intensity start and is left alone.
        EXPECT_EQ(c.spectra[0][0], 1.0f);
        EXPECT_EQ(c.spectra[1][0], 1.0f);
        // Afterwards both channels carry the larger bounds.
        EXPECT_EQ(c.granules[1].nonzeroCount, line + 1);
        EXPECT_EQ(c.granules[1].longBandCount, 5);
        StereoCase mono = Mpeg1Intensity(position);
        mono.Run(frame, true);
        EXPECT_NEAR(mono.spectra[0][line], 1.0, 1e-6);   // x / 2 whatever the position
    }
}

// With the intensity bit alone, a refused position leaves the band untouched. With both bits the
// band falls back to middle/side, where the empty second channel is a side of 0 and both outputs
// become 2 / sqrt(2).
TEST(Stereo, Mpeg1PositionsFromSevenUpAreNotIntensity) {
    // 7 is the illegal position; larger ones (4-bit scale factors) do not
    // exist in MPEG-1 and must not index the ratio table.
    const int line = kBandTables[3].longBounds[4];
    for (int position : {7, 8, 9, 12, 15}) {
        for (int extension : {1, 3}) {
            StereoCase c = Mpeg1Intensity(position);
            c.Run(Frame(1, 0, 2, 1, extension));
            if (extension == 3) {
                EXPECT_FLOAT_EQ(c.spectra[0][line], 2.0f / std::sqrt(2.0f)) << position;
                EXPECT_FLOAT_EQ(c.spectra[1][line], 2.0f / std::sqrt(2.0f)) << position;
            } else {
                EXPECT_EQ(c.spectra[0][line], 2.0f) << position;
                EXPECT_EQ(c.spectra[1][line], 0.0f) << position;
            }
        }
    }
}

// Odd positions attenuate the left channel by io^((p + 1) / 2), even ones the right by io^(p / 2).
// With intensity_scale 1 and position 3 the left is (2^-1/2)^2 = 0.5, the right stays 1 and the
// downmix is 0.75.
TEST(Stereo, LowRateIntensityFactors) {
    const FrameParams frame = Frame(0, 0, 2, 1, 1);
    const BandTable& bands = *frame.bands;
    const int line = bands.longBounds[4];
    for (int scale = 0; scale < 2; ++scale)
        for (int position = 0; position < 8; ++position) {
            // Builds the input afresh for the stereo and the mono run, because a run may change
            // the granule bounds.
            auto make = [&] {
                StereoCase c;
                c.left[line] = 1.0f;
                c.granules[0].nonzeroCount = line + 1;
                c.granules[0].longBandCount = 5;
                c.granules[1].intensity_scale = scale;
                for (int b = 0; b < 23; ++b) c.secondScale.maxLong[b] = 15;
                c.secondScale.longs[4] = position;
                return c;
            };
            StereoCase c = make();
            c.Run(frame);
            const double io = scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
            const double expectLeft = position % 2 ? std::pow(io, (position + 1) / 2) : 1.0;
            const double expectRight = position % 2 ? 1.0 : std::pow(io, position / 2);
            EXPECT_NEAR(c.spectra[0][line], expectLeft, 1e-6);
            EXPECT_NEAR(c.spectra[1][line], expectRight, 1e-6);
            StereoCase mono = make();
            mono.Run(frame, true);
            EXPECT_NEAR(mono.spectra[0][line], (expectLeft + expectRight) / 2.0, 1e-6);
        }
}

TEST(Stereo, DifferentBlockLayoutsGetMiddleSideOnlyLineByLine) {
    // One channel short, the other long: intensity positions mean nothing
    // across layouts, so only middle/side applies.
    const FrameParams frame = Frame(1, 0, 2, 1, 3);
    // Extension 3 asks for both tools and the second channel is empty, which would bring in
    // intensity if the layouts agreed. With middle/side only, the results are (2 + 0) / sqrt(2)
    // and (2 - 0) / sqrt(2).
    StereoCase c;
    c.left[100] = 2.0f;
    c.granules[0].nonzeroCount = 101;
    c.granules[0].longBandCount = 12;
    c.granules[1].window_switching_flag = 1;
    c.granules[1].block_type = 2;
    c.granules[1].nonzeroCount = 0;
    c.Run(frame);
    EXPECT_FLOAT_EQ(c.spectra[0][100], 2.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(c.spectra[1][100], 2.0f / std::sqrt(2.0f));
}

// Mode 0 is not joint stereo, so the extension bits must have no effect although both are set.
TEST(Stereo, PlainStereoIsLeftAloneExceptForTheDownmix) {
    const FrameParams frame = Frame(1, 0, 2, 0, 3);
    StereoCase c;
    c.left[10] = 2.0f;
    c.right[10] = 4.0f;
    c.right[300] = 6.0f;
    c.granules[0].nonzeroCount = 11;
    c.granules[1].nonzeroCount = 301;
    c.Run(frame);
    EXPECT_EQ(c.spectra[0][10], 2.0f);
    EXPECT_EQ(c.spectra[1][10], 4.0f);
    c.Run(frame, true);
    EXPECT_EQ(c.spectra[0][10], 3.0f);
    EXPECT_EQ(c.spectra[0][300], 3.0f);
    EXPECT_EQ(c.granules[0].nonzeroCount, 301);
}

TEST(Reorder, ShortBandsBecomeFrequencyByFrequency) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    const BandTable& bands = *frame.bands;
    for (int mixed = 0; mixed < 2; ++mixed) {
        GranuleInfo g;
        g.window_switching_flag = 1;
        g.block_type = 2;
        g.mixed_block_flag = mixed;
        std::vector<float> spectrum(576);
        for (int i = 0; i < 576; ++i) spectrum[i] = static_cast<float>(i);
        ReorderShortBlocks(g, frame, spectrum.data());
        for (int b = 0; b < 13; ++b) {
            const int start = 3 * bands.shortBounds[b];
            const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < width; ++i) {
                    const float original = static_cast<float>(start + w * width + i);
                    const float moved = spectrum[start + 3 * i + w];
                    // In a mixed block the first three short bands cover the 36 lines of the long
                    // part, which are in frequency order already and must stay put.
                    if (mixed && b < 3) EXPECT_EQ(spectrum[start + w * width + i], original);
                    else EXPECT_EQ(moved, original);
                }
        }
    }
}

TEST(AliasReduction, ButterfliesOfLongBlocks) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.nonzeroCount = 40;   // three subbands
    std::vector<float> spectrum(576, 0.0f);
    for (int i = 0; i < 40; ++i) spectrum[i] = static_cast<float>(i % 7) - 3.0f;
    const std::vector<float> before = spectrum;
    ReduceAliases(Tables(), g, frame, 0, spectrum.data());
    EXPECT_EQ(g.nonzeroSubbands, 3);
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i) {
            // cs and ca are the cosine and sine of one rotation, so cs^2 + ca^2 = 1. The pairs
            // mirror each other around the boundary, and the nearest pair is mixed most.
            const double cs = 1.0 / std::sqrt(1.0 + c[i] * c[i]);
            const double ca = c[i] / std::sqrt(1.0 + c[i] * c[i]);
            const double lower = before[18 * k + 17 - i];
            const double upper = before[18 * (k + 1) + i];
            EXPECT_NEAR(spectrum[18 * k + 17 - i], lower * cs - upper * ca, 1e-5);
            EXPECT_NEAR(spectrum[18 * (k + 1) + i], upper * cs + lower * ca, 1e-5);
        }
    for (int i = 72; i < 576; ++i) EXPECT_EQ(spectrum[i], 0.0f);
}

TEST(AliasReduction, ShortBlocksNoneMixedBlocksOneBoundary) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.shortBandCount = 13;
    std::vector<float> spectrum(576, 1.0f);
    ReduceAliases(Tables(), g, frame, 0, spectrum.data());
    EXPECT_EQ(g.nonzeroSubbands, 32);
    for (float v : spectrum) EXPECT_EQ(v, 1.0f);

    g.mixed_block_flag = 1;
    ReduceAliases(Tables(), g, frame, 0, spectrum.data());
    EXPECT_NE(spectrum[17], 1.0f);
    EXPECT_NE(spectrum[18], 1.0f);
    EXPECT_EQ(spectrum[35], 1.0f);   // no butterfly at the second boundary
    EXPECT_EQ(spectrum[36], 1.0f);
}

TEST(AliasReduction, MixedBlocksAt8kHzTreatTheWholeLongPart) {
    // At MPEG-2.5 8 kHz the long part of a mixed block spans four subbands
    // (72 lines), and all three boundaries inside it get butterflies.
    // (Independent decoders treat only two subbands as long there and give
    // other samples; the hand-built 8 kHz mixed stream avoids that region.)
    const FrameParams frame = Frame(2, 2, 1, 3);
    GranuleInfo g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.mixed_block_flag = 1;
    g.shortBandCount = 13;
    std::vector<float> spectrum(576, 1.0f);
    ReduceAliases(Tables(), g, frame, 0, spectrum.data());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(spectrum[18 * k + 17], 1.0f) << k;
        EXPECT_NE(spectrum[18 * (k + 1)], 1.0f) << k;
    }
    EXPECT_EQ(spectrum[18 * 3 + 17], 1.0f);
    EXPECT_EQ(spectrum[18 * 4], 1.0f);
}

TEST(AliasReduction, ReducedRatesStopAtTheirSubbandLimit) {
    const FrameParams frame = Frame(1, 0, 1, 3);
    GranuleInfo g;
    g.nonzeroCount = 576;
    std::vector<float> spectrum(576, 1.0f);
    ReduceAliases(Tables(), g, frame, 2, spectrum.data());   // quarter rate: 7 boundaries
    EXPECT_NE(spectrum[18 * 7], 1.0f);
    EXPECT_EQ(spectrum[18 * 8 - 1], 1.0f);
    EXPECT_EQ(spectrum[18 * 8], 1.0f);
}

}  // namespace
