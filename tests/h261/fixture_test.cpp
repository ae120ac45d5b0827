// The pictures of an independent encoder, decoded frame after frame, against
// the same encoder's own decode: every sample within 4 and at least 50 dB per
// plane (the decoder's inverse transform differs from the reference's).
// H261_REPORT=1 prints the figures of every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture_data.h"

namespace h261_test {
namespace {

class FixtureAccuracy : public ::testing::TestWithParam<FixtureCase> {};

void Report(const FixtureCase& f, int frame, const PlaneComparison& c) {
    // Only the variable's presence is tested, so any value turns the printing on.
    if (std::getenv("H261_REPORT") == nullptr) return;
    std::printf("%s frame %d: Y max %d %.2f dB, Cb max %d %.2f dB, Cr max %d %.2f dB\n", f.folder, frame,
                c.maxDifference[0], c.psnr[0], c.maxDifference[1], c.psnr[1], c.maxDifference[2], c.psnr[2]);
}

TEST_P(FixtureAccuracy, EveryFrameThroughTheBandRequestsIsWithinTolerance) {
    const FixtureCase& f = GetParam();
    // One decoder takes the whole sequence in order, since an H.261 picture can be predicted from
    // the one before it. Skipping or reordering frames would change the later results.
    Decoder decoder;
    ASSERT_EQ(decoder.openResult(), 0);
    ASSERT_EQ(decoder.Prepare(f.width, f.height), 0);
    Destination dest(f.width, f.height, 16, kPixelFormatYUVS);
    for (int frame = 1; frame <= f.frames; ++frame) {
        std::vector<uint8_t> data = FixtureFrame(f, frame);
        // An absent or empty picture file stops the test here, before the decoder is handed no
        // data.
        ASSERT_FALSE(data.empty());
        ASSERT_EQ(decoder.Draw(data, static_cast<uint32_t>(frame), dest), 0) << "frame " << frame;
        // Checked after each picture, so a write outside the rows is tied to the frame that caused
        // it.
        ASSERT_TRUE(dest.GuardsIntact());
        PlaneComparison c = Compare(PlanesFromPacked(dest), FixtureReference(f, frame));
        // Printed before the check, so a failing frame's figures appear too. The check is an
        // EXPECT, which lets the remaining frames still be measured.
        Report(f, frame, c);
        EXPECT_TRUE(c.WithinTolerance()) << f.folder << " frame " << frame << ": Y " << c.maxDifference[0] << " "
                                         << c.psnr[0] << " dB, Cb " << c.maxDifference[1] << " " << c.psnr[1]
                                         << " dB, Cr " << c.maxDifference[2] << " " << c.psnr[2] << " dB";
    }
}

// The same pictures in 'yuvu' carry the same samples with signed chroma.
TEST_P(FixtureAccuracy, SignedChromaOutputCarriesTheSameSamples) {
    const FixtureCase& f = GetParam();
    // Each output format has its own decoder, so that both see every frame exactly once and keep
    // their own prediction history.
    Decoder unsignedDecoder, signedDecoder;
    ASSERT_EQ(unsignedDecoder.Prepare(f.width, f.height), 0);
    ASSERT_EQ(signedDecoder.Prepare(f.width, f.height), 0);
    Destination yuvs(f.width, f.height, 16, kPixelFormatYUVS);
    Destination yuvu(f.width, f.height, 16, kPixelFormatYUVU);
    for (int frame = 1; frame <= f.frames; ++frame) {
        std::vector<uint8_t> data = FixtureFrame(f, frame);
        ASSERT_EQ(unsignedDecoder.Draw(data, static_cast<uint32_t>(frame), yuvs), 0);
        ASSERT_EQ(signedDecoder.Draw(data, static_cast<uint32_t>(frame), yuvu), 0);
        // The true argument flips the top bit of the 'yuvu' chroma back, so a signed 0 reads as
        // 128. After that the planes must be equal byte for byte, with no tolerance.
        Planes a = PlanesFromPacked(yuvs), b = PlanesFromPacked(yuvu, true);
        ASSERT_EQ(a.y, b.y);
        ASSERT_EQ(a.cb, b.cb);
        ASSERT_EQ(a.cr, b.cr);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAccuracy, ::testing::Values(kQcifFixture, kCifFixture, kQcifFilterFixture),
                         [](const auto& info) {
                             std::string n = info.param.folder;
                             // Test names in gtest allow only letters, digits and underscores, so
                             // "qcif-testsrc" becomes "qcif_testsrc".
                             for (char& c : n) c = c == '-' ? '_' : c;
                             return n;
                         });

}  // namespace
}  // namespace h261_test
