// Matrix products, rotation and the quadrilateral-to-quadrilateral mapping.
//
// Entries: the first two columns are Fixed (16 fraction bits), the third
// Fract (30). A product entry sums three terms whose fraction bits differ;
// each is brought to a common scale in 128 bits and the sum rounded once.
#include <cmath>

#include "platform/fixmath.h"
#include "platform/geometry.h"

namespace {

constexpr int FractionBits(int column) { return column == 2 ? 30 : 16; }

int32_t RoundAndSaturate(__int128 value, int shift) {
    const __int128 rounded = (value + (static_cast<__int128>(1) << (shift - 1))) >> shift;
    if (rounded > INT32_MAX) return INT32_MAX;
    if (rounded < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

}  // namespace

void MatrixConcat(const TransformMatrix* a, const TransformMatrix* b, TransformMatrix* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return;
    TransformMatrix result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // a[i][k] has FractionBits(k) bits, b[k][j] has FractionBits(k
            // == 2 ? 2 : j)... the row k of b keeps its columns' kinds, so
            // b[k][j] has FractionBits(j) bits. Each term has
            // FractionBits(k) + FractionBits(j) bits; the result has
            // FractionBits(j): the shift is FractionBits(k).
            __int128 sum = 0;
            constexpr int kCommon = 30;   // the largest FractionBits(k)
            for (int k = 0; k < 3; ++k) {
                const __int128 term = static_cast<__int128>(a->matrix[i][k]) * b->matrix[k][j];
                sum += term << (kCommon - FractionBits(k));
            }
            result.matrix[i][j] = RoundAndSaturate(sum, kCommon);
        }
    }
    *out = result;
}

void MatrixRotate(TransformMatrix* m, Fixed degrees, Fixed x, Fixed y) {
    if (m == nullptr) return;
    Fract sineFract, cosineFract;
    FractSineCosine(degrees, &sineFract, &cosineFract);
    const Fixed sine = FractToFixed(sineFract);
    const Fixed cosine = FractToFixed(cosineFract);
    // x' = x cos - y sin, y' = x sin + y cos about (x, y).
    TransformMatrix rotation{};
    rotation.matrix[0][0] = cosine;
    rotation.matrix[0][1] = sine;
    rotation.matrix[1][0] = -sine;
    rotation.matrix[1][1] = cosine;
    rotation.matrix[2][0] = x - FixedMultiply(x, cosine) + FixedMultiply(y, sine);
    rotation.matrix[2][1] = y - FixedMultiply(x, sine) - FixedMultiply(y, cosine);
    rotation.matrix[2][2] = kFractOne;
    MatrixConcat(m, &rotation, m);
}

namespace {

// Row-vector 3x3 matrices in double: p' = p M.
struct Matrix3 {
    double m[3][3];
};

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    }
    return r;
}

// The map from the unit square (0,0), (1,0), (1,1), (0,1) onto the quad.
bool SquareToQuad(const FixedPointRecord q[4], Matrix3* out) {
    double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = FixedToDouble(q[i].x);
        y[i] = FixedToDouble(q[i].y);
    }
    const double sx = x[0] - x[1] + x[2] - x[3];
    const double sy = y[0] - y[1] + y[2] - y[3];
    double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        const double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dy1 = y[1] - y[2], dy2 = y[3] - y[2];
        const double det = dx1 * dy2 - dx2 * dy1;
        if (det == 0) return false;
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
    }
    // Columns: x' = a u + c v + e, y' = b u + d v + f, w = g u + h v + 1.
    const double a = x[1] - x[0] + g * x[1], b = y[1] - y[0] + g * y[1];
    const double c = x[3] - x[0] + h * x[3], d = y[3] - y[0] + h * y[3];
    *out = {{{a, b, g}, {c, d, h}, {x[0], y[0], 1.0}}};
    return true;
}

bool Invert(const Matrix3& m, Matrix3* out) {
    const auto& a = m.m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return false;
    Matrix3 r;
    r.m[0][0] = c00 / det;
    r.m[1][0] = c01 / det;
    r.m[2][0] = c02 / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    *out = r;
    return true;
}

bool Representable(double value, int fractionBits) {
    const double scaled = value * std::ldexp(1.0, fractionBits);
    return std::isfinite(scaled) && scaled < 2147483647.0 && scaled > -2147483648.0;
}

}  // namespace

bool MatrixFromQuadToQuad(const FixedPointRecord source[4], const FixedPointRecord destination[4],
                          TransformMatrix* out) {
    if (source == nullptr || destination == nullptr || out == nullptr) return false;
    Matrix3 toSource, toDestination, fromSource;
    if (!SquareToQuad(source, &toSource) || !SquareToQuad(destination, &toDestination)) return false;
    if (!Invert(toSource, &fromSource)) return false;
    Matrix3 m = Multiply(fromSource, toDestination);
    const double w = m.m[2][2];
    if (w == 0 || !std::isfinite(w)) return false;
    TransformMatrix result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double value = m.m[i][j] / w;
            const int bits = FractionBits(j);
            if (!Representable(value, bits)) return false;
            result.matrix[i][j] = static_cast<int32_t>(std::floor(value * std::ldexp(1.0, bits) + 0.5));
        }
    }
    *out = result;
    return true;
}
