// The numerical library and the diagnostic log.
#include "usrlib.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "file_hold.h"
#include "flavour.h"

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

void matmat(const double* A, const int& LDA, const double* B, const int& LDB, const int& N1,
            const int& N2, const int& N3, double* R, const int& LDR) {
  for (int i = 0; i < N1; ++i) {
    for (int j = 0; j < N2; ++j) {
      double sum = 0.0;
      for (int k = 0; k < N3; ++k) sum += A[k * LDA + i] * B[j * LDB + k];
      R[j * LDR + i] = sum;
    }
  }
}

void matmatsq(const int& n, const double* A, const double* B, double* R) {
  matmat(A, n, B, n, n, n, n, R, n);
}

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

// ---- Principal stresses and back-rotation --------------------------------

namespace {

constexpr double kJacobiTolFactor = 1e-20;     // standard convergence factor
constexpr double kJacobiTolFactorFine = 1e-50; // eig_3a with iTol = 1
constexpr int kJacobiMaxSweeps = 50;
constexpr int kFineTolSelector = 1;
constexpr int kWithDirections = 1; // prnsig's iOpt asking for directions
constexpr double kOneThird = 1.0 / 3.0; // the double nearest 1/3
// An off-diagonal entry no larger than this fraction of both its diagonal
// entries is below their last bit: its rotation would move them by less
// than their rounding, so it is set to zero instead. Without this, equal
// principal values keep rounding noise alive until the sweep limit.
constexpr double kNegligible = std::numeric_limits<double>::epsilon() / 2.0;
// Stresses whose largest entry lies outside [2^-300, 2^500] are scaled by a
// power of two (exact) for the iteration, so that h^2 + 4 g^2 below can
// neither overflow nor lose a non-negligible g to underflow.
constexpr double kScaleAbove = 0x1p500;
// Rotations with |A(p,q)| at most this share of |A(q,q) - A(p,p)| use series.
constexpr double kSmallRotation = 1e-3;
constexpr double kScaleBelow = 0x1p-300;

using Mat3 = double[3][3]; // [row][column], 0-based

// The symmetric stress matrix: diagonal d, and the upper entries
// o[0] = A(1,2), o[1] = A(2,3), o[2] = A(1,3).
struct Sym3 {
  double d[3];
  double o[3];
};

// One rotation of the pair (p, q), r the third axis; opq, opr, oqr index the
// entries (p, q), (p, r), (q, r) in o. Zeroes A(p, q) by A <- R^T A R with
// R(p,p) = R(q,q) = cs, R(p,q) = sn, R(q,p) = -sn and V <- V R, where
// t = sn/cs is the smaller root of t^2 + 2 theta t - 1 = 0,
// theta = (A(q,q) - A(p,p)) / (2 A(p,q)).
inline void rotate(Sym3& A, Mat3* V, int p, int q, int opq, int opr, int oqr) {
  const double g = A.o[opq];
  if (g == 0.0) return;
  const double app = A.d[p];
  const double aqq = A.d[q];
  const double ag = std::fabs(g);
  if (ag <= kNegligible * std::fabs(app) && ag <= kNegligible * std::fabs(aqq)) {
    A.o[opq] = 0.0;
    return;
  }
  const double h = aqq - app;
  const double ah = std::fabs(h);
  double t, cs, sn;
  if (ag <= kSmallRotation * ah) {
    // A small rotation, |x| = |g/h| <= 1e-3: the series
    // t = x (1 - x^2 + 2 x^4) and cs = 1 - x^2/2 + 11 x^4/8 differ from the
    // closed forms below by their first omitted terms, some 5 x^6 of the
    // value, far below the last bit; one division instead of two and two
    // roots, and cs no longer waits for t.
    const double x = g / h;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    t = x * ((1.0 - x2) + 2.0 * x4);
    cs = (1.0 - x2 / 2.0) + 11.0 * x4 / 8.0;
    sn = t * cs;
  } else {
    // With R = sqrt(h^2 + 4 g^2): t = sign(theta) 2|g| / (|h| + R) and
    // cs^2 = 1/(1 + t^2) = (|h| + R) / (2R): two divisions, and the one for
    // t runs beside the square root of cs.
    const double RR = h * h + 4.0 * g * g;
    const double R = std::sqrt(RR);
    if (R == 0.0) {
      // Both below the square root of the smallest double: after the
      // scaling above, g is some 1e-70 of the largest entry.
      A.o[opq] = 0.0;
      return;
    }
    const double u = ah + R;
    const bool theta_negative = (h < 0.0) != (g < 0.0) && h != 0.0;
    t = (theta_negative ? -2.0 * ag : 2.0 * ag) / u;
    cs = std::sqrt(u / (2.0 * R));
    sn = t * cs;
  }
  const double tg = t * g;
  A.d[p] = app - tg;
  A.d[q] = aqq + tg;
  A.o[opq] = 0.0;
  const double arp = A.o[opr];
  const double arq = A.o[oqr];
  A.o[opr] = cs * arp - sn * arq;
  A.o[oqr] = sn * arp + cs * arq;
  if (V) {
    for (int i = 0; i < 3; ++i) {
      const double vp = (*V)[i][p];
      const double vq = (*V)[i][q];
      (*V)[i][p] = cs * vp - sn * vq;
      (*V)[i][q] = sn * vp + cs * vq;
    }
  }
}

// True when every off-diagonal entry would be set to zero by the negligible
// rule of rotate: a further sweep would then change neither the diagonal nor
// V, so the iteration may end here with the same result.
inline bool all_negligible(const Sym3& A) {
  auto negligible = [&A](int o, int p, int q) {
    const double ag = std::fabs(A.o[o]);
    return ag <= kNegligible * std::fabs(A.d[p]) && ag <= kNegligible * std::fabs(A.d[q]);
  };
  return negligible(0, 0, 1) && negligible(1, 1, 2) && negligible(2, 0, 2);
}

// Cyclic Jacobi on the stress matrix built from Sig. On return d holds the
// diagonal (unsorted principal values); when V is given its columns are the
// matching eigenvectors. eig_3 and eig_3a share it, so that with the same
// factor they make the same rotations and return the same values.
void jacobi(const double* Sig, double factor, Mat3* V, double d[3]) {
  Sym3 A = {{Sig[0], Sig[1], Sig[2]}, {Sig[3], Sig[4], Sig[5]}};
  if (V) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) (*V)[r][c] = (r == c) ? 1.0 : 0.0;
  }
  double amax = 0.0;
  for (int i = 0; i < 6; ++i) amax = std::max(amax, std::fabs(Sig[i]));
  double tol = factor * amax; // fixed for the whole iteration

  int exponent = 0;
  if (std::isfinite(amax) && (amax > kScaleAbove || (amax < kScaleBelow && amax > 0.0))) {
    exponent = std::ilogb(amax);
    for (double& x : A.d) x = std::scalbn(x, -exponent);
    for (double& x : A.o) x = std::scalbn(x, -exponent);
    tol = std::scalbn(tol, -exponent);
  }

  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    if (std::fabs(A.o[0]) + std::fabs(A.o[1]) + std::fabs(A.o[2]) <= tol) break;
    if (sweep > 0 && all_negligible(A)) break;
    rotate(A, V, 0, 1, 0, 2, 1); // pair (1,2), third axis 3
    rotate(A, V, 1, 2, 1, 0, 2); // pair (2,3), third axis 1
    rotate(A, V, 0, 2, 2, 0, 1); // pair (1,3), third axis 2
  }
  for (int k = 0; k < 3; ++k) d[k] = exponent ? std::scalbn(A.d[k], exponent) : A.d[k];
}

void mean_and_deviatoric(const double d[3], double& P, double& Q) {
  P = mean_stress(d[0], d[1], d[2]);
  const double a = d[0] - d[1];
  const double b = d[1] - d[2];
  const double c = d[2] - d[0];
  Q = std::sqrt((a * a + b * b + c * c) / 2.0);
}

// Three compare-and-exchange steps (1,2), (2,3), (1,2); equal values keep
// their axis order. axis[k] follows the value in slot k.
void sort3(double d[3], int axis[3]) {
  constexpr int kSteps[3] = {0, 1, 0};
  for (const int s : kSteps) {
    if (d[s] > d[s + 1]) {
      std::swap(d[s], d[s + 1]);
      std::swap(axis[s], axis[s + 1]);
    }
  }
}

} // namespace

double mean_stress(const double& a, const double& b, const double& c) {
  const double sum = a + b + c;
  return flavour.mean_by_third ? sum * kOneThird : sum / 3.0;
}

void prnsig(const int& iOpt, const double* Sig, double* xN1, double* xN2, double* xN3,
            double& Sig1, double& Sig2, double& Sig3, double& P, double& Q) {
  constexpr int kStandardTol = 0;
  if (iOpt == kWithDirections)
    eig_3(kStandardTol, Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3, P, Q);
  else
    eig_3a(kStandardTol, Sig, Sig1, Sig2, Sig3, P, Q);
}

namespace {

// The sorted values and their directions from the diagonal d and vectors V.
void sorted_with_directions(double d[3], const Mat3& V, double* xN1, double* xN2, double* xN3,
                            double& Sig1, double& Sig2, double& Sig3) {
  int axis[3] = {0, 1, 2};
  sort3(d, axis);
  Sig1 = d[0];
  Sig2 = d[1];
  Sig3 = d[2];
  double* const xN[3] = {xN1, xN2, xN3};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) xN[k][i] = V[i][axis[k]];
}

} // namespace

void principal_directions(const double* Sig, double* xN1, double* xN2, double* xN3,
                          double& Sig1, double& Sig2, double& Sig3) {
  Mat3 V;
  double d[3];
  jacobi(Sig, kJacobiTolFactor, &V, d);
  sorted_with_directions(d, V, xN1, xN2, xN3, Sig1, Sig2, Sig3);
}

namespace {

// Below this share of |m| + 2 rho, a bound on the largest principal stress
// (in size), the deviatoric part is too small for directions from the
// invariants: the rounding of the mean stress alone moves them too far.
constexpr double kTooHydrostatic = 1e-2;
// A pair of values at least this share of rho apart is split well enough by
// the quadratic of the invariants; a closer pair is split from the stress
// with the third direction taken out.
constexpr double kWellSplit = 0.05;

inline double dot3(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// 2 cos(acos(x)/3) for x in [0, 1], the largest root of y^3 - 3y = 2x, to
// 1.2e-11: a fitted polynomial of degree 11 in Estrin's form (short chains
// of products). The function is smooth on [0, 1]: the root stays simple
// there (y >= sqrt 3).
inline double largest_root_estimate(const double& x) {
  constexpr double a[12] = {1.7320508075808254,    0.3333333298820914,
                            -0.09622487790314302,  0.04937951212881692,
                            -0.031151789369013787, 0.02175242749717074,
                            -0.015743600492948345, 0.010908726555738579,
                            -0.006513085666209112, 0.002955107029435811,
                            -0.0008665023440231365, 0.00011994510773546774};
  const double x2 = x * x;
  const double x4 = x2 * x2;
  const double p01 = (a[0] + a[1] * x) + x2 * (a[2] + a[3] * x);
  const double p45 = (a[4] + a[5] * x) + x2 * (a[6] + a[7] * x);
  const double p89 = (a[8] + a[9] * x) + x2 * (a[10] + a[11] * x);
  return (p01 + x4 * p45) + (x4 * x4) * p89;
}

// 1/(3 (y^2 - 1)) for that root, to 2.6e-6 of itself: the reciprocal slope
// of y^3 - 3y - 2x there, for a Newton step that needs no division after
// the estimate (a slope this close still leaves the step's result within
// 1e-16 of the root).
inline double reciprocal_slope_estimate(const double& x) {
  constexpr double a[7] = {0.1666662371401622,   -0.0961825554021978, 0.0733614128012317,
                           -0.05766988216685517, 0.03898694605620429, -0.01792658178503842,
                           0.0038757586339088646};
  const double x2 = x * x;
  const double x4 = x2 * x2;
  return ((a[0] + a[1] * x) + x2 * (a[2] + a[3] * x)) +
         x4 * ((a[4] + a[5] * x) + x2 * a[6]);
}

// The third invariant of the deviator, its determinant.
inline double deviator_J3(const PrincipalValues& pv) {
  const double* const s = pv.s;
  const double* const o = pv.o;
  return s[0] * (s[1] * s[2] - o[1] * o[1]) - o[0] * (o[0] * s[2] - o[1] * o[2]) +
         o[2] * (o[0] * o[1] - s[1] * o[2]);
}

} // namespace

bool deviatoric_shape(PrincipalValues& pv) {
  const double q = pv.J2 * kOneThird;
  if (!(q > 0.0)) return false;
  pv.rho = std::sqrt(q);
  pv.r = deviator_J3(pv) / (2.0 * q * pv.rho);
  pv.y = largest_root_estimate(std::min(std::fabs(pv.r), 1.0));
  pv.shaped = true;
  return true;
}

bool principal_values_closed_form(PrincipalValues& pv) {
  // (1 - 2k)^2 and k^2 for k = kTooHydrostatic: rho >= k (|m| + 2 rho) squared.
  constexpr double kRhoWeight = (1.0 - 2.0 * kTooHydrostatic) * (1.0 - 2.0 * kTooHydrostatic);
  constexpr double kMeanWeight = kTooHydrostatic * kTooHydrostatic;
  const double* const s = pv.s;
  const double* const o = pv.o;
  const double m = pv.m, J2 = pv.J2;
  const double q = J2 * kOneThird; // rho^2
  if (!(q * kRhoWeight >= kMeanWeight * m * m)) return false;
  // 1/q while the root is taken: r = J3 / (2 rho^3) = J3 rho / (2 q^2).
  const double inv_q = 1.0 / q;
  const double J3 = deviator_J3(pv);
  if (!pv.shaped) {
    pv.rho = std::sqrt(q);
    pv.r = J3 * pv.rho * (0.5 * inv_q * inv_q);
    pv.y = largest_root_estimate(std::min(std::fabs(pv.r), 1.0));
  }
  const double rho = pv.rho, r = pv.r, y = pv.y;

  // The deviatoric roots are rho y with y^3 - 3y = 2r, r = J3 / (2 rho^3).
  // The root of largest size (the largest one for r >= 0, else the
  // smallest) is simple even when the other two meet, so it comes out
  // accurately: the estimate, then one Newton step on mu^3 - J2 mu - J3,
  // whose slope there is at least 6 rho^2.
  const double step = reciprocal_slope_estimate(std::min(std::fabs(r), 1.0)) * inv_q;
  double mu = r < 0.0 ? -rho * y : rho * y;
  mu -= ((mu * mu - J2) * mu - J3) * step;
  // The other two: sum -mu and product mu^2 - J2, so apart by the root of
  // 4 J2 - 3 mu^2. Near a double root that difference cancels; the pair is
  // then split from the deviator with the odd direction taken out.
  const double disc = 4.0 * J2 - 3.0 * mu * mu;
  double split = std::sqrt(std::max(disc, 0.0));
  pv.odd = r < 0.0 ? 0 : 2;
  pv.mu[pv.odd] = mu;
  if (!(split >= kWellSplit * rho)) {
    double P[6];
    if (!principal_projector(pv, pv.odd, P)) return false;
    // D = S + (mu/2) I - (3 mu / 2) P has the values 0 and +-split/2.
    const double h = mu / 2.0, k = 1.5 * mu;
    const double D[6] = {s[0] + h - k * P[0], s[1] + h - k * P[1], s[2] + h - k * P[2],
                         o[0] - k * P[3],     o[1] - k * P[4],     o[2] - k * P[5]};
    const double frobenius = D[0] * D[0] + D[1] * D[1] + D[2] * D[2] +
                             2.0 * (D[3] * D[3] + D[4] * D[4] + D[5] * D[5]);
    split = std::sqrt(2.0 * frobenius);
  }
  const int low = pv.odd == 0 ? 1 : 0;
  pv.mu[low] = (-mu - split) / 2.0;
  pv.mu[low + 1] = (-mu + split) / 2.0;
  for (int k = 0; k < 3; ++k) pv.value[k] = m + pv.mu[k];
  return true;
}

bool principal_projector(const PrincipalValues& pv, int k, double P[6]) {
  // The rows of the shifted deviator S - mu_k I are orthogonal to the k-th
  // direction; the longest cross product of two of them is the best-placed
  // multiple of it.
  const double* const o = pv.o;
  const double mu = pv.mu[k];
  const double r0[3] = {pv.s[0] - mu, o[0], o[2]};
  const double r1[3] = {o[0], pv.s[1] - mu, o[1]};
  const double r2[3] = {o[2], o[1], pv.s[2] - mu};
  double c[3][3];
  crossprod(r0, r1, c[0]);
  crossprod(r0, r2, c[1]);
  crossprod(r1, r2, c[2]);
  const double n[3] = {dot3(c[0], c[0]), dot3(c[1], c[1]), dot3(c[2], c[2])};
  int best = n[1] > n[0] ? 1 : 0;
  if (n[2] > n[best]) best = 2;
  if (!(n[best] > 0.0)) return false;
  const double* v = c[best];
  const double inv = 1.0 / n[best];
  P[0] = v[0] * v[0] * inv;
  P[1] = v[1] * v[1] * inv;
  P[2] = v[2] * v[2] * inv;
  P[3] = v[0] * v[1] * inv;
  P[4] = v[1] * v[2] * inv;
  P[5] = v[0] * v[2] * inv;
  return true;
}

void eig_3(const int& /*iTol*/, const double* Sig, double* xN1, double* xN2, double* xN3,
           double& Sig1, double& Sig2, double& Sig3, double& P, double& Q) {
  Mat3 V;
  double d[3];
  jacobi(Sig, kJacobiTolFactor, &V, d);
  mean_and_deviatoric(d, P, Q);
  sorted_with_directions(d, V, xN1, xN2, xN3, Sig1, Sig2, Sig3);
}

void eig_3a(const int& iTol, const double* Sig, double& Sig1, double& Sig2, double& Sig3,
            double& P, double& Q) {
  const double factor = (iTol == kFineTolSelector) ? kJacobiTolFactorFine : kJacobiTolFactor;
  double d[3];
  jacobi(Sig, factor, nullptr, d);
  mean_and_deviatoric(d, P, Q);
  int axis[3] = {0, 1, 2};
  sort3(d, axis);
  Sig1 = d[0];
  Sig2 = d[1];
  Sig3 = d[2];
}

void carsig(const double& Sig1, const double& Sig2, const double& Sig3, const double* xN1,
            const double* xN2, const double* xN3, double* Sig) {
  // M = T (D T^T) with T = [xN1 xN2 xN3] and D = diag(Sig1, Sig2, Sig3),
  // summed in the order of the general product but without its products
  // with the zeros of D, which add nothing; each sum starts from +0 as the
  // product's does, so the signs of zero results are the same too. Only the
  // six entries the stress vector takes are formed.
  const double s[3] = {Sig1, Sig2, Sig3};
  const double* const xN[3] = {xN1, xN2, xN3};
  double W[3][3]; // W[k][j] = s_k xN_k(j), row k of D T^T
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) W[k][j] = 0.0 + s[k] * xN[k][j];
  auto M = [&](int i, int j) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += xN[k][i] * W[k][j];
    return sum;
  };
  // Shear from the lower triangle: M21, M32, M31.
  Sig[0] = M(0, 0);
  Sig[1] = M(1, 1);
  Sig[2] = M(2, 2);
  Sig[3] = M(1, 0);
  Sig[4] = M(2, 1);
  Sig[5] = M(2, 0);
}

// ---- Bounds on the principal stresses ------------------------------------

namespace {

constexpr double kSqrt3 = 1.7320508075688772;
// Each minor of Sylvester's test must clear its rounding error, bounded by
// this fraction of the sum of the magnitudes of its terms (some 1e3 times
// the worst case of a few units of rounding per product and sum).
constexpr double kMinorSlack = 1e-12;
// Within these magnitudes the minors' triple products neither overflow nor
// underflow, so the error bound holds.
constexpr double kBoundsLargest = 1e90;
constexpr double kBoundsSmallest = 1e-90;

// Sylvester's test on the symmetric matrix with diagonal m and upper entries
// o (as Sym3), each leading minor clear of its rounding error.
bool positive_definite(const double m[3], const double o[3]) {
  const double m12 = o[0], m23 = o[1], m13 = o[2];
  if (!(m[0] > 0.0)) return false;
  const double d2 = m[0] * m[1] - m12 * m12;
  const double e2 = std::fabs(m[0] * m[1]) + m12 * m12;
  if (!(d2 > kMinorSlack * e2)) return false;
  const double t1 = m[0] * m[1] * m[2];
  const double t2 = 2.0 * m12 * m23 * m13;
  const double t3 = m[0] * m23 * m23;
  const double t4 = m[1] * m13 * m13;
  const double t5 = m[2] * m12 * m12;
  const double d3 = t1 + t2 - t3 - t4 - t5;
  const double e3 =
      std::fabs(t1) + std::fabs(t2) + std::fabs(t3) + std::fabs(t4) + std::fabs(t5);
  return d3 > kMinorSlack * e3;
}

// Within these magnitudes the error bound of the minors holds.
bool testable(const double* Sig, const double& shift) {
  double amax = std::fabs(shift);
  for (int i = 0; i < 6; ++i) amax = std::max(amax, std::fabs(Sig[i]));
  return amax < kBoundsLargest && amax > kBoundsSmallest;
}

} // namespace

void principal_range_estimate(const double* Sig, double& SigMin, double& SigMax) {
  // Trigonometric solution of the deviatoric cubic xi^3 - J2 xi - J3 = 0.
  const double m = (Sig[0] + Sig[1] + Sig[2]) / 3.0;
  const double s11 = Sig[0] - m, s22 = Sig[1] - m, s33 = Sig[2] - m;
  const double s12 = Sig[3], s23 = Sig[4], s13 = Sig[5];
  const double J2 = (s11 * s11 + s22 * s22 + s33 * s33) / 2.0 + s12 * s12 + s23 * s23 + s13 * s13;
  if (!(J2 > 0.0)) {
    SigMin = SigMax = m;
    return;
  }
  const double J3 = s11 * (s22 * s33 - s23 * s23) - s12 * (s12 * s33 - s23 * s13) +
                    s13 * (s12 * s23 - s22 * s13);
  const double rho = std::sqrt(J2 / 3.0); // the roots are 2 rho cos(theta + 2 pi k / 3)
  const double r = std::clamp(J3 / (2.0 * rho * rho * rho), -1.0, 1.0);
  const double theta = std::acos(r) / 3.0; // in [0, pi/3]
  const double c = std::cos(theta);
  const double s = std::sqrt(std::max(0.0, 1.0 - c * c)); // sin(theta) >= 0
  SigMax = m + 2.0 * rho * c;
  SigMin = m - rho * (c + kSqrt3 * s); // 2 rho cos(theta + 2 pi / 3)
}

bool principal_below(const double* Sig, const double& hi) {
  if (!testable(Sig, hi)) return false;
  const double m[3] = {hi - Sig[0], hi - Sig[1], hi - Sig[2]};
  const double o[3] = {-Sig[3], -Sig[4], -Sig[5]};
  return positive_definite(m, o); // hi I - A
}

bool principal_above(const double* Sig, const double& lo) {
  if (!testable(Sig, lo)) return false;
  const double m[3] = {Sig[0] - lo, Sig[1] - lo, Sig[2] - lo};
  const double o[3] = {Sig[3], Sig[4], Sig[5]};
  return positive_definite(m, o); // A - lo I
}

// ---- Matrix inversion ----------------------------------------------------

void matinvpiv(const double* A, double* Ainv, const int& n) {
  if (n <= 0) return;
  const std::size_t N = static_cast<std::size_t>(n);
  const std::size_t NN = N * N;
  auto at = [N](double* M, std::size_t i, std::size_t j) -> double& { return M[j * N + i]; };

  std::unique_ptr<double[]> work;
  if (NN <= std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double))
    work.reset(new (std::nothrow) double[NN]);
  if (!work) {
    // No storage for the work matrix: say so in the result rather than
    // return a stale or partial inverse.
    std::fill_n(Ainv, NN, std::numeric_limits<double>::quiet_NaN());
    return;
  }
  double* W = work.get();
  // Copy before the first write to Ainv, so Ainv may be A.
  std::copy_n(A, NN, W);
  std::fill_n(Ainv, NN, 0.0);
  for (std::size_t k = 0; k < N; ++k) at(Ainv, k, k) = 1.0;

  for (std::size_t i = 0; i < N; ++i) {
    std::size_t v = i;
    for (std::size_t k = i + 1; k < N; ++k)
      if (std::fabs(at(W, k, i)) > std::fabs(at(W, v, i))) v = k;
    if (v != i) {
      for (std::size_t c = 0; c < N; ++c) {
        std::swap(at(W, i, c), at(W, v, c));
        std::swap(at(Ainv, i, c), at(Ainv, v, c));
      }
    }
    // No singularity test: a zero pivot spreads Inf/NaN through Ainv.
    const double piv = at(W, i, i);
    if (flavour.pivot_by_reciprocal) {
      const double rpiv = 1.0 / piv;
      for (std::size_t c = 0; c < N; ++c) {
        at(W, i, c) *= rpiv;
        at(Ainv, i, c) *= rpiv;
      }
    } else {
      for (std::size_t c = 0; c < N; ++c) {
        at(W, i, c) /= piv;
        at(Ainv, i, c) /= piv;
      }
    }
    for (std::size_t j = 0; j < N; ++j) {
      if (j == i) continue;
      const double f = at(W, j, i); // before row j changes
      for (std::size_t c = 0; c < N; ++c) {
        at(W, j, c) -= f * at(W, i, c);
        at(Ainv, j, c) -= f * at(Ainv, i, c);
      }
    }
  }
}

// ---- Diagnostic log ------------------------------------------------------

std::atomic<int> iounit{0};

namespace {

constexpr int kLogUnit = 1;
constexpr std::size_t kLogBufferSize = 4096;
constexpr std::size_t kLineBufferSize = 512;
constexpr int kNameAttempts = 10;
constexpr char kLogBaseName[] = "korbex";
constexpr unsigned kLowByteMask = 0xFFu;

// The log's state: the open file, its name and its stdio buffer.
std::FILE* g_log = nullptr;
char g_log_name[kLogNameLength + 1] = {};
char g_log_buffer[kLogBufferSize];
bool g_failure_reported = false;

// The library never closes the log itself; it is closed when the library is
// unloaded (or the process ends). Closing it here, while the buffer above
// still exists, writes out what is left: the C runtime's own flush at exit
// would come after an unloaded library's buffer is gone.
struct LogCloser {
  ~LogCloser() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
  }
} g_log_closer;
// Serialises whole writer calls so lines from different threads never
// interleave. A spin lock: std::mutex would pull a threads DLL into the
// Windows build.
std::atomic_flag g_log_lock = ATOMIC_FLAG_INIT;

class LogLock {
 public:
  LogLock() {
    while (g_log_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~LogLock() { g_log_lock.clear(std::memory_order_release); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
};

// A line assembled in a fixed buffer; text past the buffer is passed on to
// the file in pieces, so long labels are not cut. A null file drops output.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* file) : file_(file) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void put(char c) {
    if (len_ == kLineBufferSize) spill();
    buf_[len_++] = c;
  }
  void put(std::string_view text) {
    for (const char c : text) put(c);
  }
  void put(const char* text, std::size_t n) { put(std::string_view(text, n)); }
  void end_line() {
    put('\n');
    spill();
  }

 private:
  void spill() {
    // Write errors on the log are ignored: diagnostics must not stop a run.
    if (file_ && len_ > 0) (void)std::fwrite(buf_, 1, len_, file_);
    len_ = 0;
  }

  std::FILE* file_;
  char buf_[kLineBufferSize];
  std::size_t len_ = 0;
};

// The file of a writer call, or null when the output is to be dropped.
std::FILE* log_for_unit(int unit) { return unit == kLogUnit ? g_log : nullptr; }

// Runs write(file) under the log lock when unit names an open log; a unit of
// 0 or less means "do not write" and takes no lock.
template <class Write>
void write_to_unit(const int& unit, Write write) {
  if (unit <= 0) return;
  LogLock lock;
  if (std::FILE* file = log_for_unit(unit)) write(file);
}

// Label length without trailing blanks.
std::size_t trimmed_length(std::string_view text) {
  std::size_t m = text.size();
  while (m > 0 && text[m - 1] == ' ') --m;
  return m;
}

constexpr std::size_t kNumberChars = 32;

void put_integer(LineWriter& line, int value) {
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  line.put(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Text of a non-finite real, or null for a finite one.
const char* non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0.0 ? "-Infinity" : "Infinity";
  return nullptr;
}

void put_real(LineWriter& line, double value) {
  if (const char* text = non_finite_text(value)) {
    line.put(text);
    return;
  }
  // Shortest decimal form that reads back to the same double.
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  line.put(buf, static_cast<std::size_t>(res.ptr - buf));
}

void put_items(LineWriter& line, std::initializer_list<LogItem> items) {
  line.put(' ');
  bool first = true;
  for (const LogItem& item : items) {
    if (!first) line.put(' ');
    first = false;
    switch (item.kind) {
    case LogItem::Kind::Text: line.put(item.text); break;
    case LogItem::Kind::Integer: put_integer(line, item.integer); break;
    case LogItem::Kind::Real: put_real(line, item.real); break;
    }
  }
}

void free_line_locked(std::FILE* file, std::initializer_list<LogItem> items) {
  LineWriter line(file);
  put_items(line, items);
  line.end_line();
}

void empty_line_locked(std::FILE* file) {
  LineWriter line(file);
  line.end_line();
}

void fill(char* out, int width, char c) {
  for (int i = 0; i < width; ++i) out[i] = c;
}

// Right-aligns text of length n in a field, or fills it with '*'.
void right_align(const char* text, int n, int width, char* out) {
  if (n > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - n, ' ');
  std::memcpy(out + (width - n), text, static_cast<std::size_t>(n));
}

bool right_align_non_finite(double value, int width, char* out) {
  const char* text = non_finite_text(value);
  if (!text) return false;
  right_align(text, static_cast<int>(std::strlen(text)), width, out);
  return true;
}

// Value layouts: start columns (from 1) of the fields, and the field width
// (and decimals of E fields).
struct Layout {
  const int* starts;
  int per_line;
  int width;
  int decimals;
};
constexpr int kLayout1[] = {9, 20, 31, 43, 54, 65};
constexpr int kLayout2[] = {3, 14, 25, 37, 48, 59};
constexpr int kLayout3[] = {2, 15, 28, 41, 54};
constexpr int kLayout4[] = {4, 8, 12, 16, 20, 27, 31, 35, 39, 43};
constexpr Layout kLabelValues{kLayout1, 6, 10, 3}; // E10.3
constexpr Layout kValuesOnly{kLayout2, 6, 10, 3};  // E10.3
constexpr Layout kFiveReals{kLayout3, 5, 12, 5};   // E12.5
constexpr Layout kTenIntegers{kLayout4, 10, 4, 0}; // I4
constexpr int kLeadWidth = 8; // columns 1-8 of layout 1: label or row number
constexpr int kRowNumberWidth = 4;
constexpr std::string_view kBlankLead = "        "; // continuation lines, columns 1-8
constexpr int kLayoutLineChars = 80; // longest layout line is 74 columns

// Reals go into E fields, integers into I fields.
void format_field(const Layout& layout, double value, char* out) {
  format_e_field(value, layout.width, layout.decimals, out);
}
void format_field(const Layout& layout, int value, char* out) {
  format_i_field(value, layout.width, out);
}

// Writes the values in a layout, per_line to a line. `lead` (may be empty)
// goes into column 1 of the first line only. With n <= 0 and a lead, one
// line holding only the lead; with n <= 0 and no lead, nothing.
template <typename Value>
void layout_lines_locked(std::FILE* file, const Layout& layout, std::string_view lead,
                         const Value* values, int n) {
  if (n <= 0) {
    if (!lead.empty()) {
      LineWriter line(file);
      line.put(lead);
      line.end_line();
    }
    return;
  }
  for (int first = 0; first < n; first += layout.per_line) {
    char buf[kLayoutLineChars];
    fill(buf, kLayoutLineChars, ' ');
    if (first == 0) {
      // Only the lead's first columns can show: the values start at a fixed
      // column and overwrite any (blank) rest of a short label.
      const std::size_t shown = std::min<std::size_t>(lead.size(), kLeadWidth);
      for (std::size_t c = 0; c < shown; ++c) buf[c] = lead[c];
    }
    const int count = std::min(layout.per_line, n - first);
    int end = 0;
    for (int k = 0; k < count; ++k) {
      const int col = layout.starts[k] - 1;
      format_field(layout, values[first + k], buf + col);
      end = col + layout.width;
    }
    LineWriter line(file);
    line.put(buf, static_cast<std::size_t>(end));
    line.end_line();
  }
}

} // namespace

void format_e_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return;
  if (right_align_non_finite(value, width, out)) return;
  // sign, digit, point, decimals, then E+dd or +ddd: decimals + 7 columns.
  constexpr int kExtraChars = 7;
  constexpr int kTwoDigitLimit = 100;
  if (decimals < 0 || decimals + kExtraChars > width) {
    fill(out, width, '*');
    return;
  }
  const double magnitude = std::fabs(value); // -0.0 is written as zero
  // to_chars, not printf: the decimal point and the rounding then depend
  // neither on the host's locale nor on its floating-point rounding mode,
  // and every deliverable's C runtime writes the same digits.
  char tmp[kNumberChars * 2];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, magnitude,
                                 std::chars_format::scientific, decimals);
  const char* e = res.ec == std::errc{}
                      ? static_cast<const char*>(std::memchr(tmp, 'e', res.ptr - tmp))
                      : nullptr;
  int exponent = 0;
  if (!e || std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent).ec != std::errc{}) {
    fill(out, width, '*');
    return;
  }
  const int mantissa_len = static_cast<int>(e - tmp);
  char field[kNumberChars * 2];
  int n = 0;
  field[n++] = (value < 0.0) ? '-' : ' ';
  std::memcpy(field + n, tmp, static_cast<std::size_t>(mantissa_len));
  n += mantissa_len;
  const int mag = std::abs(exponent);
  if (mag < kTwoDigitLimit) {
    field[n++] = 'E';
    field[n++] = exponent < 0 ? '-' : '+';
    field[n++] = static_cast<char>('0' + mag / 10);
    field[n++] = static_cast<char>('0' + mag % 10);
  } else {
    // Three exponent digits take the column of the 'E'.
    field[n++] = exponent < 0 ? '-' : '+';
    field[n++] = static_cast<char>('0' + mag / 100);
    field[n++] = static_cast<char>('0' + (mag / 10) % 10);
    field[n++] = static_cast<char>('0' + mag % 10);
  }
  right_align(field, n, width, out);
}

void format_f_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return;
  if (right_align_non_finite(value, width, out)) return;
  if (decimals < 0) {
    fill(out, width, '*');
    return;
  }
  const double v = (value == 0.0) ? 0.0 : value; // -0.0 is written as zero
  // Locale- and rounding-mode-independent, as the E field.
  char tmp[kLineBufferSize];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) {
    fill(out, width, '*');
    return;
  }
  right_align(tmp, static_cast<int>(res.ptr - tmp), width, out);
}

void format_i_field(int value, int width, char* out) {
  if (width <= 0) return;
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  right_align(buf, static_cast<int>(res.ptr - buf), width, out);
}

void openlog(const int* OutputDir, const int& OutputDirLen) {
  LogLock lock;
  if (g_log) {
    std::fclose(g_log);
    g_log = nullptr;
  }
  g_log_name[0] = '\0';

  char dir[kLogNameLength];
  std::memset(dir, ' ', sizeof dir);
  const int n = std::clamp(OutputDirLen, 0, kLogNameLength);
  for (int k = 0; k < n; ++k)
    dir[k] = static_cast<char>(static_cast<unsigned>(OutputDir[k]) & kLowByteMask);

  // dir(1:n) // "korbex" // suffix, cut to 255 characters, trailing blanks
  // dropped.
  char name[kLogNameLength + 1];
  auto make_name = [&](char suffix) {
    std::size_t len = 0;
    auto add = [&](char c) {
      if (len < static_cast<std::size_t>(kLogNameLength)) name[len++] = c;
    };
    for (int k = 0; k < n; ++k) add(dir[k]);
    for (const char* p = kLogBaseName; *p; ++p) add(*p);
    if (suffix) add(suffix);
    while (len > 0 && name[len - 1] == ' ') --len;
    name[len] = '\0';
  };

  make_name('\0');
  bool found = false;
  int last_errno = 0;
  // A character of code 0 would end the file name early and could open and
  // delete some other file: no such name is usable.
  const bool usable = std::memchr(dir, '\0', static_cast<std::size_t>(n)) == nullptr;
  for (int k = 1; usable && k <= kNameAttempts; ++k) {
    // Probe: the name can be created and deleted, so no other process holds
    // it and an old log is discarded.
    errno = 0;
    if (std::FILE* probe = std::fopen(name, "ab")) {
      const bool held = held_elsewhere(probe);
      std::fclose(probe);
      errno = held ? EBUSY : 0;
      if (!held && std::remove(name) == 0) {
        found = true;
        break;
      }
    }
    last_errno = errno;
    if (k < kNameAttempts) make_name(static_cast<char>('0' + k));
  }

  if (found) {
    errno = 0;
    g_log = std::fopen(name, "w");
    last_errno = errno;
  }
  if (g_log) {
    hold(g_log);
    std::setvbuf(g_log, g_log_buffer, _IOFBF, kLogBufferSize);
    std::memcpy(g_log_name, name, sizeof name);
    return;
  }
  // The run goes on without a log; the writers drop their output.
  if (!g_failure_reported) {
    g_failure_reported = true;
    const char* reason = !usable     ? "the folder name holds a character of code 0"
                         : last_errno ? std::strerror(last_errno)
                                      : "unknown error";
    std::fprintf(stderr, "%s: the diagnostic log could not be created as \"%s\": %s\n",
                 flavour.name, name, reason);
    std::fflush(stderr);
  }
}

std::string_view log_file_name() { return std::string_view(g_log_name); }

void wrival(const int& unit, std::string_view label, const double& value) {
  write_to_unit(unit, [&](std::FILE* file) { free_line_locked(file, {label, value}); });
}

void wriivl(const int& unit, std::string_view label, const int& value) {
  write_to_unit(unit, [&](std::FILE* file) { free_line_locked(file, {label, value}); });
}

namespace {

// A free-form line with the label, then the values in the layout; one empty
// line when there are none.
template <class Value>
void label_line_then_values_locked(std::FILE* file, const Layout& layout, std::string_view label,
                                   const Value* values, const int& n) {
  free_line_locked(file, {label});
  if (n <= 0) {
    empty_line_locked(file);
    return;
  }
  layout_lines_locked(file, layout, {}, values, n);
}

} // namespace

void wriivc(const int& unit, std::string_view label, const int* values, const int& n) {
  write_to_unit(unit, [&](std::FILE* file) {
    label_line_then_values_locked(file, kTenIntegers, label, values, n);
  });
}

namespace {

// A label of up to six characters leads the first line of values; a longer
// one gets a line of its own.
void label_and_values_locked(std::FILE* file, std::string_view label, const double* values,
                             const int& n) {
  constexpr std::size_t kShortLabel = 6;
  if (trimmed_length(label) > kShortLabel)
    return label_line_then_values_locked(file, kValuesOnly, label, values, n);
  if (n <= 0) {
    LineWriter line(file);
    line.put(label);
    line.end_line();
    return;
  }
  layout_lines_locked(file, kLabelValues, label, values, n);
}

} // namespace

void wrivec(const int& unit, std::string_view label, const double* values, const int& n) {
  write_to_unit(unit,
                [&](std::FILE* file) { label_and_values_locked(file, label, values, n); });
}

void wrivec5(const int& unit, std::string_view label, const double* values, const int& n) {
  write_to_unit(unit, [&](std::FILE* file) {
    label_line_then_values_locked(file, kFiveReals, label, values, n);
  });
}

namespace {

// Label line, then each row under its I4 row number, six values a line.
void matrix_rows_locked(std::FILE* file, std::string_view label, const double* matrix,
                        const int& ld, const int& nRows, const int& nCols) {
  free_line_locked(file, {label});
  constexpr int kMaxCols = 6; // a row is copied to the stack one line at a time
  for (int i = 0; i < nRows; ++i) {
    char number[kRowNumberWidth];
    format_i_field(i + 1, kRowNumberWidth, number);
    const std::string_view lead(number, kRowNumberWidth);
    if (nCols <= 0) {
      layout_lines_locked<double>(file, kLabelValues, lead, nullptr, 0);
      continue;
    }
    // Row i is strided in storage: gather one line's values at a time.
    for (int first = 0; first < nCols; first += kMaxCols) {
      double row[kMaxCols];
      const int count = std::min(kMaxCols, nCols - first);
      for (int k = 0; k < count; ++k)
        row[k] = matrix[static_cast<std::ptrdiff_t>(first + k) * ld + i];
      layout_lines_locked(file, kLabelValues, first == 0 ? lead : kBlankLead,
                          row, count);
    }
  }
}

} // namespace

void wrimat(const int& unit, std::string_view label, const double* matrix, const int& ld,
            const int& nRows, const int& nCols) {
  write_to_unit(unit, [&](std::FILE* file) {
    matrix_rows_locked(file, label, matrix, ld, nRows, nCols);
  });
}

void write_free_line(std::initializer_list<LogItem> items) {
  LogLock lock;
  if (!g_log) return;
  free_line_locked(g_log, items);
}

void write_log_line(std::string_view line) {
  LogLock lock;
  if (!g_log) return;
  LineWriter writer(g_log);
  writer.put(line);
  writer.end_line();
}

void flush_log() {
  LogLock lock;
  if (g_log) std::fflush(g_log);
}

// ---- Stop path -----------------------------------------------------------

[[noreturn]] void stop_process(std::string_view stop_text) {
  std::fwrite(stop_text.data(), 1, stop_text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  flush_log();
  std::exit(EXIT_FAILURE);
}

} // namespace soil
