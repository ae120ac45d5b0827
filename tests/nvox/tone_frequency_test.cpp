// Signal checks of decoded streams, pulled through the component by the
// framework's pull driver: a tone sounds at its frequency, band noise stays
// in its band, and amplitude codes scale the level as the table says.
#include <gtest/gtest.h>

#include <cmath>

#include "decode_runner.h"
#include "packet_writer.h"
#include "power_bins.h"

namespace nvoxtest {
namespace {

// A tone held across `packets` packets: one tone in every row of its group,
// with phases that carry on from row to row (a row later the phase has
// turned by (2f + 1) 2^(g+3) x rows-duration / 64 eighths).
std::vector<Packet> HeldTone(const StreamShape& shape, int group, int position, int mode, int amplitude, int packets,
                             int levelOfBand = -1, int32_t level = 1) {
    std::vector<Packet> out;
    const int rows = 1 << (group + 1);
    const int duration = 1 << (4 - group);   // subframes a row
    const int64_t turn = (int64_t(2 * position + 1) << (group + 3)) * duration / 64;
    int64_t phase = 0;
    for (int p = 0; p < packets; p++) {
        PacketContent c = SilentContent(shape);
        if (levelOfBand >= 0) {
            for (auto& bands : c.levels) bands[levelOfBand] = {level, {}};
        }
        for (int r = 0; r < rows && amplitude > 0; r++) {
            c.tones.push_back({group, r, position, mode, amplitude, static_cast<int>(((phase % 8) + 8) % 8), 0, 0});
            phase += turn;
        }
        out.push_back(WritePacket(shape, c));
    }
    return out;
}

std::vector<int16_t> PulledChannel(const StreamShape& shape, const std::vector<Packet>& packets, int channel) {
    const host::SoundPullResult r = DecodeWithPullDriver(shape, packets, 2);
    EXPECT_EQ(r.result, 0) << r.failedStep;
    EXPECT_FALSE(r.stalled);
    EXPECT_EQ(r.channels, shape.channels);
    EXPECT_EQ(r.sampleRate, shape.sampleRate);
    return ChannelOf(r.samples, shape.channels, channel);
}

// A window of `size` samples from the middle of the sound.
std::vector<int16_t> Middle(const std::vector<int16_t>& s, size_t size) {
    const size_t from = (s.size() - size) / 2;
    return {s.begin() + from, s.begin() + from + size};
}

// A tone of group g at position f sounds at (f + 1/2) / 2^(4-g) bins of
// the transform, each rate / (2M) Hz wide.
double ToneFrequency(const StreamShape& shape, int group, int position) {
    return (position + 0.5) / (1 << (4 - group)) * shape.sampleRate / (2.0 * shape.subframeSize);
}

struct ToneCase {
    int channels;
    uint32_t sampleRate;
    uint32_t bitRate;
    int group;
    int position;
};

class NvoxToneSpectrum : public ::testing::TestWithParam<ToneCase> {};

TEST_P(NvoxToneSpectrum, AHeldToneSoundsAtItsFrequency) {
    const ToneCase& c = GetParam();
    const StreamShape shape = ShapeFor(c.channels, c.sampleRate, c.bitRate);
    const std::vector<int16_t> left = PulledChannel(shape, HeldTone(shape, c.group, c.position, 0, 18, 6), 0);
    constexpr size_t kWindow = 8192;
    ASSERT_GE(left.size(), kWindow);
    const std::vector<double> power = PowerSpectrum(Middle(left, kWindow));
    const double binHz = double(shape.sampleRate) / kWindow;
    const double expected = ToneFrequency(shape, c.group, c.position);
    EXPECT_NEAR(PeakBin(power) * binHz, expected, 1.5 * binHz);
    // Nearly all its power lies around it.
    const int centre = static_cast<int>(std::lround(expected / binHz));
    EXPECT_GT(PowerShare(power, centre - 4, centre + 4), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Tones, NvoxToneSpectrum,
                         ::testing::Values(ToneCase{2, 44100, 24000, 0, 2000}, ToneCase{2, 44100, 24000, 0, 777},
                                           ToneCase{1, 22050, 16000, 0, 1500}, ToneCase{1, 8000, 8000, 0, 300},
                                           ToneCase{2, 44100, 24000, 1, 1000}, ToneCase{1, 32000, 20000, 2, 333}));

TEST(NvoxSpectrum, TonesOnTwoChannelsStayApart) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    // A low tone on the left, a high one on the right, in the same packets.
    std::vector<Packet> both;
    const int rows = 2;
    const int64_t turnLow = (int64_t(2 * 500 + 1) << 3) * 16 / 64;
    const int64_t turnHigh = (int64_t(2 * 3000 + 1) << 3) * 16 / 64;
    int64_t pl = 0, ph = 0;
    for (int p = 0; p < 6; p++) {
        PacketContent c = SilentContent(shape);
        for (int r = 0; r < rows; r++) {
            c.tones.push_back({0, r, 500, 0, 18, static_cast<int>(pl % 8), 0, 0});
            c.tones.push_back({0, r, 3000, 1, 18, static_cast<int>(ph % 8), 0, 0});
            pl += turnLow;
            ph += turnHigh;
        }
        both.push_back(WritePacket(shape, c));
    }
    const host::SoundPullResult r = DecodeWithPullDriver(shape, both, 1);
    ASSERT_EQ(r.result, 0);
    constexpr size_t kWindow = 8192;
    const double binHz = 44100.0 / kWindow;
    const std::vector<double> left = PowerSpectrum(Middle(ChannelOf(r.samples, 2, 0), kWindow));
    const std::vector<double> right = PowerSpectrum(Middle(ChannelOf(r.samples, 2, 1), kWindow));
    EXPECT_NEAR(PeakBin(left) * binHz, ToneFrequency(shape, 0, 500), 1.5 * binHz);
    EXPECT_NEAR(PeakBin(right) * binHz, ToneFrequency(shape, 0, 3000), 1.5 * binHz);
}

TEST(NvoxSpectrum, BandNoiseStaysInItsBand) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);   // layout 2
    const int band = 6;   // edges 48, 64, 80 bins
    const std::vector<int16_t> noise = PulledChannel(shape, HeldTone(shape, 0, 1, 0, 0, 4, band, 20), 0);
    constexpr size_t kWindow = 16384;
    const std::vector<double> power = PowerSpectrum(Middle(noise, kWindow));
    // Bin j of the transform is at j x rate / (2M) Hz; in spectrum bins of
    // this window that is j x kWindow / (2M).
    const double scale = double(kWindow) / (2 * shape.subframeSize);
    const int first = static_cast<int>(shape.edges[band] * scale);
    const int last = static_cast<int>((shape.edges[band + 2] + 1) * scale);
    EXPECT_GT(PowerShare(power, first, last), 0.97);
    EXPECT_GT(Rms(noise), 50);
}

TEST(NvoxSpectrum, AmplitudeCodesScaleTheLevel) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    const double base = Rms(Middle(PulledChannel(shape, HeldTone(shape, 0, 1200, 0, 16, 6), 0), 16384));
    const double up2 = Rms(Middle(PulledChannel(shape, HeldTone(shape, 0, 1200, 0, 18, 6), 0), 16384));
    const double up1 = Rms(Middle(PulledChannel(shape, HeldTone(shape, 0, 1200, 0, 17, 6), 0), 16384));
    ASSERT_GT(base, 10);
    EXPECT_NEAR(up2 / base, 2.0, 0.02);                      // code 2j + 2 is twice code 2j
    EXPECT_NEAR(up1 / base, 1.68359375 / 1.1875, 0.02);     // code 2j + 1 against 2j
}

}  // namespace
}  // namespace nvoxtest
