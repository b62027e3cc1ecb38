// A small hardening model for soillab's tests, behind the entry point with
// the mixed-case catalogue: an ellipse yield surface q^2/M^2 + p'(p' - pc)
// that grows with the plastic volumetric strain, a stiffness proportional to
// p', two state variables and an elastic-plastic tangent. Not a deliverable.
//
// Props: 1 kappa, 2 lambda (slopes of ln(1 + e) against ln p'), 3 M, 4 nu,
// 5 e0, 6 pc0 (raised to the initial stress's yield value), 7 Tangent (1:
// TaskStiffness gives the elastic-plastic tangent on the surface), 8 grid
// (not 0: every stress is rounded to a multiple of it, an update that no
// iteration can settle), 9 nStat to report (0: the two it keeps).
// StateVar: 1 pc, 2 e. Tension positive; p' and q compression positive here.
//
// Builds with a fault of a kind probe looks for:
//   FIXTURE_READS_STATE_ON_ENTRY  TaskStress starts from StateVar, not StateVarStart
//   FIXTURE_ADDS_TO_MATRIX        TaskStiffness adds its matrix to what D66 holds
//   FIXTURE_LEAVES_PW_DRAINED     TaskStress writes Pw only when undrained: no fault,
//                                 an output left unwritten
//   FIXTURE_SHEAR_MODULUS         Props 4 is G, the shear modulus over p'/kappa, not nu;
//                                 G <= 0 refused (the clean build of the next)
//   FIXTURE_ACCEPTS_ZERO_SHEAR    with FIXTURE_SHEAR_MODULUS: G = 0 accepted, a
//                                 singular elastic matrix
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kN = 6;
constexpr int kStates = 2;
constexpr int kBisections = 200;     // halvings of the plastic strain's bracket, to rounding
constexpr double kOnSurface = 1e-9;  // of pc^2: a start state this close to the surface is plastic
constexpr double kWaterFactor = 100; // BulkWater over the skeleton's bulk modulus
constexpr double kLargestStress = 1e12;
constexpr double kLargestExponent = 200;
constexpr int kMaxStates = 64;

struct Material {
  double kappa, lambda, M, nu, e0, pc0, tangent, grid, n_stat;
};
Material material(const double* P) { return {P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], P[8]}; }

double mean(const double* sig) { return -(sig[0] + sig[1] + sig[2]) / 3.0; }
double deviator_q(const double* s) {
  return std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + 2 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
}
void deviator(const double* sig, double p, double* s) {
  for (int i = 0; i < kN; ++i) s[i] = sig[i] + (i < 3 ? p : 0.0);
}
double yield(const Material& m, double p, double q, double pc) { return q * q / (m.M * m.M) + p * (p - pc); }
double bulk(const Material& m, double p) { return p / m.kappa; }
#if defined(FIXTURE_SHEAR_MODULUS)
double shear(const Material& m, double p) { return m.nu * p / m.kappa; }
constexpr double kLargestShear = 1e6; // of p'/kappa: a larger G is no soil's
#if defined(FIXTURE_ACCEPTS_ZERO_SHEAR)
bool shear_accepted(const Material& m) { return m.nu >= 0 && m.nu < kLargestShear; }
#else
bool shear_accepted(const Material& m) { return m.nu > 0 && m.nu < kLargestShear; }
#endif
#else
double shear(const Material& m, double p) { return 1.5 * (1 - 2 * m.nu) / (1 + m.nu) * bulk(m, p); }
bool shear_accepted(const Material& m) { return m.nu > -1 && m.nu < 0.5; }
#endif

// D66 column by column, engineering shears; the elastic-plastic tangent on the surface when asked.
void stiffness(const Material& m, const double* sig, double pc, bool plastic, double* D) {
  const double p = mean(sig), K = bulk(m, p), G = shear(m, p);
  std::fill(D, D + kN * kN, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) D[i + kN * j] = K + (i == j ? 4 * G / 3 : -2 * G / 3);
  for (int i = 3; i < kN; ++i) D[i + kN * i] = G;
  if (!plastic) return;
  double s[kN], n[kN], Dn[kN], nDn = 0.0;
  deviator(sig, p, s);
  const double q = deviator_q(s);
  for (int i = 0; i < kN; ++i) {
    const double dq = q > 0 ? (i < 3 ? 1.5 : 3.0) * s[i] / q : 0.0;
    n[i] = (i < 3 ? -(2 * p - pc) / 3 : 0.0) + 2 * q / (m.M * m.M) * dq;
  }
  for (int i = 0; i < kN; ++i) {
    Dn[i] = 0.0;
    for (int j = 0; j < kN; ++j) Dn[i] += D[i + kN * j] * n[j];
    nDn += n[i] * Dn[i];
  }
  const double H = p * pc * (2 * p - pc) / (m.lambda - m.kappa);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j) D[i + kN * j] -= Dn[i] * Dn[j] / (nDn + H);
}

// exp(x) for |x| up to kLargestExponent, and no further: a wild trial
// increment of an iteration gives a stress far off, never an infinite one.
double bounded_exp(double x) { return std::exp(std::clamp(x, -kLargestExponent, kLargestExponent)); }

// Elastic trial from the start's moduli, p' exact in ln p'; on the surface
// the plastic volumetric strain x is found by bisection between 0 and the
// x at which 2p' = pc, where the surface's normal turns.
void update(const Material& m, const double* sig0, const double* sv0, const double* de, double* sig, double* sv,
            int& plastic) {
  const double p0 = mean(sig0), G = shear(m, p0), dev = -(de[0] + de[1] + de[2]);
  double s[kN];
  deviator(sig0, p0, s);
  for (int i = 0; i < kN; ++i) s[i] += i < 3 ? 2 * G * (de[i] + dev / 3) : G * de[i];
  const double q_trial = deviator_q(s), pc0 = sv0[0];
  double p = p0 * bounded_exp(dev / m.kappa), q = q_trial, pc = pc0;
  plastic = yield(m, p, q, pc) > 0 ? 1 : 0;
  if (plastic) {
    const double lk = m.lambda - m.kappa;
    auto at = [&](double x, double& px, double& pcx) {
      px = p0 * bounded_exp((dev - x) / m.kappa);
      pcx = pc0 * bounded_exp(x / lk);
      const double d = 2 * px - pcx;
      const double qx = d != 0 ? q_trial / (1 + 6 * G * x / (m.M * m.M * d)) : 0.0;
      return yield(m, px, qx, pcx);
    };
    double lo = 0.0, hi = (std::log(2 * p0 / pc0) + dev / m.kappa) / (1 / lk + 1 / m.kappa);
    for (int k = 0; k < kBisections && lo != hi; ++k) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) break;
      (at(mid, p, pc) > 0 ? lo : hi) = mid;
    }
    at(lo, p, pc);
    q = m.M * std::sqrt(std::max(p * (pc - p), 0.0));
  }
  const double ratio = q_trial > 0 ? q / q_trial : 0.0;
  for (int i = 0; i < kN; ++i) sig[i] = s[i] * ratio - (i < 3 ? p : 0.0);
  if (m.grid != 0)
    for (int i = 0; i < kN; ++i) sig[i] = std::round(sig[i] / m.grid) * m.grid;
  sv[0] = pc;
  sv[1] = (1 + sv0[1]) * bounded_exp(-dev) - 1;
}

bool finite(const double* v, int n) {
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

// Every parameter finite and in its range: stresses and pc0 below
// kLargestStress, so that no matrix overflows.
bool accepted(const Material& m) {
  const double all[] = {m.kappa, m.lambda, m.M, m.nu, m.e0, m.pc0, m.tangent, m.grid, m.n_stat};
  return finite(all, sizeof all / sizeof all[0]) && m.kappa > 0 && m.lambda > m.kappa && m.M > 0 && shear_accepted(m) &&
         m.e0 > 0 && m.pc0 >= 0 && m.pc0 < kLargestStress && m.grid >= 0 && m.grid < kLargestStress && m.n_stat >= 0 &&
         m.n_stat <= kMaxStates;
}

void put_prefixed(const char* text, char* out, int length) {
  std::memset(out, ' ', static_cast<std::size_t>(length));
  const int n = static_cast<int>(std::strlen(text));
  out[0] = static_cast<char>(n);
  std::memcpy(out + 1, text, static_cast<std::size_t>(n));
}
void put_padded(const char* text, char* out, int length) {
  std::memset(out, ' ', static_cast<std::size_t>(length));
  std::memcpy(out, text, std::strlen(text));
}

#if defined(FIXTURE_SHEAR_MODULUS)
constexpr const char* kFourth = "G";
#else
constexpr const char* kFourth = "nu";
#endif
const char* const kParams[][2] = {{"kappa", "-"}, {"lambda", "-"},  {"M", "-"},      {kFourth, "-"}, {"e0", "-"},
                                  {"pc0", "kPa"}, {"Tangent", "-"}, {"grid", "kPa"}, {"nStat", "-"}};
const char* const kStateVars[][2] = {{"pc", "kPa"}, {"e", "-"}};
constexpr int kParamCount = sizeof kParams / sizeof kParams[0];

} // namespace

// A 32-bit Windows build is standard call, as a host calls it, unless
// FIXTURE_C_CONVENTION builds the classic fault of a 32-bit plug-in (every
// function in the C convention) or FIXTURE_C_ENTRY the entry point alone.
#if defined(_WIN32) && defined(__i386__) && !defined(FIXTURE_C_CONVENTION)
#define FIXTURE_CALL __attribute__((stdcall))
#else
#define FIXTURE_CALL
#endif
#if defined(FIXTURE_C_ENTRY)
#define FIXTURE_ENTRY_CALL
#else
#define FIXTURE_ENTRY_CALL FIXTURE_CALL
#endif
#define FIXTURE_API extern "C" __attribute__((visibility("default")))

FIXTURE_API void FIXTURE_ENTRY_CALL User_Mod(const int* IDTask, const int*, const int* iUndrained, const int*,
                                             const int*, const int*, const int*, const void*, const void*, const void*,
                                             const void*, const void*, double* Props, const double* SigStart,
                                             const double* PwStart, const double* StateVarStart, const double* dStrain,
                                             double* D66, double* BulkWater, double* Sig, double* Pw, double* StateVar,
                                             int* iPlastic, int* nStat, int* NonSym, int* StrsDep, int* TimeDep,
                                             int* Tangent, const int*, const int*, int* AbortFlag) {
  const Material m = material(Props);
  switch (*IDTask) {
    case 1: { // TaskInitState: pc at least the initial stress's yield value
      const double p = mean(SigStart);
      double s[kN];
      deviator(SigStart, p, s);
      const double q = deviator_q(s);
      if (!(accepted(m) && std::isfinite(q) && p > 0 && p < kLargestStress)) {
        *AbortFlag = 1;
        return;
      }
      StateVar[0] = std::max(m.pc0, p + q * q / (m.M * m.M * p));
      StateVar[1] = m.e0;
      return;
    }
    case 2: // TaskStress, with the pore pressure from the BulkWater the host passes
#if defined(FIXTURE_READS_STATE_ON_ENTRY)
      update(m, SigStart, StateVar, dStrain, Sig, StateVar, *iPlastic);
#else
      update(m, SigStart, StateVarStart, dStrain, Sig, StateVar, *iPlastic);
#endif
#if defined(FIXTURE_LEAVES_PW_DRAINED)
      if (*iUndrained == 1)
#endif
        *Pw = *PwStart + (*iUndrained == 1 ? *BulkWater * (dStrain[0] + dStrain[1] + dStrain[2]) : 0.0);
      // Refused: a start or an increment that is not finite, and a result
      // that is not.
      if (!finite(SigStart, kN) || !finite(PwStart, 1) || !finite(StateVarStart, kStates) || !finite(dStrain, kN) ||
          !finite(Sig, kN) || !finite(Pw, 1) || !finite(StateVar, kStates))
        *AbortFlag = 1;
      return;
    case 3:   // TaskStiffness at the start state
    case 6: { // TaskElasticStiffness
      const double p = mean(SigStart);
      double s[kN];
      deviator(SigStart, p, s);
      const bool on_surface =
          yield(m, p, deviator_q(s), StateVarStart[0]) > -kOnSurface * StateVarStart[0] * StateVarStart[0];
#if defined(FIXTURE_ADDS_TO_MATRIX)
      if (*IDTask == 3) {
        double D[kN * kN];
        stiffness(m, SigStart, StateVarStart[0], m.tangent != 0 && on_surface, D);
        for (int k = 0; k < kN * kN; ++k) D66[k] += D[k];
      } else
#endif
        stiffness(m, SigStart, StateVarStart[0], *IDTask == 3 && m.tangent != 0 && on_surface, D66);
      *BulkWater = *iUndrained == 1 ? kWaterFactor * bulk(m, p) : 0.0;
      if (!finite(D66, kN * kN) || !finite(BulkWater, 1)) *AbortFlag = 1;
      return;
    }
    case 4: *nStat = m.n_stat > 0 ? static_cast<int>(m.n_stat) : kStates; return;
    case 5:
      *NonSym = 0;
      *StrsDep = 1;
      *TimeDep = 0;
      *Tangent = m.tangent != 0 ? 1 : 0;
      return;
    default: return;
  }
}

FIXTURE_API void FIXTURE_CALL GetModelCount(int* n) { *n = 1; }
FIXTURE_API void FIXTURE_CALL GetModelName(const int*, char* out, int length) {
  put_prefixed("Hardening", out, length);
}
FIXTURE_API void FIXTURE_CALL GetParamCount(const int*, int* n) { *n = kParamCount; }
FIXTURE_API void FIXTURE_CALL GetParamName(const int*, const int* k, char* out, int) {
  put_prefixed(kParams[*k - 1][0], out, 255);
}
FIXTURE_API void FIXTURE_CALL GetParamUnit(const int*, const int* k, char* out, int) {
  put_prefixed(kParams[*k - 1][1], out, 255);
}
FIXTURE_API void FIXTURE_CALL GetStateVarCount(const int*, int* n) { *n = kStates; }
FIXTURE_API void FIXTURE_CALL GetStateVarName(const int*, const int* k, char* out, int) {
  put_padded(kStateVars[*k - 1][0], out, 255);
}
FIXTURE_API void FIXTURE_CALL GetStateVarUnit(const int*, const int* k, char* out, int) {
  put_padded(kStateVars[*k - 1][1], out, 255);
}
