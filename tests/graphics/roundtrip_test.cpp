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

// A picture of tiles: every block row repeats a tile of one, two or three
// blocks from a small pool, from some offset, so that repeats and repeat
// pairs fall on every column: at a row's start, where the row above ends
// with the same blocks, at its end and next to a partial last column. One
// block of the pool is flat in the colour of the source rows' padding, so
// that the blocks beyond a row look like it.
constexpr uint8_t kPadColour = 0x77;

Image TiledImage(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::array<std::array<uint8_t, 16>, 5> pool;
    pool[0].fill(kPadColour);
    for (size_t k = 1; k < pool.size(); ++k) {
        const uint8_t colours[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const int used = k < 3 ? 2 : 4;
        for (uint8_t& p : pool[k]) p = colours[rng() % used];
    }
    Image image(width, height);
    for (int by = 0; by < (height + 3) / 4; ++by) {
        const int length = 1 + int(rng() % 3);
        const int offset = int(rng() % 3);
        const size_t tile[3] = {rng() % pool.size(), rng() % pool.size(), rng() % pool.size()};
        for (int y = 4 * by; y < std::min(height, 4 * by + 4); ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t block = tile[size_t((x / 4 + offset) % length)];
                image.at(x, y) = pool[block][size_t(4 * (y % 4) + x % 4)];
            }
        }
    }
    return image;
}

TEST(GraphicsRoundTrip, TiledPicturesWithRepeatsAndPairsEverywhere) {
    std::mt19937 rng(77);
    Compressor c;
    int framesWithRepeats = 0;
    for (int width = 4; width <= 44; ++width) {
        for (int height : {4, 7, 12, 13}) {
            const uint32_t seed = rng();
            const Image image = TiledImage(width, height, seed);
            // The previous frame keeps some blocks and changes others.
            Image previous = image;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (((x / 4) * 7 + (y / 4) * 3 + int(seed % 5)) % 4 == 0) previous.at(x, y) ^= 0x40;
                }
            }
            for (const Image* before : {static_cast<const Image*>(nullptr), static_cast<const Image*>(&previous)}) {
                CompressSettings s;
                s.previous = before;
                s.sourcePadding = 4;
                s.sourcePadByte = kPadColour;
                s.previousPadByte = kPadColour;
                CompressOutcome out = c.Compress(image, s);
                ASSERT_EQ(out.result, 0) << width << "x" << height;
                if ((out.frame[0] & 0x20) == 0) ++framesWithRepeats;
                EXPECT_EQ(DecodeToIndices(out.frame, width, height, {}, before), image)
                    << width << "x" << height << (before ? " with previous" : "") << ": " << Hex(out.frame);
            }
        }
    }
    EXPECT_GT(framesWithRepeats, 100);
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
