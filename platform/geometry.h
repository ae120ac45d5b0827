// Rectangles, points and the 3x3 transformation matrix of the framework.
//
// Integer rectangles run from top/left (inclusive) to bottom/right
// (exclusive). Points map as rows: (x, y, 1) times the matrix, so
//   x' = a x + c y + tx,  y' = b x + d y + ty,  W = u x + v y + w,
// divided by W when the matrix has perspective.
//
// Null records are tolerated: operations answering a bool answer false,
// MatrixGetKind answers 0, the others do nothing.
#pragma once

#include "platform/types.h"

struct RectRecord {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct PointRecord {
    int16_t v;
    int16_t h;
};

struct FixedPointRecord {
    Fixed x;
    Fixed y;
};

// Left, top, right, bottom: the order in which the vector codec builds its
// clip rectangles and writes its inverted (empty) bounds {max, max, min, min}.
struct FixedRectRecord {
    Fixed left;
    Fixed top;
    Fixed right;
    Fixed bottom;
};

// Row-major, 36 bytes: [0] = {a, b, u}, [1] = {c, d, v}, [2] = {tx, ty, w}.
// The first two columns are Fixed, the third (u, v, w) is Fract.
struct TransformMatrix {
    Fixed matrix[3][3];
};

// Matrix kinds, from the simplest to the most general.
enum MatrixKind : int16_t {
    kMatrixIdentity = 0,
    kMatrixTranslate = 1,
    kMatrixScale = 2,
    kMatrixScaleTranslate = 3,
    kMatrixLinear = 4,
    kMatrixLinearTranslate = 5,
    kMatrixPerspective = 6,
};

// 6 when u or v is non-zero or w is not 1.0 (0x40000000); else 4 or 5 when b
// or c is non-zero; else 2 or 3 when a or d is not 1.0; else 0 or 1. The odd
// kinds of each pair are the ones with a non-zero tx or ty.
int16_t MatrixGetKind(const TransformMatrix* m);

// The identity: a = d = 1.0, w = 1.0 (2.30), all else 0.
void MatrixSetIdentity(TransformMatrix* m);

// m becomes m followed by a translation by (dx, dy). For an affine matrix that
// adds dx to tx and dy to ty; with perspective each row's first two entries
// gain its third entry times (dx, dy). Sums saturate at the Fixed range.
void MatrixTranslate(TransformMatrix* m, Fixed dx, Fixed dy);

// Maps the four corners (x = h, y = v) of *r and replaces *r with their
// bounding box, each coordinate rounded to the nearest integer (halves up).
// Answers false, leaving *r unchanged, for a perspective matrix or when a
// coordinate does not fit in 16 bits.
bool MatrixMapRect(const TransformMatrix* m, RectRecord* r);

// The same in Fixed: each mapped coordinate is the exact sum of products
// rounded once to 16.16 (halves up). False, *r unchanged, for a perspective
// matrix or a coordinate outside the Fixed range.
bool MatrixMapFixedRect(const TransformMatrix* m, FixedRectRecord* r);

// The common part of *a and *b in *out (which may be a or b). An empty common
// part answers false and sets *out to {0, 0, 0, 0}.
bool RectIntersect(const RectRecord* a, const RectRecord* b, RectRecord* out);

// Moves *r by dh horizontally and dv vertically, in 16-bit arithmetic
// (coordinates wrap as the framework's do).
void RectOffset(RectRecord* r, int16_t dh, int16_t dv);

// ---- Matrix products ---------------------------------------------------------

// *out = a followed by b (a point maps through a, then through b). Each entry
// is the exact sum of products rounded once (halves up) and saturated; out
// may be a or b.
void MatrixConcat(const TransformMatrix* a, const TransformMatrix* b, TransformMatrix* out);

// m becomes m followed by a rotation by degrees (Fixed; positive turns the
// x axis toward the y axis) about the point (x, y).
void MatrixRotate(TransformMatrix* m, Fixed degrees, Fixed x, Fixed y);

// The matrix (perspective when needed) that maps the four corners of source
// onto the four of destination, in order; w is 1.0. False, *out unchanged,
// when either quadrilateral is degenerate or an entry does not fit.
bool MatrixFromQuadToQuad(const FixedPointRecord source[4], const FixedPointRecord destination[4],
                          TransformMatrix* out);
