// The dequantisation tables and the inverse transform: the reconstruction
// levels of the Recommendation, the transform against a double-precision
// inverse DCT, and every shortcut against the full transform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codecs/h261/h261_idct.h"

namespace h261 {
namespace {

// The magnitude is q * (2 * |level| + 1), less 1 when q is even: q = 4, level 2 gives 4 * 5 - 1 =
// 19, and q = 31, level -20 gives -1271. Level 0 stays 0. Results are held to -2048..2047, so q =
// 31, level 33 gives 2047 in place of 2077.
TEST(H261ReconstructionLevel, FollowsTheRecommendationsFormula) {
    const struct {
        int q, level, rec;
    } cases[] = {
        {1, 0, 0},     {1, 1, 3},       {1, -1, -3},    {2, 1, 5},       {2, -1, -5},
        {3, 2, 15},    {4, 2, 19},      {30, 30, 1829}, {31, -20, -1271}, {31, 1, 93},
        // Levels beyond the Recommendation's range are kept within it.
        {31, 33, 2047}, {31, -33, -2048}, {31, 127, 2047}, {30, 127, 2047}, {31, -128, -2048},
    };
    for (const auto& c : cases) EXPECT_EQ(H261ReconstructionLevel(c.q, c.level), c.rec) << c.q << " " << c.level;
}

// Levels -128 to 127 are stored at index level + 128. Table t1 must be exact, while t2 carries the
// factor 1 / sqrt 2 and must be the nearest integer, hence the 0.5; the 1e-9 absorbs error in the
// double arithmetic.
TEST(H261DequantTables, HoldTheScaledLevels) {
    static H261DequantTables t;
    H261BuildDequantTables(&t);
    for (int q = 1; q <= 31; ++q) {
        for (int level = -128; level <= 127; ++level) {
            int32_t rec = H261ReconstructionLevel(q, level);
            ASSERT_EQ(t.t1[q][level + 128], rec * 256);
            double want = rec * 256.0 / std::sqrt(2.0);
            ASSERT_LE(std::fabs(t.t2[q][level + 128] - want), 0.5 + 1e-9) << q << " " << level;
        }
    }
    EXPECT_EQ(t.t2[1][1 + 128], 543);   // 3 x 256 / sqrt 2 = 543.06
    // Rounding goes to the nearest value on the negative side too; rounding -543.06 down would
    // give -544.
    EXPECT_EQ(t.t2[1][-1 + 128], -543);
}

TEST(ZigzagOrder, IsTheStandardScan) {
    const int raster[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (int i = 0; i < 64; ++i) {
        // Row and column are joined into a raster index: scan position 2 has row 1, column 0 and
        // so index 8.
        EXPECT_EQ(kZigzagRow[i] * 8 + kZigzagColumn[i], raster[i]) << i;
    }
}

// Scaled transform inputs from reconstruction levels, as the decoder forms
// them (intra DC given as the pixel value).
void Scale(const int32_t rec[64], bool intra, int dc, int32_t in[64]) {
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            int32_t r = rec[8 * u + v];
            // The factor 1 / sqrt 2 applies where exactly one of u and v is 0, that is the first
            // row and first column without the DC. The DC value computed here is replaced below.
            double s = r * 256.0 * ((u == 0) != (v == 0) ? 1 / std::sqrt(2.0) : 1.0);
            in[8 * u + v] = static_cast<int32_t>(std::lround(s));
        }
    }
    // For DC both factors apply and make 1/2, so the scale is 256 / 2 = 128. An intra DC stands
    // for a coefficient of 8 * dc, and 8 * 128 = 1024 is the shift by 10.
    in[0] = intra ? dc << 10 : rec[0] * 128;
}

// The inverse DCT of H.261 in double precision, rounded.
void ReferenceIdct(const int32_t rec[64], bool intra, int dc, double out[64]) {
    // Here x and u run down the rows, y and v along the columns, matching the index 8 * row +
    // column used by the other transforms.
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            double sum = 0;
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    // A coefficient of dc * 8 gives a flat block of dc: 8 * dc * 1/2 from cu * cv,
                    // then divided by 4.
                    double f = (u == 0 && v == 0 && intra) ? dc * 8.0 : rec[8 * u + v];
                    double cu = u == 0 ? 1 / std::sqrt(2.0) : 1, cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
                    sum += cu * cv * f * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                }
            }
            out[8 * x + y] = sum / 4;
        }
    }
}

// The decoder's fixed-point transform written out once more, plainly, in
// 64 bits: the oracle the decoder's variants must match exactly.
void ModelTransform1d(const int64_t x[8], int64_t y[8]) {
    // Factors are in 1024ths, so 724 multiplies by about 0.707. The shift rounds down, for
    // negative values as well, so regrouping the products or sums around M can change the last bit
    // and break the exact match.
    auto M = [](int64_t v, int64_t c) { return (v * c) >> 10; };
    // The odd inputs x[1], x[3], x[5] and x[7] are first combined into a, b, c and d, which feed
    // P, Q, R and S.
    int64_t t = x[3] + x[7], a = x[1] + x[5] - t, b = 2 * (t - x[5]), c = 2 * (x[5] - x[7]), d = 2 * x[7];
    // The order matters: b takes away d before it is doubled, while e uses the doubled value.
    b -= d;
    d *= 2;
    int64_t e = M(d, 724), f = b - e;
    b = M(b + e, 946);
    f = M(f, -392);
    int64_t g = M(c, 724), h = a - g;
    a += g;
    int64_t P = M(a + b, 1004), Q = M(h + f, 569), R = M(a - b, -200), S = M(h - f, -851);
    // The even inputs are handled apart from the odd ones. With x[0] alone, every other term is 0
    // and all eight outputs equal x[0].
    int64_t m = x[2] - x[6], n = 2 * x[6], k = M(n, 724);
    n = M(m - k, -392);
    m = M(m + k, 946);
    k = M(x[4], 724);
    int64_t o = x[0] - k, X = x[0] + k;
    int64_t E0 = X + m, E1 = o + n, E3 = X - m, E2 = o - n;
    // Outputs mirrored about the middle share one even part and take the odd part with opposite
    // signs, as y[0] and y[7] do with E0 and P.
    y[0] = E0 + P, y[7] = E0 - P, y[1] = E2 - S, y[6] = E2 + S;
    y[2] = E1 + Q, y[5] = E1 - Q, y[3] = E3 - R, y[4] = E3 + R;
}

// Rows are transformed first, then columns. Since each multiplication rounds down, the other order
// could give different low bits. The values between the passes keep their full scale.
void ModelIdct(const int32_t in[64], int32_t out[64]) {
    int64_t mid[64];
    for (int r = 0; r < 8; ++r) {
        int64_t x[8], y[8];
        for (int c = 0; c < 8; ++c) x[c] = in[8 * r + c];
        ModelTransform1d(x, y);
        for (int c = 0; c < 8; ++c) mid[8 * r + c] = y[c];
    }
    for (int c = 0; c < 8; ++c) {
        int64_t x[8], y[8];
        for (int r = 0; r < 8; ++r) x[r] = mid[8 * r + c];
        ModelTransform1d(x, y);
        // Only the end result loses its 10 fraction bits, with half added first: 511 becomes 0 and
        // 512 becomes 1. The clamp comes after the rounding.
        for (int r = 0; r < 8; ++r)
            out[8 * r + c] = static_cast<int32_t>(std::clamp<int64_t>((y[r] + 512) >> 10, -256, 255));
    }
}

TEST(Idct, AgreesWithTheRoundedExactTransformWithinOne) {
    // A fixed seed makes every run use the same blocks, so a reported trial number can be
    // reproduced.
    std::mt19937 rng(261);
    std::uniform_int_distribution<int> level(-40, 40);
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t rec[64] = {};
        int count = 1 + trial % 10;
        // Positions may repeat, in which case the later level replaces the earlier one. In intra
        // trials a value landing on position 0 has no effect, since both Scale and ReferenceIdct
        // take dc there.
        for (int i = 0; i < count; ++i) rec[rng() % 64] = H261ReconstructionLevel(1 + rng() % 8, level(rng));
        bool intra = trial % 2 == 0;
        int dc = 1 + rng() % 254;
        int32_t in[64], out[64];
        double want[64];
        Scale(rec, intra, dc, in);
        // The transforms work in place, so the input is copied and the result read from the same
        // array.
        std::copy(in, in + 64, out);
        H261IdctFull(out);
        ReferenceIdct(rec, intra, dc, want);
        for (int i = 0; i < 64; ++i) {
            // The exact result is unbounded, so it gets the transform's output range before the
            // two are compared.
            double w = std::clamp(std::round(want[i]), -256.0, 255.0);
            ASSERT_LE(std::fabs(out[i] - w), 1.0) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(Idct, FlatBlocks) {
    int32_t out[64] = {};
    out[0] = 1 << 10;   // intra DC 1
    H261IdctFull(out);
    for (int v : out) EXPECT_EQ(v, 1);
    // The previous transform overwrote the block with samples, so it is cleared before the next DC
    // is set.
    std::fill(out, out + 64, 0);
    out[0] = 128 << 10;
    H261IdctDcOnly(out);
    for (int v : out) EXPECT_EQ(v, 128);
    // Inter DC level 1: at q = 1 REC 3 gives (3 + 4) >> 3 = 0; at q = 2, REC 5 gives 1, level -1 gives -1.
    const struct {
        int rec, want;
    } inter[] = {{3, 0}, {5, 1}, {-5, -1}, {-3, 0}, {11, 1}, {13, 2}, {-13, -2}};
    for (const auto& c : inter) {
        std::fill(out, out + 64, 0);
        // Groups as (rec * 256) >> 1, the inter DC scale of 128. For rec 13 that is 1664, and
        // (1664 + 512) >> 10 = 2; for -13, (-1664 + 512) >> 10 rounds down to -2.
        out[0] = c.rec * 256 >> 1;
        H261IdctFull(out);
        for (int v : out) ASSERT_EQ(v, c.want) << c.rec;
    }
}

TEST(Idct, ResultsAreKeptWithinTheResidualRange) {
    int32_t out[64];
    // The largest positive level in every position, with the sign alternating by column. Only the
    // output range is checked here.
    for (int i = 0; i < 64; ++i) out[i] = (i % 2 ? 1 : -1) * 2047 * 256;
    H261IdctFull(out);
    for (int v : out) {
        EXPECT_GE(v, -256);
        EXPECT_LE(v, 255);
    }
}

// Whatever variant the region selects gives exactly the plain transform on
// coefficients confined to the region, extreme levels included.
TEST(Idct, EveryVariantEqualsThePlainTransform) {
    std::mt19937 rng(4104);
    // Both limits are inclusive, so the loops cover all 64 regions, from DC alone to the full
    // block.
    for (int lastRow = 0; lastRow < 8; ++lastRow) {
        for (int lastColumn = 0; lastColumn < 8; ++lastColumn) {
            for (int trial = 0; trial < 300; ++trial) {
                int32_t in[64] = {};
                // Extreme levels; values at the largest magnitude the
                // transform still multiplies in 32 bits; ordinary levels.
                int kind = trial % 3;
                for (int u = 0; u <= lastRow; ++u) {
                    for (int v = 0; v <= lastColumn; ++v) {
                        // Only the ordinary blocks get gaps, about one coefficient in three; the
                        // two extreme kinds fill the whole region.
                        if (rng() % 3 == 0 && kind == 2) continue;
                        int sign = (rng() % 2) ? 1 : -1;
                        // The cast comes before the subtraction because rng() is unsigned, and
                        // taking 400 from a smaller unsigned value would wrap. Ordinary values
                        // thus run from -400 * 256 to 400 * 256.
                        in[8 * u + v] = kind == 0   ? sign * 2047 * 256
                                        : kind == 1 ? sign * 131071
                                                    : (int32_t(rng() % 801) - 400) * 256;
                    }
                }
                int32_t want[64], got[64];
                ModelIdct(in, want);
                std::copy(in, in + 64, got);
                H261IdctBlock(got, lastRow, lastColumn);
                for (int i = 0; i < 64; ++i) {
                    // Equality is exact: a variant may skip work on coefficients known to be 0,
                    // but must round just as the plain transform does.
                    ASSERT_EQ(got[i], want[i]) << lastRow << "," << lastColumn << " trial " << trial << " at " << i;
                }
            }
        }
    }
}

// The variants by name, each on its own region; a block with coefficients
// at positions 0, 1 and 5 fits the first row, adding position 2 (row 1)
// needs the corner.
TEST(Idct, NamedVariantsOnTheirRegions) {
    // Each limit names the last row and column that may be nonzero, inclusive: H261IdctFirstRow
    // gets columns 0 to 2 of row 0, H261IdctTopRows the whole of rows 0 to 3.
    const struct {
        void (*variant)(int32_t*);
        int lastRow, lastColumn;
    } cases[] = {{H261IdctDcOnly, 0, 0}, {H261IdctFirstRow, 0, 2}, {H261IdctCorner, 3, 3}, {H261IdctTopRows, 3, 7},
                 {H261IdctFull, 7, 7}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 200; ++trial) {
            int32_t in[64] = {};
            for (int u = 0; u <= c.lastRow; ++u) {
                for (int v = 0; v <= c.lastColumn; ++v) in[8 * u + v] = (int32_t(rng() % 2001) - 1000) * 256;
            }
            int32_t want[64], got[64];
            ModelIdct(in, want);
            std::copy(in, in + 64, got);
            c.variant(got);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want[i]) << c.lastRow << "," << c.lastColumn;
        }
    }
    // Scan position 5 falls on column 2, the last one the first-row variant is given above.
    EXPECT_EQ(kZigzagRow[5], 0);
    EXPECT_EQ(kZigzagColumn[5], 2);
    EXPECT_EQ(kZigzagRow[2], 1);
}

}  // namespace
}  // namespace h261
