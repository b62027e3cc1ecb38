#include "run/arc_length.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/interrupt.h"

namespace soilfem {
namespace {

// A step whose displacement norm is within this fraction of the arc meets it.
constexpr double kArcMatch = 0.25;
// Attempts at one step's load increment before the last converged one is taken.
constexpr int kArcAttempts = 8;
// The secant's guess may go at most this far beyond the largest increment known to fall short.
constexpr double kArcReach = 4.0;

} // namespace

RunResult run_arc_length(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                         const std::function<void(const StepRow&)>& on_row, int first_number) {
  RunResult r;
  double done = 0.0, size = std::min(s.first, s.total);
  double arc = 0.0, largest_arc = 0.0; // unknown until the first step converged
  int number = 0;
  long long calls_before = analysis.stress_calls();
  // The moving factor after each step, signed to rise as the stage goes
  // (an unloading stage lowers it); a stage that moves neither has no peak.
  std::vector<double> factors;
  const bool by_load = s.load_rate != 0.0;
  const double rate = by_load ? s.load_rate : s.gravity_rate;
  while (s.total - done > kReached * s.total) {
    // Bracket the step's size: short converges with a norm below the arc,
    // long is too far (above it, or not converging).
    double shorter = 0.0, longer = std::numeric_limits<double>::infinity();
    StepOutcome o;
    double norm = 0.0;
    bool cut = false; // an attempt of this step did not converge
    for (int attempt = 0;; ++attempt) {
      if (soillab::stop_requested()) {
        r.end = RunEnd::Interrupted;
        return r;
      }
      size = std::clamp(size, s.smallest, s.total - done);
      if (attempt_ends_run(analysis, s, size, done, first_number + number + 1, r, o)) return r;
      if (!o.converged) {
        cut = true;
        if (size <= shorter) shorter = 0.0; // not even what converged before: halve from here
        longer = size;
        // Bisect towards the size that converged; past the attempts, take it.
        if (shorter > 0)
          size = attempt + 1 < kArcAttempts ? (shorter + longer) / 2 : shorter;
        else
          size /= 2;
        continue;
      }
      norm = analysis.attempt_norm();
      const bool at_end = size >= (s.total - done) * (1 - kReached);
      const bool at_smallest = size <= s.smallest * (1 + kReached);
      if (arc == 0.0 || norm == 0.0 || std::fabs(norm - arc) <= kArcMatch * arc || (at_end && norm < arc) ||
          (at_smallest && norm > arc) || attempt + 1 >= kArcAttempts)
        break;
      (norm < arc ? shorter : longer) = size;
      // The secant through the start: the norm as if proportional to the size.
      double next = size * arc / norm;
      if (!(next > shorter && next < longer)) next = std::isfinite(longer) ? (shorter + longer) / 2 : size * kArcReach;
      if (shorter > 0) next = std::min(next, shorter * kArcReach);
      size = next;
    }
    done += size;
    ++number;
    r.rows.push_back(commit_step(analysis, o, load_of, first_number + number, s.control_offset + done, calls_before));
    on_row(r.rows.back());
    factors.push_back((rate < 0 ? -1.0 : 1.0) * (by_load ? analysis.load_factor() : analysis.gravity_factor()));
    if (rate != 0.0 && stopped_rising(factors)) {
      r.end = RunEnd::Collapse;
      r.collapse_criterion = kRiseCriterion;
      return r;
    }
    if (norm > 0.0) {
      if (arc == 0.0) {
        arc = norm;
        largest_arc = norm * std::max(1.0, s.largest / s.first);
      }
      // Cut to what converged, or grown after an easy step.
      if (cut) arc = std::min(arc, norm);
      if (!cut && o.iterations <= s.easy) arc = std::min(arc * kGrowth, largest_arc);
      // The next step's guess: this step's norm per unit of size.
      size = size * arc / norm;
    }
    size = std::min(size, s.largest);
  }
  r.end = RunEnd::Reached;
  return r;
}

} // namespace soilfem
