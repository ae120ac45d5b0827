// Drawing through the framework's decompression path where the codec and
// the base decompressor share the work: masks on direct-colour frames, and
// the codec's own doubled dither: a 16- or 24-bit frame drawn at the exact 2x scale into an 8-bit
// destination with the dither bit. Each source pixel writes two 16-bit
// halves: on the block's upper row half q of the candidate word rotated
// right by R[r], on the lower row half q of it rotated right by R[r + 1],
// with R = {0, 8, 24, 16}, r = 0 on even and 2 on odd lines, and q the
// pixel's column parity (0 at the line's first pixel).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>

#include "host/codec_driver.h"
#include "host/current_destination.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

constexpr uint32_t kRotation[4] = {0, 8, 24, 16};
constexpr int kWidth = 5;
constexpr int kHeight = 3;

struct Rgb {
    uint8_t r, g, b;
};

// The image's pixels, and frame lines that code them with literals, runs and
// a skip (line 1 keeps its first pixel).
const Rgb kImage[kHeight][kWidth] = {
    {{200, 40, 96}, {16, 128, 220}, {99, 99, 99}, {250, 10, 130}, {70, 180, 30}},
    {{0, 0, 0}, {140, 60, 200}, {140, 60, 200}, {140, 60, 200}, {33, 210, 120}},
    {{120, 110, 250}, {60, 60, 180}, {230, 200, 40}, {230, 200, 40}, {230, 200, 40}},
};

// Byte by byte: g++ 12 at -O3 warns wrongly (stringop-overflow) about
// inserting a list of bytes into an empty vector.
void PutBytes(std::vector<uint8_t>* out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out->push_back(b);
}

void PutUnit(std::vector<uint8_t>* out, const Rgb& c, int depth) {
    if (depth == 24) {
        PutBytes(out, {c.r, c.g, c.b});
    } else {
        const uint16_t v = static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        PutBytes(out, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
}

std::vector<uint8_t> ImageLines(int depth) {
    std::vector<uint8_t> l;
    PutBytes(&l, {1, 5});
    for (int x = 0; x < 5; ++x) PutUnit(&l, kImage[0][x], depth);
    l.push_back(0xFF);
    PutBytes(&l, {2, 0xFD});
    PutUnit(&l, kImage[1][1], depth);
    l.push_back(1);
    PutUnit(&l, kImage[1][4], depth);
    l.push_back(0xFF);
    PutBytes(&l, {1, 2});
    PutUnit(&l, kImage[2][0], depth);
    PutUnit(&l, kImage[2][1], depth);
    l.push_back(0xFD);
    PutUnit(&l, kImage[2][2], depth);
    PutBytes(&l, {0xFF, 0});
    return l;
}

// The inverse table's 14-bit key: the 5-5-5 colour shifted right by one.
uint32_t KeyOf(const Rgb& c) {
    return ((uint32_t{c.r} >> 3) << 9) | ((uint32_t{c.g} >> 3) << 4) | (uint32_t{c.b} >> 4);
}

class DoubledDither : public ::testing::TestWithParam<int> {};

TEST_P(DoubledDither, FollowsTheRotatedCandidateWord) {
    const int depth = GetParam();
    RegisterAnimation();
    Handle colours = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(8, &colours), noErr);
    constexpr uint8_t kFill = 0x5A;
    GuardedPixels dst(2 * kWidth, 2 * kHeight, 8, 0, 0, kFill);
    dst.Map().colorTable = colours;
    ImageFormatHandle desc = MakeDescription(kWidth, kHeight, static_cast<int16_t>(depth));
    const auto frame = MakeFrame(ImageLines(depth));
    host::DecompressOptions options;
    options.matrix = host::DoubleSizeMatrix();
    options.matrixFlags = kMatrixFlagExact2x;
    options.transferMode = kTransferDither;
    options.quality = 512;
    ASSERT_EQ(host::DecompressImage(desc, frame.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options),
              noErr);
    EXPECT_TRUE(dst.GuardsIntact());

    Handle inverse = nullptr;
    {
        host::CurrentDestinationScope current(&dst.Map());
        ASSERT_EQ(ColorTranslationTableMake(nullptr, 0, &inverse, 0, nullptr), noErr);
    }
    int discriminating = 0;
    for (int y = 0; y < kHeight; ++y) {
        const int r = (y & 1) ? 2 : 0;
        for (int x = 0; x < kWidth; ++x) {
            const bool skipped = y == 1 && x == 0;
            uint32_t word;
            std::memcpy(&word, *inverse + 12 + KeyOf(kImage[y][x]) * 4, 4);
            const int q = x & 1;
            for (int half = 0; half < 2; ++half) {
                const uint32_t rotated = std::rotr(word, static_cast<int>(kRotation[r + half]));
                const uint16_t pair = static_cast<uint16_t>(q != 0 ? rotated >> 16 : rotated);
                const uint8_t* at = dst.Row(2 * y + half) + 2 * x;
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << " row " << half);
                if (skipped) {
                    EXPECT_EQ(at[0], kFill);
                    EXPECT_EQ(at[1], kFill);
                } else {
                    EXPECT_EQ(at[0], static_cast<uint8_t>(pair));
                    EXPECT_EQ(at[1], static_cast<uint8_t>(pair >> 8));
                }
            }
            if (!skipped && (word & 0xFFFF) != (word >> 16)) ++discriminating;
        }
    }
    // Candidates that differ make a doubled 1x dither distinguishable.
    EXPECT_GT(discriminating, 3);
    ColorTranslationTableFree(inverse);
    HandleFree(desc);
    ColorTableFree(colours);
}

INSTANTIATE_TEST_SUITE_P(SourceDepths, DoubledDither, ::testing::Values(16, 24));

// 24- and 32-bit frames have no masked loop: the framework clips them to
// the mask, and 16-bit frames clip themselves, so every depth leaves the
// masked-out pixels as they were.
TEST(MaskedDirectFrames, EveryDepthKeepsTheMaskedOutPixels) {
    RegisterAnimation();
    uint8_t bits[kHeight][1];
    for (int y = 0; y < kHeight; ++y) bits[y][0] = (y & 1) ? 0x50 : 0xA8;   // alternate pixels
    MaskBitmapRecord mask{&bits[0][0], 1, {0, 0, kHeight, kWidth}};
    for (int depth : {16, 24}) {
        SCOPED_TRACE(depth);
        constexpr uint8_t kFill = 0x33;
        GuardedPixels dst(kWidth, kHeight, 32, 0, 0, kFill);
        ImageFormatHandle desc = MakeDescription(kWidth, kHeight, static_cast<int16_t>(depth));
        const auto frame = MakeFrame(ImageLines(depth));
        host::DecompressOptions options;
        options.mask = &mask;
        ASSERT_EQ(host::DecompressImage(desc, frame.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options),
                  noErr);
        int drawnOutside = 0, drawnInside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = (bits[y][0] >> (7 - x)) & 1;
                const bool untouched = dst.Row(y)[4 * x + 1] == kFill && dst.Row(y)[4 * x + 2] == kFill;
                if (!inside && !untouched) ++drawnOutside;
                if (inside && !untouched) ++drawnInside;
            }
        }
        EXPECT_EQ(drawnOutside, 0);
        EXPECT_EQ(drawnInside, 8);
        EXPECT_TRUE(dst.GuardsIntact());
        HandleFree(desc);
    }
}

}  // namespace
