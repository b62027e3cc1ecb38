// The sweep job: its checks, runs and curves.
#include "jobs/run_sweep.h"

#include <cmath>

#include "base/errors.h"
#include "core/model_facts.h"
#include "core/point.h"
#include "core/units.h"
#include "io/columns.h"
#include "io/lab_report.h"

namespace soillab {

// Prepares a sweep once and then runs it from what was kept. The constructor turns names and texts
// into a model number, parameter indices and a path; run() hands these to sweep(), then labels the
// rows it returns with column names and units and, if asked, builds each curve. The varied names,
// their indices and the values of each set share one order, so position j means the same parameter
// in all three. The job holds the library by reference, so the library must outlive it.
SweepJob::SweepJob(Library& library, const SweepJobRequest& r) : library_(library) {
  SweepRequest& request = request_;
  request.library = &library;
  request.model = choose_model(library, r.model);
  request.base = assemble_parameters(library, request.model, r.base, {}).props;
  for (const std::string& name : r.varied) request.varied.push_back(parameter_index(library, request.model, name));
  for (std::size_t k = 0; k < r.sets.size(); ++k) {
    // The width is checked first, since the loop below indexes the set by varied parameter: with
    // two varied parameters, each set needs exactly two values.
    if (r.sets[k].size() != r.varied.size())
      throw InputError("the parameter sets must be a table with one column per varied parameter");
    for (std::size_t c = 0; c < r.varied.size(); ++c)
      if (!std::isfinite(r.sets[k][c]))
        throw InputError("parameter " + r.varied[c] + " of set " + std::to_string(k + 1) + " is not a finite number");
  }
  request.sets = r.sets;
  varied_names_ = r.varied;
  request.path = test_path(r.values, r.path_file, r.path_text, r.spelling);
  request.host = r.values.host;
  request.ours = our_model(library, request.model) != OurModel::None;
  request.log_dir = r.log_dir;
  request.threads = r.threads;
  request.keep_curves = r.keep_curves;
  request.stop = r.stop;
}

SweepOutcome SweepJob::run() const {
  SweepOutcome outcome;
  // Found once, from the base parameters, and then used to label every set.
  const std::vector<ParamInfo> state_vars = state_variables(library_, request_.model, request_.base, request_.log_dir);
  outcome.rows = sweep(request_);
  outcome.state_names = sweep_state_columns(varied_names_, state_column_names(state_vars));
  const ModelInfo* info = library_.entry(request_.model);
  for (std::size_t j = 0; j < varied_names_.size(); ++j)
    outcome.units.emplace_back(varied_names_[j],
                               info ? plain_unit(info->params[static_cast<std::size_t>(request_.varied[j])].unit) : "");
  const std::string stress = plain_stress_unit(library_, request_.model, "");
  for (const char* name : {"peak_q", "end_q", "p_at_failure", "u_at_failure"}) outcome.units.emplace_back(name, stress);
  for (std::size_t j = 0; j < outcome.state_names.size(); ++j)
    outcome.units.emplace_back(outcome.state_names[j], plain_unit(state_vars[j].unit));
  if (!request_.keep_curves) return outcome;
  for (std::size_t k = 0; k < outcome.rows.size(); ++k) {
    std::array<double, kProps> params = request_.base;
    // Each set starts from a fresh copy of the base, so nothing carries over from the set before:
    // with varied index 1 and a set of 0.3, params[1] becomes 0.3 and the rest keep their base
    // values.
    for (std::size_t j = 0; j < request_.varied.size(); ++j) params[request_.varied[j]] = request_.sets[k][j];
    // This report only supplies the columns, values and panels; the rows come from the sweep
    // already run.
    const TestReport report = test_report(library_, request_.model, params, request_.path, "", state_vars);
    SweepCurve curve;
    curve.columns = csv_columns(report);
    for (const Row& row : outcome.rows[k].curve) curve.values.push_back(csv_values(report, row));
    curve.panels = test_panels(report);
    outcome.curves.push_back(std::move(curve));
  }
  return outcome;
}

} // namespace soillab
