// soillab's own cost beside the library's, through soilmodels32b:
//  - a drained triaxial test of model 2 (MC) of many steps driven as
//    `soillab triaxial` drives it, against the library alone making the
//    same calls with the same inputs, recorded from a first run: the
//    driver's overhead as a ratio, both timed in this process;
//  - the CSV writer per row of a 24-column test (model 1's drained
//    triaxial), against its target.
// Figures are printed, never asserted.
//
//   build/native/bench/soillab_driver_bench [steps]   (default 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/standard_tests.h"
#include "io/csv_schema.h"
#include "io/lab_outputs.h"
#include "io/lab_report.h"

namespace {

using namespace soillab;
using Clock = std::chrono::steady_clock;

constexpr double kTargetRatio = 2.0;         // driver / library per step
constexpr double kTargetRowSeconds = 1.5e-6; // a CSV row of 24 columns
constexpr int kCsvRows = 20000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The inputs of every call a point makes, in order; the record's other
// arguments are those of the first call, which the point keeps.
class Capture : public CallObserver {
 public:
  struct Call {
    int task = 0, step = 0, iter = 0;
    Vec6 sig_start{}, dstrain{};
    double pw_start = 0.0;
    bool new_matrix = false; // D66 is the next of matrices
  };
  void before(const HostCall& c) override {
    if (calls.empty()) first = c;
    const bool new_matrix = matrices.empty() || matrices.back() != c.D66;
    if (new_matrix) matrices.push_back(c.D66);
    calls.push_back({c.IDTask, c.iStep, c.iTer, c.SigStart, c.dStrain, c.PwStart, new_matrix});
    state.insert(state.end(), c.StateVarStart.begin(), c.StateVarStart.begin() + c.nStat);
  }
  void after(const HostCall&) override {}

  HostCall first;
  std::vector<Call> calls;
  std::vector<std::array<double, kD66>> matrices;
  std::vector<double> state; // nStat values per call
};

// The recorded calls made again through the entry point alone.
double replay_seconds(const Library& library, const Capture& capture) {
  HostCall c = capture.first;
  const auto t = Clock::now();
  std::size_t matrix = 0, state = 0;
  for (const Capture::Call& in : capture.calls) {
    c.IDTask = in.task;
    c.iStep = in.step;
    c.iTer = in.iter;
    c.SigStart = in.sig_start;
    c.PwStart = in.pw_start;
    c.dStrain = in.dstrain;
    if (in.new_matrix) c.D66 = capture.matrices[matrix++];
    const auto n = static_cast<std::size_t>(std::clamp(c.nStat, 0, kMaxStateVars));
    std::copy_n(capture.state.begin() + static_cast<long>(state), n, c.StateVarStart.begin());
    std::copy_n(capture.state.begin() + static_cast<long>(state), n, c.StateVar.begin());
    state += n;
    c.AbortFlag = 0;
    c.invoke(library.entry());
  }
  return seconds_since(t);
}

} // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::clamp(std::atoi(argv[1]), 1000, 1000000) : 1000000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "soillab_driver_bench";
  std::filesystem::create_directories(dir);
  const Library library(SOILLAB_BENCH_LIB);

  // The driver against the library.
  const int mc = 2;
  const ParameterSet set = assemble_parameters(
      library, mc, ParameterInput{{"G=1000", "nu=0.3", "C=10", "Phi=30", "Psi=0", "Tens=5"}, "", ""}, {});
  const LoadingPath triaxial = triaxial_path(100, 0.2, steps, false, false);
  const auto no_rows = [](const Row&) { return true; };
  Capture capture;
  {
    MaterialPoint point(library, mc, set.props, false, dir.string(), &capture, kUnloggedElement);
    run_path(point, triaxial, no_rows);
  }
  auto t = Clock::now();
  {
    MaterialPoint point(library, mc, set.props, false, dir.string(), nullptr, kUnloggedElement);
    run_path(point, triaxial, no_rows);
  }
  const double driver = seconds_since(t);
  const double alone = replay_seconds(library, capture);
  const double calls = static_cast<double>(capture.calls.size());
  std::printf("triaxial of %d steps (%.0f library calls, %.2f per step)\n", steps, calls, calls / steps);
  std::printf("  driven by soillab                 %10.1f ns per step\n", 1e9 * driver / steps);
  std::printf("  the library alone, same inputs    %10.1f ns per step\n", 1e9 * alone / steps);
  std::printf("  driver / library                  %10.2f   (target at most %.1f: %s)\n", driver / alone, kTargetRatio,
              driver / alone <= kTargetRatio ? "met" : "NOT met");

  // The CSV writer.
  const int dp = 1;
  const ParameterSet dp_set = assemble_parameters(
      library, dp, ParameterInput{{"G=1000", "nu=0.25", "Alpha=0.5", "Beta=0.2", "C=10"}, "", ""}, {});
  const LoadingPath dp_triaxial = triaxial_path(100, 0.1, kCsvRows, false, false);
  MaterialPoint point(library, dp, dp_set.props, false, dir.string(), nullptr, kUnloggedElement);
  const PathRows run = run_path(point, dp_triaxial);
  TestReport report = test_report(library, dp, dp_set.props, dp_triaxial, "", {});
  report.name = "csv_bench";
  const std::size_t columns = csv_columns(report).size();
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    CsvStream csv(report, dir.string());
    t = Clock::now();
    for (const Row& row : run.rows) csv.write(row);
    best = std::min(best, seconds_since(t) / static_cast<double>(run.rows.size()));
    csv.commit((dir / "csv_bench.csv").string());
  }
  std::printf("CSV writer, %zu columns            %10.1f ns per row (target at most %.0f ns: %s)\n", columns,
              1e9 * best, 1e9 * kTargetRowSeconds, best <= kTargetRowSeconds ? "met" : "NOT met");
  std::filesystem::remove_all(dir);
  return 0;
}
