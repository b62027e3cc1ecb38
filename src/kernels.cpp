// Vector and matrix kernels over plain arrays: zeroing, filling, products,
// the cross product and lengths. Relies on nothing but <cmath>.
#include "kernels.h"

#include <cmath>
#include <cstring>

namespace soil {

// ---- Vector and matrix kernels -------------------------------------------

void mzeror(double* A, const int& n) {
  for (int i = 0; i < n; ++i) A[i] = 0.0;
}

void mzeroi(int* IA, const int& n) {
  for (int i = 0; i < n; ++i) IA[i] = 0;
}

void setrval(double* A, const int& n, const double& val) {
  for (int i = 0; i < n; ++i) A[i] = val;
}

void setival(int* IA, const int& n, const int& ival) {
  for (int i = 0; i < n; ++i) IA[i] = ival;
}

void copyivec(const int* IA, int* IB, const int& n) {
  for (int i = 0; i < n; ++i) IB[i] = IA[i];
}

bool is0arr(const double* A, const int& n) {
  // -0.0 compares equal to 0.0, so it counts as zero.
  for (int i = 0; i < n; ++i)
    if (A[i] != 0.0) return false;
  return true;
}

bool is0iarr(const int* IA, const int& n) {
  for (int i = 0; i < n; ++i)
    if (IA[i] != 0) return false;
  return true;
}

void mulvec(double* A, const double& fac, const int& n) {
  for (int i = 0; i < n; ++i) A[i] = fac * A[i];
}

double dinprod(const double* A, const double* B, const int& n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += A[i] * B[i];
  return sum;
}

namespace {

// R = A V for a fixed order N, the row sums carried side by side column
// after column: each still adds its products in increasing j from 0.0, so
// the result is the same to the bit, while the rows go through contiguous
// columns together.
template <int N>
void matvec_fixed(const double* A, const int& LDA, const double* V, double* R) {
  double sum[N] = {};
  for (int j = 0; j < N; ++j) {
    const double* column = A + j * LDA;
    for (int i = 0; i < N; ++i) sum[i] += column[i] * V[j];
  }
  for (int i = 0; i < N; ++i) R[i] = sum[i];
}

constexpr int kStiffnessOrder = 6;

} // namespace

void matvec(const double* A, const int& LDA, const double* V, const int& n, double* R) {
  if (n == kStiffnessOrder) return matvec_fixed<kStiffnessOrder>(A, LDA, V, R);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += A[j * LDA + i] * V[j];
    R[i] = sum;
  }
}

void matmat(const double* A, const int& LDA, const double* B, const int& LDB, const int& N1, const int& N2,
            const int& N3, double* R, const int& LDR) {
  for (int i = 0; i < N1; ++i) {
    for (int j = 0; j < N2; ++j) {
      double sum = 0.0;
      for (int k = 0; k < N3; ++k) sum += A[k * LDA + i] * B[j * LDB + k];
      R[j * LDR + i] = sum;
    }
  }
}

void matmatsq(const int& n, const double* A, const double* B, double* R) { matmat(A, n, B, n, n, n, n, R, n); }

bool lequal(const double& a, const double& b, const double& tol) {
  if (a == b) return true;
  return std::fabs(a - b) < 0.5 * tol * (std::fabs(a) + std::fabs(b) + tol);
}

void crossprod(const double* a, const double* b, double* r) {
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}

double arcsin(const double& s, int& ierr) {
  // atan2 of the sine and the clamped cosine: |s| > 1 gives +-pi/2, not NaN.
  ierr = 0;
  double d = 1.0 - s * s;
  if (d < 0.0) d = 0.0;
  return std::atan2(s, std::sqrt(d));
}

void setveclen(double* V, const int& n, const double& len) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += V[i] * V[i];
  if (sum == 0.0) return;
  // The length is measured over n components but only the first three are
  // rescaled: the routine serves 3-vectors.
  const double fac = len / std::sqrt(sum);
  V[0] *= fac;
  V[1] *= fac;
  V[2] *= fac;
}

} // namespace soil
