// Vector and matrix kernels over plain arrays (kernels.cpp).
#pragma once

#include <cmath>
#include <cstddef>

namespace soil {

// ---- Vector and matrix kernels -------------------------------------------

void mzeror(double* A, const int& n);
void mzeroi(int* IA, const int& n);
void setrval(double* A, const int& n, const double& val);
void setival(int* IA, const int& n, const int& ival);
// Source first. Inline, as addvec: the stress return calls both on three values.
inline void copyrvec(const double* A, double* B, const int& n) {
  for (int i = 0; i < n; ++i) B[i] = A[i];
}
void copyivec(const int* IA, int* IB, const int& n); // source first
bool is0arr(const double* A, const int& n);
bool is0iarr(const int* IA, const int& n);
void mulvec(double* A, const double& fac, const int& n);
// R = fa A + fb B element-wise; R may be A or B (each A(i), B(i) is read
// before R(i) is written).
inline void addvec(const double* A, const double* B, const double& fa, const double& fb, const int& n, double* R) {
  for (int i = 0; i < n; ++i) R[i] = fa * A[i] + fb * B[i];
}
double dinprod(const double* A, const double* B, const int& n);
// R = A V over the leading n x n block of A; R shares no storage with A or V.
void matvec(const double* A, const int& LDA, const double* V, const int& n, double* R);
// R (N1 x N2) = A (N1 x N3) B (N3 x N2); R is overwritten, N3 <= 0 gives zeros.
void matmat(const double* A, const int& LDA, const double* B, const int& LDB, const int& N1, const int& N2,
            const int& N3, double* R, const int& LDR);
void matmatsq(const int& n, const double* A, const double* B, double* R);
bool lequal(const double& a, const double& b, const double& tol);
void crossprod(const double* a, const double* b, double* r);
double arcsin(const double& s, int& ierr); // clamped to +-pi/2; ierr = 0 always
void setveclen(double* V, const int& n, const double& len);

} // namespace soil
