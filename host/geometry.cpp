// Rectangles and the 3x3 transformation matrix.
#include "platform/geometry.h"

#include <algorithm>

#include "platform/fixmath.h"

namespace {

Fixed SaturateToFixed(int64_t value) {
    if (value > INT32_MAX) return kFixedMax;
    if (value < INT32_MIN) return kFixedMin;
    return static_cast<Fixed>(value);
}

// The bounding box {left, top, right, bottom} of the four mapped corners of
// the box `in`, whose coordinates carry `fractionBits` fraction bits (0 for
// integer rectangles, 16 for Fixed ones); the results carry as many. Each
// coordinate is the exact sum of products (up to 64 bits each, hence 128-bit
// sums) rounded once, halves up. False when one falls outside [lo, hi].
bool MapBox(const TransformMatrix& m, const int64_t (&in)[4], int fractionBits, int64_t lo,
            int64_t hi, int64_t (&out)[4]) {
    const auto& e = m.matrix;
    const __int128 tx = static_cast<__int128>(e[2][0]) << fractionBits;
    const __int128 ty = static_cast<__int128>(e[2][1]) << fractionBits;
    // The sums carry 16 + fractionBits fraction bits; drop the extra 16.
    const auto round = [](__int128 v) { return (v + 0x8000) >> 16; };
    bool first = true;
    for (const int64_t y : {in[1], in[3]}) {
        for (const int64_t x : {in[0], in[2]}) {
            const __int128 wx = x, wy = y;
            const __int128 px = round(e[0][0] * wx + e[1][0] * wy + tx);
            const __int128 py = round(e[0][1] * wx + e[1][1] * wy + ty);
            if (px < lo || px > hi || py < lo || py > hi) return false;
            const int64_t cx = static_cast<int64_t>(px), cy = static_cast<int64_t>(py);
            out[0] = first ? cx : std::min(out[0], cx);
            out[1] = first ? cy : std::min(out[1], cy);
            out[2] = first ? cx : std::max(out[2], cx);
            out[3] = first ? cy : std::max(out[3], cy);
            first = false;
        }
    }
    return true;
}

}  // namespace

int16_t MatrixGetKind(const TransformMatrix* m) {
    if (m == nullptr) return kMatrixIdentity;
    const auto& e = m->matrix;
    const Fixed a = e[0][0], b = e[0][1], c = e[1][0], d = e[1][1], tx = e[2][0], ty = e[2][1];
    const Fract u = e[0][2], v = e[1][2], w = e[2][2];
    if (u != 0 || v != 0 || w != kFractOne) return kMatrixPerspective;
    const bool translates = tx != 0 || ty != 0;
    if (b != 0 || c != 0) return translates ? kMatrixLinearTranslate : kMatrixLinear;
    if (a != kFixedOne || d != kFixedOne) return translates ? kMatrixScaleTranslate : kMatrixScale;
    return translates ? kMatrixTranslate : kMatrixIdentity;
}

void MatrixSetIdentity(TransformMatrix* m) {
    if (m == nullptr) return;
    *m = TransformMatrix{{{kFixedOne, 0, 0}, {0, kFixedOne, 0}, {0, 0, kFractOne}}};
}

void MatrixTranslate(TransformMatrix* m, Fixed dx, Fixed dy) {
    if (m == nullptr) return;
    // Row i times the translation matrix {1 0 0 / 0 1 0 / dx dy 1} adds its
    // third entry (2.30) times dx and dy to its first two.
    for (auto& row : m->matrix) {
        const int64_t third = row[2];
        if (third == 0) continue;
        constexpr int64_t kHalf = int64_t{1} << 29;
        row[0] = SaturateToFixed(row[0] + ((third * dx + kHalf) >> 30));
        row[1] = SaturateToFixed(row[1] + ((third * dy + kHalf) >> 30));
    }
}

bool MatrixMapRect(const TransformMatrix* m, RectRecord* r) {
    if (m == nullptr || r == nullptr || MatrixGetKind(m) == kMatrixPerspective) return false;
    const int64_t in[4] = {r->left, r->top, r->right, r->bottom};
    int64_t out[4];
    if (!MapBox(*m, in, 0, INT16_MIN, INT16_MAX, out)) return false;
    *r = RectRecord{static_cast<int16_t>(out[1]), static_cast<int16_t>(out[0]),
                    static_cast<int16_t>(out[3]), static_cast<int16_t>(out[2])};
    return true;
}

bool MatrixMapFixedRect(const TransformMatrix* m, FixedRectRecord* r) {
    if (m == nullptr || r == nullptr || MatrixGetKind(m) == kMatrixPerspective) return false;
    const int64_t in[4] = {r->left, r->top, r->right, r->bottom};
    int64_t out[4];
    if (!MapBox(*m, in, 16, INT32_MIN, INT32_MAX, out)) return false;
    *r = FixedRectRecord{static_cast<Fixed>(out[0]), static_cast<Fixed>(out[1]),
                         static_cast<Fixed>(out[2]), static_cast<Fixed>(out[3])};
    return true;
}

bool RectIntersect(const RectRecord* a, const RectRecord* b, RectRecord* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return false;
    const RectRecord common{std::max(a->top, b->top), std::max(a->left, b->left),
                            std::min(a->bottom, b->bottom), std::min(a->right, b->right)};
    if (common.bottom <= common.top || common.right <= common.left) {
        *out = RectRecord{0, 0, 0, 0};
        return false;
    }
    *out = common;
    return true;
}

void RectOffset(RectRecord* r, int16_t dh, int16_t dv) {
    if (r == nullptr) return;
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom + dv);
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right + dh);
}
