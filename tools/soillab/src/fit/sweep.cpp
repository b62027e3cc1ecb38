// A sweep: each parameter set run on its own material point, the sets
// shared among threads, each run summarised into a row of its peak and
// failure figures.
#include "fit/sweep.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/closed_forms.h"
#include "core/digest.h"
#include "base/errors.h"
#include "base/parallel.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "io/columns.h"

namespace soillab {
namespace {

// The row at which a figure of the rows first comes within kPlateau of its
// largest, when that is before the last row: a peak the test passed
// through; none when the figure still rises at the end.
std::optional<std::size_t> peak_row(const std::vector<Row>& rows, double (*figure)(const PointState&)) {
  double peak = -HUGE_VAL;
  for (const Row& r : rows) peak = std::max(peak, figure(r.state));
  if (!(peak > 0.0)) return std::nullopt;
  for (std::size_t k = 1; k + 1 < rows.size(); ++k)
    if (figure(rows[k].state) >= peak * (1.0 - kPlateau)) return k;
  return std::nullopt;
}

double q_of(const PointState& s) { return invariants(s.sig).q; }
double q_over_p(const PointState& s) {
  const Invariants inv = invariants(s.sig);
  return inv.p > 0.0 ? inv.q / inv.p : 0.0;
}

} // namespace

void summarise(TestKind kind, const std::vector<Row>& rows, int n_stat, bool ours, SweepRow& row) {
  row.steps = rows.empty() ? 0 : static_cast<int>(rows.size()) - 1;
  row.peak_q = rows.empty() ? std::nan("") : 0.0;
  row.steps_plastic = 0;
  row.p_at_failure = row.u_at_failure = std::nan("");
  auto failure_at = [&](const PointState& s) {
    row.p_at_failure = lab_value(kind, "p'", s);
    row.u_at_failure = 0.0 - s.pw;
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const PointState& s = rows[k].state;
    row.peak_q = std::max(row.peak_q, invariants(s.sig).q);
    if (k == 0 || s.iPlastic == 0) continue;
    if (row.steps_plastic++ == 0 && ours) failure_at(s);
  }
  if (!ours) {
    // The model's iPlastic says nothing of failure: a model without a yield
    // surface may report 1 on every step.
    std::optional<std::size_t> at = peak_row(rows, q_of);
    if (!at) at = peak_row(rows, q_over_p);
    if (at) failure_at(rows[*at].state);
  }
  row.end_q = rows.empty() ? std::nan("") : lab_value(kind, "q", rows.back().state);
  row.end_state.clear();
  if (!rows.empty()) row.end_state.assign(rows.back().state.statev.begin(), rows.back().state.statev.begin() + n_stat);
}

std::vector<SweepRow> sweep(const SweepRequest& request) {
  std::vector<SweepRow> out(request.sets.size());
  const auto stopped = [&request] { return request.stop && request.stop->load(); };
  parallel_for(request.sets.size(), request.threads, [&](std::size_t k) {
    if (stopped()) return;
    SweepRow& row = out[k];
    std::array<double, kProps> props = request.base;
    for (std::size_t j = 0; j < request.varied.size(); ++j) props[request.varied[j]] = request.sets[k][j];
    PathRows run;
    int n_stat = 0;
    try {
      MaterialPoint point(*request.library, request.model, props, request.path.undrained, request.log_dir, nullptr,
                          kUnloggedElement);
      n_stat = point.n_stat();
      point.set_strategy(request.host);
      run.failure = run_path(point, request.path, [&](const Row& r) {
                      run.rows.push_back(r);
                      return !stopped();
                    }).failure;
    } catch (const ModelAbort& e) {
      row.reason = e.what();
      summarise(request.path.kind, {}, 0, request.ours, row);
      return;
    } catch (const InputError& e) {
      row.reason = e.what();
      summarise(request.path.kind, {}, 0, request.ours, row);
      return;
    }
    summarise(request.path.kind, run.rows, n_stat, request.ours, row);
    row.ok = !run.failure;
    if (run.failure) row.reason = run.failure->message();
    if (request.keep_curves) row.curve = std::move(run.rows);
  });
  return out;
}

std::vector<std::string> sweep_state_columns(const std::vector<std::string>& varied,
                                             const std::vector<std::string>& state_names) {
  std::vector<std::string> taken = varied, columns;
  for (const char* name : kSweepSummaryColumns) taken.emplace_back(name);
  for (const std::string& name : state_names) {
    std::string column = kSweepStatePrefix + name;
    while (std::find(taken.begin(), taken.end(), column) != taken.end()) column = kSweepStatePrefix + column;
    taken.push_back(column);
    columns.push_back(column);
  }
  return columns;
}

} // namespace soillab
