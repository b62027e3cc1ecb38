// Bounds on the principal stresses without a decomposition: the range from
// the trigonometric solution of the deviatoric cubic, and Sylvester's test
// on the shifted stress matrix for bounds that hold to the last bit. Model
// 2's stress update (mymod_mc) decides elastic trials with them.
#include "principal_bounds.h"

#include <algorithm>
#include <cmath>

namespace soil {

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
