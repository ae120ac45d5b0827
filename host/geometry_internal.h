// Matrix arithmetic in double precision shared by the matrix services and
// the canvas that draws through matrices.
#pragma once

#include "platform/geometry.h"

namespace host {

// The adjugate of the matrix (its inverse times the determinant), entries
// as real numbers, and the determinant; false when the matrix has no
// inverse.
bool MatrixAdjugate(const TransformMatrix& m, double inv[3][3], double* outDeterminant);

}  // namespace host
