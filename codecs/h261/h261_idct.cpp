// The transform is separable, rows first. Every product is formed in 64 bits
// and shifted right arithmetically by 10 at once, so damaged data cannot
// overflow it; with reconstruction levels bounded the sums stay well inside
// 32 bits. The shortcuts drop only terms whose inputs are zero, so they give
// exactly the full transform's results.
#include "codecs/h261/h261_idct.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace h261 {
namespace {

// Products in Wide: 64 bits always serve; 32 bits serve when every input
// that is multiplied (all but x0) is at most kNarrowLimit in magnitude, as
// the products then stay below 13.2 x 131071 x 1004 < 2^31.
constexpr int32_t kNarrowLimit = 131071;

template <class Wide>
inline int32_t Mul(int32_t v, int32_t c) {
    return static_cast<int32_t>((static_cast<Wide>(v) * c) >> 10);
}

// The last stage of both forms: the odd half's four products from its
// sums a, b, h, f, and the butterflies with the even half's E0..E3.
struct EvenHalf {
    int32_t e0, e1, e2, e3;
};
struct OddSums {
    int32_t a, b, h, f;
};

template <int Stride, class Wide>
inline void Combine(const EvenHalf& even, const OddSums& odd, int32_t* out) {
    const int32_t P = Mul<Wide>(odd.a + odd.b, 1004), Q = Mul<Wide>(odd.h + odd.f, 569);
    const int32_t R = Mul<Wide>(odd.a - odd.b, -200), S = Mul<Wide>(odd.h - odd.f, -851);
    out[0] = even.e0 + P;
    out[7 * Stride] = even.e0 - P;
    out[1 * Stride] = even.e2 - S;
    out[6 * Stride] = even.e2 + S;
    out[2 * Stride] = even.e1 + Q;
    out[5 * Stride] = even.e1 - Q;
    out[3 * Stride] = even.e3 - R;
    out[4 * Stride] = even.e3 + R;
}

// One 1-D transform of 8 values read and written `stride` apart.
template <int Stride, class Wide = int64_t>
inline void Transform8(const int32_t* in, int32_t* out) {
    auto Mul = [](int32_t v, int32_t c) { return h261::Mul<Wide>(v, c); };
    int32_t x0 = in[0], x1 = in[Stride], x2 = in[2 * Stride], x3 = in[3 * Stride];
    int32_t x4 = in[4 * Stride], x5 = in[5 * Stride], x6 = in[6 * Stride], x7 = in[7 * Stride];
    int32_t t = x3 + x7;
    int32_t a = x1 + x5 - t;
    int32_t b = 2 * (t - x5);
    int32_t c = 2 * (x5 - x7);
    int32_t d = 2 * x7;
    b = b - d;
    d = 2 * d;
    int32_t e = Mul(d, 724);
    int32_t f = b - e;
    b = b + e;
    b = Mul(b, 946);
    f = Mul(f, -392);
    int32_t g = Mul(c, 724);
    int32_t h = a - g;
    a = a + g;
    int32_t m = x2 - x6;
    int32_t n = 2 * x6;
    int32_t k = Mul(n, 724);
    n = m - k;
    m = m + k;
    m = Mul(m, 946);
    n = Mul(n, -392);
    k = Mul(x4, 724);
    int32_t o = x0 - k, x = x0 + k;
    Combine<Stride, Wide>({x + m, o + n, o - n, x - m}, {a, b, h, f}, out);
}

// The same with x4..x7 zero.
template <int Stride, class Wide = int64_t>
inline void Transform4(const int32_t* in, int32_t* out) {
    auto Mul = [](int32_t v, int32_t c) { return h261::Mul<Wide>(v, c); };
    int32_t x0 = in[0], x1 = in[Stride], x2 = in[2 * Stride], x3 = in[3 * Stride];
    int32_t a = x1 - x3;
    int32_t b = Mul(2 * x3, 946);
    int32_t f = Mul(2 * x3, -392);
    int32_t h = a;
    int32_t m = Mul(x2, 946);
    int32_t n = Mul(x2, -392);
    Combine<Stride, Wide>({x0 + m, x0 + n, x0 - n, x0 - m}, {a, b, h, f}, out);
}

inline int32_t Finish(int32_t y) { return std::clamp((y + 512) >> 10, -256, 255); }

}  // namespace

int32_t H261ReconstructionLevel(int q, int level) {
    if (level == 0) return 0;
    int magnitude = level < 0 ? -level : level;
    int32_t rec = q * (2 * magnitude + 1) - ((q & 1) == 0 ? 1 : 0);
    rec = level < 0 ? -rec : rec;
    return std::clamp(rec, kMinReconstructionLevel, kMaxReconstructionLevel);
}

void H261BuildDequantTables(H261DequantTables* t) {
    std::fill(std::begin(t->t1[0]), std::end(t->t1[0]), 0);
    std::fill(std::begin(t->t2[0]), std::end(t->t2[0]), 0);
    for (int q = 1; q <= 31; ++q) {
        for (int level = -128; level <= 127; ++level) {
            int32_t rec = H261ReconstructionLevel(q, level);
            t->t1[q][level + 128] = rec * 256;
            // REC x 0.25 as a float, times 1024, times 1/sqrt(2) in double,
            // rounded half away from zero.
            double scaled = static_cast<double>(static_cast<float>(rec) * 0.25f * 1024.0f) * 0.7071067811865476;
            t->t2[q][level + 128] = static_cast<int32_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
        }
    }
}

const uint8_t kZigzagRow[64] = {
    0, 0, 1, 2, 1, 0, 0, 1, 2, 3, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3,
    4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 4, 5, 6, 7, 7, 6, 5, 6, 7, 7,
};
const uint8_t kZigzagColumn[64] = {
    0, 1, 0, 0, 1, 2, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4,
    3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 5, 6, 7, 7, 6, 7,
};

namespace {

// The largest magnitude among the values that the row pass multiplies
// (columns 1..7 of rows 0..lastRow) or the column pass multiplies (rows
// 1..7).
int32_t RowPassMagnitude(const int32_t* in, int lastRow, int lastColumn) {
    int32_t m = 0;
    for (int row = 0; row <= lastRow; ++row) {
        for (int column = 1; column <= lastColumn; ++column) m = std::max(m, std::abs(in[8 * row + column]));
    }
    return m;
}

int32_t ColumnPassMagnitude(const int32_t* mid, int lastRow) {
    int32_t m = 0;
    for (int i = 8; i < 8 * (lastRow + 1); ++i) m = std::max(m, std::abs(mid[i]));
    return m;
}

template <class Wide>
void Rows(const int32_t* in, int32_t* mid, int lastRow, int lastColumn) {
    for (int row = 0; row <= lastRow; ++row) {
        if (lastColumn <= 3) {
            Transform4<1, Wide>(in + 8 * row, mid + 8 * row);
        } else {
            Transform8<1, Wide>(in + 8 * row, mid + 8 * row);
        }
    }
}

template <class Wide>
void Columns(int32_t* mid, int lastRow) {
    if (lastRow <= 3) {
        for (int column = 0; column < 8; ++column) Transform4<8, Wide>(mid + column, mid + column);
    } else {
        for (int column = 0; column < 8; ++column) Transform8<8, Wide>(mid + column, mid + column);
    }
}

// The transform with every input beyond lastRow and lastColumn zero.
void Region(const int32_t* in, int32_t* out, int lastRow, int lastColumn) {
    if (lastRow == 0 && lastColumn == 0) {
        // A transform of the DC term alone is flat.
        int32_t v = Finish(in[0]);
        for (int i = 0; i < 64; ++i) out[i] = v;
        return;
    }
    int32_t mid[64];
    if (RowPassMagnitude(in, lastRow, lastColumn) <= kNarrowLimit) {
        Rows<int32_t>(in, mid, lastRow, lastColumn);
    } else {
        Rows<int64_t>(in, mid, lastRow, lastColumn);
    }
    if (lastRow == 0) {
        // Each column holds only its first value, which the column pass
        // passes through unchanged.
        for (int column = 0; column < 8; ++column) {
            int32_t v = Finish(mid[column]);
            for (int row = 0; row < 8; ++row) out[8 * row + column] = v;
        }
        return;
    }
    // The rows the row pass skipped are zero.
    for (int row = lastRow + 1; row < (lastRow <= 3 ? 4 : 8); ++row) {
        for (int column = 0; column < 8; ++column) mid[8 * row + column] = 0;
    }
    if (ColumnPassMagnitude(mid, lastRow) <= kNarrowLimit) {
        Columns<int32_t>(mid, lastRow);
    } else {
        Columns<int64_t>(mid, lastRow);
    }
    for (int i = 0; i < 64; ++i) out[i] = Finish(mid[i]);
}

}  // namespace

void H261IdctFull(int32_t* block) { Region(block, block, 7, 7); }
void H261IdctDcOnly(int32_t* block) { Region(block, block, 0, 0); }
void H261IdctFirstRow(int32_t* block) { Region(block, block, 0, 2); }
void H261IdctCorner(int32_t* block) { Region(block, block, 3, 3); }
void H261IdctTopRows(int32_t* block) { Region(block, block, 3, 7); }

void H261IdctBlock(int32_t* block, int lastRow, int lastColumn) {
    if (lastRow == 0 && lastColumn == 0) {
        H261IdctDcOnly(block);
    } else if (lastRow == 0 && lastColumn <= 2) {
        H261IdctFirstRow(block);
    } else if (lastRow >= 4) {
        H261IdctFull(block);
    } else if (lastColumn >= 4) {
        H261IdctTopRows(block);
    } else {
        H261IdctCorner(block);
    }
}

}  // namespace h261
