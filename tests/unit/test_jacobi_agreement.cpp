// Agreement of the library's principal stresses and stress updates with a
// plain, unoptimised copy of the cyclic Jacobi decomposition and the
// back-rotation, written out step by step below and kept for this comparison
// only. Any speed-up of prnsig must keep, on a seeded random set that leans
// on two equal principal values and hydrostatic stresses:
//   - principal values, P and Q within 1e-13 of the largest stress;
//   - Sig, Pw and iPlastic of both models within the same bound;
//   - the elastic result of model 2 equal to the trial stress bit for bit;
//   - the closed-form outputs of zero, shear-free, hydrostatic and pure-shear
//     stresses.
// The Mohr-Coulomb return itself is the library's mc_tens in both paths.
// The stress updates no longer decompose with prnsig (model 1 scales the
// deviator of the stress vector, model 2 takes its principal values from the
// invariants and rebuilds from projectors); on this set they still agree to
// 1e-13. The agreement with the plain update as a whole
// (test_plain_agreement.cpp) allows 1e-12, for the last digits a
// decomposition other than the Jacobi iteration may move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "UsrMod.h"
#include "elasticity.h"
#include "host/random_rotation.h"
#include "mc_tens.h"
#include "mymod_mc.h"
#include "mymodel1.h"
#include "usrlib.h"

namespace {

constexpr double kAgreement = 1e-13;   // relative to the largest stress of a case
constexpr double kRounding = 4.5e-16;  // a couple of ulp of values of order one
constexpr double kDirectionTol = 1e-9; // directions, where their values are apart
constexpr double kSeparated = 1e-3;    // relative gap that makes a direction unique
constexpr int kRandomCases = 120000;
constexpr std::uint64_t kSeed = 20240611;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- The plain copy ------------------------------------------------------

namespace plain {

constexpr double kTolFactor = 1e-20;
constexpr int kMaxSweeps = 50;
constexpr double kYieldTolerance = 0.000001; // model 1, absolute
constexpr double kNoFriction = 0.0;          // model 2: no apex below this sine

struct Principal {
  double s[3];    // ascending
  double n[3][3]; // n[k]: direction of s[k]
  double P, Q;
};

// Cyclic Jacobi exactly as the algorithm states it: full 3x3 A and V, the
// sum of the three upper entries tested against a fixed tolerance at the
// start of every sweep, pairs (1,2), (2,3), (1,3), a column step on A and V,
// then a row step on A.
Principal eig_3(const double* Sig) {
  double A[3][3] = {{Sig[0], Sig[3], Sig[5]}, {Sig[3], Sig[1], Sig[4]}, {Sig[5], Sig[4], Sig[2]}};
  double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double amax = 0.0;
  for (int i = 0; i < 6; ++i) amax = std::max(amax, std::fabs(Sig[i]));
  const double tol = kTolFactor * amax;
  const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    if (std::fabs(A[0][1]) + std::fabs(A[1][2]) + std::fabs(A[0][2]) <= tol) break;
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      if (A[p][q] == 0.0) continue;
      const double theta = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
      const double sigma = theta < 0.0 ? -1.0 : 1.0;
      const double t = sigma / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
      const double cs = 1.0 / std::sqrt(t * t + 1.0);
      const double sn = t * cs;
      for (int r = 0; r < 3; ++r) {
        const double ap = A[r][p], aq = A[r][q];
        A[r][p] = cs * ap - sn * aq;
        A[r][q] = sn * ap + cs * aq;
      }
      for (int r = 0; r < 3; ++r) {
        const double vp = V[r][p], vq = V[r][q];
        V[r][p] = cs * vp - sn * vq;
        V[r][q] = sn * vp + cs * vq;
      }
      for (int r = 0; r < 3; ++r) {
        const double ap = A[p][r], aq = A[q][r];
        A[p][r] = cs * ap - sn * aq;
        A[q][r] = sn * ap + cs * aq;
      }
    }
  }
  Principal out{};
  double d[3] = {A[0][0], A[1][1], A[2][2]};
  out.P = (d[0] + d[1] + d[2]) / 3.0; // the 64-bit flavour divides
  const double a = d[0] - d[1], b = d[1] - d[2], c = d[2] - d[0];
  out.Q = std::sqrt((a * a + b * b + c * c) / 2.0);
  int axis[3] = {0, 1, 2};
  for (const int s : {0, 1, 0}) {
    if (d[s] > d[s + 1]) {
      std::swap(d[s], d[s + 1]);
      std::swap(axis[s], axis[s + 1]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    out.s[k] = d[k];
    for (int i = 0; i < 3; ++i) out.n[k][i] = V[i][axis[k]];
  }
  return out;
}

// M = T (D T^T) with the general product's order of summation, zeros of D
// included; shear from the lower triangle.
void carsig(const double s[3], const double n[3][3], double* Sig) {
  double T[3][3], D[3][3] = {}, W[3][3], M[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) T[i][k] = n[k][i];
  for (int k = 0; k < 3; ++k) D[k][k] = s[k];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += D[i][k] * T[j][k];
      W[i][j] = sum;
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += T[i][k] * W[k][j];
      M[i][j] = sum;
    }
  const double out[6] = {M[0][0], M[1][1], M[2][2], M[1][0], M[2][1], M[2][0]};
  std::copy(out, out + 6, Sig);
}

void trial(const double* D66, const double* SigStart, const double* dStrain, double* Sig) {
  for (int i = 0; i < 6; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 6; ++j) sum += D66[j * 6 + i] * dStrain[j];
    Sig[i] = 1.0 * SigStart[i] + 1.0 * sum;
  }
}

struct Result {
  double Sig[6];
  double Pw;
  int iPlastic;
};

// Model 1: cone return scaled along the deviator, or the apex.
Result drucker_prager(const double* Props, const double* SigStart, const double* dStrain, const double* D66,
                      double PwStart) {
  Result r{};
  r.Pw = PwStart; // drained
  trial(D66, SigStart, dStrain, r.Sig);
  Principal pr = eig_3(r.Sig);
  const double G = Props[0], Alpha = Props[2], Beta = Props[3], C = Props[4];
  const double K = G * Props[9];
  const double f = Alpha * pr.P + pr.Q - C;
  if (f > kYieldTolerance) {
    const double dLambda = f / (3.0 * G + K * Alpha * Beta);
    double Pn = pr.P - K * Beta * dLambda, Qn;
    if (Pn > C / Alpha) {
      Pn = C / Alpha;
      Qn = 0.0;
      r.iPlastic = 2;
    } else {
      Qn = pr.Q - 3.0 * G * dLambda;
      r.iPlastic = 1;
    }
    for (double& s : pr.s) s = pr.Q != 0.0 ? Pn + (s - pr.P) * (Qn / pr.Q) : Pn;
  }
  carsig(pr.s, pr.n, r.Sig);
  return r;
}

// Model 2 around the library's mc_tens: own elastic matrix, one return in
// the general region and one more on the edge that an out-of-order result
// shows; no back-rotation when elastic.
Result mohr_coulomb(const double* Props, const double* SigStart, const double* dStrain, double PwStart) {
  Result r{};
  r.Pw = PwStart;
  const double G = Props[0], nu = Props[1], sPhi = Props[6], sPsi = Props[7], cCosPhi = Props[8];
  double t = Props[5];
  if (sPhi > kNoFriction && cCosPhi / sPhi < t) t = cCosPhi / sPhi;
  const double TensLim = -t;
  double D[36] = {};
  const double d11 = 2.0 * G * (1.0 - nu) / (1.0 - 2.0 * nu);
  const double d12 = 2.0 * G * nu / (1.0 - 2.0 * nu);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D[j * 6 + i] = i == j ? d11 : d12;
    D[(i + 3) * 6 + i + 3] = G;
  }
  trial(D, SigStart, dStrain, r.Sig);
  Principal pr = eig_3(r.Sig);
  const double SigPrTrial[3] = {-pr.s[0], -pr.s[1], -pr.s[2]};
  double SigPrNew[3];
  int iArea = 2;
  soil::mc_tens(iArea, G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, r.iPlastic);
  if (r.iPlastic == 0) return r;
  if (SigPrNew[2] > SigPrNew[1])
    iArea = 1;
  else if (SigPrNew[0] < SigPrNew[1])
    iArea = 3;
  if (iArea != 2) soil::mc_tens(iArea, G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, r.iPlastic);
  for (int k = 0; k < 3; ++k) pr.s[k] = -SigPrNew[k];
  carsig(pr.s, pr.n, r.Sig);
  return r;
}

} // namespace plain

// ---- The library ---------------------------------------------------------

plain::Principal library_prnsig(const double* Sig, int iOpt = 1) {
  plain::Principal r{};
  soil::prnsig(iOpt, Sig, r.n[0], r.n[1], r.n[2], r.s[0], r.s[1], r.s[2], r.P, r.Q);
  return r;
}

// One model call with every other argument a throwaway. Element 2, point 3
// is neither model's diagnostics point.
void call_model(int model, int task, double* Props, const double* SigStart, double PwStart, const double* dStrain,
                double* D66, plain::Result& r) {
  double StateVar[1] = {0.0};
  double BulkWater = 0.0;
  int nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0, AbortFlag = 0;
  auto routine = model == soil::kModelDP ? soil::mymodel1 : soil::mymod_mc;
  routine(task, model, 0, 1, 1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, Props, SigStart, PwStart, StateVar,
          dStrain, D66, BulkWater, r.Sig, r.Pw, StateVar, r.iPlastic, nStat, NonSym, StrsDep, TimeDep, Tangent,
          AbortFlag);
  ASSERT_EQ(AbortFlag, 0);
}

// ---- Seeded cases --------------------------------------------------------

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [lo, hi) from the top 53 bits, the same on every platform.
  double uniform(double lo, double hi) {
    const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
  }
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

 private:
  std::mt19937_64 engine_;
};

enum class Kind { General, TwoEqualRotated, TwoEqualInPlane, HydrostaticRotated, Hydrostatic, Raw };
constexpr const char* kKindNames[] = {
    "general", "two-equal rotated", "two-equal in plane", "hydrostatic rotated", "hydrostatic", "raw"};
// Shares of the set, out of 20: two equal values and hydrostatic stresses
// are where the iteration runs longest and where a shortcut would go wrong.
constexpr Kind kKindTable[20] = {Kind::General,
                                 Kind::General,
                                 Kind::General,
                                 Kind::General,
                                 Kind::General,
                                 Kind::General,
                                 Kind::TwoEqualRotated,
                                 Kind::TwoEqualRotated,
                                 Kind::TwoEqualRotated,
                                 Kind::TwoEqualRotated,
                                 Kind::TwoEqualRotated,
                                 Kind::TwoEqualInPlane,
                                 Kind::TwoEqualInPlane,
                                 Kind::TwoEqualInPlane,
                                 Kind::HydrostaticRotated,
                                 Kind::HydrostaticRotated,
                                 Kind::Hydrostatic,
                                 Kind::Hydrostatic,
                                 Kind::Raw,
                                 Kind::Raw};

struct Case {
  Kind kind;
  double SigStart[6];
  double dStrain[6];
};

Case make_case(Random& rnd) {
  Case c{};
  c.kind = kKindTable[rnd.below(20)];
  // Mostly around the parameter sets' strengths, sometimes far beyond.
  const double scale = rnd.below(4) == 0 ? std::pow(10.0, rnd.uniform(-2.0, 5.0)) : 100.0;
  auto value = [&] { return scale * rnd.uniform(-3.0, 1.0); };
  switch (c.kind) {
    case Kind::General: {
      const double s[3] = {value(), value(), value()};
      soilhost::randomly_rotated(rnd, s, c.SigStart);
      break;
    }
    case Kind::TwoEqualRotated: {
      const double a = value(), b = value();
      const double s[3] = {a, b, b};
      soilhost::randomly_rotated(rnd, s, c.SigStart);
      break;
    }
    case Kind::TwoEqualInPlane: {
      // Equal normal stresses of one axis pair with a shear between them,
      // the third axis carrying the shear's magnitude: two equal values.
      const int pair = rnd.below(3);
      const double p = value(), tau = scale * rnd.uniform(0.0, 1.0);
      double* S = c.SigStart;
      const int i = pair, j = (pair + 1) % 3, k = (pair + 2) % 3;
      S[i] = p;
      S[j] = p;
      S[k] = p + (rnd.below(2) ? tau : -tau);
      S[3 + pair] = tau; // 4: pair 1-2, 5: pair 2-3, 6: pair 3-1
      break;
    }
    case Kind::HydrostaticRotated: {
      const double p = value();
      const double s[3] = {p, p, p};
      soilhost::randomly_rotated(rnd, s, c.SigStart);
      break;
    }
    case Kind::Hydrostatic: {
      const double p = value();
      for (int i = 0; i < 3; ++i) c.SigStart[i] = p;
      break;
    }
    case Kind::Raw:
      for (double& x : c.SigStart) x = value();
      break;
  }
  // Half the cases reach the trial through a strain increment as well.
  if (rnd.below(2))
    for (double& e : c.dStrain) e = rnd.uniform(-1e-3, 1e-3) * scale / 100.0;
  return c;
}

double largest(const double* a, int n, double m = 0.0) {
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
  return m;
}

// Parameter sets, Props 1 to 6 before TaskInitState.
struct Material {
  const char* name;
  int model;
  double props[6];
};
const Material kMaterials[] = {
    {"dp_friction", soil::kModelDP, {1000, 0.25, 0.5, 0.2, 10, 0}},
    {"dp_associated", soil::kModelDP, {5e4, 0.3, 0.3, 0.3, 25, 0}},
    {"dp_cylinder_like", soil::kModelDP, {2e3, 0.0, 0.05, 0.0, 40, 0}},
    {"mc_friction", soil::kModelMC, {1000, 0.3, 10, 30, 0, 5}},
    {"mc_dilatant", soil::kModelMC, {2e4, 0.2, 5, 35, 10, 0}},
    {"mc_tresca", soil::kModelMC, {1000, 0.45, 20, 0, 0, 100}},
};

std::string describe(const Case& c, const char* what) {
  std::ostringstream os;
  os.precision(17);
  os << what << " (" << kKindNames[static_cast<int>(c.kind)] << ") SigStart =";
  for (double x : c.SigStart) os << ' ' << x;
  os << " dStrain =";
  for (double x : c.dStrain) os << ' ' << x;
  return os.str();
}

// Counts disagreements and keeps the first few for the failure message.
class Findings {
 public:
  void add(const std::string& what) {
    if (++count_ <= kShown) text_ += what + "\n";
  }
  int count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  static constexpr int kShown = 5;
  int count_ = 0;
  std::string text_;
};

// Smallest distance between two principal values of a case's trial stress
// (as model 2 forms it), over the largest: where directions are ill-defined.
double closest_gap(const Case& c, const double* Props) {
  plain::Result unused{};
  double D[36];
  soil::elastic_d66(Props[0], Props[1], D);
  plain::trial(D, c.SigStart, c.dStrain, unused.Sig);
  const plain::Principal p = plain::eig_3(unused.Sig);
  const double gap = std::min(p.s[1] - p.s[0], p.s[2] - p.s[1]);
  return gap / std::max(largest(p.s, 3), std::numeric_limits<double>::min());
}

bool direction_matches(const double* a, const double* b) {
  double plus = 0.0, minus = 0.0; // the sign is whatever the rotations give
  for (int i = 0; i < 3; ++i) {
    plus = std::max(plus, std::fabs(a[i] - b[i]));
    minus = std::max(minus, std::fabs(a[i] + b[i]));
  }
  return std::min(plus, minus) <= kDirectionTol;
}

TEST(JacobiAgreement, PrincipalStressesOnSeededRandomSet) {
  Random rnd(kSeed);
  Findings values, directions;
  for (int n = 0; n < kRandomCases; ++n) {
    const Case c = make_case(rnd);
    const double* Sig = c.SigStart;
    const plain::Principal want = plain::eig_3(Sig);
    const plain::Principal got = library_prnsig(Sig);
    const plain::Principal got_values = library_prnsig(Sig, 0);
    const double bound = kAgreement * largest(Sig, 6);
    for (const plain::Principal* g : {&got, &got_values}) {
      bool ok = std::fabs(g->P - want.P) <= bound && std::fabs(g->Q - want.Q) <= bound;
      for (int k = 0; k < 3; ++k) ok = ok && std::fabs(g->s[k] - want.s[k]) <= bound;
      if (!ok) values.add(describe(c, "prnsig"));
    }
    // A direction is defined only where its value stands apart from the others.
    const double spread = largest(want.s, 3);
    for (int k = 0; k < 3; ++k) {
      double gap = spread;
      for (int j = 0; j < 3; ++j)
        if (j != k) gap = std::min(gap, std::fabs(want.s[k] - want.s[j]));
      if (gap > kSeparated * spread && !direction_matches(got.n[k], want.n[k]))
        directions.add(describe(c, "prnsig") + " direction " + std::to_string(k + 1));
    }
  }
  EXPECT_EQ(values.count(), 0) << values.text();
  EXPECT_EQ(directions.count(), 0) << directions.text();
}

TEST(JacobiAgreement, StressUpdatesOfBothModelsOnSeededRandomSet) {
  Random rnd(kSeed + 1);
  // Props after TaskInitState, and each model's elastic matrix for model 1's
  // TaskStress (the host passes the one its stiffness call returned).
  double props[std::size(kMaterials)][soil::kPropsDumped] = {};
  double d66[std::size(kMaterials)][36];
  for (std::size_t m = 0; m < std::size(kMaterials); ++m) {
    std::copy(kMaterials[m].props, kMaterials[m].props + 6, props[m]);
    plain::Result unused{};
    call_model(kMaterials[m].model, soil::TaskInitState, props[m], nullptr, 0.0, nullptr, d66[m], unused);
    soil::elastic_d66(props[m][0], props[m][1], d66[m]);
  }
  Findings mismatches, not_trial;
  int plastic[3] = {0, 0, 0};
  for (int n = 0; n < kRandomCases; ++n) {
    const Case c = make_case(rnd);
    for (std::size_t m = 0; m < std::size(kMaterials); ++m) {
      const Material& mat = kMaterials[m];
      const double PwStart = rnd.uniform(-50.0, 50.0);
      const plain::Result want = mat.model == soil::kModelDP
                                     ? plain::drucker_prager(props[m], c.SigStart, c.dStrain, d66[m], PwStart)
                                     : plain::mohr_coulomb(props[m], c.SigStart, c.dStrain, PwStart);
      plain::Result got{};
      call_model(mat.model, soil::TaskStress, props[m], c.SigStart, PwStart, c.dStrain, d66[m], got);
      // The largest stress of the case: a return can take a large trial to a
      // small result, and the result inherits the trial's rounding.
      double trial[6];
      plain::trial(d66[m], c.SigStart, c.dStrain, trial);
      const double bound = kAgreement * largest(trial, 6, largest(got.Sig, 6, largest(want.Sig, 6)));
      bool ok = got.iPlastic == want.iPlastic && std::fabs(got.Pw - want.Pw) <= bound;
      for (int i = 0; i < 6; ++i) ok = ok && std::fabs(got.Sig[i] - want.Sig[i]) <= bound;
      if (!ok) {
        double worst = std::fabs(got.Pw - want.Pw);
        for (int i = 0; i < 6; ++i) worst = std::max(worst, std::fabs(got.Sig[i] - want.Sig[i]));
        std::ostringstream os;
        os << describe(c, mat.name) << " | iPlastic " << got.iPlastic << " (plain " << want.iPlastic
           << "), largest difference " << worst / bound * kAgreement
           << " of the largest stress; trial principal values " << closest_gap(c, props[m])
           << " apart relative to the largest";
        mismatches.add(os.str());
      }
      if (want.iPlastic >= 0 && want.iPlastic <= 2) ++plastic[want.iPlastic];
      // Model 2 hands an elastic trial back untouched, not rebuilt.
      if (mat.model == soil::kModelMC && got.iPlastic == 0) {
        for (int i = 0; i < 6; ++i)
          if (!same_bits(got.Sig[i], trial[i])) {
            not_trial.add(describe(c, mat.name));
            break;
          }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.text();
  EXPECT_EQ(not_trial.count(), 0) << not_trial.text();
  // The set must exercise every outcome, or the agreement says little.
  for (int k = 0; k < 3; ++k) EXPECT_GT(plastic[k], kRandomCases / 20) << "iPlastic " << k;
}

// Outputs fixed in closed form: no rotation for zero, shear-free and
// hydrostatic stresses (exact values, axis directions), one rotation of the
// pair (1, 2) with theta = 0 for pure shear (to rounding).
struct ClosedFormCase {
  const char* name;
  double Sig[6];
  double s[3], P, Q;
  double n[3][3];
  double tol; // 0: bit for bit
};
constexpr double kR = 0.70710678118654757; // 1/sqrt(2)
constexpr double kTau = 12.5;
const ClosedFormCase kClosedForm[] = {
    {"zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
    // (-10, -30, -20): P = -20, Q = sqrt((400 + 100 + 100) / 2) = sqrt(300).
    {"no_shear",
     {-10, -30, -20, 0, 0, 0},
     {-30, -20, -10},
     -20,
     17.320508075688775,
     {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
     0},
    {"hydrostatic", {-40, -40, -40, 0, 0, 0}, {-40, -40, -40}, -40, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
    // -tau with (1, -1, 0)/sqrt(2), 0 with axis 3, tau with (1, 1, 0)/sqrt(2);
    // Q = sqrt(3) tau.
    {"pure_shear",
     {0, 0, 0, kTau, 0, 0},
     {-kTau, 0, kTau},
     0,
     21.650635094610966,
     {{kR, -kR, 0}, {0, 0, 1}, {kR, kR, 0}},
     kRounding},
};

void expect_near_or_same(double got, double want, double tol, const char* what) {
  if (tol == 0.0)
    EXPECT_TRUE(same_bits(got, want)) << what << ": " << got << " vs " << want;
  else
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
}

TEST(JacobiAgreement, ClosedFormPrincipalStresses) {
  for (const ClosedFormCase& c : kClosedForm) {
    SCOPED_TRACE(c.name);
    for (const plain::Principal& r : {plain::eig_3(c.Sig), library_prnsig(c.Sig)}) {
      for (int k = 0; k < 3; ++k) {
        expect_near_or_same(r.s[k], c.s[k], c.tol, "value");
        for (int i = 0; i < 3; ++i) expect_near_or_same(r.n[k][i], c.n[k][i], c.tol, "direction");
      }
      expect_near_or_same(r.P, c.P, c.tol, "P");
      expect_near_or_same(r.Q, c.Q, c.tol, "Q");
    }
    // The values-only path gives the same values.
    const plain::Principal v = library_prnsig(c.Sig, 0);
    for (int k = 0; k < 3; ++k) expect_near_or_same(v.s[k], c.s[k], c.tol, "value (no directions)");
  }
}

} // namespace
