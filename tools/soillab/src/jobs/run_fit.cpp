// The fit job: its checks, set-up, run and outputs.
#include "jobs/run_fit.h"

#include <sstream>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "core/suggest.h"
#include "fit/experiment.h"
#include "fit/fit_files.h"
#include "fit/fit_report_format.h"
#include "fit/fit_report_html.h"
#include "io/file_names.h"
#include "core/units.h"

namespace soillab {

// Takes a fit request from checks to results: the model is chosen, folders and names are checked,
// the experiment is read, the starts are run, and the outcome is written or returned as text. One
// FitProblem is filled in step by step and passed to every later stage, so the order matters: the
// state variables come before the experiment, which is parsed against them, and the experiment
// before its test parameters. What can refuse the request is checked before the fit is spent.
std::string starts_range() {
  return "starts must be a whole number from " + std::to_string(kMinStarts) + " to " + std::to_string(kMaxStarts);
}

FitOutcome run_fit(Library& library, const FitRequest& request) {
  if (request.starts < kMinStarts || request.starts > kMaxStarts)
    throw InputError(starts_range() + " (got " + std::to_string(request.starts) + ")");
  FitOutcome outcome;
  FitProblem& problem = outcome.problem;
  const int model = choose_model(library, request.model);
  // The problem is posed with an empty experiment, because reading one needs the state variables,
  // and those are found from the posed problem.
  problem = fit_problem(library, model, request.fixed, request.free, Experiment{}, request.free_given);
  // A --params fit.json's unit, unless the request names another.
  problem.unit = checked_unit(request.unit.empty() ? problem.unit : request.unit);
  problem.log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  check_file_stem(request.stem);
  const bool writes = !request.out_dir.empty();
  // A log folder is made even when no outputs are written; with neither folder given, both names
  // are empty and nothing is made.
  for (const std::string& dir : {request.out_dir, problem.log_dir})
    if (!dir.empty()) make_folder(dir);
  if (writes) check_writable(request.out_dir, fit_json_name(request.stem));
  problem.state_vars = fit_state_variables(problem);
  problem.experiment =
      request.experiment_text.empty()
          ? read_experiment(request.experiment_file, problem.ours, problem.state_vars)
          : parse_experiment(request.experiment_text, request.experiment_file, problem.ours, problem.state_vars);
  resolve_test_parameters(problem);
  if (request.note)
    for (const ExperimentTest& t : problem.experiment.tests)
      if (!t.data.ignored.empty()) request.note(t.data_file + ": columns not read: " + joined(t.data.ignored));

  FitContext context;
  context.command_line = request.command_line;
  context.out_dir = request.out_dir;
  context.stem = request.stem;
  context.plots = request.plots;
  // No file of another stem's fit is taken, and no name is too long: found before the fit runs.
  if (writes) check_fit_names_free(problem, context);

  FitOptions options;
  options.starts = request.starts;
  options.threads = request.threads;
  options.seed = request.seed;
  options.intervals = request.intervals;
  outcome.result = fit(problem, options);

  // The JSON text is filled on both branches: through the pointer when files are written, directly
  // otherwise, where outcome.files stays empty.
  if (writes)
    outcome.files = write_fit_outputs(problem, outcome.result, context, &outcome.json);
  else
    outcome.json = fit_json(problem, outcome.result, context);
  std::ostringstream summary;
  print_fit_summary(problem, outcome.result, summary);
  outcome.summary = summary.str();
  if (request.figures) {
    outcome.figures = overlay_figures(problem, outcome.result, figures_of(problem, outcome.result, context));
    outcome.html = parameter_tables_html(problem, outcome.result);
    for (std::size_t k = 0; k < problem.param_names.size(); ++k)
      outcome.units.emplace_back(problem.param_names[k], parameter_unit(problem, k));
  }
  return outcome;
}

FitOutcome run_fit(const FitRequest& request) {
  // Called for its check alone, before the library is loaded; the other overload works out the
  // unit again.
  checked_unit(request.unit);
  Library library(request.lib);
  return run_fit(library, request);
}

} // namespace soillab
