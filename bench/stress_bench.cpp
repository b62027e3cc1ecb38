// Cost of the stress update as the host pays it: soilmodels64 loaded with
// dlopen, every call through its entry point with all 31 arguments.
//
//   ElasticTrial/floor      elastic_d66, matvec and addvec alone (static
//                           units): the least any TaskStress can cost
//   TaskStress/<model>/<class>, TaskStress/<model>/mix
//                           a seeded, fixed set of trial stresses per return
//                           class, and the mix: half elastic, the rest
//                           spread over the plastic classes, a fifth of it
//                           with two equal principal values
//   TaskElasticStiffness/<model>
//   Degenerate/<model>      two equal principal values and hydrostatic
//                           stresses; worst_ns is the dearest point (each
//                           point's fastest call, so that a preempted call
//                           does not count as the point's cost)
//
// Every result carries floor_ratio, its time over the floor's. After the
// run the targets are listed against the figures; they are reported, never
// asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "elasticity.h"
#include "host_library.h"
#include "mc_tens.h"
#include "usrlib.h"
#include "random_rotation.h"

namespace {

using soilhost::Call;

constexpr int kPointsPerClass = 512;
constexpr int kMixPoints = 1024;
constexpr int kDegeneratePoints = 1024;
constexpr int kMaxDraws = 100000; // per point, before a class is given up
constexpr std::uint64_t kSeed = 0x5eed;
constexpr double kDpYieldTolerance = 0.000001; // model 1's, absolute
constexpr double kOnSurface = 1e-8;            // |fm| of a corner result, relative
constexpr double kNotTimed = 1e300;            // a degenerate point not reached yet
// dStrain is zero, so that the trial is the drawn stress exactly and two
// equal principal values stay equal; the product and the sum that form the
// trial cost the same for any strain.
constexpr double kStrain[6] = {0, 0, 0, 0, 0, 0};

// Targets per call, in nanoseconds (medians on the reference machine).
constexpr double kTargetMixMC = 320;
constexpr double kTargetMixDP = 280;
constexpr double kTargetElastic = 150;
constexpr double kTargetPlastic = 500;
constexpr double kTargetDegenerateWorst = 1500;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // splitmix64: the same sequence on every platform and library.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1.0p-53);
  }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

 private:
  std::uint64_t state_;
};

// ---- Model 1 (tension positive): f = Alpha P + Q - C ------------------------

constexpr double kDpProps[5] = {1000, 0.25, 0.5, 0.2, 10}; // G, nu, Alpha, Beta, C
enum DpClass { DpElastic, DpCone, DpApex, DpClasses };
constexpr const char* kDpNames[] = {"elastic", "cone", "apex"};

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

constexpr double kMcProps[6] = {1000, 0.3, 10, 30, 0, 5}; // G, nu, C, Phi, Psi, Tens
enum McClass { McElastic, McSurface, McEdgeMinor, McEdgeMajor, McCutOff, McCorner, McClasses };
constexpr const char* kMcNames[] = {"elastic", "surface", "edge_minor", "edge_major",
                                    "cut_off", "corner"};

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
    s2 = cls == McSurface ? between(0.3, 0.7) : cls == McEdgeMinor ? between(0, 0.1)
                                                                   : between(0.9, 1);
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
  const double G = kDpProps[0], nu = kDpProps[1], Alpha = kDpProps[2], Beta = kDpProps[3],
               C = kDpProps[4];
  const double K = G * 2 * (1 + nu) / (3 * (1 - 2 * nu));
  const double P = (s[0] + s[1] + s[2]) / 3;
  const double a = s[0] - s[1], b = s[1] - s[2], c = s[2] - s[0];
  const double Q = std::sqrt((a * a + b * b + c * c) / 2);
  const double f = Alpha * P + Q - C;
  if (f <= kDpYieldTolerance) return DpElastic;
  const double Pn = P - K * Beta * f / (3 * G + K * Alpha * Beta);
  return Pn > C / Alpha ? DpApex : DpCone;
}

// ---- The loaded library --------------------------------------------------

struct Model {
  const char* name;
  int iModel;
  Call call; // Props after TaskInitState, D66 from TaskElasticStiffness
  std::vector<double> classes[McClasses]; // 6 reals per point
  bool two_equal_possible[McClasses];
  std::vector<double> mix, degenerate;
  int n_classes;
  const char* const* class_names;
  int mix_two_equal = 0;
};

soilhost::Library* g_library = nullptr;
UserModFunction g_entry = nullptr;
Model g_models[2];

void prepare_call(Model& m, const double* props, int n_props, const std::string& dir) {
  Call& c = m.call;
  c.iModel = m.iModel;
  c.iElement = 2; // not a diagnostics point of either model
  c.iPoint = 3;
  c.set_output_dir(dir);
  for (int k = 0; k < n_props; ++k) c.Props[k] = props[k];
  c.IDTask = soil::TaskInitState;
  c.invoke(g_entry);
  c.IDTask = soil::TaskElasticStiffness;
  c.invoke(g_entry);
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
bool draw_point(Random& rnd, Model& m, int cls, bool equal, double* sig) {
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
    probe.invoke(g_entry);
    const int want = expected_iplastic(m, cls);
    if (want < 0 ? probe.iPlastic != 0 : probe.iPlastic == want) return true;
  }
  return false;
}

void build_sets(Model& m, Random& rnd) {
  // Not every class has points with two equal principal values (with no
  // dilatancy the surface alone never keeps them apart from an edge).
  for (int cls = 0; cls < m.n_classes; ++cls) {
    double sig[6];
    m.two_equal_possible[cls] = draw_point(rnd, m, cls, true, sig);
  }
  for (int cls = 0; cls < m.n_classes; ++cls) {
    for (int k = 0; k < kPointsPerClass; ++k) {
      double sig[6];
      const bool equal = m.two_equal_possible[cls] && rnd.chance(0.2);
      if (!draw_point(rnd, m, cls, equal, sig) && !draw_point(rnd, m, cls, false, sig)) {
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
    const int cls = k % 2 == 0 ? 0 : 1 + (k / 2) % plastic;
    double sig[6];
    bool equal =
        equal_left > 0 && m.two_equal_possible[cls] && draw_point(rnd, m, cls, true, sig);
    if (!equal && !draw_point(rnd, m, cls, false, sig)) std::exit(EXIT_FAILURE);
    if (equal) {
      --equal_left;
      ++m.mix_two_equal;
    }
    m.mix.insert(m.mix.end(), sig, sig + 6);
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
    case 2:
      sig[0] = sig[1] = sig[2] = p;
      break;
    default: {
      const double s[3] = {p, p, p};
      soilhost::randomly_rotated(rnd, s, sig);
      break;
    }
    }
    m.degenerate.insert(m.degenerate.end(), sig, sig + 6);
  }
}

// ---- Benchmarks ----------------------------------------------------------

void stress_over(benchmark::State& state, Model* m, const std::vector<double>* points) {
  Call c = m->call;
  const std::size_t n = points->size() / 6;
  std::size_t i = 0;
  for (auto _ : state) {
    std::memcpy(c.SigStart, points->data() + 6 * i, sizeof c.SigStart);
    c.invoke(g_entry);
    benchmark::DoNotOptimize(c.Sig);
    if (++i == n) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void elastic_stiffness(benchmark::State& state, Model* m) {
  Call c = m->call;
  c.IDTask = soil::TaskElasticStiffness;
  for (auto _ : state) {
    c.invoke(g_entry);
    benchmark::DoNotOptimize(c.D66);
  }
}

void elastic_floor(benchmark::State& state) {
  const std::vector<double>& points = g_models[1].mix;
  const std::size_t n = points.size() / 6;
  const double G = kMcProps[0], nu = kMcProps[1];
  constexpr double one = 1.0;
  constexpr int k6 = 6;
  std::size_t i = 0;
  for (auto _ : state) {
    double D[36], dSig[6], Sig[6];
    soil::elastic_d66(G, nu, D);
    soil::matvec(D, k6, kStrain, k6, dSig);
    soil::addvec(points.data() + 6 * i, dSig, one, one, k6, Sig);
    benchmark::DoNotOptimize(Sig);
    if (++i == n) i = 0;
  }
}

void degenerate(benchmark::State& state, Model* m) {
  Call c = m->call;
  const std::size_t n = m->degenerate.size() / 6;
  std::vector<double> fastest(n, kNotTimed);
  std::size_t i = 0;
  for (auto _ : state) {
    std::memcpy(c.SigStart, m->degenerate.data() + 6 * i, sizeof c.SigStart);
    const auto t0 = std::chrono::steady_clock::now();
    c.invoke(g_entry);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.Sig);
    fastest[i] = std::min(fastest[i], std::chrono::duration<double, std::nano>(t1 - t0).count());
    if (++i == n) i = 0;
  }
  double worst = 0.0;
  for (double t : fastest)
    if (t < kNotTimed) worst = std::max(worst, t);
  state.counters["worst_ns"] = worst;
}

// ---- Reporting -----------------------------------------------------------

constexpr char kFloorName[] = "ElasticTrial/floor";

// Adds floor_ratio to every result and keeps the figures for the targets.
class FloorRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit FloorRatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> out = runs;
    for (Run& r : out) {
      const std::string name = r.run_name.function_name;
      const std::string& agg = r.aggregate_name;
      const bool spread = agg == "stddev" || agg == "cv";
      const double t = r.GetAdjustedRealTime();
      if (name == kFloorName && !spread) floor_[agg] = t;
      if (!spread && floor_.count(agg) && floor_[agg] > 0.0)
        r.counters["floor_ratio"] = benchmark::Counter(t / floor_[agg]);
      if (agg.empty() || agg == "median") {
        figures_[name].push_back(t);
        auto w = r.counters.find("worst_ns");
        if (w != r.counters.end()) worst_[name].push_back(w->second.value);
        medians_ |= agg == "median";
      }
    }
    ConsoleReporter::ReportRuns(out);
  }

  void print_targets() {
    std::printf("\nTargets (per call; %s):\n", medians_ ? "medians of the repetitions"
                                                       : "single runs, short");
    for (const auto& [name, times] : figures_) {
      double target = 0.0;
      if (name == "TaskStress/MC/mix") target = kTargetMixMC;
      else if (name == "TaskStress/DP/mix") target = kTargetMixDP;
      else if (name.find("/elastic") != std::string::npos) target = kTargetElastic;
      else if (name.rfind("TaskStress/", 0) == 0) target = kTargetPlastic;
      if (target > 0.0) line(name, figure(times), target);
    }
    for (const auto& [name, worst] : worst_)
      line(name + " worst", figure(worst), kTargetDegenerateWorst);
  }

 private:
  // The median aggregate when there is one, else the single run.
  double figure(const std::vector<double>& v) const { return medians_ ? v.back() : v.front(); }
  static void line(const std::string& name, double ns, double target) {
    std::printf("  %-32s %8.1f ns   target <= %6.0f ns   %s\n", name.c_str(), ns, target,
                ns <= target ? "met" : "MISSED");
  }

  std::map<std::string, double> floor_;
  std::map<std::string, std::vector<double>> figures_, worst_;
  bool medians_ = false;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "soilmodels-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return EXIT_FAILURE;
  const std::string dir = pattern + "/";

  soilhost::Library library(SOILMODELS_LIB_64);
  g_library = &library;
  g_entry = library.entry_point();
  if (!g_entry) {
    std::fprintf(stderr, "cannot load %s\n", SOILMODELS_LIB_64);
    return EXIT_FAILURE;
  }

  Model& dp = g_models[0];
  dp.name = "DP";
  dp.iModel = soil::kModelDP;
  dp.n_classes = DpClasses;
  dp.class_names = kDpNames;
  Model& mc = g_models[1];
  mc.name = "MC";
  mc.iModel = soil::kModelMC;
  mc.n_classes = McClasses;
  mc.class_names = kMcNames;
  // The first call opens the log; no benchmark pays for it.
  prepare_call(dp, kDpProps, 5, dir);
  prepare_call(mc, kMcProps, 6, dir);
  Random rnd(kSeed);
  for (Model& m : g_models) build_sets(m, rnd);
  for (const Model& m : g_models)
    std::printf("mix %s: %d points, %d elastic, %d with two equal principal values\n", m.name,
                kMixPoints, kMixPoints / 2, m.mix_two_equal);

  benchmark::RegisterBenchmark(kFloorName, elastic_floor);
  for (Model& m : g_models) {
    const std::string base = std::string("TaskStress/") + m.name + "/";
    for (int cls = 0; cls < m.n_classes; ++cls)
      benchmark::RegisterBenchmark((base + m.class_names[cls]).c_str(), stress_over, &m,
                                   &m.classes[cls]);
    benchmark::RegisterBenchmark((base + "mix").c_str(), stress_over, &m, &m.mix);
    benchmark::RegisterBenchmark((std::string("TaskElasticStiffness/") + m.name).c_str(),
                                 elastic_stiffness, &m);
    benchmark::RegisterBenchmark((std::string("Degenerate/") + m.name).c_str(), degenerate, &m);
  }

  FloorRatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_targets();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return EXIT_SUCCESS;
}
