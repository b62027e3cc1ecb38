// The benchmarks' stress points: per model a seeded, fixed set of trial
// stresses for each return class, the mix (half elastic, the rest spread
// over the plastic classes, a fifth of it with two equal principal values)
// and a degenerate set (two equal principal values, hydrostatic). Each
// drawn point is kept only when the loaded library returns it in the class
// it was drawn for. The same seed gives the same sets in every benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_library.h"

namespace soilbench {

constexpr int kPointsPerClass = 512;
constexpr int kMixPoints = 1024;
constexpr int kDegeneratePoints = 1024;
constexpr std::uint64_t kSeed = 0x5eed;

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
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1.0p-53); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

 private:
  std::uint64_t state_;
};

// Model 1: G, nu, Alpha, Beta, C. Model 2: G, nu, C, Phi, Psi, Tens.
constexpr double kDpProps[5] = {1000, 0.25, 0.5, 0.2, 10};
constexpr double kMcProps[6] = {1000, 0.3, 10, 30, 0, 5};
enum DpClass { DpElastic, DpCone, DpApex, DpClasses };
enum McClass { McElastic, McSurface, McEdgeMinor, McEdgeMajor, McCutOff, McCorner, McClasses };
constexpr int kElasticClass = 0; // in both models

struct Model {
  const char* name;
  int iModel;
  soilhost::Call call;                    // Props after TaskInitState, D66 from TaskElasticStiffness
  std::vector<double> classes[McClasses]; // 6 reals per point
  bool two_equal_possible[McClasses];
  std::vector<double> mix, degenerate;
  std::vector<int> mix_class; // the class of each mix point
  int n_classes;
  const char* const* class_names;
  int mix_two_equal = 0;
};

// Both models through the loaded entry point: TaskInitState and
// TaskElasticStiffness at a point that is neither model's diagnostics
// point (the first of them opens the log in dir), then the sets.
// models[0] is model 1, models[1] model 2.
void prepare_models(UserModFunction entry, const std::string& dir, Model models[2]);

} // namespace soilbench
