// The matrix inverse, equality, rectangle-to-rectangle fitting, point mapping
// and the small rectangle helpers.
//
// The inverse is computed in double precision from the exact entries and
// rounded once per entry; for the affine matrices the sprite world uses
// (scale, translation, rotation) that is exact to the last bit the format
// holds.
#include <cmath>

#include "host/geometry_internal.h"
#include "platform/geometry.h"

namespace {

// Real-number work on fixed-point 3x3 matrices, plus small rectangle and rounding helpers. Entries
// are turned into doubles on the way in, and results go back through one rounding and range check
// whose failure makes the whole operation return false. Inversion, rectangle fitting and point
// mapping build their results in local storage and copy them out last, so a false return leaves
// the caller's output as it was.
constexpr double kFixedScale = 65536.0;
constexpr double kFractScale = 1073741824.0;

// Column 2 has 30 fraction bits and the others 16, so a raw 65536 in column 0 and a raw 1073741824
// in column 2 both read as 1.0.
double Entry(const TransformMatrix& m, int i, int j) {
    return m.matrix[i][j] / (j == 2 ? kFractScale : kFixedScale);
}

// Rounds halves up: 0.5 in column 0 becomes 32768. Column 2 holds only values from -2 to just
// under 2.
bool StoreEntry(double value, int column, int32_t* out) {
    const double scaled = std::floor(value * (column == 2 ? kFractScale : kFixedScale) + 0.5);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected
    // before the cast.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return false;
    *out = static_cast<int32_t>(scaled);
    return true;
}

}  // namespace

namespace host {

bool MatrixAdjugate(const TransformMatrix& m, double inv[3][3], double* outDeterminant) {
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = Entry(m, i, j);
    }
    // Cofactors are stored transposed, so row i of the input times column i of inv gives the
    // determinant.
    inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    // Expands along the first row, reusing the first column of inv.
    const double det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
    *outDeterminant = det;
    return det != 0.0 && std::isfinite(det);
}

}  // namespace host

bool MatrixInverse(const TransformMatrix* m, TransformMatrix* out) {
    if (m == nullptr || out == nullptr) return false;
    double inv[3][3], det;
    if (!host::MatrixAdjugate(*m, inv, &det)) return false;
    // A projective matrix is defined up to a factor: keep w at 1.0 when the
    // inverse's corner is not 0, else divide by the determinant.
    const double norm = inv[2][2] != 0.0 ? inv[2][2] : det;
    // A separate result lets out point to the same matrix as m.
    TransformMatrix result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!StoreEntry(inv[i][j] / norm, j, &result.matrix[i][j])) return false;
        }
    }
    *out = result;
    return true;
}

// Compares raw entries, so two projective matrices that differ only by a common factor are
// unequal.
bool MatrixEqual(const TransformMatrix* a, const TransformMatrix* b) {
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (a->matrix[i][j] != b->matrix[i][j]) return false;
        }
    }
    return true;
}

bool RectIsEmpty(const RectRecord* r) { return r == nullptr || r->bottom <= r->top || r->right <= r->left; }

void RectSet(RectRecord* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (r == nullptr) return;
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

bool MatrixFromRectToRect(const RectRecord* source, const RectRecord* destination, TransformMatrix* out) {
    // RectIsEmpty also rejects null, and a non-empty source keeps both divisors below above zero.
    if (out == nullptr || RectIsEmpty(source) || RectIsEmpty(destination)) return false;
    const double sx = static_cast<double>(destination->right - destination->left) / (source->right - source->left);
    const double sy = static_cast<double>(destination->bottom - destination->top) / (source->bottom - source->top);
    TransformMatrix m;
    MatrixSetIdentity(&m);
    // Offsets use the unrounded scale. Mapping left..right 10..20 onto 5..25 gives sx = 2 and an
    // offset of 5 - 10 * 2 = -15, so 10 lands on 5.
    if (!StoreEntry(sx, 0, &m.matrix[0][0]) || !StoreEntry(sy, 1, &m.matrix[1][1]) ||
        !StoreEntry(destination->left - source->left * sx, 0, &m.matrix[2][0]) ||
        !StoreEntry(destination->top - source->top * sy, 1, &m.matrix[2][1])) {
        return false;
    }
    *out = m;
    return true;
}

bool MatrixMapPoints(const TransformMatrix* m, FixedPointRecord* points, int32_t count) {
    if (m == nullptr || points == nullptr || count < 0) return false;
    FixedPointRecord* mapped = new FixedPointRecord[static_cast<size_t>(count) + 1];
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        const double x = points[i].x / kFixedScale, y = points[i].y / kFixedScale;
        const double w = Entry(*m, 0, 2) * x + Entry(*m, 1, 2) * y + Entry(*m, 2, 2);
        // A point with w of 0 has no finite image, so the whole batch fails.
        if (w == 0.0) {
            ok = false;
            break;
        }
        const double mx = (Entry(*m, 0, 0) * x + Entry(*m, 1, 0) * y + Entry(*m, 2, 0)) / w;
        const double my = (Entry(*m, 0, 1) * x + Entry(*m, 1, 1) * y + Entry(*m, 2, 1)) / w;
        ok = StoreEntry(mx, 0, &mapped[i].x) && StoreEntry(my, 1, &mapped[i].y);
    }
    if (ok) {
        for (int32_t i = 0; i < count; ++i) points[i] = mapped[i];
    }
    delete[] mapped;
    return ok;
}

int16_t FixedToShort(Fixed value) {
    // Widening first keeps the added half from overflowing; 0x7FFF8000 rounds to 32768 and is then
    // clamped to 32767.
    const int64_t rounded = (static_cast<int64_t>(value) + 0x8000) >> 16;
    if (rounded > INT16_MAX) return INT16_MAX;
    if (rounded < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(rounded);
}
