// The reference fixtures of an independent encoder and decoder, decoded
// through the framework's decompression path (driver, base decompressor,
// band protocol) and compared with the independent decoder's pictures on
// every channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/imaging_hooks.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

struct FixtureInfo {
    int width = 0, height = 0, depth = 0, frames = 0;
};

FixtureInfo ReadInfo(const std::string& folder) {
    FixtureInfo info;
    std::ifstream in(DataPath(folder + "/info.txt"));
    std::string key;
    while (in >> key) {
        if (key == "width") in >> info.width;
        else if (key == "height") in >> info.height;
        else if (key == "depth") in >> info.depth;
        else if (key == "frames") in >> info.frames;
        else in.ignore(1 << 10, '\n');
    }
    return info;
}

std::vector<std::vector<uint8_t>> ReadFrames(const std::string& folder, int count) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/frames/%03d.bin", folder.c_str(), i);
        frames.push_back(ReadFile(DataPath(name)));
    }
    return frames;
}

// Decodes every frame of the folder into one destination and hands each
// frame's pixels to check(frame index, pixels).
template <class Check>
void DecodeFixture(const std::string& folder, int16_t pixelSize, PixelFormat format, Check check,
                   int bandHeight = 0) {
    RegisterAnimation();
    const FixtureInfo info = ReadInfo(folder);
    ASSERT_GT(info.frames, 0) << folder;
    const auto frames = ReadFrames(folder, info.frames);
    ImageFormatHandle desc = MakeDescription(static_cast<int16_t>(info.width), static_cast<int16_t>(info.height),
                                             static_cast<int16_t>(info.depth));
    GuardedPixels dst(info.width, info.height, pixelSize, format);
    // An indexed destination shows its pixels through its own colour table.
    Handle destinationTable = nullptr;
    if (pixelSize <= 8) {
        ASSERT_EQ(host::NewDefaultColorTable(static_cast<int32_t>(format != 0 ? format : pixelSize), &destinationTable),
                  noErr);
        dst.Map().colorTable = destinationTable;
    }
    host::BaseCodecBandHeightScope bands(bandHeight);
    host::DecompressSequence seq;
    ASSERT_EQ(seq.Begin(desc, dst.Map()), noErr);
    for (int i = 0; i < info.frames; ++i) {
        ASSERT_EQ(seq.DecompressFrame(frames[i].data(), static_cast<uint32_t>(frames[i].size())), noErr)
            << folder << " frame " << i + 1;
        ASSERT_TRUE(dst.GuardsIntact());
        check(i, dst);
    }
    seq.End();
    HandleFree(desc);
    ColorTableFree(destinationTable);
}

class FixtureBands : public ::testing::TestWithParam<int> {};

TEST_P(FixtureBands, Rgb24IntoArgbMatchesReference) {
    const auto ref = ReadFile(DataPath("rgb24-64x48/reference.raw"));
    const size_t frameBytes = 64 * 48 * 3;
    DecodeFixture("rgb24-64x48", 32, 0, [&](int f, GuardedPixels& dst) {
        const auto px = dst.Packed();
        for (size_t i = 0; i < 64 * 48; ++i) {
            ASSERT_EQ(px[4 * i], 255) << "frame " << f + 1 << " pixel " << i;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(px[4 * i + 1 + c], ref[f * frameBytes + 3 * i + c]) << "frame " << f + 1 << " pixel " << i;
            }
        }
    }, GetParam());
}

TEST_P(FixtureBands, ArgbMatchesReferenceOnAllFourChannels) {
    const auto ref = ReadFile(DataPath("argb-40x30/reference.raw"));
    const size_t frameBytes = 40 * 30 * 4;
    DecodeFixture("argb-40x30", 32, 0, [&](int f, GuardedPixels& dst) {
        const auto px = dst.Packed();
        ASSERT_EQ(px.size(), frameBytes);
        ASSERT_TRUE(std::equal(px.begin(), px.end(), ref.begin() + f * frameBytes)) << "frame " << f + 1;
    }, GetParam());
}

// The independent encoder coded 60 x 36 of the 61 x 37 image: the last
// column and row are never coded, so they keep the destination's bytes.
TEST_P(FixtureBands, Rgb555MatchesReferenceWhereCoded) {
    const auto ref = ReadFile(DataPath("rgb555-61x37/reference.raw"));
    const int codedWidth = 60, codedHeight = 36;
    ASSERT_EQ(ref.size(), size_t{10} * codedWidth * codedHeight * 2);
    DecodeFixture("rgb555-61x37", 16, 0, [&](int f, GuardedPixels& dst) {
        for (int y = 0; y < 37; ++y) {
            for (int x = 0; x < 61; ++x) {
                const uint8_t* p = dst.Row(y) + 2 * x;
                if (x < codedWidth && y < codedHeight) {
                    const size_t at = (static_cast<size_t>(f) * codedHeight * codedWidth + y * codedWidth + x) * 2;
                    ASSERT_EQ(p[0], ref[at]) << "frame " << f + 1 << " at " << x << "," << y;
                    ASSERT_EQ(p[1], ref[at + 1]) << "frame " << f + 1 << " at " << x << "," << y;
                } else {
                    ASSERT_EQ(p[0] | p[1], 0) << "uncoded pixel " << x << "," << y;
                }
            }
        }
    }, GetParam());
}

// The grey table runs from white at index 0 to black at 255. Drawn into a
// 32-bit destination each pixel is the grey level 255 - index (R = G = B);
// drawn into an 8-bit grey destination the indexes stay as they are. The
// reference decoder turns its grey palette into grey bytes through a
// limited-range colour conversion, which leaves 19 of the 152 levels in this
// clip one off (index 53 becomes 201, not 202); so the comparison allows 1,
// which a table running the other way could not meet.
constexpr int kReferenceConversionSlack = 1;

TEST_P(FixtureBands, GreyIntoArgbShowsTheGreyLevels) {
    const auto ref = ReadFile(DataPath("grey-36x21/reference.raw"));
    const size_t frameBytes = 36 * 21;
    size_t exact = 0, total = 0;
    DecodeFixture("grey-36x21", 32, 0, [&](int f, GuardedPixels& dst) {
        const auto px = dst.Packed();
        for (size_t i = 0; i < frameBytes; ++i) {
            const uint8_t level = ref[f * frameBytes + i];
            ASSERT_EQ(px[4 * i], 255);
            ASSERT_EQ(px[4 * i + 2], px[4 * i + 1]);
            ASSERT_EQ(px[4 * i + 3], px[4 * i + 1]);
            ASSERT_LE(std::abs(px[4 * i + 1] - level), kReferenceConversionSlack)
                << "frame " << f + 1 << " pixel " << i;
            exact += px[4 * i + 1] == level;
            ++total;
        }
    }, GetParam());
    EXPECT_GT(exact, total * 8 / 10);
}

TEST_P(FixtureBands, GreyIntoGreyDestinationKeepsTheIndexes) {
    const auto ref = ReadFile(DataPath("grey-36x21/reference.raw"));
    const size_t frameBytes = 36 * 21;
    DecodeFixture("grey-36x21", 8, 40, [&](int f, GuardedPixels& dst) {
        const auto px = dst.Packed();
        for (size_t i = 0; i < frameBytes; ++i) {
            ASSERT_LE(std::abs(px[i] - (255 - ref[f * frameBytes + i])), kReferenceConversionSlack)
                << "frame " << f + 1 << " pixel " << i;
        }
    }, GetParam());
}

// 0: every frame one band; 1, 7: bands of one and of seven lines.
INSTANTIATE_TEST_SUITE_P(OneAndSeveralBands, FixtureBands, ::testing::Values(0, 1, 7));

}  // namespace
