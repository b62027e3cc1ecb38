// Many runs of one test over parameter sets, on threads: the stress update
// is reentrant, and each set runs on a material point of its own.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "core/host_strategy.h"
#include "core/library.h"
#include "core/loading_path.h"

namespace soillab {

struct SweepRequest {
  const Library* library = nullptr;
  int model = 0;
  std::array<double, kProps> base{};     // every parameter; the varied ones are replaced per set
  std::vector<int> varied;               // 0-based Props positions
  std::vector<std::vector<double>> sets; // one value per varied parameter, per set
  LoadingPath path;
  // One of our models, perfectly plastic: failure is its first plastic
  // step. Any other model's failure is where q peaks (or q/p').
  bool ours = false;
  HostStrategy host; // the host's iteration of every run
  std::string log_dir;
  unsigned threads = 0; // 0: one per core
  bool keep_curves = false;
  // When set, looked at between runs and after every step: once true the
  // sweep ends within a step of each thread, its rows incomplete.
  const std::atomic<bool>* stop = nullptr;
};

// The summary of one run, as a sweep's table gives it.
struct SweepRow {
  bool ok = false;
  std::string reason;  // why the run ended early: the model refused the set, a stage failed
  double peak_q = 0.0; // the largest sqrt(3 J2) over the run
  double end_q = 0.0;  // the CSV's q at the last step (signed in triaxial and oedometer)
  // At failure: our models' first plastic step; another model's peak of q,
  // else of q/p', before the last step (NaN when none).
  double p_at_failure = 0.0, u_at_failure = 0.0;
  int steps = 0, steps_plastic = 0; // steps_plastic: iPlastic not 0, as the model reports it
  std::vector<double> end_state;    // the state variables after the last step (none where no step ran)
  std::vector<Row> curve;           // kept on request
};

// A sweep table's columns of a row's summary, after the varied parameters;
// the state variables follow as end_NAME.
inline constexpr const char* kSweepSummaryColumns[] = {"peak_q", "end_q",         "p_at_failure", "u_at_failure",
                                                       "steps",  "steps_plastic", "ok",           "reason"};
inline constexpr char kSweepStatePrefix[] = "end_";
// The table's column of each state variable (by its CSV column name):
// end_NAME, prefixed again while that is a column of the table's own (a
// varied G, ok, steps) or of a state variable before it.
std::vector<std::string> sweep_state_columns(const std::vector<std::string>& varied,
                                             const std::vector<std::string>& state_names);

// The rows of every set, in order; after a stop, those not run are empty.
std::vector<SweepRow> sweep(const SweepRequest& request);

// The summary values of a run's rows, of a model with n_stat state variables.
void summarise(TestKind kind, const std::vector<Row>& rows, int n_stat, bool ours, SweepRow& row);

} // namespace soillab
