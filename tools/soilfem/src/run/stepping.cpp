#include "run/stepping.h"

#include <algorithm>
#include <cmath>

#include "base/interrupt.h"

namespace soilfem {

const char* end_name(RunEnd e) {
  switch (e) {
    case RunEnd::Reached: return "reached";
    case RunEnd::Collapse: return "collapse";
    case RunEnd::Failed: return "failed";
    case RunEnd::Aborted: return "aborted";
    default: return "interrupted";
  }
}

RunResult run_steps(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                    const std::function<void(const StepRow&)>& on_row, int first_number) {
  RunResult r;
  double done = 0.0, size = std::min(s.first, s.total);
  // Steps shorter than this fraction of the total count as its end.
  constexpr double kReached = 1e-9;
  int number = 0;
  long long calls_before = analysis.stress_calls();
  while (s.total - done > kReached * s.total) {
    if (soillab::stop_requested()) {
      r.end = RunEnd::Interrupted;
      return r;
    }
    size = std::min(size, s.total - done);
    const StepOutcome o =
        analysis.step(size * s.control_rate, size * s.load_rate, size * s.gravity_rate, first_number + number + 1);
    if (!o.converged && soillab::stop_requested()) {
      r.end = RunEnd::Interrupted;
      return r;
    }
    if (!o.converged) {
      r.failure = o;
      r.failed_from = done;
      r.failed_size = size;
      if (size <= s.smallest * (1 + kReached)) {
        r.end = o.aborted ? RunEnd::Aborted : RunEnd::Failed;
        return r;
      }
      size = std::max(size / 2, s.smallest);
      continue;
    }
    analysis.commit();
    done += size;
    ++number;
    StepRow row;
    row.step = first_number + number;
    row.control = s.control_offset + done;
    load_of(analysis, row.load, row.pressure);
    row.iterations = o.iterations;
    row.residual = o.residual;
    row.plastic = analysis.plastic_points();
    const long long calls = analysis.stress_calls();
    row.calls = calls - calls_before;
    calls_before = calls;
    r.rows.push_back(row);
    on_row(row);
    if (s.watch_collapse && r.rows.size() > kCollapseSteps) {
      const double now = r.rows.back().load, before = r.rows[r.rows.size() - 1 - kCollapseSteps].load;
      if (std::fabs(now) > 0 && (now - before) < kCollapseRise * std::fabs(now)) {
        r.end = RunEnd::Collapse;
        return r;
      }
    }
    if (o.iterations <= s.easy) size = std::min(size * kGrowth, s.largest);
  }
  r.end = RunEnd::Reached;
  return r;
}

} // namespace soilfem
