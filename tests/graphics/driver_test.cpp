// The Graphics codec through the framework's own paths: sequences
// compressed by the compression driver and drawn by the decompression
// driver through the base image decompressor, with its bands, padding and
// doubling.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "graphics_harness.h"
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "platform/imaging.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

// Builds a short run of changing 8-bit images, compresses it once per flush mode, then decodes
// each result into 8-bit, 32-bit and 565 buffers at single and double size, with two band height
// settings. The six images feed the encoder, and its frames and first description feed every
// decoding pass. Frames must be decoded in order into one buffer, because those between key frames
// build on what is already drawn. Pixels are compared only for 8-bit destinations.
PixelMapRecord MapOf(std::vector<uint8_t>& pixels, int width, int height, int rowBytes, int pixelSize,
                     PixelFormat format) {
    PixelMapRecord m{};
    // The record borrows the vector's storage, so the vector must outlive it and not reallocate
    // while it is in use.
    m.baseAddress = pixels.data();
    m.rowBytes = static_cast<uint32_t>(rowBytes);
    // The order is top, left, bottom, right, so height comes before width.
    m.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    m.pixelSize = static_cast<int16_t>(pixelSize);
    m.pixelFormat = format;
    return m;
}

// Each frame starts as a copy of the one before, so most of the picture is unchanged between
// neighbours. The fixed seed keeps the scattered pixels repeatable.
std::vector<Image> Sequence(int width, int height, int count) {
    std::vector<Image> frames{ManySetsImage(width, height, 21, 12)};
    std::mt19937 rng(5);
    for (int i = 1; i < count; ++i) {
        Image next = frames.back();
        // A moving square and a few scattered pixels.
        for (int y = 0; y < height / 3; ++y) {
            // The modulo wraps the square round the edges. At 45 by 30 it is 15 by 10, and frame 2
            // starts it at (6, 4) with value 80.
            for (int x = 0; x < width / 3; ++x) next.at((x + 3 * i) % width, (y + 2 * i) % height) = uint8_t(i * 40);
        }
        for (int k = 0; k < width * height / 50; ++k) next.at(int(rng() % width), int(rng() % height)) = uint8_t(rng());
        frames.push_back(next);
    }
    return frames;
}

struct Encoded {
    std::vector<host::CompressedFrame> frames;
    ComponentResult result = 0;
};

// Needs at least one image, as the first sets the size for all. A frame that fails is still
// appended before the loop stops, so callers must check the result as well as the frame count.
Encoded Encode(const std::vector<Image>& images, Handle table, bool throughFlush, int bandLines) {
    Encoded out;
    const int width = images[0].width;
    const int height = images[0].height;
    std::vector<uint8_t> pixels(size_t(width) * height);
    PixelMapRecord layout = MapOf(pixels, width, height, width, 8, 8);
    host::CompressOptions options;
    options.codecType = kGraphicsType;
    options.depth = 8;
    // With six frames, 0 and 3 become key frames.
    options.keyFrameInterval = 3;
    options.throughFlush = throughFlush;
    options.bandLines = bandLines;
    options.colorTable = table;
    host::CompressSequence sequence;
    out.result = sequence.Begin(layout, options);
    for (const Image& image : images) {
        if (out.result != noErr) break;
        pixels = image.pixels;
        // Rebuilt for each image so that the base address follows the vector after the assignment.
        PixelMapRecord source = MapOf(pixels, width, height, width, 8, 8);
        host::CompressedFrame frame;
        out.result = sequence.CompressFrame(source, &frame);
        out.frames.push_back(frame);
    }
    return out;
}

TEST(GraphicsThroughTheDrivers, SequencesRoundTripInEveryDestination) {
    RegisterOnce();
    // Neither 45 nor 30 is a multiple of 4, so the codec's 4 by 4 blocks overhang the right and
    // bottom edges.
    const int width = 45;
    const int height = 30;
    const std::vector<Image> images = Sequence(width, height, 6);
    Handle table = DefaultTable();
    for (bool throughFlush : {false, true}) {
        Encoded encoded = Encode(images, table, throughFlush, 8);
        ASSERT_EQ(encoded.result, 0);
        ASSERT_EQ(encoded.frames.size(), images.size());
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(encoded.frames[i].keyFrame, i % 3 == 0) << i;
            // The top two bits of the first byte tell the frame kinds apart: 0x80 for key frames,
            // 0x40 for the rest.
            EXPECT_EQ(encoded.frames[i].data[0] & 0xC0, i % 3 == 0 ? 0x80 : 0x40) << i;
        }
        for (PixelFormat format : {PixelFormat{8}, PixelFormat{32}, kPixelFormatL565}) {
            for (int scale : {1, 2}) {
                for (int bandHeight : {0, 8}) {
                    host::BaseCodecBandHeightScope bands(bandHeight);
                    const int bytes = int(PixelFormatBitsPerPixel(format) / 8);
                    const int w = width * scale;
                    const int h = height * scale;
                    // Cleared once per pass and kept across frames, since a difference frame
                    // leaves unchanged pixels as they were.
                    std::vector<uint8_t> pixels(size_t(w) * h * bytes, 0);
                    PixelMapRecord destination = MapOf(pixels, w, h, w * bytes, bytes * 8, format);
                    destination.colorTable = format == 8 ? table : nullptr;
                    host::DecompressOptions options;
                    if (scale == 2) {
                        options.matrix = host::DoubleSizeMatrix();
                        options.matrixFlags = kMatrixFlagExact2x;
                    }
                    // The first frame's description serves the whole sequence, and its handle is
                    // freed only after the sequence ends.
                    Handle description = HandleAllocClear(Size(encoded.frames[0].description.size()));
                    const std::vector<uint8_t>& bytesOfDescription = encoded.frames[0].description;
                    std::memcpy(*description, bytesOfDescription.data(), bytesOfDescription.size());
                    host::DecompressSequence sequence;
                    ASSERT_EQ(sequence.Begin(description, destination, options), 0);
                    for (size_t i = 0; i < images.size(); ++i) {
                        const std::vector<uint8_t>& data = encoded.frames[i].data;
                        ASSERT_EQ(sequence.DecompressFrame(data.data(), uint32_t(data.size())), 0) << i;
                        // Deeper destinations are checked only for decoding without error.
                        if (format != 8) continue;
                        Image drawn(width, height);
                        for (int y = 0; y < height; ++y) {
                            // Takes the top left pixel of each doubled 2 by 2 group: at scale 2,
                            // (3, 1) reads index 2 * 90 + 6 = 186.
                            for (int x = 0; x < width; ++x) drawn.at(x, y) = pixels[size_t(y * scale) * w + x * scale];
                        }
                        EXPECT_EQ(drawn, images[i]) << "frame " << i << " scale " << scale << " bands " << bandHeight;
                    }
                    sequence.End();
                    HandleFree(description);
                }
            }
        }
    }
    ColorTableFree(table);
}

}  // namespace
