// Principal stresses from the invariants in closed form, and the projectors
// onto their directions: the fast path of model 2's stress update
// (mymod_mc), which falls back on prnsig (principal) where these decline
// (principal_closed_form.cpp).
#pragma once

#include <algorithm>
#include <cmath>

namespace soil {

// The principal stresses of a stress vector from its invariants, to
// rounding of the largest stress, with the projectors onto their directions
// on request: for stress updates that change the principal values and
// rebuild the stress from projectors, without the iteration of prnsig.
struct PrincipalValues {
  double value[3];            // ascending
  double deviatoric_value[3]; // value - m, the roots of the deviatoric cubic
  double m;                   // the mean stress
  double deviator_normal[3];  // the deviator's normal components
  double shear[3];            // the shear components (1,2), (2,3), (1,3)
  double J2;                  // the second invariant of the deviator
  double amax;                // the largest component in size
  double rho;                 // sqrt(J2/3)
  double cos_three_lode;      // r = J3 / (2 rho^3), the cosine of three Lode angles
  double root_over_rho;       // y, the deviatoric root of largest size over rho, estimated
  bool shape_formed;          // rho, r and y are formed
  int apart;                  // 0 or 2: the value that stands apart from the other two
};
// The invariants, m to amax above, and nothing else. False, with pv of no
// use, for non-finite entries and magnitudes beyond 1e+-60, within which
// J3 (a cube), J2 squared and the squared cross products neither overflow
// nor underflow. Inline, with its sums and maxima paired off: it
// stands at the head of every stress update of model 2.
inline bool principal_invariants(const double* Sig, PrincipalValues& pv) {
  constexpr double kLargest = 1e60;
  constexpr double kSmallest = 1e-60;
  constexpr double kOneThird = 1.0 / 3.0;
  const double* const S = Sig;
  // NaN or infinite with any entry.
  const double sum = ((S[0] + S[1]) + (S[2] + S[3])) + (S[4] + S[5]);
  const double a01 = std::max(std::fabs(S[0]), std::fabs(S[1]));
  const double a23 = std::max(std::fabs(S[2]), std::fabs(S[3]));
  const double a45 = std::max(std::fabs(S[4]), std::fabs(S[5]));
  const double amax = std::max(std::max(a01, a23), a45);
  if (!std::isfinite(sum) || !(amax < kLargest && amax > kSmallest)) return false;
  // Any rounding of the mean only shifts the deviator used for the roots
  // and the directions; the values come back to the stress's own mean.
  const double m = (S[0] + S[1] + S[2]) * kOneThird;
  for (int i = 0; i < 3; ++i) {
    pv.deviator_normal[i] = S[i] - m;
    pv.shear[i] = S[3 + i]; // (1,2), (2,3), (1,3)
  }
  const double* const s = pv.deviator_normal;
  pv.J2 = (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * 0.5 + ((S[3] * S[3] + S[4] * S[4]) + S[5] * S[5]);
  pv.m = m;
  pv.amax = amax;
  pv.shape_formed = false;
  return true;
}
// The values, with rho, r and y, after principal_invariants. False for
// stresses within 1e-2 of hydrostatic (rho against |m| + 2 rho): prnsig
// decides those.
bool principal_values_closed_form(PrincipalValues& pv);
// The shape of the deviator (its Lode angle) without trigonometry, after
// principal_invariants: rho, r and y of pv. The deviatoric root of largest
// size is rho y for r >= 0 (the largest value) and -rho y for r < 0 (the
// smallest), y = 2 cos(acos(min(|r|, 1)) / 3) in [sqrt 3, 2] to 1.2e-11;
// the other two lie rho sqrt(12 - 3 y^2) apart, centred on -rho y / 2 (or
// +rho y / 2). principal_values_closed_form takes them from there. False
// for a zero deviator.
bool deviatoric_shape(PrincipalValues& pv);
// P = n n^T for the unit direction n of value k, in the order of a stress
// vector (11, 22, 33, 12, 23, 13). Its error is some 1e-15 of the largest
// value over the distance of value k from the nearest other value. False when the value
// has no direction to give (the deviator has no rank-two shift there).
bool principal_projector(const PrincipalValues& pv, int k, double P[6]);

} // namespace soil
