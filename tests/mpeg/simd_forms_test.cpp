// The SSE2 forms of the decoder's loops against the plain forms they stand
// for: the hybrid filter bank of every block layout and data extent, the
// synthesis window sums of every rate and tap-group range, and every output
// form of one and two channels, on noise and on the values at the edges of
// clipping and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/mpeg/hybrid_filter.h"
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/synthesis_filter.h"
#include "audio/mpeg/synthesis_kernels.h"

using namespace mp3;

namespace {

#if VMK_MP3_SSE2

// The seed fixes the sequence, so a failure can be repeated. Both forms get the same vector, so it
// does not matter that the distribution's exact values depend on the standard library.
std::vector<float> Noise(size_t count, float scale, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> out(count);
    for (float& v : out) v = value(random);
    return out;
}

// Runs an SSE2 filter and a plain one side by side through the same granules. Both carry overlap
// from one granule to the next, so they must see the same sequence; each layout and rate shift
// starts with new filters.
TEST(HybridFilterForms, EveryBlockLayoutAndDataExtentMatchesThePlainForm) {
    struct Layout {
        int windowSwitching;
        int blockType;
        int mixed;
        int tableSet;
        int sampleRateIndex;
    };
    const Layout layouts[] = {
        {0, 0, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 2, 0, 1, 0}, {1, 3, 0, 1, 0},
        {1, 2, 1, 1, 0}, {1, 1, 1, 1, 0}, {1, 2, 1, 2, 2},   // mixed at 8000 Hz: four long subbands
    };
    for (int shift = 0; shift < 3; ++shift) {
        for (const Layout& layout : layouts) {
            FrameParams frame;
            frame.channels = 2;
            frame.tableSet = layout.tableSet;
            frame.sampleRateIndex = layout.sampleRateIndex;
            frame.bands = &kBandTables[frame.BandRow()];
            Mp3HybridFilter simd(frame, shift);
            Mp3HybridFilter plain(frame, shift);
            plain.UsePlainForms();
            unsigned seed = 40u;
            // Granules of every data extent, so that the overlap of one
            // granule meets the transform of the next.
            for (int nonzeroSubbands : {31, 0, 5, 13, 2, 22, 32, 7}) {
                GranuleInfo g;
                g.window_switching_flag = layout.windowSwitching;
                g.block_type = layout.blockType;
                g.mixed_block_flag = layout.mixed;
                g.nonzeroSubbands = nonzeroSubbands;
                // All 576 lines hold noise even when nonzeroSubbands is 0, so two forms that read
                // different extents would give different output.
                const std::vector<float> spectrum = Noise(576, 20000.0f, ++seed);
                for (int ch = 0; ch < 2; ++ch) {
                    float simdSlots[18][32];
                    float plainSlots[18][32];
                    simd.Process(ch, g, spectrum.data(), simdSlots);
                    plain.Process(ch, g, spectrum.data(), plainSlots);
                    // The tolerance is relative for large values and absolute near zero: about
                    // 0.02 at 20000, but 1e-6 at 0.
                    for (int t = 0; t < 18; ++t)
                        for (int sb = 0; sb < 32; ++sb)
                            ASSERT_NEAR(simdSlots[t][sb], plainSlots[t][sb], 1e-6f * (1.0f + std::fabs(plainSlots[t][sb])))
                                << shift << " " << layout.blockType << " " << nonzeroSubbands << " " << t << " " << sb;
                    // The overlap is compared too, because an error in it would otherwise show
                    // only in the next granule, and after the last granule not at all.
                    for (int sb = 0; sb < 32; ++sb)
                        for (int i = 0; i < 18; ++i)
                            ASSERT_NEAR(simd.Overlap(ch, sb)[i], plain.Overlap(ch, sb)[i],
                                        1e-6f * (1.0f + std::fabs(plain.Overlap(ch, sb)[i])));
                }
            }
        }
    }
}

// Matrixing turns 32 subband samples into 64 values. Only the second filter is switched to the
// plain forms; ten seeds vary the input.
TEST(SynthesisKernels, FullRateMatrixingMatchesThePlainForm) {
    FrameParams frame;
    frame.channels = 1;
    Mp3SynthesisFilter simd(frame, 0, false, false);
    Mp3SynthesisFilter plain(frame, 0, false, false);
    plain.UsePlainForms();
    for (unsigned seed = 60u; seed < 70u; ++seed) {
        const std::vector<float> subbands = Noise(32, 30000.0f, seed);
        float simdV[64];
        float plainV[64];
        simd.Matrix(subbands.data(), simdV);
        plain.Matrix(subbands.data(), plainV);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(simdV[i], plainV[i], 1e-6f * (1.0f + std::fabs(plainV[i]))) << seed << " " << i;
    }
}

// The window is random instead of the real synthesis window, whose symmetry could hide a swapped
// or mirrored coefficient. The group ranges cover all eight tap groups and a run without the first
// and last.
TEST(SynthesisKernels, WindowSumsOfEveryRateAndGroupRangeMatchThePlainForm) {
    const std::vector<float> window = Noise(512, 1.2f, 1u);
    for (int points : {32, 16, 8}) {
        const std::vector<float> ring = Noise(16 * 2 * static_cast<size_t>(points), 40000.0f, 2u + points);
        // Steps of 5 visit positions 0, 5, 10 and 15: both ends of the 16-slot ring, and even as
        // well as odd positions.
        for (int position = 0; position < 16; position += 5) {
            for (const auto& [first, last] : {std::pair{0, 8}, std::pair{1, 7}}) {
                const WindowInput input{ring.data(), position, window.data(), points, first, last};
                float plain[32];
                float simd[32];
                scalar::WindowSums(input, plain);
                sse2::WindowSums(input, simd);
                for (int j = 0; j < points; ++j)
                    ASSERT_NEAR(simd[j], plain[j], 1e-6f * (1.0f + std::fabs(plain[j])))
                        << points << " " << position << " " << first << " " << j;
            }
        }
    }
}

// Sums with the edge values first: clipping on both sides, ties of the
// rounding, NaN, and the bounds of the 8-bit form; noise after them.
std::vector<float> EdgeSums(unsigned seed) {
    // 2.5 and 3.5 tell the rounding rules apart: ties to even give 2 and 4, ties upwards 3 and 4.
    // 32766.5 and 32767.5 put ties right at the upper 16-bit limit, and the infinities must clip
    // like large finite values in the integer forms.
    std::vector<float> sums = {40000.4f, -40000.0f, -32768.0f, 0.0f,    2.5f,   3.5f,     -2.5f,   -0.4f,
                               32767.5f, 255.6f,    -257.0f,   NAN,     INFINITY, -INFINITY, 32766.5f, -32767.5f,
                               127.5f,   128.5f,    -128.5f,   1e30f,   -1e30f, 65535.0f, 0.5f,    -0.5f};
    // Fills up to 64 sums: 24 edge values and 40 of noise.
    const std::vector<float> noise = Noise(64 - sums.size(), 50000.0f, seed);
    sums.insert(sums.end(), noise.begin(), noise.end());
    return sums;
}

// The output must match exactly, without the tolerance of the filter tests, so both forms have to
// clip, round and treat NaN alike.
TEST(SynthesisKernels, EveryOutputFormOfOneAndTwoChannelsMatchesThePlainForm) {
    using Store = void (*)(const SlotSums&, uint8_t*);
    struct Form {
        const char* name;
        Store plain;
        Store simd;
        size_t bytes;
    };
    const Form forms[] = {
        {"int16", scalar::StoreInt16, sse2::StoreInt16, 2},
        {"unsigned8", scalar::StoreUnsigned8, sse2::StoreUnsigned8, 1},
        {"float", scalar::StoreFloat, sse2::StoreFloat, 4},
    };
    const std::vector<float> left = EdgeSums(7u);
    std::vector<float> right = EdgeSums(8u);
    std::reverse(right.begin(), right.end());
    for (const Form& form : forms) {
        for (int count : {32, 16, 8}) {
            for (bool stereo : {false, true}) {
                // A null right pointer selects the one-channel form; with two channels the output
                // is twice as long.
                const SlotSums sums{left.data(), stereo ? right.data() : nullptr, count};
                const size_t bytes = static_cast<size_t>(count) * (stereo ? 2 : 1) * form.bytes;
                // One byte of offset: the output of a slot need not be aligned.
                std::vector<uint8_t> plain(bytes + 1, 0xA5);
                // Both buffers start with the same filler and are compared from byte 0, so a store
                // that writes before its output or leaves part of it unwritten shows up as a
                // difference.
                std::vector<uint8_t> simd(bytes + 1, 0xA5);
                form.plain(sums, plain.data() + 1);
                form.simd(sums, simd.data() + 1);
                if (form.bytes == 4) {
                    // NaN stays NaN; compare the bits.
                    EXPECT_EQ(std::memcmp(plain.data(), simd.data(), plain.size()), 0) << form.name << " " << count;
                } else {
                    EXPECT_EQ(plain, simd) << form.name << " " << count << " " << stereo;
                }
            }
        }
    }
}

#else

// Without SSE2 there is nothing to compare; the skip reports that openly instead of counting as a
// pass.
TEST(SynthesisKernels, OnlyThePlainFormsAreBuiltHere) { GTEST_SKIP() << "no SSE2 forms on this target"; }

#endif

}  // namespace
