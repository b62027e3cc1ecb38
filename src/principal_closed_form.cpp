// Principal stresses from the invariants in closed form: the deviatoric
// shape without trigonometry, the values with one Newton step on the
// cubic, and the projectors onto their directions. Model 2's stress update
// (mymod_mc) takes its fast path through here. Relies on the kernels.
#include "principal_closed_form.h"

#include <algorithm>
#include <cmath>

#include "kernels.h"

namespace soil {

namespace {

constexpr double kOneThird = 1.0 / 3.0; // the double nearest 1/3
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
  const double* const s = pv.deviator_normal;
  const double* const o = pv.shear;
  return s[0] * (s[1] * s[2] - o[1] * o[1]) - o[0] * (o[0] * s[2] - o[1] * o[2]) + o[2] * (o[0] * o[1] - s[1] * o[2]);
}

} // namespace

bool deviatoric_shape(PrincipalValues& pv) {
  const double q = pv.J2 * kOneThird;
  if (!(q > 0.0)) return false;
  pv.rho = std::sqrt(q);
  pv.cos_three_lode = deviator_J3(pv) / (2.0 * q * pv.rho);
  pv.root_over_rho = largest_root_estimate(std::min(std::fabs(pv.cos_three_lode), 1.0));
  pv.shape_formed = true;
  return true;
}

bool principal_values_closed_form(PrincipalValues& pv) {
  // (1 - 2k)^2 and k^2 for k = kTooHydrostatic: rho >= k (|m| + 2 rho) squared.
  constexpr double kRhoWeight = (1.0 - 2.0 * kTooHydrostatic) * (1.0 - 2.0 * kTooHydrostatic);
  constexpr double kMeanWeight = kTooHydrostatic * kTooHydrostatic;
  const double* const s = pv.deviator_normal;
  const double* const o = pv.shear;
  const double m = pv.m, J2 = pv.J2;
  const double q = J2 * kOneThird; // rho^2
  if (!(q * kRhoWeight >= kMeanWeight * m * m)) return false;
  // 1/q while the root is taken: r = J3 / (2 rho^3) = J3 rho / (2 q^2).
  const double inv_q = 1.0 / q;
  const double J3 = deviator_J3(pv);
  if (!pv.shape_formed) {
    pv.rho = std::sqrt(q);
    pv.cos_three_lode = J3 * pv.rho * (0.5 * inv_q * inv_q);
    pv.root_over_rho = largest_root_estimate(std::min(std::fabs(pv.cos_three_lode), 1.0));
  }
  const double rho = pv.rho, r = pv.cos_three_lode, y = pv.root_over_rho;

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
  // then split from the deviator with the direction of the value apart taken
  // out.
  const double disc = 4.0 * J2 - 3.0 * mu * mu;
  double split = std::sqrt(std::max(disc, 0.0));
  pv.apart = r < 0.0 ? 0 : 2;
  pv.deviatoric_value[pv.apart] = mu;
  if (!(split >= kWellSplit * rho)) {
    double P[6];
    if (!principal_projector(pv, pv.apart, P)) return false;
    // D = S + (mu/2) I - (3 mu / 2) P has the values 0 and +-split/2.
    const double h = mu / 2.0, k = 1.5 * mu;
    const double D[6] = {s[0] + h - k * P[0], s[1] + h - k * P[1], s[2] + h - k * P[2],
                         o[0] - k * P[3],     o[1] - k * P[4],     o[2] - k * P[5]};
    const double frobenius = D[0] * D[0] + D[1] * D[1] + D[2] * D[2] + 2.0 * (D[3] * D[3] + D[4] * D[4] + D[5] * D[5]);
    split = std::sqrt(2.0 * frobenius);
  }
  const int low = pv.apart == 0 ? 1 : 0;
  pv.deviatoric_value[low] = (-mu - split) / 2.0;
  pv.deviatoric_value[low + 1] = (-mu + split) / 2.0;
  for (int k = 0; k < 3; ++k) pv.value[k] = m + pv.deviatoric_value[k];
  return true;
}

bool principal_projector(const PrincipalValues& pv, int k, double P[6]) {
  // The rows of the shifted deviator S - mu_k I are orthogonal to the k-th
  // direction; the longest cross product of two of them is the best-placed
  // multiple of it.
  const double* const o = pv.shear;
  const double mu = pv.deviatoric_value[k];
  const double r0[3] = {pv.deviator_normal[0] - mu, o[0], o[2]};
  const double r1[3] = {o[0], pv.deviator_normal[1] - mu, o[1]};
  const double r2[3] = {o[2], o[1], pv.deviator_normal[2] - mu};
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

} // namespace soil
