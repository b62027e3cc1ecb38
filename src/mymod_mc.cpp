// Model 2, "MC": elastic-perfectly plastic Mohr-Coulomb with a tension
// cut-off and non-associated flow. No state variables.
//
// Props: 1 G, 2 nu, 3 C, 4 Phi (deg), 5 Psi (deg), 6 Tens; TaskInitState
// stores 7 sin(Phi), 8 sin(Psi), 9 C cos(Phi), which TaskStress reads back.
//
// The stress update works in principal space: elastic trial, ascending
// tension-positive principal values, negated into the compression-positive,
// most-compressive-first order of mc_tens, returned, negated back and
// rebuilt in the trial directions.
#include "mymod_mc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "UsrMod.h"
#include "elasticity.h"
#include "flavour.h"
#include "mc_tens.h"
#include "message_box.h"
#include "usrlib.h"

namespace soil {

namespace {

constexpr double kPiOver180 = 0.017453292519943295;
constexpr double k180OverPi = 57.29577951308232;

// The one material point whose initialisation is logged.
constexpr int kDiagElement = 87;
constexpr int kDiagPoint = 12;
constexpr int kPropsLogged = 10;

constexpr int kPrincipal = 3;

constexpr int kUndrained = 1;

// Parameter limits of TaskInitState.
constexpr double kMinShearModulus = 0.0;    // exclusive
constexpr double kMinPoisson = -1.0;        // exclusive
constexpr double kMaxPoisson = 0.5;         // exclusive
constexpr double kMaxAngleDegrees = 90.0;   // exclusive, either sign
constexpr double kMinFrictionDegrees = 0.0; // inclusive; Phi only
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below this sine the pyramid has no apex on the tensile side.
constexpr double kNoFriction = 0.0;

constexpr double kOneThird = 1.0 / 3.0;
// Raises 12 - 3 y^2 for the error of y (some 1e-11, times 6y at most).
constexpr double kShapeSlack = 1e-9;

constexpr std::string_view kBadG = " Invalid value for \"G\" (param 1)";
constexpr std::string_view kBadNu = " Invalid value for \"nu\" (param 2)";
constexpr std::string_view kBadC = " Invalid value for \"C\" (param 3)";
constexpr std::string_view kBadPhi = " Invalid value for \"Phi\" (param 4)";
constexpr std::string_view kBadPsi = " Invalid value for \"Psi\" (param 5)";
constexpr std::string_view kBadTens = " Invalid value for \"Tens\" (param 6)";

double to_radians(const double& degrees) {
  return flavour.radians_by_factor ? degrees * kPiOver180 : degrees / k180OverPi;
}

bool valid_angle(const double& degrees) { return std::isfinite(degrees) && std::fabs(degrees) < kMaxAngleDegrees; }

// The first invalid parameter's message, or an empty view when all pass,
// in the order of the parameters; the stiffness check, which needs all of
// them, comes last. Rejected are the values for which the return's divisors
// (1 - 2 nu, Hm, Ht and the corner determinant) can vanish or change sign,
// that make a yield function or a stiffness term NaN or infinite, or whose
// return cannot be computed; everything else, negative Tens, Psi > Phi or
// C = 0 included, is a legitimate material. So is Tens = +inf: the apex
// bounds it, and without friction there is simply no cut-off.
// sPhi and sPsi are the sines TaskInitState stores.
std::string_view rejected_parameter(const double* Props, const double& sPhi, const double& sPsi) {
  const double G = Props[0];
  const double nu = Props[1];
  if (!std::isfinite(G) || !(G > kMinShearModulus)) return kBadG;
  if (!std::isfinite(nu) || !(nu > kMinPoisson && nu < kMaxPoisson)) return kBadNu;
  if (!std::isfinite(Props[2])) return kBadC;
  // A negative friction opens the pyramid the wrong way; one too close to
  // 90 degrees leaves a surface the return cannot tell from the cut-off.
  if (!valid_angle(Props[3]) || Props[3] < kMinFrictionDegrees || !mc_tens_resolves_friction(sPhi)) return kBadPhi;
  if (!valid_angle(Props[4])) return kBadPsi;
  // -inf would ask every point for infinite compression.
  if (std::isnan(Props[5]) || Props[5] == -kInfinity) return kBadTens;
  // G sets the scale of every term; a huge one overflows them.
  if (!elastic_terms_finite(G, nu) || !mc_tens_terms_finite(G, nu, sPhi, sPsi)) return kBadG;
  return {};
}

void init_state(const int& iElement, const int& iPoint, double* Props, int& AbortFlag) {
  const double phi = to_radians(Props[3]);
  const double psi = to_radians(Props[4]);
  const double sPhi = std::sin(phi);
  const double sPsi = std::sin(psi);
  // Checked before anything is written or logged, so a rejected point
  // leaves Props exactly as the host passed it.
  const std::string_view rejected = rejected_parameter(Props, sPhi, sPsi);
  if (!rejected.empty()) {
    ok_messagebox(rejected);
    AbortFlag = kAbort;
    return;
  }
  Props[6] = sPhi;
  Props[7] = sPsi;
  Props[8] = Props[2] * std::cos(phi);

  const int unit = (iElement == kDiagElement && iPoint == kDiagPoint) ? kLogUnit : kNoLog;
  wrival(unit, "Phi", phi);
  wrival(unit, "Psi", psi);
  wrival(unit, "sPhi", sPhi);
  wrival(unit, "sPsi", sPsi);
  wrivec(unit, "Props", Props, kPropsLogged);
}

// True when the trial is certainly elastic in the general region, that is
// mc_tens would find fme < TolM and fte < TolT from the decomposed values.
// With tension-positive principal stresses Smin <= Smax, mean m and
// rho = sqrt(J2/3),
//   fme = sPhi m + a (Smax - m) - b (Smin - m) - cCosPhi, fte = TensLim + Smax,
// a = (1 + sPhi)/2, b = (1 - sPhi)/2. Over all Lode angles
//   rho <= Smax - m <= 2 rho and
//   rho (1 + min(a, b)) <= a (Smax - m) - b (Smin - m) <= 2 rho sqrt(a^2 + ab + b^2),
// The lower bound is reached on the pyramid's corners, the upper one on its
// faces: inside the cone touching the faces the invariants decide, between
// that cone and the one through the corners the Lode angle, and a certain
// bound on Smax for the cut-off. False whenever in doubt: the principal
// values and the return then decide, and hand an elastic trial back as it
// is as well.
bool certainly_elastic(const double* Sig, PrincipalValues& inv, const double& sPhi, const double& cCosPhi,
                       const double& TensLim) {
  const double a = (1.0 + sPhi) / 2.0;
  const double b = (1.0 - sPhi) / 2.0;
  if (!(a >= 0.0 && b > 0.0)) return false;
  const double m = inv.m;
  const double q = inv.J2 * kOneThird; // rho^2; the comparisons below are squared
  // Yield shows already (rho > -TensLim - m, or rho (1 + min(a, b)) >
  // cCosPhi - sPhi m): nothing to decide here.
  const double to_cut_off = -TensLim - m;
  const double to_surface = cCosPhi - sPhi * m;
  const double corner = 1.0 + std::min(a, b);
  if (to_cut_off < 0.0 || q > to_cut_off * to_cut_off || to_surface < 0.0 ||
      q * corner * corner > to_surface * to_surface)
    return false;

  const double margin_t = kDecisionMargin * (inv.amax + std::fabs(TensLim));
  const double margin_m = kDecisionMargin * (inv.amax + std::fabs(cCosPhi));
  const double limit = -TensLim - margin_t; // Smax must stay below it
  // Smax <= m + 2 rho <= limit, or certain from the stress itself.
  const double room_t = limit - m;
  const bool tension_clear = (room_t >= 0.0 && 4.0 * q <= room_t * room_t) || principal_below(Sig, limit);
  if (!tension_clear) return false;
  // sPhi m + 2 rho sqrt(a^2 + ab + b^2) - cCosPhi <= -margin_m: inside the
  // cone touching the faces.
  const double room_m = to_surface - margin_m;
  if (!(room_m >= 0.0)) return false;
  if (4.0 * q * (a * a + a * b + b * b) <= room_m * room_m) return true;
  // Between the cones the Lode angle decides. With the outer value that
  // stands apart at m + rho y (r >= 0) and the other two rho w apart around
  // m - rho y / 2, w = sqrt(12 - 3 y^2),
  //   r >= 0: fme = sPhi m + (a + b/2) rho y + (b/2) rho w - cCosPhi,
  //   r <  0: fme = sPhi m + (a/2 + b) rho y + (a/2) rho w - cCosPhi,
  // and fme <= -margin_m is compared squared, w^2 raised for the estimate's
  // error in y.
  if (!deviatoric_shape(inv)) return false;
  const double rho = inv.rho, y = inv.root_over_rho;
  const bool largest_apart = inv.cos_three_lode >= 0.0;
  const double along = largest_apart ? a + b / 2.0 : a / 2.0 + b;
  const double across = largest_apart ? b / 2.0 : a / 2.0;
  const double room = room_m - along * rho * y;
  const double w2 = 12.0 - 3.0 * y * y + kShapeSlack;
  return room >= 0.0 && across * across * q * w2 <= room * room;
}

// The return of the trial's principal values: in the general region, and
// when that result comes out of order, once more on the edge it has
// crossed, again from the trial. False when the first return leaves the
// trial elastic (nothing to rebuild then).
struct Material {
  double G, nu, sPhi, sPsi, cCosPhi, TensLim;
};

bool principal_return(const Material& mat, const double* SigPrTrial, double* SigPrNew, int& iArea, int& iPlastic) {
  iArea = kGeneral;
  mc_tens(iArea, mat.G, mat.nu, mat.sPhi, mat.sPsi, mat.cCosPhi, mat.TensLim, SigPrTrial, SigPrNew, iPlastic);
  if (iPlastic == kElastic) return false;
  if (SigPrNew[2] > SigPrNew[1]) {
    iArea = kEdgeMinor;
  } else if (SigPrNew[0] < SigPrNew[1]) {
    iArea = kEdgeMajor;
  }
  if (iArea != kGeneral)
    mc_tens(iArea, mat.G, mat.nu, mat.sPhi, mat.sPsi, mat.cCosPhi, mat.TensLim, SigPrTrial, SigPrNew, iPlastic);
  return true;
}

// The stress update on the Jacobi decomposition: the returned values in the
// trial's directions.
void return_in_jacobi_frame(const Material& mat, double* Sig, int& iPlastic) {
  double xN1[kPrincipal], xN2[kPrincipal], xN3[kPrincipal];
  double Sig1 = 0.0, Sig2 = 0.0, Sig3 = 0.0;
  principal_directions(Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3);
  // Compression positive, most compressive first.
  const double SigPrTrial[kPrincipal] = {-Sig1, -Sig2, -Sig3};
  double SigPrNew[kPrincipal];
  int iArea = kGeneral;
  if (!principal_return(mat, SigPrTrial, SigPrNew, iArea, iPlastic)) return;
  carsig(-SigPrNew[0], -SigPrNew[1], -SigPrNew[2], xN1, xN2, xN3, Sig);
}

// Sig + d (1, 1, 1, 0, 0, 0) + c P, in place.
inline void add_hydrostatic(double* Sig, const double& d) {
  for (int i = 0; i < kPrincipal; ++i) Sig[i] += d;
}
inline void add_projector(double* Sig, const double& c, const double* P) {
  for (int i = 0; i < kComponents; ++i) Sig[i] += c * P[i];
}

// A projector's error, some 1e-15 of the largest value over the distance of
// its value from the next one, weighs with the change its term makes: the
// rebuild trusts it while that change stays within kTrustedShare times the
// distance, and otherwise leaves the point to the Jacobi frame. The returns
// to the surface and to the cut-off never move two ordered values further
// apart, so a close pair passes this test whenever its projectors count.
constexpr double kTrustedShare = 10.0;

bool trusted(const PrincipalValues& pv, int k, const double& change) {
  const double gap =
      k == 0 ? pv.deviatoric_value[1] - pv.deviatoric_value[0] : pv.deviatoric_value[2] - pv.deviatoric_value[1];
  return std::fabs(change) <= kTrustedShare * gap;
}

// Sig (the trial on entry) rebuilt with the returned principal values, from
// the projectors onto the trial's directions: the sum over the values of
// value times projector, with the projectors adding up to the identity, so
// that only the two outer ones are formed, and only where their term is not
// zero. In the general region the change of each value is added to the
// trial; on an edge, where two returned values are equal, the stress is
// that value plus the odd one's excess along its direction. False, with Sig
// untouched, when a needed projector cannot be trusted.
bool rebuild_from_projectors(const PrincipalValues& pv, const int& iArea, const double* SigPrNew, double* Sig) {
  const double t[kPrincipal] = {-SigPrNew[0], -SigPrNew[1], -SigPrNew[2]}; // ascending
  double P0[kComponents], P2[kComponents];
  if (iArea == kGeneral) {
    const double d[kPrincipal] = {t[0] - pv.value[0], t[1] - pv.value[1], t[2] - pv.value[2]};
    const double c0 = d[0] - d[1];
    const double c2 = d[2] - d[1];
    const bool use0 = c0 != 0.0, use2 = c2 != 0.0;
    if ((use0 && !trusted(pv, 0, c0)) || (use2 && !trusted(pv, 2, c2))) return false;
    if ((use0 && !principal_projector(pv, 0, P0)) || (use2 && !principal_projector(pv, 2, P2))) return false;
    add_hydrostatic(Sig, d[1]);
    if (use0) add_projector(Sig, c0, P0);
    if (use2) add_projector(Sig, c2, P2);
    return true;
  }
  // Edge 1 (s2 = s3) leaves the two largest tension-positive values equal,
  // edge 3 (s1 = s2) the two smallest.
  const int k = iArea == kEdgeMinor ? 0 : 2;
  const double c = t[k] - t[1];
  double* const P = k == 0 ? P0 : P2;
  if (c != 0.0 && (!trusted(pv, k, c) || !principal_projector(pv, k, P))) return false;
  for (int i = 0; i < kComponents; ++i) Sig[i] = i < kPrincipal ? t[1] : 0.0;
  if (c != 0.0) add_projector(Sig, c, P);
  return true;
}

void stress(const int& iUndrained, const double* Props, const double* SigStart, const double& PwStart,
            const double* dStrain, double& BulkWater, double* Sig, double& Pw, int& iPlastic) {
  iPlastic = kElastic;
  Material mat;
  mat.G = Props[0];
  mat.nu = Props[1];
  mat.sPhi = Props[6];
  mat.sPsi = Props[7];
  mat.cCosPhi = Props[8];

  // A tensile strength above the apex of the pyramid (C / tan Phi) cannot be
  // reached; the apex bounds it.
  // The test is multiplied out: the quotient is formed only where it bounds.
  double t = Props[5];
  if (mat.sPhi > kNoFriction && mat.cCosPhi < t * mat.sPhi) t = mat.cCosPhi / mat.sPhi;
  mat.TensLim = -t;

  if (iUndrained == kUndrained) BulkWater = water_stiffness(mat.G, mat.nu);
  Pw = excess_pw(iUndrained, PwStart, BulkWater, dStrain);

  // Own elastic matrix: the host's D66 belongs to the stiffness tasks.
  elastic_trial_stress(mat.G, mat.nu, SigStart, dStrain, Sig);
  // The principal values from the invariants, and the stress rebuilt from
  // projectors; where they do not serve, the Jacobi decomposition.
  PrincipalValues pv;
  if (!principal_invariants(Sig, pv)) return return_in_jacobi_frame(mat, Sig, iPlastic);
  // An elastic trial is handed back as it is, so it needs no decomposition.
  if (certainly_elastic(Sig, pv, mat.sPhi, mat.cCosPhi, mat.TensLim)) return;
  if (!principal_values_closed_form(pv)) return return_in_jacobi_frame(mat, Sig, iPlastic);
  const double SigPrTrial[kPrincipal] = {-pv.value[0], -pv.value[1], -pv.value[2]};
  double SigPrNew[kPrincipal];
  int iArea = kGeneral;
  if (!principal_return(mat, SigPrTrial, SigPrNew, iArea, iPlastic)) return; // the trial exactly
  if (!rebuild_from_projectors(pv, iArea, SigPrNew, Sig)) return_in_jacobi_frame(mat, Sig, iPlastic);
}

} // namespace

// Each task code is tested on its own; any other IDTask does nothing.
// AbortFlag is written only by a rejected TaskInitState and by a TaskStress
// whose result is not finite.
void mymod_mc(SOIL_MODEL_PARAMETERS) {
  (void)iModel, (void)iStep, (void)iTer;
  (void)HostArg8, (void)HostArg9, (void)HostArg10, (void)HostArg11, (void)HostArg12;
  // No state variables: the clear and the copy of nStat = 0 values move nothing.
  (void)StateVarStart, (void)StateVar;

  if (IDTask == TaskInitState) init_state(iElement, iPoint, Props, AbortFlag);
  if (IDTask == TaskStress) {
    stress(iUndrained, Props, SigStart, PwStart, dStrain, BulkWater, Sig, Pw, iPlastic);
    abort_unless_finite(Sig, Pw, iUndrained == kUndrained ? BulkWater : 0.0, AbortFlag);
  }
  if (IDTask == TaskStiffness) elastic_stiffness_task(Props, iUndrained, D66, BulkWater);
  if (IDTask == TaskStateCount) state_count_task(nStat);
  if (IDTask == TaskAttributes) attributes_task(NonSym, StrsDep, TimeDep, Tangent);
  if (IDTask == TaskElasticStiffness) elastic_stiffness_task(Props, iUndrained, D66, BulkWater);
}

} // namespace soil
