// Reconstruction of macroblocks from the reference frame, the loop filter,
// and the conversion into the destination formats.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/h261/h261_output.h"
#include "codecs/h261/h261_reconstruct.h"
#include "codecs/h261/h261_tables.h"

namespace h261 {
namespace {

// Recomputes each output pixel in floating point from the input block, so the expectation shares
// no arithmetic with the function under test. Sums of sixteenths are exact in a double, which
// keeps the rounding comparison reliable.
TEST(H261LoopFilter, FiltersInsideTheBlockAndLeavesCornersAlone) {
    uint8_t block[64];
    // The modulo makes neighbours jump as well as ramp: block[7] is 259 % 256 = 3 next to 222.
    // There out[6] must be (185 + 2 * 222 + 3) / 4 = 158.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>((i * 37 + (i / 8) * 11) % 256);
    uint8_t out[64];
    H261LoopFilter(block, 8, out);
    auto p = [&](int r, int c) { return double(block[8 * r + c]); };
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // 1/4 1/2 1/4 in each direction that has neighbours on both sides.
            auto horizontal = [&](int row) {
                // The first and last columns skip only the horizontal pass; in rows 1 to 6 they
                // are still smoothed vertically.
                if (c == 0 || c == 7) return p(row, c);
                return (p(row, c - 1) + 2 * p(row, c) + p(row, c + 1)) / 4;
            };
            double want;
            if (r == 0 || r == 7) {
                want = horizontal(r);
            } else {
                // The vertical pass works on unrounded horizontal results. Rounding them first
                // could shift the final value by one.
                want = (horizontal(r - 1) + 2 * horizontal(r) + horizontal(r + 1)) / 4;
            }
            // Rounded half up, once.
            int expected = static_cast<int>(want + 0.5);
            EXPECT_EQ(out[8 * r + c], expected) << r << "," << c;
        }
    }
    // A corner lacks a neighbour on one side in both directions, so neither pass changes it.
    EXPECT_EQ(out[0], block[0]);
    EXPECT_EQ(out[7], block[7]);
    EXPECT_EQ(out[56], block[56]);
    EXPECT_EQ(out[63], block[63]);
}

// Reference and current planes for one 176 x 144 picture, with chroma at half size both ways. The
// current planes start at 7, so a sample that was not written can be recognised.
struct Pictures {
    static constexpr int W = 176, H = 144;
    std::vector<uint8_t> refY, refCb, refCr, curY, curCb, curCr;
    Pictures()
        : refY(W * H), refCb(W * H / 4), refCr(W * H / 4), curY(W * H, 7), curCb(W * H / 4, 7),
          curCr(W * H / 4, 7) {
        // Luma is x + 3y modulo 256, so a displacement shows in the value: (-15, 7) changes it by
        // -15 + 21 = 6.
        for (int i = 0; i < W * H; ++i) refY[i] = static_cast<uint8_t>(i % W + 3 * (i / W));
        for (int i = 0; i < W * H / 4; ++i) {
            // 2x + y peaks at 174 + 71 = 245 and never wraps. Cr is its complement, which tells
            // the two chroma planes apart.
            refCb[i] = static_cast<uint8_t>(2 * (i % (W / 2)) + i / (W / 2));
            refCr[i] = static_cast<uint8_t>(255 - refCb[i]);
        }
    }
    // The frame holds bare pointers into the vectors, so it is usable only while this object lives
    // and its vectors are not resized.
    H261Frame Reference() { return {refY.data(), refCb.data(), refCr.data()}; }
    H261Frame Current() { return {curY.data(), curCb.data(), curCr.data()}; }
};

TEST(Reconstruction, MotionCompensationWithoutCoefficientsCopiesTheDisplacedArea) {
    Pictures p;
    // Macroblock column 3, row 2: luma starts at pixel (48, 32), chroma at (24, 16). The displaced
    // area lies wholly inside the reference.
    H261MacroblockPlacement place{16 * Pictures::W * 2 + 16 * 3, 8 * (Pictures::W / 2) * 2 + 8 * 3, Pictures::W,
                              Pictures::W / 2};
    int32_t blocks[6][64] = {};
    // (-15, 7): the chroma vector is (-7, 3), halved toward zero.
    H261ReconstructMacroblock(p.Reference(), p.Current(), place, 4, 0, -15, 7, blocks);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int at = place.lumaOffset + y * Pictures::W + x;
            ASSERT_EQ(p.curY[at], p.refY[at + 7 * Pictures::W - 15]) << x << "," << y;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int at = place.chromaOffset + y * (Pictures::W / 2) + x;
            // Halving by an arithmetic shift would turn -15 into -8 and read one column too far
            // left.
            ASSERT_EQ(p.curCb[at], p.refCb[at + 3 * (Pictures::W / 2) - 7]);
            ASSERT_EQ(p.curCr[at], p.refCr[at + 3 * (Pictures::W / 2) - 7]);
        }
    }
}

TEST(Reconstruction, CodedBlocksAddTheirResidualAndClip) {
    Pictures p;
    H261MacroblockPlacement place{0, 0, Pictures::W, Pictures::W / 2};
    int32_t blocks[6][64];
    for (int k = 0; k < 6; ++k) {
        // Every block gets a residual, including those the pattern leaves out, so adding an
        // uncoded block would upset the copy checks below.
        for (int i = 0; i < 64; ++i) blocks[k][i] = (k % 2 == 0) ? 255 : -256;
    }
    // Inter, blocks 1 and 3 (pattern bits 32 and 8) and Cr (1) coded.
    H261ReconstructMacroblock(p.Reference(), p.Current(), place, 2, 32 | 8 | 1, 0, 0, blocks);
    EXPECT_EQ(p.curY[0], 255);                      // block 1: + 255
    EXPECT_EQ(p.curY[8], p.refY[8]);                // block 2 uncoded: copied
    // The prediction here is 3 * 8 = 24, and 24 + 255 = 279 clips to 255.
    EXPECT_EQ(p.curY[8 * Pictures::W], 255);        // block 3: + 255
    EXPECT_EQ(p.curCb[0], p.refCb[0]);              // Cb uncoded
    // The prediction is 255, and 255 - 256 = -1 clips to 0.
    EXPECT_EQ(p.curCr[0], 0);                       // Cr: - 256
}

TEST(Reconstruction, FilteredPredictionUsesTheLoopFilter) {
    Pictures p;
    H261MacroblockPlacement place{16 * 5, 8 * 5, Pictures::W, Pictures::W / 2};
    int32_t blocks[6][64] = {};
    // Residuals are per-pixel differences at this stage, so this entry changes only the block's
    // first pixel.
    blocks[0][0] = 10;
    H261ReconstructMacroblock(p.Reference(), p.Current(), place, 8, 32, 2, 3, blocks);
    uint8_t filtered[64];
    // The expected prediction is filtered from the displaced position, vector (2, 3). The source
    // advances by the picture's stride, while the result is packed in rows of 8.
    H261LoopFilter(p.refY.data() + place.lumaOffset + 3 * Pictures::W + 2, Pictures::W, filtered);
    EXPECT_EQ(p.curY[place.lumaOffset], filtered[0] + 10);
    EXPECT_EQ(p.curY[place.lumaOffset + 1], filtered[1]);
    // Each 8 x 8 luma block is filtered on its own. This one is uncoded, so the prediction must
    // appear unchanged; index 9 is row 1, column 1.
    H261LoopFilter(p.refY.data() + place.lumaOffset + 3 * Pictures::W + 2 + 8, Pictures::W, filtered);
    EXPECT_EQ(p.curY[place.lumaOffset + 8 + Pictures::W + 1], filtered[9]);
}

TEST(Reconstruction, SkippedMacroblocksAreCopied) {
    Pictures p;
    H261MacroblockPlacement place{16 * Pictures::W + 32, 8 * (Pictures::W / 2) + 16, Pictures::W, Pictures::W / 2};
    H261CopyMacroblock(p.Reference(), p.Current(), place);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(p.curY[place.lumaOffset + y * Pictures::W + x], p.refY[place.lumaOffset + y * Pictures::W + x]);
    }
    // The first pixel right of the macroblock keeps its fill value; the reference holds 96 there,
    // so a copy that ran too wide would show.
    EXPECT_EQ(p.curY[place.lumaOffset + 16], 7);
    EXPECT_EQ(p.curCb[place.chromaOffset + 7 * 88 + 7], p.refCb[place.chromaOffset + 7 * 88 + 7]);
    EXPECT_EQ(p.curCr[place.chromaOffset + 8], 7);
}

// ---- Output ---------------------------------------------------------------------

TEST(H261ColorTables, AreTheFullRangeContributions) {
    H261ColorTables t;
    H261BuildColorTables(&t);
    EXPECT_EQ(t.crR[255], 178);
    EXPECT_EQ(t.crR[0], -179);
    EXPECT_EQ(t.cbB[255], 225);
    EXPECT_EQ(t.cbG[128], 0);
    EXPECT_EQ(t.crG[0], -91);
    // A tolerance of one half demands the nearest integer for every entry, with chroma 128 as
    // zero.
    for (int c = 0; c < 256; ++c) {
        EXPECT_NEAR(t.crR[c], (c - 128) * 1.402, 0.5);
        EXPECT_NEAR(t.cbG[c], (c - 128) * 0.344, 0.5);
        EXPECT_NEAR(t.crG[c], (c - 128) * 0.714, 0.5);
        EXPECT_NEAR(t.cbB[c], (c - 128) * 1.772, 0.5);
    }
}

struct Picture {
    int W, H;
    std::vector<uint8_t> y, cb, cr;
    Picture(int w, int h, uint8_t Y, uint8_t Cb, uint8_t Cr)
        : W(w), H(h), y(w * h, Y), cb(w * h / 4, Cb), cr(w * h / 4, Cr) {}
    // Luma rows are W bytes apart and chroma rows W / 2, with no padding.
    H261Frame Planes() { return {y.data(), cb.data(), cr.data()}; }
};

TEST(Output, ArgbPixels) {
    H261ColorTables colors;
    H261BuildColorTables(&colors);
    const struct {
        uint8_t Y, Cb, Cr;
        uint8_t r, g, b;
    } cases[] = {
        {16, 128, 128, 16, 16, 16},
        {255, 128, 255, 255, 164, 255},
        {0, 255, 0, 0, 47, 225},
        {128, 0, 128, 128, 172, 0},
    };
    for (const auto& c : cases) {
        Picture p(176, 144, c.Y, c.Cb, c.Cr);
        // Filled with 1 so that the alpha byte of 255 must come from the conversion.
        std::vector<uint8_t> out(176 * 144 * 4, 1);
        H261ConvertToArgb32(p.Planes(), 176, {out.data(), 176 * 4, 176, 144}, colors);
        EXPECT_EQ(out[0], 255);
        EXPECT_EQ(out[1], c.r) << int(c.Y) << " " << int(c.Cb) << " " << int(c.Cr);
        // Green subtracts both contributions, then results clip to a byte. For (0, 255, 0) it is 0
        // - 44 + 91 = 47, while red, 0 - 179, becomes 0.
        EXPECT_EQ(out[2], c.g) << int(c.Y) << " " << int(c.Cb) << " " << int(c.Cr);
        EXPECT_EQ(out[3], c.b) << int(c.Y) << " " << int(c.Cb) << " " << int(c.Cr);
    }
}

// Only the clipped area is written: whole 8 x 8 tiles of 32-bit pixels,
// pairs of rows and columns of packed pixels.
TEST(Output, WritesOnlyTheClippedArea) {
    H261ColorTables colors;
    H261BuildColorTables(&colors);
    // None of these samples, nor the ARGB bytes computed from them, equals 0xEE; otherwise a
    // written byte would pass for an untouched one.
    Picture p(176, 144, 90, 100, 110);
    const struct {
        int width, height;
        bool packed;
        int writtenWidth, writtenHeight;
    } cases[] = {
        {168, 120, false, 168, 120}, {168, 120, true, 168, 120}, {171, 125, false, 168, 120},
        {171, 125, true, 170, 124},  {176, 144, true, 176, 144}, {7, 7, false, 0, 0},
    };
    for (const auto& c : cases) {
        const int bpp = c.packed ? 2 : 4;
        // Twelve bytes beyond the widest row, and six rows beyond the tallest picture, expose
        // writes past the edges.
        const int rowBytes = 176 * 4 + 12;
        std::vector<uint8_t> out(rowBytes * 150, 0xEE);
        H261OutputTarget target{out.data(), rowBytes, c.width, c.height};
        if (c.packed) {
            H261ConvertToYuv422(p.Planes(), 176, target, false);
        } else {
            H261ConvertToArgb32(p.Planes(), 176, target, colors);
        }
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < rowBytes; ++x) {
                // A 171 x 125 target rounds down to 168 x 120 in ARGB tiles but to 170 x 124 in
                // packed pairs; 7 x 7 holds no whole tile.
                bool inside = y < c.writtenHeight && x < c.writtenWidth * bpp;
                ASSERT_EQ(out[y * rowBytes + x] != 0xEE, inside)
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

// Packed pixels are stored as Y, Cb, Y, Cr, so one pair of pixels shares four bytes. The last
// argument selects signed chroma, which flips the top bit.
TEST(Output, PackedChromaIsSignedForYuvu) {
    Picture p(176, 144, 50, 128, 128);
    p.cb[1] = 200;
    // Chroma rows are 88 samples wide, so this is the first Cr of row 1 and lands in output rows 2
    // and 3.
    p.cr[88] = 10;   // second chroma row
    std::vector<uint8_t> yuvs(176 * 2 * 144), yuvu(176 * 2 * 144);
    H261ConvertToYuv422(p.Planes(), 176, {yuvs.data(), 352, 176, 144}, false);
    H261ConvertToYuv422(p.Planes(), 176, {yuvu.data(), 352, 176, 144}, true);
    EXPECT_EQ(yuvs[0], 50);
    EXPECT_EQ(yuvs[1], 128);
    EXPECT_EQ(yuvu[1], 0);
    EXPECT_EQ(yuvu[3], 0);
    EXPECT_EQ(yuvs[5], 200);              // Cb of the second pair
    // 200 becomes 72, its distance above the neutral 128.
    EXPECT_EQ(yuvu[5], 200 ^ 0x80);
    EXPECT_EQ(yuvs[352 + 5], 200);        // each chroma sample serves two rows
    EXPECT_EQ(yuvs[2 * 352 + 3], 10);
    EXPECT_EQ(yuvs[3 * 352 + 3], 10);
    EXPECT_EQ(yuvu[3 * 352 + 3], 10 ^ 0x80);
}

}  // namespace
}  // namespace h261
