// Principal stresses and back-rotation: the Jacobi decomposition, the mean
// and deviatoric stress of its values, and the rebuild of a stress vector
// from principal values and directions.
#include "principal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flavour.h"

namespace soil {

// ---- Principal stresses and back-rotation --------------------------------

namespace {

constexpr double kJacobiTolFactor = 1e-20;     // standard convergence factor
constexpr double kJacobiTolFactorFine = 1e-50; // eig_3a with iTol = 1
constexpr int kJacobiMaxSweeps = 50;
constexpr int kFineTolSelector = 1;
constexpr int kWithDirections = 1;      // prnsig's iOpt asking for directions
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

void prnsig(const int& iOpt, const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
            double& Sig3, double& P, double& Q) {
  constexpr int kStandardTol = 0;
  if (iOpt == kWithDirections)
    eig_3(kStandardTol, Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3, P, Q);
  else
    eig_3a(kStandardTol, Sig, Sig1, Sig2, Sig3, P, Q);
}

namespace {

// The sorted values and their directions from the diagonal d and vectors V.
void sorted_with_directions(double d[3], const Mat3& V, double* xN1, double* xN2, double* xN3, double& Sig1,
                            double& Sig2, double& Sig3) {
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

void principal_directions(const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
                          double& Sig3) {
  Mat3 V;
  double d[3];
  jacobi(Sig, kJacobiTolFactor, &V, d);
  sorted_with_directions(d, V, xN1, xN2, xN3, Sig1, Sig2, Sig3);
}

// iTol is not read (principal.h).
void eig_3(const int& /*iTol*/, const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
           double& Sig3, double& P, double& Q) {
  Mat3 V;
  double d[3];
  jacobi(Sig, kJacobiTolFactor, &V, d);
  mean_and_deviatoric(d, P, Q);
  sorted_with_directions(d, V, xN1, xN2, xN3, Sig1, Sig2, Sig3);
}

void eig_3a(const int& iTol, const double* Sig, double& Sig1, double& Sig2, double& Sig3, double& P, double& Q) {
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

void carsig(const double& Sig1, const double& Sig2, const double& Sig3, const double* xN1, const double* xN2,
            const double* xN3, double* Sig) {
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

} // namespace soil
