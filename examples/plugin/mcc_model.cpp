// Modified Cam-Clay with a return mapping that is implicit in p' and q.
//
// Within a step, from the start state (p'_n, s_n, pc_n, e_n):
//   omega = (1 + e_n) / kappa, theta = (1 + e_n) / (lambda - kappa),
//   K_n = omega p'_n, G = 3 K_n (1 - 2 nu) / (2 (1 + nu)), fixed for the step;
//   p' = p'_n exp(omega (depsv - x)), pc = pc_n exp(theta x), with depsv the
//   volumetric strain increment and x its plastic part (compression positive);
//   s = s_trial / (1 + 6 G dgamma), s_trial = s_n + 2 G de (de deviatoric);
//   yield f = q^2 + M^2 p' (p' - pc); flow x = dgamma M^2 (2 p' - pc).
// The plastic part x is the one root of f(x) = 0 between 0 and the value at
// which 2 p' = pc (critical state), found by bisection: a bracket that cannot
// be lost, whatever the step. e follows 1 + e = (1 + e_n)(1 - depsv), which
// puts a normally consolidated point on e = e0 - lambda ln(p'/p'0) exactly.
//
// The tangent differentiates the solved system R(p', q, pc, dgamma; p'_trial,
// q_trial) = 0 implicitly: dy = -J^-1 dR/dtrial, a 4x4 solve.
#include "mcc_model.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "mcc.h"

namespace mcc {
namespace {

constexpr double kUndrainedPoisson = 0.495; // the pore water's stiffness in undrained steps
constexpr double kMaxPoisson = 0.5;
constexpr double kMinPoisson = -1.0;
// A trial stress with f below this fraction of pc^2 is elastic.
constexpr double kYieldTolerance = 1e-12;
// A critical-state bracket narrower than this is taken as x = 0.
constexpr double kCriticalBracket = 1e-15;
constexpr int kMaxBisections = 2200; // enough to walk the whole double range of x

constexpr int kNormal = 3;
constexpr double kOneThird = 1.0 / 3.0;

inline double& at(double* D66, int i, int j) { return D66[i + kComponents * j]; }

bool finite_all(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// p' (compression positive), the deviator s (tension positive, shear
// components as the stress itself) and q of a stress vector.
struct Invariants {
  double p, q;
  double s[kComponents];
};

double q_of(const double* s) {
  double sum = 0.0;
  for (int i = 0; i < kNormal; ++i) sum += s[i] * s[i];
  for (int i = kNormal; i < kComponents; ++i) sum += 2.0 * s[i] * s[i];
  return std::sqrt(1.5 * sum);
}

Invariants invariants(const double* sig) {
  Invariants v{};
  v.p = -(sig[0] + sig[1] + sig[2]) / 3.0;
  for (int i = 0; i < kNormal; ++i) v.s[i] = sig[i] + v.p;
  for (int i = kNormal; i < kComponents; ++i) v.s[i] = sig[i];
  v.q = q_of(v.s);
  return v;
}

double shear_modulus(const Params& m, double K) { return 1.5 * K * (1.0 - 2.0 * m.nu) / (1.0 + m.nu); }

double yield(const Params& m, double p, double q, double pc) { return q * q + m.M * m.M * p * (p - pc); }

// Isotropic matrix with bulk modulus K and shear modulus G, engineering shears.
void isotropic_d66(double K, double G, double* D66) {
  std::memset(D66, 0, sizeof(double) * kD66);
  for (int i = 0; i < kNormal; ++i)
    for (int j = 0; j < kNormal; ++j) at(D66, i, j) = K + 2.0 * G * ((i == j ? 1.0 : 0.0) - kOneThird);
  for (int i = kNormal; i < kComponents; ++i) at(D66, i, i) = G;
}

// Solves A x = b for a 4x4 A (row-major) with partial pivoting; false when singular.
bool solve4(double A[4][4], double b[4]) {
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
    if (!(std::fabs(A[pivot][c]) > 0.0)) return false;
    for (int k = 0; k < 4; ++k) std::swap(A[c][k], A[pivot][k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < 4; ++r) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < 4; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 3; c >= 0; --c) {
    for (int k = c + 1; k < 4; ++k) b[c] -= A[c][k] * b[k];
    b[c] /= A[c][c];
  }
  return true;
}

// One step's fixed quantities and its trial.
struct Step {
  double omega, theta, G;
  double p_trial, q_trial;
  double s_trial[kComponents];
};

Step trial(const Params& m, const Invariants& start, const State& s0, const double* dStrain) {
  Step t{};
  t.omega = (1.0 + s0.e) / m.kappa;
  t.theta = (1.0 + s0.e) / (m.lambda - m.kappa);
  t.G = shear_modulus(m, t.omega * start.p);
  const double depsv = -(dStrain[0] + dStrain[1] + dStrain[2]);
  t.p_trial = start.p * std::exp(t.omega * depsv);
  for (int i = 0; i < kNormal; ++i) t.s_trial[i] = start.s[i] + 2.0 * t.G * (dStrain[i] + depsv / 3.0);
  for (int i = kNormal; i < kComponents; ++i) t.s_trial[i] = start.s[i] + t.G * dStrain[i];
  t.q_trial = q_of(t.s_trial);
  return t;
}

// The end of the return for a plastic volumetric strain x.
struct Return {
  double p, q, pc, dgamma;
};

Return at_plastic_strain(const Params& m, const Step& t, const State& s0, double x, double x_critical) {
  Return r{};
  r.p = t.p_trial * std::exp(-t.omega * x);
  r.pc = s0.pc * std::exp(t.theta * x);
  const double a = m.M * m.M * (2.0 * r.p - r.pc);
  if (x == x_critical || a == 0.0) {
    r.dgamma = HUGE_VAL;
    r.q = 0.0;
  } else {
    r.dgamma = x / a;
    r.q = t.q_trial / (1.0 + 6.0 * t.G * r.dgamma);
  }
  return r;
}

// The return of a plastic trial; false when it cannot be found.
bool plastic_return(const Params& m, const Step& t, const State& s0, Return& out) {
  const double x_critical = std::log(2.0 * t.p_trial / s0.pc) / (t.omega + t.theta);
  if (!std::isfinite(x_critical)) return false;
  if (std::fabs(x_critical) < kCriticalBracket) {
    // The trial sits at the critical state: no volumetric flow, q returns to M p'.
    out = {t.p_trial, 0.0, s0.pc, 0.0};
    out.q = std::sqrt(std::fmax(m.M * m.M * out.p * (out.pc - out.p), 0.0));
    if (!(out.q > 0.0)) return false;
    out.dgamma = (t.q_trial / out.q - 1.0) / (6.0 * t.G);
    return out.dgamma >= 0.0;
  }
  // f > 0 at x = 0 (the trial), f < 0 at the critical end: keep the bracket.
  double inside = 0.0, outside = x_critical;
  for (int k = 0; k < kMaxBisections; ++k) {
    const double mid = 0.5 * (inside + outside);
    if (mid == inside || mid == outside) break;
    const Return r = at_plastic_strain(m, t, s0, mid, x_critical);
    if (yield(m, r.p, r.q, r.pc) > 0.0)
      inside = mid;
    else
      outside = mid;
  }
  const double x = inside == 0.0 ? outside : inside;
  out = at_plastic_strain(m, t, s0, x, x_critical);
  return std::isfinite(out.p) && std::isfinite(out.pc) && std::isfinite(out.dgamma) && out.p > 0.0;
}

// dSig/ddStrain of the return at r, by the implicit derivative of
//   R1 = ln p' - ln p'_trial + omega dgamma M^2 (2p' - pc)
//   R2 = ln pc - ln pc_n - theta dgamma M^2 (2p' - pc)
//   R3 = q (1 + 6 G dgamma) - q_trial
//   R4 = (q^2 + M^2 p' (p' - pc)) / pc_n^2
// in y = (p', q, pc, dgamma), with dp'_trial = -omega p'_trial m (m the
// normal components) and dq_trial = 2 G N (N = 3 s_trial / (2 q_trial)).
bool algorithmic_tangent(const Params& m, const Step& t, const State& s0, const Return& r, double* D66) {
  const double M2 = m.M * m.M, a = M2 * (2.0 * r.p - r.pc), scale = 1.0 / (s0.pc * s0.pc);
  const double J[4][4] = {{1.0 / r.p + 2.0 * t.omega * r.dgamma * M2, 0.0, -t.omega * r.dgamma * M2, t.omega * a},
                          {-2.0 * t.theta * r.dgamma * M2, 0.0, 1.0 / r.pc + t.theta * r.dgamma * M2, -t.theta * a},
                          {0.0, 1.0 + 6.0 * t.G * r.dgamma, 0.0, 6.0 * t.G * r.q},
                          {M2 * (2.0 * r.p - r.pc) * scale, 2.0 * r.q * scale, -M2 * r.p * scale, 0.0}};
  double A[4][4], u[4] = {1.0, 0.0, 0.0, 0.0}, v[4] = {0.0, 0.0, 1.0, 0.0};
  std::memcpy(A, J, sizeof A);
  if (!solve4(A, u)) return false; // dy/dp'_trial = u / p'_trial
  std::memcpy(A, J, sizeof A);
  if (!solve4(A, v)) return false; // dy/dq_trial = v
  double N[kComponents] = {};
  if (t.q_trial > 0.0)
    for (int j = 0; j < kComponents; ++j) N[j] = 1.5 * t.s_trial[j] / t.q_trial;
  const double ratio = 1.0 / (1.0 + 6.0 * t.G * r.dgamma);
  for (int j = 0; j < kComponents; ++j) {
    const double mj = j < kNormal ? 1.0 : 0.0;
    const double dp = -t.omega * u[0] * mj + 2.0 * t.G * v[0] * N[j];
    const double ddgamma = -t.omega * u[3] * mj + 2.0 * t.G * v[3] * N[j];
    for (int i = 0; i < kComponents; ++i) {
      double ds_trial = 0.0;
      if (i < kNormal && j < kNormal) ds_trial = 2.0 * t.G * ((i == j ? 1.0 : 0.0) - kOneThird);
      if (i >= kNormal && i == j) ds_trial = t.G;
      const double mi = i < kNormal ? 1.0 : 0.0;
      at(D66, i, j) = ratio * ds_trial - 6.0 * t.G * ratio * ratio * t.s_trial[i] * ddgamma - mi * dp;
    }
  }
  return finite_all(D66, kD66);
}

} // namespace

bool read_params(const double* Props, Params& out) {
  if (!finite_all(Props, kParams)) return false;
  const Params m{Props[0], Props[1], Props[2], Props[3], Props[4], Props[5]};
  if (!(m.kappa > 0.0) || !(m.lambda > m.kappa) || !(m.M > 0.0)) return false;
  if (!(m.nu > kMinPoisson && m.nu < kMaxPoisson) || !(m.e0 > 0.0) || !(m.pc0 >= 0.0)) return false;
  // theta and omega of a step must be finite: lambda - kappa must not vanish in rounding.
  if (!std::isfinite(1.0 / m.kappa) || !std::isfinite(1.0 / (m.lambda - m.kappa))) return false;
  out = m;
  return true;
}

bool usable_state(const State& s) {
  return std::isfinite(s.pc) && std::isfinite(s.e) && std::isfinite(s.epsv_p) && s.pc > 0.0 && 1.0 + s.e > 0.0;
}

bool initial_state(const Params& m, const double* sig, State& out) {
  if (!finite_all(sig, kComponents)) return false;
  const Invariants v = invariants(sig);
  if (!(v.p > 0.0)) return false;
  const double through_sig = v.p + v.q * v.q / (m.M * m.M * v.p);
  out = {std::fmax(m.pc0, through_sig), m.e0, 0.0};
  return usable_state(out);
}

bool stress_update(const Params& m, const double* sig0, const State& s0, const double* dStrain, double* sig, State& s1,
                   int& plastic, double* tangent) {
  if (!finite_all(sig0, kComponents) || !finite_all(dStrain, kComponents) || !usable_state(s0)) return false;
  const Invariants start = invariants(sig0);
  if (!(start.p > 0.0)) return false;
  const Step t = trial(m, start, s0, dStrain);
  if (!std::isfinite(t.p_trial) || !(t.p_trial > 0.0) || !std::isfinite(t.q_trial) || !(t.G > 0.0)) return false;
  const double depsv = -(dStrain[0] + dStrain[1] + dStrain[2]);
  State next{s0.pc, s0.e - (1.0 + s0.e) * depsv, s0.epsv_p};
  if (!usable_state(next)) return false;

  Return r{t.p_trial, t.q_trial, s0.pc, 0.0};
  plastic = yield(m, t.p_trial, t.q_trial, s0.pc) > kYieldTolerance * s0.pc * s0.pc ? 1 : 0;
  if (plastic) {
    if (!plastic_return(m, t, s0, r)) return false;
    next.pc = r.pc;
    next.epsv_p = s0.epsv_p + std::log(t.p_trial / r.p) / t.omega;
  }
  double out[kComponents];
  const double ratio = plastic ? 1.0 / (1.0 + 6.0 * t.G * r.dgamma) : 1.0;
  for (int i = 0; i < kComponents; ++i) out[i] = ratio * t.s_trial[i] - (i < kNormal ? r.p : 0.0);
  if (!finite_all(out, kComponents) || !usable_state(next)) return false;
  if (tangent) {
    if (plastic) {
      if (!algorithmic_tangent(m, t, s0, r, tangent)) return false;
    } else {
      isotropic_d66(t.omega * t.p_trial, t.G, tangent);
    }
  }
  std::memcpy(sig, out, sizeof out);
  s1 = next;
  return true;
}

bool stiffness(const Params& m, const double* sig0, const State& s0, const double* dStrain, double* D66) {
  double sig[kComponents];
  State s1{};
  int plastic = 0;
  double work[kD66];
  if (!stress_update(m, sig0, s0, dStrain, sig, s1, plastic, work)) return false;
  bool zero = true;
  for (int i = 0; i < kComponents; ++i) zero = zero && dStrain[i] == 0.0;
  if (!plastic && zero) {
    // On the yield surface with no increment yet: the loading branch, the
    // algorithmic tangent's limit for a vanishing step.
    const Invariants v = invariants(sig0);
    if (yield(m, v.p, v.q, s0.pc) >= -kYieldTolerance * s0.pc * s0.pc) {
      Step t = trial(m, v, s0, dStrain);
      const Return at_start{v.p, v.q, s0.pc, 0.0};
      if (!algorithmic_tangent(m, t, s0, at_start, work)) return false;
    }
  }
  std::memcpy(D66, work, sizeof work);
  return true;
}

bool elastic_stiffness(const Params& m, const double* sig0, const State& s0, double* D66) {
  if (!finite_all(sig0, kComponents) || !usable_state(s0)) return false;
  const Invariants v = invariants(sig0);
  if (!(v.p > 0.0)) return false;
  const double K = (1.0 + s0.e) * v.p / m.kappa;
  double work[kD66];
  isotropic_d66(K, shear_modulus(m, K), work);
  if (!finite_all(work, kD66)) return false;
  std::memcpy(D66, work, sizeof work);
  return true;
}

double water_stiffness(const Params& m, const double* sig0, const State& s0) {
  const double p = -(sig0[0] + sig0[1] + sig0[2]) / 3.0;
  const double K = (1.0 + s0.e) * p / m.kappa;
  const double G = shear_modulus(m, K);
  const double K_undrained = 2.0 * G * (1.0 + kUndrainedPoisson) / (3.0 * (1.0 - 2.0 * kUndrainedPoisson));
  return K_undrained - K;
}

} // namespace mcc
