/*
 * Drives an analysis through load steps whose size adapts to how hard each one was to solve.
 * run_steps hands over to the arc-length scheme when asked; otherwise it repeats one cycle:
 * attempt a step, halve it on failure, or commit it, report its row and perhaps lengthen the next.
 * The attempt, commit and collapse test are separate functions, so that other schemes can share
 * them.
 */
#include "run/stepping.h"

#include <algorithm>
#include <cmath>

#include "base/interrupt.h"
#include "run/arc_length.h"

namespace soilfem {

const char* const kRiseCriterion = "the load rose less than 0.1 % over the last 5 converged steps";
const char* const kSmallestStepCriterion = "the load could not be raised at the smallest step";

const char* end_name(RunEnd e) {
  switch (e) {
    case RunEnd::Reached: return "reached";
    case RunEnd::Collapse: return "collapse";
    case RunEnd::Failed: return "failed";
    case RunEnd::Aborted: return "aborted";
    default: return "interrupted";
  }
}

StepRow commit_step(Analysis& analysis, const StepOutcome& o, const LoadOf& load_of, int step, double control,
                    long long& calls_before) {
  analysis.commit();
  StepRow row;
  row.step = step;
  row.control = control;
  load_of(analysis, row.load, row.pressure);
  row.iterations = o.iterations;
  row.residual = o.residual;
  row.plastic = analysis.plastic_points();
  // The counter moves on only at a commit, so a row's calls include those of the failed attempts
  // before it.
  const long long calls = analysis.stress_calls();
  row.calls = calls - calls_before;
  calls_before = calls;
  return row;
}

bool stopped_rising(const std::vector<double>& history) {
  // Needs six values to span five steps. With 99.95 five steps back and 100 now, the rise 0.05 is
  // below 0.1, so it has stopped; a falling positive load counts too.
  if (history.size() <= static_cast<std::size_t>(kCollapseSteps)) return false;
  const double now = history.back(), before = history[history.size() - 1 - kCollapseSteps];
  return std::fabs(now) > 0 && (now - before) < kCollapseRise * std::fabs(now);
}

namespace {

// The end of a step that failed at the smallest size: a collapse where
// only loads move and a step has converged, a failure otherwise.
void end_at_smallest(RunResult& r, const Stepping& s, const StepOutcome& o) {
  if (s.load_controlled && !r.rows.empty()) {
    r.end = RunEnd::Collapse;
    r.collapse_criterion = kSmallestStepCriterion;
    return;
  }
  r.end = o.aborted ? RunEnd::Aborted : RunEnd::Failed;
}

} // namespace

bool attempt_ends_run(Analysis& analysis, const Stepping& s, double size, double done, int step, RunResult& r,
                      StepOutcome& o) {
  o = analysis.step(size * s.control_rate, size * s.load_rate, size * s.gravity_rate, step);
  if (o.converged) return false;
  // Checked before the failure is recorded, so that an interrupted step is not taken for a
  // collapse.
  if (soillab::stop_requested()) {
    r.end = RunEnd::Interrupted;
    return true;
  }
  r.failure = o;
  r.failed_from = done;
  r.failed_size = size;
  if (size > s.smallest * (1 + kReached)) return false;
  end_at_smallest(r, s, o);
  return true;
}

RunResult run_steps(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                    const std::function<void(const StepRow&)>& on_row, int first_number) {
  if (s.arc_length) return run_arc_length(analysis, s, load_of, on_row, first_number);
  RunResult r;
  double done = 0.0, size = std::min(s.first, s.total);
  int number = 0;
  long long calls_before = analysis.stress_calls();
  std::vector<double> loads;
  // Summed sizes may miss the total by rounding; the tolerance avoids a sliver of a last step.
  while (s.total - done > kReached * s.total) {
    if (soillab::stop_requested()) {
      r.end = RunEnd::Interrupted;
      return r;
    }
    size = std::min(size, s.total - done);
    StepOutcome o;
    if (attempt_ends_run(analysis, s, size, done, first_number + number + 1, r, o)) return r;
    if (!o.converged) {
      // done and number stay unchanged, so the retry starts from the same point under the same
      // step number.
      size = std::max(size / 2, s.smallest);
      continue;
    }
    done += size;
    ++number;
    r.rows.push_back(commit_step(analysis, o, load_of, first_number + number, s.control_offset + done, calls_before));
    on_row(r.rows.back());
    loads.push_back(r.rows.back().load);
    if (s.watch_collapse && stopped_rising(loads)) {
      r.end = RunEnd::Collapse;
      r.collapse_criterion = kRiseCriterion;
      return r;
    }
    // With the default sizes, easy steps run 0.01, 0.015, 0.0225, 0.03375, then 0.05, the cap.
    if (o.iterations <= s.easy) size = std::min(size * kGrowth, s.largest);
  }
  r.end = RunEnd::Reached;
  return r;
}

} // namespace soilfem
