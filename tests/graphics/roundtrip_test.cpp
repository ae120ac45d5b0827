// Compress then decompress gives back the source exactly: every width and
// height class, band splits, previous frames, output modes, and content
// with more colour sets than the caches hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "graphics_harness.h"
#include "platform/imaging.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

// Distinct sets of the blocks with 2, 3-4 and 5-8 colours.
std::array<size_t, 3> DistinctSets(const Image& image) {
    // A set is its colour count and its colours in order, padded with 0: keys
    // of one length compare without the run-time bound g++ 12 warns about.
    using ColourSet = std::array<uint8_t, 9>;
    std::set<ColourSet> sets[3];
    for (int by = 0; by + 4 <= image.height; by += 4) {
        for (int bx = 0; bx + 4 <= image.width; bx += 4) {
            std::set<uint8_t> colors;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) colors.insert(image.at(bx + x, by + y));
            }
            const size_t n = colors.size();
            if (n < 2 || n > 8) continue;
            ColourSet key{};
            key[0] = static_cast<uint8_t>(n);
            std::copy(colors.begin(), colors.end(), key.begin() + 1);
            sets[n == 2 ? 0 : n <= 4 ? 1 : 2].insert(key);
        }
    }
    return {sets[0].size(), sets[1].size(), sets[2].size()};
}

Image Changed(const Image& image, uint32_t seed, int percent) {
    std::mt19937 rng(seed);
    Image out = image;
    for (uint8_t& p : out.pixels) {
        if (int(rng() % 100) < percent) p = static_cast<uint8_t>(rng());
    }
    return out;
}

TEST(GraphicsRoundTrip, EverySizeClassWithAndWithoutAPreviousFrame) {
    std::mt19937 rng(1234);
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 18, 19};
    Compressor c;
    for (int width : widths) {
        for (int height = 1; height <= 9; ++height) {
            const uint32_t seed = rng();
            const Image image = (seed & 1) ? RandomImage(width, height, seed) : ManySetsImage(width, height, seed, 3);
            const Image previous = Changed(image, seed, 30);
            for (const Image* before : {static_cast<const Image*>(nullptr), &previous}) {
                for (OutputMode mode : {OutputMode::OneGo, OutputMode::Progress, OutputMode::Flush}) {
                    CompressSettings s;
                    s.previous = before;
                    s.mode = mode;
                    s.bandLines = 4 * int(1 + rng() % 3);
                    if (mode == OutputMode::Flush) s.bufferSize = 17 * ((width + 3) / 4) + 2 + rng() % 40;
                    CompressOutcome out = c.Compress(image, s);
                    ASSERT_EQ(out.result, 0) << width << "x" << height;
                    DecodeSettings d;
                    d.bandLines = 4 * int(1 + rng() % 3);
                    EXPECT_EQ(DecodeToIndices(out.frame, width, height, d, before), image)
                        << width << "x" << height << " mode " << int(mode) << (before ? " with previous" : "");
                }
            }
        }
    }
}

TEST(GraphicsRoundTrip, MoreColourSetsThanTheCachesHold) {
    const Image image = ManySetsImage(320, 200, 99, 300);
    const std::array<size_t, 3> sets = DistinctSets(image);
    ASSERT_GT(sets[0], 256u);
    ASSERT_GT(sets[1], 256u);
    ASSERT_GT(sets[2], 256u);
    const Image previous = Changed(image, 5, 3);
    Compressor c;
    for (const Image* before : {static_cast<const Image*>(nullptr), &previous}) {
        std::vector<uint8_t> oneGo;
        for (OutputMode mode : {OutputMode::OneGo, OutputMode::Progress, OutputMode::Flush}) {
            for (int band : {0, 16, 36}) {
                CompressSettings s;
                s.previous = before;
                s.mode = mode;
                s.bandLines = band;
                if (mode == OutputMode::Flush) s.bufferSize = band == 16 ? 1286 : 5000;   // 1286: one row's worst case
                CompressOutcome out = c.Compress(image, s);
                ASSERT_EQ(out.result, 0);
                if (mode == OutputMode::OneGo && band == 0) oneGo = out.frame;
                if (mode != OutputMode::Flush) {
                    EXPECT_EQ(out.frame, oneGo) << int(mode) << " " << band;
                }
                for (int decodeBand : {0, 8}) {
                    DecodeSettings d;
                    d.bandLines = decodeBand;
                    EXPECT_EQ(DecodeToIndices(out.frame, image.width, image.height, d, before), image)
                        << int(mode) << " band " << band << " decoded in " << decodeBand;
                }
            }
        }
    }
}

TEST(GraphicsRoundTrip, FramesOfASequenceDrawOverEachOther) {
    // Key frame, then difference frames each against the one before, drawn
    // in turn into one destination.
    Image frames[5];
    frames[0] = ManySetsImage(64, 48, 3, 20);
    for (int i = 1; i < 5; ++i) frames[i] = Changed(frames[i - 1], uint32_t(i), 5);
    Handle table = DefaultTable();
    Handle description = MakeDescription(64, 48, 8, table);
    Destination destination(64, 48, kPixelDepth8);
    destination.colorTable = table;
    Decoder decoder;
    ASSERT_EQ(decoder.Prepare(description, destination), 0);
    Compressor c;
    for (int i = 0; i < 5; ++i) {
        CompressSettings s;
        s.previous = i == 0 ? nullptr : &frames[i - 1];
        s.frameNumber = uint32_t(i);
        CompressOutcome out = c.Compress(frames[i], s);
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.frame[0] & 0xC0, i == 0 ? 0x80 : 0x40) << i;
        ASSERT_EQ(decoder.DrawFrame(out.frame, destination), 0);
        EXPECT_EQ(destination.Indices(64, 48), frames[i]) << i;
    }
    HandleFree(description);
    ColorTableFree(table);
}

}  // namespace
