#include "stress_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mc_tens.h"
#include "random_rotation.h"

namespace soilbench {

namespace {

using soilhost::Call;

constexpr int kMaxDraws = 100000;              // per point, before a class is given up
constexpr double kDpYieldTolerance = 0.000001; // model 1's, absolute
constexpr double kOnSurface = 1e-8;            // |fm| of a corner result, relative

constexpr const char* kDpNames[] = {"elastic", "cone", "apex"};
constexpr const char* kMcNames[] = {"elastic", "surface", "edge_minor", "edge_major", "cut_off", "corner"};

// ---- Model 1 (tension positive): f = Alpha P + Q - C ------------------------

// Ascending principal values with mean P and deviatoric stress Q; two equal
// when asked (the odd one above or below the pair).
void from_p_q(Random& rnd, double P, double Q, bool equal, double s[3]) {
  if (equal) {
    const bool odd_above = rnd.chance(0.5);
    const double odd = odd_above ? P + 2 * Q / 3 : P - 2 * Q / 3;
    const double pair = odd_above ? P - Q / 3 : P + Q / 3;
    s[0] = s[1] = s[2] = pair;
    s[odd_above ? 2 : 0] = odd;
    return;
  }
  constexpr double kPi = 3.14159265358979323846;
  const double theta = rnd.uniform(0.0, kPi / 3);
  for (int k = 0; k < 3; ++k) s[k] = P + 2 * Q / 3 * std::cos(theta - 2 * kPi * k / 3);
  std::sort(s, s + 3);
}

void draw_dp(Random& rnd, int cls, bool equal, double s[3]) {
  const double Alpha = kDpProps[2], C = kDpProps[4];
  double P = 0, Q = 0;
  switch (cls) {
    case DpElastic:
      P = rnd.uniform(-300, 15);
      Q = rnd.uniform(0, 0.95 * (C - Alpha * P));
      break;
    case DpCone:
      P = rnd.uniform(-300, 0);
      Q = 1.05 * (C - Alpha * P) + rnd.uniform(0, 150);
      break;
    default: // apex: tensile mean stress past C / Alpha = 20
      P = rnd.uniform(25, 80);
      Q = rnd.uniform(0, 0.5 * (P - C / Alpha));
      break;
  }
  from_p_q(rnd, P, Q, equal, s);
}

// ---- Model 2 (compression positive inside mc_tens) ---------------------------

// Compression-positive s1 >= s2 >= s3 for a class (s1 <= 34.64 + 3 s3 is
// the elastic side of the surface), returned as ascending tension-positive
// values.
void draw_mc(Random& rnd, int cls, bool equal, double s[3]) {
  constexpr double kApexTerm = 34.64; // 4 c cos(phi): s1 <= 4 c cos(phi) + 3 s3 at phi = 30
  double s1 = 0, s2 = 0, s3 = 0;
  auto between = [&](double lo, double hi) { return s3 + rnd.uniform(lo, hi) * (s1 - s3); };
  switch (cls) {
    case McElastic:
      s3 = rnd.uniform(-4, 300);
      s1 = s3 + rnd.uniform(0, 0.95 * (kApexTerm + 2 * s3));
      s2 = between(0, 1);
      break;
    case McSurface:
    case McEdgeMinor:
    case McEdgeMajor:
      s3 = rnd.uniform(0, 300);
      s1 = kApexTerm + 3 * s3 + rnd.uniform(5, 300);
      s2 = cls == McSurface ? between(0.3, 0.7) : cls == McEdgeMinor ? between(0, 0.1) : between(0.9, 1);
      break;
    case McCutOff:
      s3 = rnd.uniform(-20, -6);
      s1 = rnd.uniform(s3, 25);
      s2 = between(0, 1);
      break;
    default: // corner
      s3 = rnd.uniform(-60, -6);
      s1 = s3 + rnd.uniform(30, 120);
      s2 = between(0, 1);
      break;
  }
  if (equal) s2 = rnd.chance(0.5) ? s1 : s3;
  s[0] = -s1;
  s[1] = -s2;
  s[2] = -s3;
}

// The class a model-2 trial falls into, from its principal values: the
// model's own sequence of returns, region by region.
int classify_mc(const double* props79, const double s[3]) {
  const double G = kMcProps[0], nu = kMcProps[1];
  const double sPhi = props79[0], sPsi = props79[1], cCosPhi = props79[2];
  double t = kMcProps[5];
  if (sPhi > 0.0 && cCosPhi / sPhi < t) t = cCosPhi / sPhi;
  const double trial[3] = {-s[0], -s[1], -s[2]};
  double out[3];
  int iPlastic = 0;
  int iArea = 2;
  soil::mc_tens(iArea, G, nu, sPhi, sPsi, cCosPhi, -t, trial, out, iPlastic);
  if (iPlastic == 0) return McElastic;
  if (out[2] > out[1]) return McEdgeMinor;
  if (out[0] < out[1]) return McEdgeMajor;
  if (iPlastic == 1) return McSurface;
  // Cut-off alone leaves the Mohr-Coulomb function negative; the corner
  // ends on it.
  const double fm = (out[0] - out[2]) / 2 - (out[0] + out[2]) / 2 * sPhi - cCosPhi;
  return std::fabs(fm) <= kOnSurface * (1 + std::fabs(out[0])) ? McCorner : McCutOff;
}

int classify_dp(const double s[3]) {
  const double G = kDpProps[0], nu = kDpProps[1], Alpha = kDpProps[2], Beta = kDpProps[3], C = kDpProps[4];
  const double K = G * 2 * (1 + nu) / (3 * (1 - 2 * nu));
  const double P = (s[0] + s[1] + s[2]) / 3;
  const double a = s[0] - s[1], b = s[1] - s[2], c = s[2] - s[0];
  const double Q = std::sqrt((a * a + b * b + c * c) / 2);
  const double f = Alpha * P + Q - C;
  if (f <= kDpYieldTolerance) return DpElastic;
  const double Pn = P - K * Beta * f / (3 * G + K * Alpha * Beta);
  return Pn > C / Alpha ? DpApex : DpCone;
}

// ---- The sets ----------------------------------------------------------------

void prepare_call(UserModFunction entry, Model& m, const double* props, int n_props, const std::string& dir) {
  Call& c = m.call;
  c.iModel = m.iModel;
  c.iElement = 2; // not a diagnostics point of either model
  c.iPoint = 3;
  c.set_output_dir(dir);
  for (int k = 0; k < n_props; ++k) c.Props[k] = props[k];
  c.IDTask = soil::TaskInitState;
  c.invoke(entry);
  c.IDTask = soil::TaskElasticStiffness;
  c.invoke(entry);
  c.IDTask = soil::TaskStress;
}

// iPlastic a class must end with through the entry point (-1: either).
int expected_iplastic(const Model& m, int cls) {
  if (m.iModel == soil::kModelDP) return cls;
  if (cls == McElastic) return 0;
  if (cls == McSurface) return 1;
  if (cls == McCutOff || cls == McCorner) return 2;
  return -1;
}

// One stress point of a class: drawn, rotated, and kept only when the
// library agrees with the class it was drawn for.
bool draw_point(UserModFunction entry, Random& rnd, Model& m, int cls, bool equal, double* sig) {
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    double s[3];
    int got;
    if (m.iModel == soil::kModelDP) {
      draw_dp(rnd, cls, equal, s);
      got = classify_dp(s);
    } else {
      draw_mc(rnd, cls, equal, s);
      got = classify_mc(m.call.Props + 6, s);
    }
    if (got != cls) continue;
    soilhost::randomly_rotated(rnd, s, sig);
    Call probe = m.call;
    std::copy(sig, sig + 6, probe.SigStart);
    probe.invoke(entry);
    const int want = expected_iplastic(m, cls);
    if (want < 0 ? probe.iPlastic != 0 : probe.iPlastic == want) return true;
  }
  return false;
}

void build_sets(UserModFunction entry, Model& m, Random& rnd) {
  // Not every class has points with two equal principal values (with no
  // dilatancy the surface alone never keeps them apart from an edge).
  for (int cls = 0; cls < m.n_classes; ++cls) {
    double sig[6];
    m.two_equal_possible[cls] = draw_point(entry, rnd, m, cls, true, sig);
  }
  for (int cls = 0; cls < m.n_classes; ++cls) {
    for (int k = 0; k < kPointsPerClass; ++k) {
      double sig[6];
      const bool equal = m.two_equal_possible[cls] && rnd.chance(0.2);
      if (!draw_point(entry, rnd, m, cls, equal, sig) && !draw_point(entry, rnd, m, cls, false, sig)) {
        std::fprintf(stderr, "no point found for %s/%s\n", m.name, m.class_names[cls]);
        std::exit(EXIT_FAILURE);
      }
      m.classes[cls].insert(m.classes[cls].end(), sig, sig + 6);
    }
  }
  // The mix: half elastic, the rest in turn over the plastic classes; a
  // fifth of all points with two equal principal values, given to the
  // points whose class allows them.
  const int plastic = m.n_classes - 1;
  int equal_left = kMixPoints / 5;
  for (int k = 0; k < kMixPoints; ++k) {
    const int cls = k % 2 == 0 ? kElasticClass : 1 + (k / 2) % plastic;
    double sig[6];
    bool equal = equal_left > 0 && m.two_equal_possible[cls] && draw_point(entry, rnd, m, cls, true, sig);
    if (!equal && !draw_point(entry, rnd, m, cls, false, sig)) std::exit(EXIT_FAILURE);
    if (equal) {
      --equal_left;
      ++m.mix_two_equal;
    }
    m.mix.insert(m.mix.end(), sig, sig + 6);
    m.mix_class.push_back(cls);
  }
  // Degenerate: two equal values rotated, equal normal stresses of a pair
  // with shear between them, hydrostatic exact and rotated.
  for (int k = 0; k < kDegeneratePoints; ++k) {
    double sig[6] = {0, 0, 0, 0, 0, 0};
    const double p = rnd.uniform(-300, 50), d = rnd.uniform(1, 200);
    switch (k % 4) {
      case 0: {
        const double s[3] = {p - d, p, p};
        soilhost::randomly_rotated(rnd, s, sig);
        break;
      }
      case 1: {
        const int pair = k / 4 % 3, i = pair, j = (pair + 1) % 3, o = (pair + 2) % 3;
        sig[i] = sig[j] = p;
        sig[o] = p + d;
        sig[3 + pair] = d;
        break;
      }
      case 2: sig[0] = sig[1] = sig[2] = p; break;
      default: {
        const double s[3] = {p, p, p};
        soilhost::randomly_rotated(rnd, s, sig);
        break;
      }
    }
    m.degenerate.insert(m.degenerate.end(), sig, sig + 6);
  }
}

} // namespace

void prepare_models(UserModFunction entry, const std::string& dir, Model models[2]) {
  Model& dp = models[0];
  dp.name = "DP";
  dp.iModel = soil::kModelDP;
  dp.n_classes = DpClasses;
  dp.class_names = kDpNames;
  Model& mc = models[1];
  mc.name = "MC";
  mc.iModel = soil::kModelMC;
  mc.n_classes = McClasses;
  mc.class_names = kMcNames;
  prepare_call(entry, dp, kDpProps, 5, dir);
  prepare_call(entry, mc, kMcProps, 6, dir);
  Random rnd(kSeed);
  for (int k = 0; k < 2; ++k) build_sets(entry, models[k], rnd);
}

} // namespace soilbench
