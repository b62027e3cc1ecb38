// Matrix inversion with pivoting (matinv.cpp).
#pragma once

namespace soil {

// ---- Matrix inversion ----------------------------------------------------

// Gauss-Jordan with row pivoting; Ainv may be A. Singularity is not detected.
void matinvpiv(const double* A, double* Ainv, const int& n);

} // namespace soil
