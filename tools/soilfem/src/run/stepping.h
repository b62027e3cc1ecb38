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
};

// A displacement-controlled load that rose less than this fraction over the
// last kCollapseSteps converged steps has collapsed.
constexpr double kCollapseRise = 1e-3;
constexpr int kCollapseSteps = 5;
// After an easy step the next is this much longer.
constexpr double kGrowth = 1.5;

enum class RunEnd { Reached, Collapse, Failed, Aborted, Interrupted };

struct RunResult {
  RunEnd end = RunEnd::Reached;
  std::vector<StepRow> rows;
  StepOutcome failure; // the last step that did not converge, where the run failed
  double failed_from = 0, failed_size = 0;
};

// The load and mean pressure the run reports after each converged step.
using LoadOf = std::function<void(const Analysis&, double& load, double& pressure)>;

// Steps are numbered on from first_number (a stage's steps follow the last).
RunResult run_steps(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                    const std::function<void(const StepRow&)>& on_row, int first_number = 0);

const char* end_name(RunEnd e);

} // namespace soilfem
