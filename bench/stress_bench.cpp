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
#include "stress_sets.h"
#include "usrlib.h"

namespace {

using soilbench::Model;
using soilhost::Call;

constexpr double kNotTimed = 1e300; // a degenerate point not reached yet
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

UserModFunction g_entry = nullptr;
Model g_models[2];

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
  const double G = soilbench::kMcProps[0], nu = soilbench::kMcProps[1];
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
    std::printf("\nTargets (per call; %s):\n", medians_ ? "medians of the repetitions" : "single runs, short");
    for (const auto& [name, times] : figures_) {
      double target = 0.0;
      if (name == "TaskStress/MC/mix")
        target = kTargetMixMC;
      else if (name == "TaskStress/DP/mix")
        target = kTargetMixDP;
      else if (name.find("/elastic") != std::string::npos)
        target = kTargetElastic;
      else if (name.rfind("TaskStress/", 0) == 0)
        target = kTargetPlastic;
      if (target > 0.0) line(name, figure(times), target);
    }
    for (const auto& [name, worst] : worst_) line(name + " worst", figure(worst), kTargetDegenerateWorst);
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
  g_entry = library.entry_point();
  if (!g_entry) {
    std::fprintf(stderr, "cannot load %s\n", SOILMODELS_LIB_64);
    return EXIT_FAILURE;
  }
  // The first call opens the log; no benchmark pays for it.
  soilbench::prepare_models(g_entry, dir, g_models);
  for (const Model& m : g_models)
    std::printf("mix %s: %d points, %d elastic, %d with two equal principal values\n", m.name, soilbench::kMixPoints,
                soilbench::kMixPoints / 2, m.mix_two_equal);

  benchmark::RegisterBenchmark(kFloorName, elastic_floor);
  for (Model& m : g_models) {
    const std::string base = std::string("TaskStress/") + m.name + "/";
    for (int cls = 0; cls < m.n_classes; ++cls)
      benchmark::RegisterBenchmark((base + m.class_names[cls]).c_str(), stress_over, &m, &m.classes[cls]);
    benchmark::RegisterBenchmark((base + "mix").c_str(), stress_over, &m, &m.mix);
    benchmark::RegisterBenchmark((std::string("TaskElasticStiffness/") + m.name).c_str(), elastic_stiffness, &m);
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
