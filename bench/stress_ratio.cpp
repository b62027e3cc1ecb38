// The stress update of soilmodels64, through its entry point as the host
// calls it, timed against the plain stress update (plain_stress.cpp) in the
// same process, and reported as ratios.
//
// A shared machine's speed drifts in phases of seconds, so the two sides are
// never timed one after the other case by case: round after round, every
// case in turn, the library and the plain update alternate (which goes
// first alternates too), each timing one pass over the case's points as a
// block. Each side's figure is its fastest block over all rounds; the ratio
// of the two fastest blocks holds to a few per cent where figures taken
// case after case do not. The process is pinned to one CPU (the one it
// starts on, unless it was started pinned already, e.g. under taskset).
//
// Cases per model: each return class, the elastic and the plastic points of
// the mix, the whole mix and the degenerate set (two equal principal values,
// hydrostatic), whose slowest point is reported too (each point's fastest
// call, so that a preempted call does not count as the point's cost).
// Targets are printed against the ratios; nothing is asserted on time.
//
//   soilmodels_ratio [--rounds N]     (default 300)
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host_library.h"
#include "plain_stress.h"
#include "stress_sets.h"

namespace {

using soilbench::Model;
using soilhost::Call;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 300;
constexpr double kNotTimed = 1e300;

// Ratio targets: library over plain, per case (0: reported only).
constexpr double kTargetMcPlastic = 0.30;
constexpr double kTargetMcMix = 0.20;
constexpr double kTargetMcElastic = 0.11;
constexpr double kTargetDpMix = 0.19;
// The dearest point of a degenerate set, in nanoseconds, through the library.
constexpr double kTargetDegenerateWorstNs = 1500;

struct Case {
  Case(std::string name_, const Model& model_, std::vector<double> points_, double target_, bool per_point_ = false)
      : name(std::move(name_)),
        model(&model_),
        points(std::move(points_)),
        target(target_),
        per_point(per_point_),
        point_fastest(points.size() / 6, kNotTimed) {}
  std::string name;
  const Model* model;
  std::vector<double> points; // 6 reals per point
  double target;
  bool per_point;                             // also time every point on its own (the degenerate set)
  double fastest[2] = {kNotTimed, kNotTimed}; // per call: library, plain
  std::vector<double> point_fastest;          // the library's, per point
};

std::vector<double> mix_part(const Model& m, bool elastic) {
  std::vector<double> out;
  for (std::size_t k = 0; k < m.mix_class.size(); ++k)
    if ((m.mix_class[k] == soilbench::kElasticClass) == elastic)
      out.insert(out.end(), m.mix.begin() + 6 * k, m.mix.begin() + 6 * k + 6);
  return out;
}

// One pass over the points: nanoseconds per call.
double block(UserModFunction entry, Call& c, const std::vector<double>& points) {
  const std::size_t n = points.size() / 6;
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(c.SigStart, points.data() + 6 * i, sizeof c.SigStart);
    c.invoke(entry);
  }
  const auto t1 = Clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
}

void per_point(UserModFunction entry, Call& c, Case& k) {
  const std::size_t n = k.points.size() / 6;
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(c.SigStart, k.points.data() + 6 * i, sizeof c.SigStart);
    const auto t0 = Clock::now();
    c.invoke(entry);
    const auto t1 = Clock::now();
    k.point_fastest[i] = std::min(k.point_fastest[i], std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
}

// Pins the process to one CPU unless its affinity allows only one already.
int pin_to_one_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) return cpu;
  }
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

} // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
      rounds = std::atoi(argv[++a]);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
      return EXIT_FAILURE;
    }
  }
  if (rounds < 1) rounds = 1;
  const int cpu = pin_to_one_cpu();

  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "soilmodels-ratio-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return EXIT_FAILURE;
  soilhost::Library library(SOILMODELS_LIB_64);
  const UserModFunction entry = library.entry_point();
  if (!entry) {
    std::fprintf(stderr, "cannot load %s\n", SOILMODELS_LIB_64);
    return EXIT_FAILURE;
  }
  static Model models[2];
  soilbench::prepare_models(entry, pattern + "/", models);
  const UserModFunction reference = &plain::user_mod;

  std::vector<Case> cases;
  for (const Model& m : models) {
    const std::string base = std::string(m.name) + "/";
    const bool mc = m.iModel == soil::kModelMC;
    for (int cls = 0; cls < m.n_classes; ++cls) cases.emplace_back(base + m.class_names[cls], m, m.classes[cls], 0.0);
    cases.emplace_back(base + "elastic of the mix", m, mix_part(m, true), mc ? kTargetMcElastic : 0.0);
    cases.emplace_back(base + "plastic of the mix", m, mix_part(m, false), mc ? kTargetMcPlastic : 0.0);
    cases.emplace_back(base + "mix", m, m.mix, mc ? kTargetMcMix : kTargetDpMix);
    cases.emplace_back(base + "degenerate", m, m.degenerate, 0.0, true);
  }

  // Each side its own copy of the prepared call.
  std::vector<Call> calls[2];
  for (const Case& k : cases) {
    calls[0].push_back(k.model->call);
    calls[1].push_back(k.model->call);
  }
  const UserModFunction side[2] = {entry, reference};
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Case& k = cases[i];
      for (int turn = 0; turn < 2; ++turn) {
        const int s = (r + turn) % 2; // who goes first alternates
        k.fastest[s] = std::min(k.fastest[s], block(side[s], calls[s][i], k.points));
      }
      if (k.per_point) per_point(entry, calls[0][i], k);
    }
  }

  std::printf(
      "soilmodels64 against the plain stress update: %d rounds on CPU %d, "
      "each side's fastest block of one pass over the case\n\n",
      rounds, cpu);
  std::printf("  %-26s %6s %12s %12s %8s\n", "case", "points", "library ns", "plain ns", "ratio");
  for (const Case& k : cases) {
    const double ratio = k.fastest[0] / k.fastest[1];
    std::printf("  %-26s %6zu %12.1f %12.1f %8.3f", k.name.c_str(), k.points.size() / 6, k.fastest[0], k.fastest[1],
                ratio);
    if (k.target > 0.0) std::printf("   target <= %.2f  %s", k.target, ratio <= k.target ? "met" : "MISSED");
    if (k.per_point) {
      const double worst = *std::max_element(k.point_fastest.begin(), k.point_fastest.end());
      std::printf("   slowest point %.0f ns, target <= %.0f ns  %s", worst, kTargetDegenerateWorstNs,
                  worst <= kTargetDegenerateWorstNs ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return EXIT_SUCCESS;
}
