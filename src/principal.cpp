// Principal stresses and back-rotation: the Jacobi decomposition, the
// closed-form principal values and projectors of the fast path, and bounds
// on the principal stresses for elastic decisions. Relies on the kernels.
#include "usrlib.h"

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

namespace {

// Below this share of |m| + 2 rho, a bound on the largest principal stress
// (in size), the deviatoric part is too small for directions from the
// invariants: the rounding of the mean stress alone moves them too far.
constexpr double kTooHydrostatic = 1e-2;
// A pair of values at least this share of rho apart is split well enough by
// the quadratic of the invariants; a closer pair is split from the stress
// with the third direction taken out.
constexpr double kWellSplit = 0.05;

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// 2 cos(acos(x)/3) for x in [0, 1], the largest root of y^3 - 3y = 2x, to
// 1.2e-11: a fitted polynomial of degree 11 in Estrin's form (short chains
// of products). The function is smooth on [0, 1]: the root stays simple
// there (y >= sqrt 3).
inline double largest_root_estimate(const double& x) {
  constexpr double a[12] = {1.7320508075808254,    0.3333333298820914,     -0.09622487790314302,
                            0.04937951212881692,   -0.031151789369013787,  0.02175242749717074,
                            -0.015743600492948345, 0.010908726555738579,   -0.006513085666209112,
                            0.002955107029435811,  -0.0008665023440231365, 0.00011994510773546774};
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
  constexpr double a[7] = {0.1666662371401622,  -0.0961825554021978,  0.0733614128012317,   -0.05766988216685517,
                           0.03898694605620429, -0.01792658178503842, 0.0038757586339088646};
  const double x2 = x * x;
  const double x4 = x2 * x2;
  return ((a[0] + a[1] * x) + x2 * (a[2] + a[3] * x)) + x4 * ((a[4] + a[5] * x) + x2 * a[6]);
}

// The third invariant of the deviator, its determinant.
inline double deviator_J3(const PrincipalValues& pv) {
  const double* const s = pv.s;
  const double* const o = pv.o;
  return s[0] * (s[1] * s[2] - o[1] * o[1]) - o[0] * (o[0] * s[2] - o[1] * o[2]) + o[2] * (o[0] * o[1] - s[1] * o[2]);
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
    const double frobenius = D[0] * D[0] + D[1] * D[1] + D[2] * D[2] + 2.0 * (D[3] * D[3] + D[4] * D[4] + D[5] * D[5]);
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
  const double e3 = std::fabs(t1) + std::fabs(t2) + std::fabs(t3) + std::fabs(t4) + std::fabs(t5);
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
  const double J3 = s11 * (s22 * s33 - s23 * s23) - s12 * (s12 * s33 - s23 * s13) + s13 * (s12 * s23 - s22 * s13);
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

} // namespace soil
