// Steps of a run: the automatic step size (cut on a step that does not
// converge, grown after easy ones), the collapse of a displacement-
// controlled load, and the rows the outputs are made of.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fem/analysis.h"
#include "fem/step_row.h"

namespace soilfem {

// A step of size h increments the prescribed displacement's control, the
// load factor and the gravity factor by h times their rates.
struct Stepping {
  double control_rate = 0.0, load_rate = 0.0, gravity_rate = 0.0;
  double total = 1.0;     // the sizes' sum to be reached
  double first = 0.01;    // the first step's size
  double largest = 0.05;  // no step longer
  double smallest = 1e-5; // a step this short that does not converge ends the run
  bool watch_collapse = false;
  double control_offset = 0.0; // the rows' control starts here (a stage's start)
  int easy = 50;               // iterations: a step that took no more lets the next grow
  // Only loads move (pressures, gravity; no prescribed displacement): a
  // step that fails at the smallest size once one has converged means the
  // load cannot be raised further, which is the collapse.
  bool load_controlled = false;
  // Load control whose increments are chosen so that every step's
  // displacement increment has the same norm, the arc (run/arc_length.h).
  bool arc_length = false;
};

// A displacement-controlled load that rose less than this fraction over the
// last kCollapseSteps converged steps has collapsed.
constexpr double kCollapseRise = 1e-3;
constexpr int kCollapseSteps = 5;
// After an easy step the next is this much longer.
constexpr double kGrowth = 1.5;
// What is left of the total below this fraction of it counts as its end.
constexpr double kReached = 1e-9;

enum class RunEnd { Reached, Collapse, Failed, Aborted, Interrupted };

struct RunResult {
  RunEnd end = RunEnd::Reached;
  std::vector<StepRow> rows;
  StepOutcome failure; // the last step that did not converge, where the run failed
  double failed_from = 0, failed_size = 0;
  std::string collapse_criterion; // how the collapse was found
};

// The load and mean pressure the run reports after each converged step.
using LoadOf = std::function<void(const Analysis&, double& load, double& pressure)>;

// Steps are numbered on from first_number (a stage's steps follow the last).
RunResult run_steps(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                    const std::function<void(const StepRow&)>& on_row, int first_number = 0);

const char* end_name(RunEnd e);

// The criteria of a collapse, as NAME.json states them.
extern const char* const kRiseCriterion;
extern const char* const kSmallestStepCriterion;

// Shared by the stepping schemes: commits the converged step and makes its
// row (calls_before: the stress calls counted so far, moved on).
StepRow commit_step(Analysis& analysis, const StepOutcome& o, const LoadOf& load_of, int step, double control,
                    long long& calls_before);
// Whether a quantity rose less than kCollapseRise over the last
// kCollapseSteps of its history.
bool stopped_rising(const std::vector<double>& history);
// One attempt at a step of size from done, numbered step. When it does not
// converge, r holds the failure; the run ends there (true) when it was
// interrupted or the step was already the smallest, r saying how.
bool attempt_ends_run(Analysis& analysis, const Stepping& s, double size, double done, int step, RunResult& r,
                      StepOutcome& o);

} // namespace soilfem
