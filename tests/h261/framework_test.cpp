// The decompressor under the framework's own decompression path: opened by
// codec type, prepared and driven by the base image decompressor, one
// sequence of frames into one destination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture_data.h"
#include "host/codec_driver.h"
#include "platform/memory.h"

namespace h261_test {
namespace {

// The record is filled on the stack and copied into a cleared handle. The caller owns the handle
// and releases it with HandleFree.
Handle MakeDescription(int width, int height) {
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord d{};
    d.recordSize = kImageFormatRecordSize;
    d.codecType = FourCharCode("h261");
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
    // Fixed point with 16 fraction bits, so 72 << 16 is 72.0.
    d.horizontalResolution = 72 << 16;
    d.verticalResolution = 72 << 16;
    d.frameCount = 1;
    d.depth = 24;
    d.colorTableId = -1;
    // A Handle points to the block's pointer, hence *h for the destination. The copy relies on the
    // record being no larger than the kImageFormatRecordSize bytes allocated.
    std::memcpy(*h, &d, sizeof d);
    return h;
}

// The map borrows the destination's memory: baseAddress points at the first row, just past the
// leading guard. The Destination must therefore outlive the map's use, and its buffer must not be
// reallocated meanwhile.
PixelMapRecord PixelMapOf(Destination& d) {
    PixelMapRecord m{};
    m.baseAddress = d.First();
    m.rowBytes = static_cast<uint32_t>(d.rowBytes);
    // Bounds run top, left, bottom, right, so height comes before width.
    m.bounds = {0, 0, static_cast<int16_t>(d.height), static_cast<int16_t>(d.width)};
    m.pixelSize = static_cast<int16_t>(d.pixelSize);
    m.pixelFormat = d.format;
    return m;
}

class ThroughTheFramework : public ::testing::TestWithParam<FixtureCase> {
protected:
    // Registration has to come before a sequence begins, as the decompressor is opened by its
    // codec type.
    void SetUp() override { RegisterComponentsOnce(); }
};

TEST_P(ThroughTheFramework, PackedOutputOfEveryFrameIsWithinTolerance) {
    const FixtureCase& f = GetParam();
    Handle description = MakeDescription(f.width, f.height);
    Destination dest(f.width, f.height, 16, kPixelFormatYUVS);
    // The destination is given once, at Begin; each later call passes only the picture data and
    // overwrites the same pixels, so the comparison must happen before the next frame.
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description, PixelMapOf(dest)), 0);
    EXPECT_TRUE(sequence.IsBandCodec());
    for (int frame = 1; frame <= f.frames; ++frame) {
        std::vector<uint8_t> data = FixtureFrame(f, frame);
        ASSERT_EQ(sequence.DecompressFrame(data.data(), static_cast<uint32_t>(data.size())), 0) << frame;
        ASSERT_TRUE(dest.GuardsIntact());
        PlaneComparison c = Compare(PlanesFromPacked(dest), FixtureReference(f, frame));
        EXPECT_TRUE(c.WithinTolerance()) << f.folder << " frame " << frame;
    }
    sequence.End();
    HandleFree(description);
}

// 32-bit output is the packed output's samples through the full-range
// conversion (R = Y + 1.402 (Cr - 128), G = Y - 0.344 (Cb - 128) -
// 0.714 (Cr - 128), B = Y + 1.772 (Cb - 128)) with alpha 255.
TEST_P(ThroughTheFramework, ArgbOutputIsThePackedSamplesConverted) {
    const FixtureCase& f = GetParam();
    Handle description = MakeDescription(f.width, f.height);
    Destination packed(f.width, f.height, 16, kPixelFormatYUVS);
    // With a format other than the two packed ones, Destination takes the pixel size at its word:
    // 32 / 8 = 4 bytes per pixel.
    Destination argb(f.width, f.height, 32, 0);
    // Two sequences decode the same data side by side, so the comparison measures the colour
    // conversion alone and not the decoding error.
    host::DecompressSequence packedSequence, argbSequence;
    ASSERT_EQ(packedSequence.Begin(description, PixelMapOf(packed)), 0);
    ASSERT_EQ(argbSequence.Begin(description, PixelMapOf(argb)), 0);
    for (int frame = 1; frame <= f.frames; ++frame) {
        std::vector<uint8_t> data = FixtureFrame(f, frame);
        ASSERT_EQ(packedSequence.DecompressFrame(data.data(), static_cast<uint32_t>(data.size())), 0);
        ASSERT_EQ(argbSequence.DecompressFrame(data.data(), static_cast<uint32_t>(data.size())), 0);
        ASSERT_TRUE(argb.GuardsIntact());
        Planes p = PlanesFromPacked(packed);
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* row = argb.Row(y);
            for (int x = 0; x < f.width; ++x) {
                double Y = p.y[y * f.width + x];
                // Each 2x2 block of pixels shares one chroma sample: at width 176, pixel x = 5, y
                // = 3 uses index 1 * 88 + 2 = 90.
                double cb = p.cb[(y / 2) * (f.width / 2) + x / 2] - 128.0;
                double cr = p.cr[(y / 2) * (f.width / 2) + x / 2] - 128.0;
                double want[3] = {Y + 1.402 * cr, Y - 0.344 * cb - 0.714 * cr, Y + 1.772 * cb};
                // Bytes lie in memory as alpha, R, G, B, which is why the colours below start at
                // offset 1.
                ASSERT_EQ(row[4 * x], 255);
                for (int c = 0; c < 3; ++c) {
                    // The formula can leave the sample range: Y = 200 with Cr = 188 gives R =
                    // 284.12, expected as 255.
                    double w = std::clamp(want[c], 0.0, 255.0);
                    // One level of slack covers rounding to whole samples.
                    ASSERT_LE(std::fabs(row[4 * x + 1 + c] - w), 1.0) << "frame " << frame << " at " << x << "," << y;
                }
            }
        }
    }
    HandleFree(description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThroughTheFramework,
                         ::testing::Values(kQcifFixture, kCifFixture, kQcifFilterFixture), [](const auto& info) {
                             std::string n = info.param.folder;
                             // Dashes are not allowed in gtest parameter names.
                             for (char& c : n) c = c == '-' ? '_' : c;
                             return n;
                         });

}  // namespace
}  // namespace h261_test
