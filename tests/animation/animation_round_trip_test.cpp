// Compress then decompress through the framework's compression and
// decompression paths: exact at the lossless quality for every depth the
// compressor takes, for key frames and for frames coded against the one
// before, in each of the three ways a frame leaves the compressor.
#include <gtest/gtest.h>

#include <cstring>

#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

// A small deterministic generator.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

int16_t PixelSizeOf(int16_t depth) {
    if (depth > 32) return static_cast<int16_t>(depth - 32);
    return depth == 24 ? int16_t{32} : depth;
}

// Fills a picture with flat stretches, gradients and noise, so that runs,
// literals and (between frames) skips all occur.
void Paint(GuardedPixels& pic, int32_t width, int32_t height, int16_t pixelSize, uint32_t seed) {
    Lcg rng{seed};
    const size_t rowUsed = (static_cast<size_t>(width) * pixelSize + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pic.Row(y);
        size_t x = 0;
        while (x < rowUsed) {
            const size_t stretch = 1 + rng.Next() % 40;
            const uint32_t kind = rng.Next() % 3;
            const uint8_t value = static_cast<uint8_t>(rng.Next());
            for (size_t i = 0; i < stretch && x < rowUsed; ++i, ++x) {
                row[x] = kind == 0 ? value : kind == 1 ? static_cast<uint8_t>(value + i) : static_cast<uint8_t>(rng.Next());
            }
        }
    }
}

// The next frame: a moved block and a few stray pixels change, the rest stays.
void Change(GuardedPixels& pic, int32_t width, int32_t height, int16_t pixelSize, uint32_t seed) {
    Lcg rng{seed};
    const size_t bytesPerPixel = pixelSize >= 8 ? pixelSize / 8 : 1;
    const int32_t bw = std::max(1, width / 3), bh = std::max(1, height / 4);
    const int32_t bx = static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(width - bw + 1));
    const int32_t by = static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(height - bh + 1));
    const uint8_t value = static_cast<uint8_t>(rng.Next());
    for (int32_t y = by; y < by + bh; ++y) {
        const size_t first = pixelSize >= 8 ? bx * bytesPerPixel : static_cast<size_t>(bx) * pixelSize / 8;
        const size_t last = pixelSize >= 8 ? (bx + bw) * bytesPerPixel : (static_cast<size_t>(bx + bw) * pixelSize + 7) / 8;
        for (size_t i = first; i < last; ++i) pic.Row(y)[i] = static_cast<uint8_t>(value + i);
    }
    for (int i = 0; i < 5; ++i) {
        const int32_t y = static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(height));
        const size_t rowUsed = (static_cast<size_t>(width) * pixelSize + 7) / 8;
        pic.Row(y)[rng.Next() % rowUsed] ^= 0x5A;
    }
}

// Compares the pixels inside the width; for a 24-bit image the alpha bytes
// of the 32-bit source are not coded (the decoder writes 255).
void ExpectSamePicture(GuardedPixels& expected, GuardedPixels& actual, int32_t width, int32_t height, int16_t depth,
                       const std::string& what) {
    const int16_t pixelSize = PixelSizeOf(depth);
    const size_t bits = static_cast<size_t>(width) * pixelSize;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* e = expected.Row(y);
        const uint8_t* a = actual.Row(y);
        for (size_t byte = 0; byte < (bits + 7) / 8; ++byte) {
            uint8_t mask = 0xFF;
            if (byte == bits / 8) mask = static_cast<uint8_t>(0xFF00 >> (bits % 8));
            // Bit 15 of a 16-bit pixel is not colour; the coder clears it.
            if (depth == 16 && byte % 2 == 0) mask = 0x7F;
            if (depth == 24 && byte % 4 == 0) {
                ASSERT_EQ(a[byte], 255) << what << " alpha at row " << y;
                continue;
            }
            ASSERT_EQ(e[byte] & mask, a[byte] & mask) << what << " row " << y << " byte " << byte;
        }
    }
}

struct RoundTripCase {
    int16_t depth;
    int32_t width;
    int32_t height;
};

enum class Output { OneGo, Banded, Flushed };

class RoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, Output>> {};

TEST_P(RoundTrip, LosslessQualityDecodesToTheSource) {
    RegisterAnimation();
    const auto [c, output] = GetParam();
    const int16_t pixelSize = PixelSizeOf(c.depth);
    const PixelFormat format = c.depth > 32 ? static_cast<PixelFormat>(c.depth) : 0;

    Handle table = nullptr;
    if (c.depth <= 8 || c.depth > 32) {
        ASSERT_EQ(host::NewDefaultColorTable(c.depth, &table), noErr);
    }

    GuardedPixels source(c.width, c.height, pixelSize, format);
    source.Map().colorTable = table;
    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = c.depth;
    options.spatialQuality = 1024;
    options.temporalQuality = 1024;
    options.keyFrameInterval = 3;
    options.colorTable = table;
    options.bandLines = output == Output::OneGo ? 0 : 5;
    options.throughFlush = output == Output::Flushed;
    host::CompressSequence compress;
    ASSERT_EQ(compress.Begin(source.Map(), options), noErr);

    // The destination is the decoder's picture of the sequence so far.
    GuardedPixels destination(c.width, c.height, pixelSize, format);
    destination.Map().colorTable = table;
    ImageFormatHandle desc = MakeDescription(static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), c.depth,
                                             c.depth <= 8 || c.depth > 32 ? c.depth : -1);
    host::DecompressSequence decompress;
    ASSERT_EQ(decompress.Begin(desc, destination.Map()), noErr);

    Paint(source, c.width, c.height, pixelSize, 7u + static_cast<uint32_t>(c.depth));
    for (int frame = 0; frame < 6; ++frame) {
        // Frame 4 is the same as frame 3: it codes nothing.
        if (frame > 0 && frame != 4) Change(source, c.width, c.height, pixelSize, 100u + static_cast<uint32_t>(frame));
        host::CompressedFrame coded;
        ASSERT_EQ(compress.CompressFrame(source.Map(), &coded), noErr) << "frame " << frame;
        ASSERT_EQ(coded.keyFrame, frame % 3 == 0);
        ASSERT_GE(coded.data.size(), 7u);
        // The chunk word's key-frame bit says the same.
        ASSERT_EQ((coded.data[0] & 0x40) != 0, frame % 3 == 0);
        ASSERT_EQ(decompress.DecompressFrame(coded.data.data(), static_cast<uint32_t>(coded.data.size())), noErr)
            << "frame " << frame;
        ASSERT_TRUE(destination.GuardsIntact());
        ExpectSamePicture(source, destination, c.width, c.height, c.depth, "frame " + std::to_string(frame));
    }
    decompress.End();
    compress.End();
    HandleFree(desc);
    ColorTableFree(table);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, RoundTrip,
    ::testing::Combine(::testing::Values(RoundTripCase{1, 45, 13}, RoundTripCase{1, 32, 9}, RoundTripCase{1, 2100, 3}, RoundTripCase{8, 1100, 3}, RoundTripCase{2, 37, 11},
                                         RoundTripCase{4, 29, 12}, RoundTripCase{8, 41, 10}, RoundTripCase{8, 300, 4},
                                         RoundTripCase{16, 33, 14}, RoundTripCase{16, 300, 3},
                                         RoundTripCase{24, 27, 13}, RoundTripCase{32, 31, 12},
                                         RoundTripCase{32, 600, 3}, RoundTripCase{33, 50, 8}, RoundTripCase{34, 23, 9},
                                         RoundTripCase{36, 19, 7}, RoundTripCase{40, 26, 11}),
                       ::testing::Values(Output::OneGo, Output::Banded, Output::Flushed)));

}  // namespace
