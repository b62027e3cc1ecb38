// Model 1, "DP": isotropic elasticity, a Drucker-Prager cone
// f = Alpha P + Q - C in mean stress P and deviatoric stress Q, a plastic
// potential g = Beta P + Q, and a return to the apex P = C/Alpha (tension
// positive, so the apex lies on the tensile side).
//
// Props: 1 G, 2 nu, 3 Alpha, 4 Beta, 5 C; 10 K/G, written by TaskInitState.
#include "mymodel1.h"

#include <algorithm>
#include <cmath>

#include "UsrMod.h"
#include "elasticity.h"
#include "message_box.h"
#include "usrlib.h"

namespace soil {

namespace {

constexpr int kPropsLogged = 10;

// Accepted band of Poisson's ratio, and the range it is limited to.
constexpr double kNuRejectAbove = 0.499999;
constexpr double kNuRejectBelow = -0.000001;
constexpr double kNuMin = 0.0;
constexpr double kNuMax = 0.495;

// Absolute yield tolerance, in stress units.
constexpr double kYieldTolerance = 0.000001;

constexpr char kBadG[] = " Invalid value for \"G\" (param 1)";
constexpr char kBadNu[] = " Invalid value for \"nu\" (param 2)";
constexpr char kBadAlpha[] = " Invalid value for \"Alpha\" (param 3)";
constexpr char kBadBeta[] = " Invalid value for \"Beta\" (param 4)";
constexpr char kBadC[] = " Invalid value for \"C\" (param 5)";

constexpr int kElastic = 0;
constexpr int kReturnToCone = 1;
constexpr int kReturnToApex = 2;

// Index of Props position k (counted from 1).
constexpr int prop(int k) { return k - 1; }

// Mean stress P and deviatoric stress Q = sqrt(3 J2) of a stress vector from
// its components, equal to the values from the principal stresses up to
// rounding of the largest stress. P is formed as each deliverable forms it
// from the principal stresses.
void mean_and_deviatoric_of(const double* Sig, double& P, double& Q) {
  P = mean_stress(Sig[0], Sig[1], Sig[2]);
  const double a = Sig[0] - Sig[1];
  const double b = Sig[1] - Sig[2];
  const double c = Sig[2] - Sig[0];
  const double shear = Sig[3] * Sig[3] + Sig[4] * Sig[4] + Sig[5] * Sig[5];
  Q = std::sqrt((a * a + b * b + c * c) / 2.0 + 3.0 * shear);
}

// True when the trial is certainly elastic; false whenever in doubt (NaN
// included).
bool certainly_elastic(const double* Sig, const double& P, const double& Q, const double& Alpha, const double& C) {
  double amax = 0.0;
  for (int i = 0; i < kComponents; ++i) amax = std::max(amax, std::fabs(Sig[i]));
  const double margin = kDecisionMargin * (amax * (1.0 + std::fabs(Alpha)) + std::fabs(C));
  return Alpha * P + Q - C <= kYieldTolerance - margin;
}

bool all_finite(const double* v) {
  bool finite = true;
  for (int i = 0; i < kComponents; ++i) finite = finite && std::isfinite(v[i]);
  return finite;
}

// K/G for a Poisson's ratio within the stored range.
double bulk_over_shear(const double& nu) { return (2.0 + 2.0 * nu) / (3.0 - 6.0 * nu); }

// The terms update_stress forms from the parameters alone, as it forms them:
// K, 3G, K Beta and the divisor of the plastic multiplier. A G near the top
// of the double range (or an Alpha Beta far beyond any soil) overflows them,
// and the return then hands back NaN, or the trial as if it were a result.
bool return_terms_finite(const double& G, const double& KOverG, const double& Alpha, const double& Beta) {
  const double K = G * KOverG;
  return std::isfinite(K) && std::isfinite(3.0 * G) && std::isfinite(K * Beta) &&
         std::isfinite(3.0 * G + K * Alpha * Beta);
}

// The first invalid parameter's message, or nullptr when all pass.
const char* rejected_parameter(const double* Props) {
  const double nu = Props[prop(2)];
  // Written so that a NaN fails too: it would pass every later test and
  // turn each stress update into NaN reported as elastic.
  if (!(nu >= kNuRejectBelow && nu <= kNuRejectAbove)) return kBadNu;
  // Without shear stiffness every plastic return divides by zero and hands
  // back NaN stresses as if they were a result.
  const double G = Props[prop(1)];
  if (!(G > 0.0) || !std::isfinite(G)) return kBadG;
  // A NaN Alpha or C makes f NaN, which never exceeds the tolerance: the
  // point would never yield. A negative Alpha opens the cone the wrong way;
  // so does -0, whose apex bound C/Alpha is -inf.
  const double Alpha = Props[prop(3)];
  if (!std::isfinite(Alpha) || std::signbit(Alpha)) return kBadAlpha;
  const double Beta = Props[prop(4)];
  if (!std::isfinite(Beta)) return kBadBeta;
  if (!std::isfinite(Props[prop(5)])) return kBadC;
  // The host's D66 and BulkWater, and K, come from nu as it will be stored.
  const double stored_nu = std::min(std::max(nu, kNuMin), kNuMax);
  if (!elastic_terms_finite(G, stored_nu) || !return_terms_finite(G, bulk_over_shear(stored_nu), Alpha, Beta))
    return kBadG;
  return nullptr;
}

void init_state(const int& iElement, const int& iPoint, double* Props, int& AbortFlag) {
  // Checked before anything is written or logged, so a rejected point
  // leaves Props exactly as the host passed it.
  if (const char* rejected = rejected_parameter(Props)) {
    ok_messagebox(rejected);
    AbortFlag = kAbort;
    return;
  }
  double nu = Props[prop(2)];
  if (nu < kNuMin) {
    nu = kNuMin;
    Props[prop(2)] = nu;
  }
  if (nu > kNuMax) {
    nu = kNuMax;
    Props[prop(2)] = nu;
  }
  Props[prop(10)] = bulk_over_shear(nu); // K/G
  if (is_first_point(iElement, iPoint)) wrivec(kLogUnit, "Props", Props, kPropsLogged);
}

// The return in P and Q of a trial outside the cone (f > 0): onto the cone
// along the potential, or to the apex when that would pass it.
inline void return_in_invariants(const double& G, const double& K, const double& Alpha, const double& Beta,
                                 const double& C, const double& P, const double& Q, const double& f, double& P_new,
                                 double& Q_new, int& iPlastic) {
  const double dLambda = f / (3.0 * G + K * Alpha * Beta);
  P_new = P - K * Beta * dLambda;
  // With Alpha = 0 the bound is +inf (or NaN for C = 0): never passed, a cylinder.
  const double apex = C / Alpha;
  if (P_new > apex) {
    P_new = apex;
    Q_new = 0.0;
    iPlastic = kReturnToApex;
  } else {
    Q_new = Q - 3.0 * G * dLambda;
    iPlastic = kReturnToCone;
  }
}

void update_stress(const int& iUndrained, const double* Props, const double* SigStart, const double& PwStart,
                   const double* dStrain, const double* D66, const double& BulkWater, double* Sig, double& Pw,
                   int& iPlastic) {
  Pw = excess_pw(iUndrained, PwStart, BulkWater, dStrain);

  double dSig[kComponents];
  matvec(D66, kComponents, dStrain, kComponents, dSig);
  addvec(SigStart, dSig, 1.0, 1.0, kComponents, Sig);

  iPlastic = kElastic;
  const double G = Props[prop(1)];
  const double Alpha = Props[prop(3)];
  const double Beta = Props[prop(4)];
  const double C = Props[prop(5)];
  const double K = G * Props[prop(10)];
  double P = 0.0, Q = 0.0;
  mean_and_deviatoric_of(Sig, P, Q);
  // Taking an elastic trial apart and putting it together again gives the
  // trial back to rounding: keep it as it is.
  if (certainly_elastic(Sig, P, Q, Alpha, C)) return;

  // A trial that is not finite is handed back as it is, an elastic point the
  // caller aborts on. The decomposition would not do: an infinite shear
  // stress comes out of it as finite principal values of another stress.
  if (!all_finite(Sig)) return;

  // The return scales the deviatoric part of the principal stresses and
  // keeps their directions; in the stress vector that is the same scaling of
  // the deviatoric part, P' + (Sig - P) Q'/Q with the shear times Q'/Q. It
  // needs no decomposition and gives the rebuilt stress to rounding.
  const double f = Alpha * P + Q - C;
  if (!(f > kYieldTolerance)) return; // elastic: the trial as it is
  double P_new = 0.0, Q_new = 0.0;
  return_in_invariants(G, K, Alpha, Beta, C, P, Q, f, P_new, Q_new, iPlastic);
  // Without a deviatoric part all three principal stresses become P'.
  const double ratio = Q != 0.0 ? Q_new / Q : 0.0;
  for (int i = 0; i < 3; ++i) Sig[i] = P_new + (Sig[i] - P) * ratio;
  for (int i = 3; i < kComponents; ++i) Sig[i] = Sig[i] * ratio;
}

} // namespace

void mymodel1(SOIL_MODEL_PARAMETERS) {
  (void)iModel, (void)iStep, (void)iTer, (void)HostArg8, (void)HostArg9, (void)HostArg10, (void)HostArg11,
      (void)HostArg12, (void)StateVarStart, (void)StateVar;
  // No state variables: copying nStat = 0 of them moves nothing.
  if (IDTask == TaskInitState) init_state(iElement, iPoint, Props, AbortFlag);
  if (IDTask == TaskStress) {
    update_stress(iUndrained, Props, SigStart, PwStart, dStrain, D66, BulkWater, Sig, Pw, iPlastic);
    // BulkWater is the host's here, read and not written.
    abort_unless_finite(Sig, Pw, 0.0, AbortFlag);
  }
  if (IDTask == TaskStiffness) elastic_stiffness_task(Props, iUndrained, D66, BulkWater);
  if (IDTask == TaskStateCount) state_count_task(nStat);
  if (IDTask == TaskAttributes) attributes_task(NonSym, StrsDep, TimeDep, Tangent);
  if (IDTask == TaskElasticStiffness) elastic_stiffness_task(Props, iUndrained, D66, BulkWater);
}

} // namespace soil
