// The inverse MDCT, the hybrid filter bank, the polyphase synthesis and the
// output forms, against direct evaluation of the standard's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mpeg/hybrid_filter.h"
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/synthesis_filter.h"
#include "audio/mpeg/synthesis_window.h"

using namespace mp3;

namespace {

// Checks the decoder's filter bank against slow double-precision sums, with repeatable
// pseudo-random spectra as input. DirectImdct and WindowValue rebuild the windowed blocks expected
// from ImdctKernels and Mp3HybridFilter, and DirectSynthesis plays the same part for
// Mp3SynthesisFilter. The filters carry state from one call to the next, so the tests feed
// granules in order and build a fresh filter wherever an empty history is assumed. Float output is
// expected on the 16-bit scale divided by 32768.
constexpr double kPi = 3.14159265358979323846;

std::vector<float> Noise(int n, unsigned seed) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int>(seed >> 8) % 20001 - 10000) / 10000.0f;
    }
    return v;
}

// x[i] = sum X[k] cos(pi / 2n (2i + 1 + n/2)(2k + 1)), n = 36 or 12.
std::vector<double> DirectImdct(const float* in, int stride, int n) {
    // No scale factor is applied, so the kernels under test must not scale either. The stride
    // picks one window out of interleaved short-block lines: with n = 12 and stride 3 the six
    // inputs are in[0], in[3], up to in[15].
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k)
            sum += in[k * stride] * std::cos(kPi / (2.0 * n) * (2 * i + 1 + n / 2.0) * (2 * k + 1));
        out[static_cast<size_t>(i)] = sum;
    }
    return out;
}

TEST(Imdct, FastKernelsGiveTheStandardTransform) {
    ImdctKernels kernels;
    for (unsigned seed = 1; seed < 20; ++seed) {
        const std::vector<float> in = Noise(18, seed);
        float fast[36];
        kernels.Long(in.data(), fast);
        const std::vector<double> direct = DirectImdct(in.data(), 1, 36);
        for (int i = 0; i < 36; ++i) ASSERT_NEAR(fast[i], direct[static_cast<size_t>(i)], 2e-5) << i;
        float shortOut[12];
        kernels.Short(in.data() + 1, 3, shortOut);
        const std::vector<double> directShort = DirectImdct(in.data() + 1, 3, 12);
        for (int i = 0; i < 12; ++i) ASSERT_NEAR(shortOut[i], directShort[static_cast<size_t>(i)], 1e-5) << i;
    }
}

FrameParams Mpeg1Frame() {
    FrameParams f;
    f.channels = 1;
    f.tableSet = 1;
    f.bands = &kBandTables[3];
    return f;
}

// Gives the 36-point window for long transforms. Type 3 is type 1 mirrored: the value at i equals
// that of type 1 at 35 - i. Type 2 is not asked for here, because the caller windows its three
// short transforms itself.
double WindowValue(int type, int i) {
    switch (type) {
        case 1:
            if (i < 18) return std::sin(kPi / 36 * (i + 0.5));
            if (i < 24) return 1.0;
            // Falling half of the 12-point short sine: i = 24 gives sin(pi/12 * 6.5), about 0.99,
            // and i = 29 gives sin(pi/12 * 11.5), about 0.13.
            if (i < 30) return std::sin(kPi / 12 * (i - 18 + 0.5));
            return 0.0;
        case 3:
            if (i < 6) return 0.0;
            if (i < 12) return std::sin(kPi / 12 * (i - 6 + 0.5));
            if (i < 18) return 1.0;
            return std::sin(kPi / 36 * (i + 0.5));
        default: return std::sin(kPi / 36 * (i + 0.5));
    }
}

TEST(HybridFilter, WindowsOverlapAndFrequencyInversion) {
    const FrameParams frame = Mpeg1Frame();
    for (int type : {0, 1, 3, 2}) {
        // A new filter for each block type starts with an empty overlap, which is why the first
        // granule below is expected to be the first half of its own block alone.
        Mp3HybridFilter filter(frame, 0);
        GranuleInfo g;
        g.window_switching_flag = type != 0;
        g.block_type = type;
        // Set by hand because no Huffman stage runs here; with a smaller count the upper subbands
        // would not be transformed and the comparison over all 32 would fail.
        g.nonzeroSubbands = 32;
        const std::vector<float> first = Noise(576, 7u + static_cast<unsigned>(type));
        const std::vector<float> second = Noise(576, 99u);
        float slots[18][32];
        filter.Process(0, g, first.data(), slots);
        float slots2[18][32];
        filter.Process(0, g, second.data(), slots2);
        for (int sb = 0; sb < 32; ++sb) {
            // The expected 36-value blocks of both granules.
            std::vector<double> a(36, 0.0);
            std::vector<double> b(36, 0.0);
            if (type != 2) {
                const std::vector<double> x = DirectImdct(first.data() + sb * 18, 1, 36);
                const std::vector<double> y = DirectImdct(second.data() + sb * 18, 1, 36);
                for (int i = 0; i < 36; ++i) {
                    a[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * WindowValue(type, i);
                    b[static_cast<size_t>(i)] = y[static_cast<size_t>(i)] * WindowValue(type, i);
                }
            } else {
                // Window w covers places 6 + 6w to 17 + 6w of the block, that is 6..17, 12..23 and
                // 18..29. Neighbours share six places, hence the += below, and places 0..5 and
                // 30..35 stay zero.
                for (int w = 0; w < 3; ++w) {
                    const std::vector<double> x = DirectImdct(first.data() + sb * 18 + w, 3, 12);
                    const std::vector<double> y = DirectImdct(second.data() + sb * 18 + w, 3, 12);
                    for (int i = 0; i < 12; ++i) {
                        const double win = std::sin(kPi / 12 * (i + 0.5));
                        a[static_cast<size_t>(6 + 6 * w + i)] += x[static_cast<size_t>(i)] * win;
                        b[static_cast<size_t>(6 + 6 * w + i)] += y[static_cast<size_t>(i)] * win;
                    }
                }
            }
            for (int i = 0; i < 18; ++i) {
                // Odd time slots of odd subbands change sign. The sign belongs to the output slot,
                // so in the second granule it applies to the sum of the new half and the saved
                // half; an overlap saved with the sign already applied would be negated twice.
                const double sign = (sb & 1) && (i & 1) ? -1.0 : 1.0;
                ASSERT_NEAR(slots[i][sb], sign * a[static_cast<size_t>(i)], 5e-5) << type << " " << sb << " " << i;
                // The second half of the first block, a[18..35], is added to the first half of the
                // second block, b[0..17].
                ASSERT_NEAR(slots2[i][sb], sign * (b[static_cast<size_t>(i)] + a[static_cast<size_t>(18 + i)]), 5e-5);
            }
        }
    }
}

TEST(HybridFilter, SilenceAfterALoudGranuleGivesTheTailThenNothing) {
    const FrameParams frame = Mpeg1Frame();
    Mp3HybridFilter filter(frame, 0);
    GranuleInfo loud;
    loud.nonzeroSubbands = 32;
    const std::vector<float> spectrum = Noise(576, 5);
    float slots[18][32];
    filter.Process(0, loud, spectrum.data(), slots);
    GranuleInfo quiet;   // nonzero subband count 0: nothing transformed
    const std::vector<float> zeros(576, 0.0f);
    filter.Process(0, quiet, zeros.data(), slots);
    double tail = 0.0;
    for (int i = 0; i < 18; ++i)
        for (int sb = 0; sb < 32; ++sb) tail += std::fabs(slots[i][sb]);
    // The quiet granule must still put out the saved half of the loud one, even though none of its
    // own subbands is transformed.
    EXPECT_GT(tail, 1.0);
    // The second quiet granule must be exactly zero, which holds only if the call before replaced
    // the saved overlap with zeros instead of leaving the old tail in place.
    filter.Process(0, quiet, zeros.data(), slots);
    for (int i = 0; i < 18; ++i)
        for (int sb = 0; sb < 32; ++sb) ASSERT_EQ(slots[i][sb], 0.0f);
}

TEST(HybridFilter, MixedBlocksUseLongWindowsInTheLongPart) {
    // Two subbands at 44.1 kHz, four at MPEG-2.5 8 kHz, where the long part
    // holds 72 lines.
    for (int tableSet : {1, 2}) {
        FrameParams frame;
        frame.channels = 1;
        frame.tableSet = tableSet;
        frame.sampleRateIndex = tableSet == 2 ? 2 : 0;
        frame.bands = &kBandTables[frame.BandRow()];
        // The long part in subbands of 18 lines: 72 / 18 = 4 for MPEG-2.5 at 8 kHz, and 36 / 18 =
        // 2 otherwise.
        const int longPart = tableSet == 2 ? 4 : 2;
        Mp3HybridFilter mixedFilter(frame, 0);
        Mp3HybridFilter longFilter(frame, 0);
        Mp3HybridFilter shortFilter(frame, 0);
        GranuleInfo mixed;
        mixed.window_switching_flag = 1;
        mixed.block_type = 2;
        mixed.mixed_block_flag = 1;
        mixed.nonzeroSubbands = 32;
        GranuleInfo longBlocks;
        longBlocks.nonzeroSubbands = 32;
        // Copied after the other fields are set, so the two granules differ in the mixed flag
        // alone.
        GranuleInfo shortBlocks = mixed;
        shortBlocks.mixed_block_flag = 0;
        const std::vector<float> spectrum = Noise(576, 11);
        float a[18][32], b[18][32], c[18][32];
        // Three separate filters keep the overlaps apart. The comparison below is exact, so the
        // mixed path has to give the very same floats as the pure long and pure short paths.
        mixedFilter.Process(0, mixed, spectrum.data(), a);
        longFilter.Process(0, longBlocks, spectrum.data(), b);
        shortFilter.Process(0, shortBlocks, spectrum.data(), c);
        for (int i = 0; i < 18; ++i)
            for (int sb = 0; sb < 32; ++sb) ASSERT_EQ(a[i][sb], sb < longPart ? b[i][sb] : c[i][sb]) << sb;
    }
}

// The standard's synthesis: V (1024 values) shifted by 64 per slot,
// V[i] = sum cos((16 + i)(2k + 1) pi / 64) S[k], U from V, W = U D, and
// 32 sums of 16 values.
class DirectSynthesis {
public:
    DirectSynthesis() {
        float d[512];
        FillSynthesisWindow(d);
        for (int i = 0; i < 512; ++i) m_window[i] = d[i];
    }
    // Must be called once per slot in time order, because each output draws on the vectors of the
    // last 16 slots held in m_v.
    void Slot(const float* s, double* out) {
        // Runs downwards so that each value is read before it is overwritten; upwards, the newest
        // 64 values would be copied through the whole array.
        for (int i = 1023; i >= 64; --i) m_v[i] = m_v[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64.0) * s[k];
            m_v[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                // Each 128 values of V hold two slots: U takes the first 32 of the newer one and
                // the last 32 of the older. For i = 1, u[64..95] comes from m_v[128..159] and
                // u[96..127] from m_v[224..255].
                u[i * 64 + j] = m_v[i * 128 + j];
                u[i * 64 + 32 + j] = m_v[i * 128 + 96 + j];
            }
        for (int j = 0; j < 32; ++j) {
            double sum = 0.0;
            for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * m_window[j + 32 * i];
            out[j] = sum;
        }
    }

private:
    // Starts at zero, matching a synthesis filter that has not yet seen any input.
    double m_v[1024] = {};
    double m_window[512];
};

TEST(SynthesisWindow, StandardCoefficients) {
    float d[512];
    FillSynthesisWindow(d);
    // Spot values of the standard's table.
    EXPECT_FLOAT_EQ(d[0], 0.0f);
    // The tolerance of 1e-9 is far below this value, which is about 1/65536, so a wrong sign or a
    // neighbouring entry is caught even at the small ends of the window.
    EXPECT_NEAR(d[1], -0.000015259, 1e-9);
    EXPECT_NEAR(d[64], 0.003250122, 1e-9);
    EXPECT_NEAR(d[128], 0.031082153, 1e-9);
    EXPECT_NEAR(d[256], 1.144989014, 1e-9);
    EXPECT_NEAR(d[257], 1.144287109, 1e-9);
    EXPECT_NEAR(d[511], 0.000015259, 1e-9);
}

TEST(Synthesis, MatchesTheStandardFilterBank) {
    FrameParams frame = Mpeg1Frame();
    Mp3SynthesisFilter synthesis(frame, 0, false, false);
    DirectSynthesis direct;
    static float slots[2][18][32];
    std::vector<float> pcm(18 * 32);
    // Four granules make 72 slots, more than four times the 16-slot history, so the carry from one
    // granule to the next is tested too.
    for (int granule = 0; granule < 4; ++granule) {
        const std::vector<float> input = Noise(18 * 32, 300u + static_cast<unsigned>(granule));
        for (int t = 0; t < 18; ++t)
            for (int sb = 0; sb < 32; ++sb) slots[0][t][sb] = input[static_cast<size_t>(t * 32 + sb)] * 3000.0f;
        const uint32_t bytes = synthesis.Synthesize(slots, 1, true, reinterpret_cast<uint8_t*>(pcm.data()));
        ASSERT_EQ(bytes, 18u * 32u * 4u);
        for (int t = 0; t < 18; ++t) {
            double expected[32];
            direct.Slot(slots[0][t], expected);
            for (int j = 0; j < 32; ++j)
                ASSERT_NEAR(pcm[static_cast<size_t>(t * 32 + j)], expected[j] / 32768.0, 2e-6) << granule << " " << t;
        }
    }
}

TEST(Synthesis, MatrixingOfEveryRate) {
    for (int shift = 0; shift < 3; ++shift) {
        FrameParams frame = Mpeg1Frame();
        Mp3SynthesisFilter synthesis(frame, shift, false, false);
        const int n = 32 >> shift;
        const std::vector<float> s = Noise(n, 17u + static_cast<unsigned>(shift));
        float v[64];
        synthesis.Matrix(s.data(), v);
        // A reduced rate uses n = 32, 16 or 8 subbands and yields 2n values, so just the first 2n
        // entries of v are compared. With n = 32 the formula becomes the one in DirectSynthesis.
        for (int i = 0; i < 2 * n; ++i) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k) sum += std::cos((n / 2.0 + i) * (2 * k + 1) * kPi / (2.0 * n)) * s[static_cast<size_t>(k)];
            ASSERT_NEAR(v[i], sum, 2e-5) << shift << " " << i;
        }
    }
}

TEST(OutputForms, RoundingClippingAndScaling) {
    struct Case {
        float sum;
        int16_t int16;
        uint8_t unsigned8;
    };
    // Halves round to the even neighbour (2.5 to 2, 3.5 to 4), and NaN takes the lowest value. The
    // expected bytes equal the rounded 16-bit value shifted right by 8, plus 128: 255.6 rounds to
    // 256 and gives 129, and -257 gives -2 + 128 = 126.
    const Case cases[] = {
        {40000.4f, 32767, 255}, {-40000.0f, -32768, 0}, {-32768.0f, -32768, 0}, {0.0f, 0, 128},
        {2.5f, 2, 128},         {3.5f, 4, 128},         {-2.5f, -2, 127},       {-0.4f, 0, 128},
        {32767.5f, 32767, 255}, {255.6f, 256, 129},     {-257.0f, -257, 126},   {std::nanf(""), -32768, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SampleToInt16(c.sum), c.int16) << c.sum;
        EXPECT_EQ(SampleToUnsigned8(c.sum), c.unsigned8) << c.sum;
    }
    EXPECT_EQ(SampleToFloat(16384.0f), 0.5f);
    EXPECT_EQ(SampleToFloat(-65536.0f), -2.0f);   // not clipped
}

TEST(Synthesis, ReducedRatesGiveFewerSamplesPerSlot) {
    for (int shift = 0; shift < 3; ++shift) {
        FrameParams frame = Mpeg1Frame();
        frame.channels = 2;
        Mp3SynthesisFilter synthesis(frame, shift, false, false);
        static float slots[2][18][32];
        std::vector<uint8_t> out(18 * 32 * 2 * 2);
        // Two channels of 2-byte samples: 2304, 1152 and 576 bytes for shifts 0, 1 and 2. The
        // buffer is sized for the first.
        EXPECT_EQ(synthesis.Synthesize(slots, 2, false, out.data()), static_cast<uint32_t>((576 >> shift) * 2 * 2));
    }
}

}  // namespace
