// The calibration benchmark: three drained triaxial sheets of 61 points,
// five free parameters of model 2, eight starts, through soilmodels32b as
// `soillab fit` runs it; then five sheets of 140 rows at five cell
// pressures, on all cores, on one and with --intervals. Reported against a reference timed in the same
// process, one forward run of the three tests, so that the figure that
// matters (how many forward runs a fit costs) holds on a noisy machine; the
// wall time is set against its target of one second, and never fails.
//
//   build/native/bench/soillab_fit_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/standard_tests.h"
#include "fit/experiment.h"
#include "fit/fit.h"
#include "fixtures.h"

namespace {

using namespace soillab;
using Clock = std::chrono::steady_clock;

constexpr double kTargetSeconds = 1.0;
constexpr int kForwardRuns = 50;
// The five-test calibration's targets on a machine of 15 cores.
constexpr double kFiveAllCores = 0.25, kFiveOneCore = 1.5, kIntervalsAllCores = 1.5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "soillab_fit_bench";
  std::filesystem::create_directories(dir);
  const fixtures::Truth truth{fixtures::kModelMC, 5000, 0.3, 10, 30, 10};
  const std::string experiment = fixtures::write_experiment(dir.string(), truth, {50, 100, 200}, {});

  const Library library(SOILLAB_BENCH_LIB);
  FitProblem problem;
  problem.library = &library;
  problem.model = fixtures::kModelMC;
  std::vector<std::string> names;
  for (const char* f : {"G=1000:50000", "nu=0.05:0.45", "C=0:50", "Phi=15:45", "Psi=0:20"}) {
    problem.free.push_back(parse_free_parameter(library, problem.model, f));
    names.push_back(problem.free.back().name);
  }
  const ParameterSet set = assemble_parameters(library, problem.model, ParameterInput{{"Tens=5"}, "", ""}, names);
  problem.props = set.props;
  problem.param_names = set.names;
  problem.ours = our_model(library, problem.model);
  problem.experiment = read_experiment(experiment, problem.ours, {});
  problem.log_dir = dir.string();

  // The reference: the three tests along their sheets at the truth, as one
  // evaluation of the fit runs them (60 steps each).
  std::array<double, kProps> props = set.props;
  const double truth_values[] = {5000, 0.3, 10, 30, 10};
  for (std::size_t k = 0; k < problem.free.size(); ++k) props[problem.free[k].index] = truth_values[k];
  std::vector<LoadingPath> paths;
  for (const ExperimentTest& t : problem.experiment.tests) {
    LoadingPath p = triaxial_path(t.p0, 0.06, 60, false, false);
    paths.push_back(p);
  }
  std::vector<double> forward, fits;
  long evaluations = 0;
  for (int r = 0; r < repetitions; ++r) {
    const auto a = Clock::now();
    for (int k = 0; k < kForwardRuns; ++k)
      for (const LoadingPath& p : paths) {
        MaterialPoint point(library, problem.model, props, false, dir.string(), nullptr, kUnloggedElement);
        run_path(point, p);
      }
    forward.push_back(std::chrono::duration<double>(Clock::now() - a).count() / kForwardRuns);
    const auto b = Clock::now();
    const FitResult result = fit(problem, FitOptions{});
    fits.push_back(std::chrono::duration<double>(Clock::now() - b).count());
    evaluations = result.evaluations;
  }
  // The sand-like calibration: five cell pressures, 140 rows of 0.1 % axial
  // strain each, on all cores and on one.
  const std::string five_dir = (dir / "five").string();
  std::filesystem::create_directories(five_dir);
  fixtures::Sheet sand;
  sand.points = 141;
  sand.max_strain = 0.14;
  FitProblem five = problem;
  five.experiment =
      read_experiment(fixtures::write_experiment(five_dir, truth, {50, 100, 200, 300, 400}, sand), problem.ours, {});
  std::vector<double> five_all, five_one, five_intervals;
  long five_evaluations = 0;
  for (int r = 0; r < repetitions; ++r) {
    for (unsigned threads : {0u, 1u}) {
      FitOptions options;
      options.threads = threads;
      const auto a = Clock::now();
      const FitResult result = fit(five, options);
      (threads ? five_one : five_all).push_back(std::chrono::duration<double>(Clock::now() - a).count());
      five_evaluations = result.evaluations;
    }
    FitOptions options;
    options.intervals = true;
    const auto a = Clock::now();
    fit(five, options);
    five_intervals.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  const double f = median(forward), w = median(fits);
  std::printf("forward run of the three tests (reference)  %10.3f ms\n", 1e3 * f);
  std::printf("fit, 5 free parameters, 8 starts            %10.3f s   (%ld evaluations)\n", w, evaluations);
  std::printf("fit / forward run                           %10.0f\n", w / f);
  std::printf("target: at most %.1f s wall: %s\n", kTargetSeconds, w <= kTargetSeconds ? "met" : "NOT met");
  const double all = median(five_all), one = median(five_one);
  std::printf("five tests of 140 rows, all cores           %10.3f s   (%ld evaluations; target %.2f s: %s)\n", all,
              five_evaluations, kFiveAllCores, all <= kFiveAllCores ? "met" : "NOT met");
  std::printf("five tests of 140 rows, one core            %10.3f s   (target %.2f s: %s)\n", one, kFiveOneCore,
              one <= kFiveOneCore ? "met" : "NOT met");
  std::printf("one core / all cores                        %10.1f\n", one / all);
  const double intervals = median(five_intervals);
  std::printf("the same with --intervals, all cores        %10.3f s   (target %.2f s: %s)\n", intervals,
              kIntervalsAllCores, intervals <= kIntervalsAllCores ? "met" : "NOT met");
  return 0;
}
