// The decompress loops driven directly with hand-built line data: pixel
// encodings per source and destination, the walk's limits, and the
// variants (doubled, masked, dithered, alpha, translated, copied, 1-bit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_handlers.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;
using S = RleSource;
using D = RleDestination;
using V = RleVariant;

const RleLoop* Loop(S s, D d, V v) {
    const RleLoop* loop = RleFindLoop(s, d, v);
    EXPECT_NE(loop, nullptr);
    return loop;
}

// A translation table handle: 12-byte header, then the entries.
Handle Table(const std::vector<uint32_t>& entries) {
    Handle h = HandleAllocClear(static_cast<Size>(12 + 4 * entries.size()));
    std::memcpy(*h + 12, entries.data(), 4 * entries.size());
    return h;
}

// ---- Pixel encodings ---------------------------------------------------------------

struct EncodingCase {
    const char* name;
    S source;
    int16_t depth;
    std::vector<uint8_t> unit;    // one source unit as coded
    PixelFormat format;
    int16_t pixelSize;
    std::vector<uint8_t> pixel;   // the destination bytes
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// One pixel: skip byte 1, a literal of one unit, end of line.
TEST_P(Encodings, LiteralAndRunWriteThePixel) {
    const EncodingCase& c = GetParam();
    const RleLoop* loop = RleSelectDecoder(0, c.format, c.depth, 0);
    ASSERT_NE(loop, nullptr);
    for (int8_t code : {int8_t{1}, int8_t{-2}}) {
        GuardedPixels dst(2, 1, c.pixelSize, c.format);
        RleInstance in = LoopInstance(2, 1, c.depth, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 2 * c.pixelSize);
        std::vector<uint8_t> lines{1, static_cast<uint8_t>(code)};
        lines.insert(lines.end(), c.unit.begin(), c.unit.end());
        if (code == 1) lines.insert(lines.end(), c.unit.begin(), c.unit.end()), lines[1] = 2;
        lines.push_back(0xFF);
        EXPECT_EQ(RunLoop(loop, &in, lines), lines.size());
        std::vector<uint8_t> both = c.pixel;
        both.insert(both.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(dst.Packed(), both) << c.name << (code == 1 ? " literal" : " run");
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPair, Encodings,
    ::testing::Values(
        EncodingCase{"16 into 16", S::Rgb16, 16, {0x7C, 0x1F}, 16, 16, {0x7C, 0x1F}},
        EncodingCase{"16 bit 15 ignored", S::Rgb16, 16, {0xFC, 0x1F}, 16, 16, {0x7C, 0x1F}},
        EncodingCase{"16 into L555", S::Rgb16, 16, {0x7C, 0x1F}, kPixelFormatL555, 16, {0x1F, 0x7C}},
        EncodingCase{"16 into L565", S::Rgb16, 16, {0x03, 0xE0}, kPixelFormatL565, 16, {0xE0, 0x07}},
        EncodingCase{"16 green low bit into L565", S::Rgb16, 16, {0x00, 0x20}, kPixelFormatL565, 16, {0x60, 0x00}},
        EncodingCase{"16 white into 32", S::Rgb16, 16, {0x7F, 0xFF}, 32, 32, {0xFF, 0xFF, 0xFF, 0xFF}},
        EncodingCase{"16 into 32 expands", S::Rgb16, 16, {0x44, 0x21}, 32, 32, {0xFF, 0x8C, 0x08, 0x08}},
        EncodingCase{"16 into BGRA", S::Rgb16, 16, {0x7C, 0x00}, kPixelFormatBGRA, 32, {0, 0, 0xFF, 0xFF}},
        EncodingCase{"16 into ABGR", S::Rgb16, 16, {0x7C, 0x00}, kPixelFormatABGR, 32, {0xFF, 0, 0, 0xFF}},
        EncodingCase{"16 into RGBA", S::Rgb16, 16, {0x7C, 0x00}, kPixelFormatRGBA, 32, {0xFF, 0, 0, 0xFF}},
        EncodingCase{"24 white into 16", S::Rgb24, 24, {255, 255, 255}, 16, 16, {0x7F, 0xFF}},
        EncodingCase{"24 white into L565", S::Rgb24, 24, {255, 255, 255}, kPixelFormatL565, 16, {0xFF, 0xFF}},
        EncodingCase{"24 into L555", S::Rgb24, 24, {0x80, 0x40, 0x08}, kPixelFormatL555, 16, {0x01, 0x41}},
        EncodingCase{"24 into 32", S::Rgb24, 24, {1, 2, 3}, 32, 32, {255, 1, 2, 3}},
        EncodingCase{"24 into BGRA", S::Rgb24, 24, {1, 2, 3}, kPixelFormatBGRA, 32, {3, 2, 1, 255}},
        EncodingCase{"24 into ABGR", S::Rgb24, 24, {1, 2, 3}, kPixelFormatABGR, 32, {255, 3, 2, 1}},
        EncodingCase{"24 into RGBA", S::Rgb24, 24, {1, 2, 3}, kPixelFormatRGBA, 32, {1, 2, 3, 255}},
        EncodingCase{"32 keeps alpha", S::Argb32, 32, {9, 1, 2, 3}, 32, 32, {9, 1, 2, 3}},
        EncodingCase{"32 into BGRA", S::Argb32, 32, {9, 1, 2, 3}, kPixelFormatBGRA, 32, {3, 2, 1, 9}},
        EncodingCase{"32 into ABGR", S::Argb32, 32, {9, 1, 2, 3}, kPixelFormatABGR, 32, {9, 3, 2, 1}},
        EncodingCase{"32 into RGBA", S::Argb32, 32, {9, 1, 2, 3}, kPixelFormatRGBA, 32, {1, 2, 3, 9}}));

// ---- The walk's limits ----------------------------------------------------------------

// A 16-bit line of `width` pixels into a 16-bit destination of 3 rows.
struct Walk16 {
    GuardedPixels dst;
    RleInstance in;
    explicit Walk16(int16_t width, int16_t height = 3, uint8_t fill = 0xEE)
        : dst(width, height, 16, 0, 0, fill),
          in(LoopInstance(width, height, 16, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), width * 16u)) {}
    uint16_t Pixel(int x, int y) { return static_cast<uint16_t>((dst.Row(y)[2 * x] << 8) | dst.Row(y)[2 * x + 1]); }
    size_t Run(const std::vector<uint8_t>& lines) { return RunLoop(Loop(S::Rgb16, D::Rgb555BigEndian, V::Plain), &in, lines); }
};

TEST(Walk, LiteralPastTheWidthIsCutButConsumed) {
    Walk16 w(3);
    // Line 0: a literal of 5 units on a 3-pixel line; line 1: one run.
    const std::vector<uint8_t> lines{1, 5, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0xFF, 1, 0xFE, 0, 9, 0xFF, 0};
    EXPECT_EQ(w.Run(lines), lines.size() - 1);   // the frame's final 0 is left
    EXPECT_EQ(w.Pixel(0, 0), 1);
    EXPECT_EQ(w.Pixel(2, 0), 3);
    EXPECT_EQ(w.Pixel(0, 1), 9);
    EXPECT_EQ(w.Pixel(1, 1), 9);
    EXPECT_EQ(w.Pixel(2, 1), 0xEEEE);
    EXPECT_EQ(w.Pixel(0, 2), 0xEEEE);
    EXPECT_TRUE(w.dst.GuardsIntact());
}

TEST(Walk, LongestRunAndLiteral) {
    Walk16 w(300, 1);
    std::vector<uint8_t> lines{1, 0x80, 0, 7, 127};
    for (int i = 0; i < 127; ++i) lines.insert(lines.end(), {0, static_cast<uint8_t>(i)});
    lines.push_back(0xFF);
    EXPECT_EQ(w.Run(lines), lines.size());
    EXPECT_EQ(w.Pixel(0, 0), 7);
    EXPECT_EQ(w.Pixel(127, 0), 7);
    EXPECT_EQ(w.Pixel(128, 0), 0);
    EXPECT_EQ(w.Pixel(254, 0), 126);
    EXPECT_EQ(w.Pixel(255, 0), 0xEEEE);
}

TEST(Walk, NoDataLeftStopsDrawing) {
    Walk16 w(4);
    const std::vector<uint8_t> lines{1, 2, 0, 1, 0};   // the literal's second unit is cut off
    EXPECT_LE(w.Run(lines), lines.size());
    EXPECT_EQ(w.Pixel(0, 0), 1);
    EXPECT_EQ(w.Pixel(1, 0), 0xEEEE);
    EXPECT_EQ(w.Pixel(0, 1), 0xEEEE);
}

TEST(Walk, EmptyFrameDrawsNothing) {
    Walk16 w(4);
    EXPECT_EQ(w.Run({0}), 0u);
    EXPECT_EQ(w.Pixel(0, 0), 0xEEEE);
}

// Code 0 followed by skip byte 0 ends the line exactly as -1 does.
TEST(Walk, ZeroZeroEndsTheLine) {
    Walk16 w(4);
    EXPECT_EQ(w.Run({1, 1, 0, 5, 0, 0, 1, 1, 0, 6, 0xFF, 0}), 11u);
    EXPECT_EQ(w.Pixel(0, 0), 5);
    EXPECT_EQ(w.Pixel(1, 0), 0xEEEE);
    EXPECT_EQ(w.Pixel(0, 1), 6);
}

// A skip that lands exactly on the line's end goes on reading codes; one
// that passes it ends the line.
TEST(Walk, SkipToTheLineEndReadsOnSkipPastItEndsTheLine) {
    Walk16 w(255);
    // Line 0: one unit, then a skip of 254 to the end, then 0, 0xFF: the
    // code 0 reads skip byte 0xFF, a skip past the end, which ends the line.
    // Line 1 draws one unit.
    const std::vector<uint8_t> lines{1, 1, 0, 1, 0, 255, 0, 0xFF, 1, 1, 0, 2, 0xFF, 0};
    EXPECT_EQ(w.Run(lines), lines.size() - 1);
    EXPECT_EQ(w.Pixel(0, 0), 1);
    EXPECT_EQ(w.Pixel(0, 1), 2);
    EXPECT_EQ(w.Pixel(1, 1), 0xEEEE);
}

TEST(Walk, LinesStartOneRowApartWhateverTheCodes) {
    Walk16 w(4, 3);
    w.in.startLine = 1;
    w.in.lineCount = 2;
    EXPECT_EQ(w.Run({3, 1, 0, 1, 0xFF, 1, 0xFF, 0}), 7u);
    EXPECT_EQ(w.Pixel(2, 0), 0xEEEE);
    EXPECT_EQ(w.Pixel(2, 1), 1);
    EXPECT_EQ(w.Pixel(0, 2), 0xEEEE);
}

TEST(Walk, SkipOnlyConsumesWhatDrawingConsumes) {
    const std::vector<uint8_t> lines{3, 2, 0, 1, 0, 2, 0xFD, 0, 3, 0, 3, 0xFF, 0, 0xFF, 1, 1, 0, 4, 0xFF, 0};
    Walk16 drawn(6), skipped(6);
    const size_t consumed = drawn.Run(lines);
    EXPECT_EQ(RunLoop(Loop(S::Rgb16, D::Rgb555BigEndian, V::Plain), &skipped.in, lines, 1), consumed);
    EXPECT_EQ(skipped.Pixel(2, 0), 0xEEEE);
    const uint8_t* p = lines.data();
    RleSkipLines2(&skipped.in, &p, static_cast<uint32_t>(lines.size()));
    EXPECT_EQ(static_cast<size_t>(p - lines.data()), consumed);
}

// ---- Variants of 16-bit sources ------------------------------------------------------

TEST(Variants, DoubledDrawsTwoByTwoBlocksClippedAtTheWidth) {
    GuardedPixels dst(6, 4, 32);
    RleInstance in = LoopInstance(3, 2, 16, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 6 * 32);
    const std::vector<uint8_t> lines{1, 4, 0x7C, 0, 0x03, 0xE0, 0, 0x1F, 0x7F, 0xFF, 0xFF, 1, 0xFE, 0, 0, 0xFF, 0};
    RunLoop(Loop(S::Rgb16, D::Argb, V::Doubled), &in, lines);
    const auto px = dst.Packed();
    auto at = [&](int x, int y) { return std::vector<uint8_t>(px.begin() + (y * 6 + x) * 4, px.begin() + (y * 6 + x) * 4 + 4); };
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(at(1, 1), (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(at(2, 0), (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_EQ(at(5, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(0, 2), (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(at(3, 3), (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(at(4, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(Variants, MaskedWritesOnlyInsideTheMaskButConsumesAll) {
    // Mask rows: 0b0110, then 0b1001.
    uint8_t bits[2] = {0x60, 0x90};
    MaskBitmapRecord mask{bits, 1, {0, 0, 2, 4}};
    Handle runs = HandleAlloc(0);
    ASSERT_EQ(RleMaskToRuns(&mask, 16, runs), noErr);
    Walk16 w(4, 2);
    w.in.maskRuns = runs;
    const std::vector<uint8_t> lines{1, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0xFF, 1, 0xFC, 0, 7, 0xFF, 0};
    EXPECT_EQ(RunLoop(Loop(S::Rgb16, D::Rgb555BigEndian, V::Masked), &w.in, lines), lines.size() - 1);
    EXPECT_EQ(w.Pixel(0, 0), 0xEEEE);
    EXPECT_EQ(w.Pixel(1, 0), 2);
    EXPECT_EQ(w.Pixel(2, 0), 3);
    EXPECT_EQ(w.Pixel(3, 0), 0xEEEE);
    EXPECT_EQ(w.Pixel(0, 1), 7);
    EXPECT_EQ(w.Pixel(1, 1), 0xEEEE);
    EXPECT_EQ(w.Pixel(3, 1), 7);
    HandleFree(runs);
}

// The runs of a mask: row groups of identical rows, outside and inside runs
// beginning outside, the last inside run stored plus 1.
TEST(MaskRuns, RowsGroupAndRunsAlternate) {
    uint8_t bits[] = {0x3C, 0x3C, 0xF0, 0x00};
    MaskBitmapRecord mask{bits, 1, {0, 0, 4, 8}};
    Handle runs = HandleAlloc(0);
    ASSERT_EQ(RleMaskToRuns(&mask, 16, runs), noErr);
    std::vector<uint16_t> words(static_cast<size_t>(HandleGetSize(runs)) / 2);
    std::memcpy(words.data(), *runs, words.size() * 2);
    EXPECT_EQ(words, (std::vector<uint16_t>{2, 2, 4, 2, 1, 0xFFFF, 1, 0, 4, 4, 1, 0xFFFF, 1, 8, 1, 0xFFFF, 0xFFFF}));
    HandleFree(runs);
}

TEST(MaskRuns, OnlyDirectColourSourcesHaveThem) {
    uint8_t bits[] = {0xFF};
    MaskBitmapRecord mask{bits, 1, {0, 0, 1, 8}};
    Handle runs = HandleAlloc(0);
    for (int16_t depth : {1, 2, 4, 8}) EXPECT_EQ(RleMaskToRuns(&mask, depth, runs), ErrBadParameter);
    for (int16_t depth : {16, 24, 32}) EXPECT_EQ(RleMaskToRuns(&mask, depth, runs), noErr);
    HandleFree(runs);
}

// Rows are read only as far as the width reaches: a 5-pixel mask whose
// rows are one byte long, ending the buffer, reads no byte beyond it.
TEST(MaskRuns, ReadsOnlyTheBytesOfTheWidth) {
    std::vector<uint8_t> bits{0xF8, 0xF8, 0x07};
    MaskBitmapRecord mask{bits.data(), 1, {0, 0, 3, 5}};
    Handle runs = HandleAlloc(0);
    ASSERT_EQ(RleMaskToRuns(&mask, 16, runs), noErr);
    std::vector<uint16_t> words(static_cast<size_t>(HandleGetSize(runs)) / 2);
    std::memcpy(words.data(), *runs, words.size() * 2);
    // Rows 0 and 1 are alike; row 2 has none of its width inside.
    EXPECT_EQ(words, (std::vector<uint16_t>{2, 0, 6, 0xFFFF, 1, 5, 1, 0xFFFF, 0xFFFF}));
    HandleFree(runs);
}

// Dithering picks candidate P[line mod 4][address mod 4] of the entry; the
// table here makes every candidate byte tell its key and position apart.
TEST(Variants, DitherPicksTheCandidateByLineAndAddress) {
    std::vector<uint32_t> entries(16384);
    for (uint32_t k = 0; k < entries.size(); ++k) entries[k] = 0x40302010u + (k & 0xF) * 0x01010101u;
    Handle table = Table(entries);
    GuardedPixels dst(4, 4, 8);
    RleInstance in = LoopInstance(4, 4, 16, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 32);
    in.translation = table;
    const uint8_t line[] = {1, 0xFC, 0, 0x02, 0xFF};   // colour 2: key 1
    std::vector<uint8_t> lines(4 * sizeof line + 1, 0);  // four lines, then the end code 0
    for (size_t y = 0; y < 4; ++y) std::copy(std::begin(line), std::end(line), lines.begin() + y * sizeof line);
    RunLoop(Loop(S::Rgb16, D::Index8, V::Dithered), &in, lines);
    constexpr uint8_t kPattern[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {1, 2, 3, 0}, {2, 3, 0, 1}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int column = static_cast<int>(reinterpret_cast<uintptr_t>(dst.Row(y) + x) & 3);
            EXPECT_EQ(dst.Row(y)[x], 0x11 + 0x10 * kPattern[y][column]) << x << "," << y;
        }
    }
    HandleFree(table);
}

// Doubled dither: each source pixel writes two 16-bit halves, half q of the
// entry word rotated by R[r] (upper row) and R[r + 1] (lower row).
TEST(Variants, DoubledDitherRotatesTheEntryWord) {
    std::vector<uint32_t> entries(16384, 0x44332211u);
    Handle table = Table(entries);
    GuardedPixels dst(4, 4, 8);
    RleInstance in = LoopInstance(2, 2, 16, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 32);
    in.translation = table;
    const std::vector<uint8_t> lines{1, 0xFE, 0, 0, 0xFF, 1, 0xFE, 0, 0, 0xFF, 0};
    RunLoop(Loop(S::Rgb16, D::Index8, V::DoubledDithered), &in, lines);
    auto half = [](uint32_t word, int q) { return q ? static_cast<uint16_t>(word >> 16) : static_cast<uint16_t>(word); };
    auto rotr = [](uint32_t v, int n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); };
    const int rotation[4] = {0, 8, 24, 16};
    for (int line = 0; line < 2; ++line) {
        const int r = line & 1 ? 2 : 0;
        for (int q = 0; q < 2; ++q) {
            uint16_t upper, lower;
            std::memcpy(&upper, dst.Row(2 * line) + 2 * q, 2);
            std::memcpy(&lower, dst.Row(2 * line + 1) + 2 * q, 2);
            EXPECT_EQ(upper, half(rotr(0x44332211u, rotation[r]), q));
            EXPECT_EQ(lower, half(rotr(0x44332211u, rotation[r + 1]), q));
        }
    }
    HandleFree(table);
}

TEST(Variants, EightBitDestinationsNeedTheirTable) {
    GuardedPixels dst(2, 1, 8, 0, 0, 0x77);
    RleInstance in = LoopInstance(2, 1, 16, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 16);
    const std::vector<uint8_t> lines{1, 0xFE, 0x7F, 0xFF, 0xFF, 0};
    // No table: the data is passed over, nothing is drawn.
    EXPECT_EQ(RunLoop(Loop(S::Rgb16, D::Index8, V::Plain), &in, lines), 5u);
    EXPECT_EQ(dst.Row(0)[0], 0x77);
}

// ---- Alpha modes ------------------------------------------------------------------------

struct AlphaCase {
    uint16_t mode;
    std::vector<uint8_t> source;        // A, R, G, B
    std::vector<uint8_t> destination;   // A, R, G, B before
    std::vector<uint8_t> expected;
};

class AlphaModes : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaModes, BlendsEachChannel) {
    const AlphaCase& c = GetParam();
    GuardedPixels dst(1, 1, 32);
    std::memcpy(dst.Pixels(), c.destination.data(), 4);
    RleInstance in = LoopInstance(1, 1, 32, dst.Pixels(), 4, 32);
    std::vector<uint8_t> lines{1, 1};
    lines.insert(lines.end(), c.source.begin(), c.source.end());
    lines.push_back(0xFF);
    RunLoop(RleSelectDecoder(c.mode, 32, 32, 0), &in, lines);
    EXPECT_EQ(dst.Packed(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AlphaModes,
    ::testing::Values(
        AlphaCase{0x100, {0, 10, 20, 30}, {7, 1, 2, 3}, {7, 1, 2, 3}},
        AlphaCase{0x100, {255, 10, 20, 30}, {7, 1, 2, 3}, {255, 10, 20, 30}},
        AlphaCase{0x100, {128, 200, 100, 0}, {0, 100, 100, 100}, {255, (100 * 127 + 200 * 128) / 255, 100, (100 * 127) / 255}},
        AlphaCase{0x101, {128, 200, 100, 0}, {0, 100, 100, 100}, {255, (100 * 127 + (200 - 127) * 255) / 255, (100 * 127 + (100 - 127) * 255) / 255, 0}},
        AlphaCase{0x102, {128, 40, 20, 10}, {0, 0, 0, 0}, {255, 40, 20, 10}},
        // Sources that are not properly premultiplied saturate.
        AlphaCase{0x102, {128, 200, 10, 0}, {0, 255, 0, 0}, {255, 255, 10, 0}}));

TEST(AlphaModes, IntoSixteenBitDestinationsExpandsFirst) {
    GuardedPixels dst(1, 1, 16);
    dst.Pixels()[0] = 0x7C;   // red 31
    dst.Pixels()[1] = 0x00;
    RleInstance in = LoopInstance(1, 1, 32, dst.Pixels(), 2, 16);
    RunLoop(RleSelectDecoder(0x100, 16, 32, 0), &in, {1, 1, 128, 0, 0, 255, 0xFF});
    // red: 255 * 127 / 255 = 127 -> 15; blue: 255 * 128 / 255 = 128 -> 16.
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{0x3C, 0x10}));
}

// ---- 8-bit and smaller sources ---------------------------------------------------------------

TEST(IndexedSources, EightBitThroughTheTableKeepsPixelsBeyondTheWidth) {
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; ++i) entries[i] = (i << 16) | (i << 8) | (255 - i);
    Handle table = Table(entries);
    GuardedPixels dst(6, 1, 32, 0, 0, 0x11);
    RleInstance in = LoopInstance(5, 1, 8, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), 6 * 32);
    in.translation = table;
    RunLoop(Loop(S::Index8, D::Argb, V::Plain), &in, {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0});
    const auto px = dst.Packed();
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{255, 1, 1, 254}));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 16, px.begin() + 20), (std::vector<uint8_t>{255, 5, 5, 250}));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 20, px.end()), (std::vector<uint8_t>(4, 0x11)));
    HandleFree(table);
}

TEST(IndexedSources, EightBitIntoSixteenBitFormats) {
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; ++i) entries[i] = 0x7C00u * 0x10001u;   // red in both halves
    Handle table = Table(entries);
    for (auto [d, format, expected] : {std::tuple{D::Rgb555BigEndian, PixelFormat{16}, std::vector<uint8_t>{0x7C, 0x00}},
                                       std::tuple{D::Rgb555LittleEndian, kPixelFormatL555, std::vector<uint8_t>{0x00, 0x7C}},
                                       std::tuple{D::Rgb565LittleEndian, kPixelFormatL565, std::vector<uint8_t>{0x00, 0xF8}}}) {
        GuardedPixels dst(1, 1, 16, format);
        RleInstance in = LoopInstance(1, 1, 8, dst.Pixels(), 2, 16);
        in.translation = table;
        RunLoop(Loop(S::Index8, d, V::Plain), &in, {1, 0xFE, 9, 9, 9, 9, 0xFF});
        EXPECT_EQ(dst.Packed(), expected);
    }
    HandleFree(table);
}

TEST(IndexedSources, TranslatedEightBitTakesTheEntryByte) {
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; ++i) entries[i] = ((i + 1) & 0xFF) * 0x01010101u;
    Handle table = Table(entries);
    GuardedPixels dst(4, 1, 8);
    RleInstance in = LoopInstance(3, 1, 8, dst.Pixels(), 4, 32);
    in.translation = table;
    RunLoop(Loop(S::Index8, D::Index8, V::Translated), &in, {1, 1, 10, 20, 30, 40, 0xFF});
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{11, 21, 31, 0}));
    HandleFree(table);
}

TEST(IndexedSources, SameDepthCopyKeepsTheBitsBeyondTheWidth) {
    // A 4-bit line of 5 pixels: one unit of 8 pixels, of which 5 are inside.
    GuardedPixels dst(8, 1, 4, 0, 4, 0xCC);
    RleInstance in = LoopInstance(5, 1, 4, dst.Pixels(), 4, 5 * 4);
    RunLoop(RleSelectDecoder(0, 4, 4, 0), &in, {1, 1, 0x12, 0x34, 0x56, 0x78, 0xFF});
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{0x12, 0x34, 0x5C, 0xCC}));
}

// An 8-bit frame drawn into a 4-bit destination is copied as if the depths
// matched, but never past the destination's line.
TEST(IndexedSources, CopyIntoAShallowerDestinationStaysOnTheLine) {
    GuardedPixels dst(8, 2, 4, 0, 4, 0xCC);
    RleInstance in = LoopInstance(8, 2, 8, dst.Pixels(), 4, 8 * 4);
    RunLoop(RleSelectDecoder(0, 4, 8, 0), &in, {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0});
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{1, 2, 3, 4, 0xCC, 0xCC, 0xCC, 0xCC}));
    EXPECT_TRUE(dst.GuardsIntact());
}

// ---- 1-bit frames -------------------------------------------------------------------------

struct OneBit {
    GuardedPixels dst;
    RleInstance in;
    OneBit(int16_t width, int16_t height) : dst(width, height, 1, 0, 0, 0xFF),
        in(LoopInstance(width, height, 1, dst.Pixels(), static_cast<int32_t>(dst.RowBytes()), static_cast<uint32_t>(width))) {}
    size_t Run(const std::vector<uint8_t>& lines) { return RunLoop(RleSelectDecoder(0, 1, 1, 0), &in, lines); }
};

TEST(OneBitLines, WordsRunsSkipsAndLineStarts) {
    OneBit b(40, 3);
    // Line 0: literal of 2 words; line 1 (bit 15): skip 1 word, run of 2;
    // line 2: the empty-line word 0x80FF; then the end word, not consumed.
    const std::vector<uint8_t> lines{0x80, 0x02, 0x12, 0x34, 0x56, 0x78, 0x81, 0xFE, 0x00, 0x0F, 0x80, 0xFF, 0x80, 0x00};
    EXPECT_EQ(b.Run(lines), lines.size() - 2);
    EXPECT_EQ(b.dst.Packed(), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0xFF,
                                                    0xFF, 0xFF, 0x00, 0x0F, 0x00,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The last word keeps the destination bits beyond the width; a width that
// fills the word draws all of it.
TEST(OneBitLines, LastWordKeepsOnlyTheBitsBeyondTheWidth) {
    OneBit narrow(20, 1);
    narrow.Run({0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00});
    EXPECT_EQ(narrow.dst.Packed(), (std::vector<uint8_t>{0x00, 0x00, 0x0F}));
    OneBit full(32, 1);
    full.Run({0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00});
    EXPECT_EQ(full.dst.Packed(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(narrow.dst.GuardsIntact());
}

TEST(OneBitLines, SkipsAndLiteralsStayOnTheLine) {
    OneBit b(16, 2);
    // A skip of 100 words and a literal of 3 words on a one-word line.
    b.Run({0x80 | 0x64 >> 0, 0x00, 0x80, 0x03, 0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC, 0x80, 0x00});
    EXPECT_TRUE(b.dst.GuardsIntact());
    EXPECT_EQ(b.dst.Packed()[2], 0xFF);
}

}  // namespace
