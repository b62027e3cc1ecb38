// The fit as a whole: the problem as the command line states it (the free
// parameters and their bounds, the fixed ones), and the fit itself: the
// starts minimised, the best one's figures, its uncertainties and, when
// asked, its profile intervals, with the warnings a user should read.
#include "fit/fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/errors.h"
#include "base/parallel.h"
#include "core/parameters.h"
#include "core/point.h"
#include "core/suggest.h"
#include "fit/fit_objective.h"
#include "fit/jacobian.h"
#include "fit/least_squares.h"
#include "fit/profile_intervals.h"
#include "fit/standard_errors.h"
#include "fit/step_check.h"
#include "io/csv_schema.h"
#include "base/numbers.h"
#include "io/lab_report.h"

namespace soillab {
namespace {

// Starts whose objective is within this fraction of the best, or within
// kExactObjective of it, reached it.
constexpr double kSameObjective = 1e-6;

} // namespace

// Splits the text at the first '=' and the rest at its colons: "e0=0.5:0.9:0.7" gives the bounds
// 0.5 and 0.9 and the start 0.7. With two numbers p.start stays unset. Malformed text, bounds in
// the wrong order or a start outside them throw InputError.
FreeParameter parse_free_parameter(const Library& library, int model, const std::string& text) {
  const auto eq = text.find('=');
  const std::string usage = "--free needs NAME=LO:HI or NAME=LO:HI:START, got '" + printable(text) + "'";
  if (eq == std::string::npos) throw InputError(usage);
  FreeParameter p;
  p.name = text.substr(0, eq);
  p.index = parameter_index(library, model, p.name);
  // The name is read back from the index, so messages and results carry the library's name for the
  // parameter rather than what was typed.
  p.name = parameter_name(library, model, p.index);
  std::vector<std::string> parts;
  std::string rest = text.substr(eq + 1), part;
  std::istringstream s(rest);
  while (std::getline(s, part, ':')) parts.push_back(part);
  // getline yields no last part after a closing colon, so "0.5:0.9:" would pass as two bounds. The
  // empty part makes it three, with an empty start.
  if (!rest.empty() && rest.back() == ':') parts.push_back("");
  if (parts.size() < 2 || parts.size() > 3) throw InputError(usage);
  const std::string what = "--free " + p.name;
  // Bounds no larger in size than any other input keep the range, the start
  // design and the difference steps derived from it finite.
  const auto bound = [&](const std::string& part, const std::string& which) {
    const double v = parse_decimal(part, what + " " + which);
    if (std::fabs(v) > kMaxMagnitude)
      throw InputError(what + " " + which + ": " + part + " must be at most " + max_magnitude_text() +
                       " in size (the bounds go from -" + max_magnitude_text() + " to " + max_magnitude_text() + ")");
    return v;
  };
  p.lo = bound(parts[0], "lower bound");
  p.hi = bound(parts[1], "upper bound");
  // Equal bounds are refused as well, so the range hi - lo is positive wherever it is used later.
  if (!(p.lo < p.hi))
    throw InputError(what + ": the lower bound " + parts[0] + " must be below the upper bound " + parts[1]);
  if (parts.size() == 3) {
    // The start needs no size check of its own: the next test holds it between two bounds that
    // have passed theirs. A start equal to a bound is accepted.
    p.start = parse_decimal(parts[2], what + " start");
    if (*p.start < p.lo || *p.start > p.hi)
      throw InputError(what + ": the start " + parts[2] + " lies outside its bounds " + parts[0] + ":" + parts[1]);
  }
  return p;
}

FreeParameter free_parameter(const Library& library, int model, const FreeBounds& given) {
  // Read as --free reads it, each number as the text that reads back as it:
  // the checks and their words are those of the command line.
  std::string text = given.name + "=" + shortest_real(given.lo) + ":" + shortest_real(given.hi);
  if (given.start) text += ":" + shortest_real(*given.start);
  return parse_free_parameter(library, model, text);
}

// Keeps a pointer to library, which must outlive the problem. The free parameters stand in the
// order given, the texts before the values, and the fitted values later follow that order. The
// tests' "set" names are not looked up here; resolve_test_parameters does that on the finished
// problem.
FitProblem fit_problem(const Library& library, int model, const ParameterInput& fixed,
                       const std::vector<std::string>& free, Experiment experiment,
                       const std::vector<FreeBounds>& free_values) {
  FitProblem problem;
  problem.library = &library;
  problem.model = model;
  problem.ours = our_model(library, model);
  std::vector<std::string> free_names;
  std::vector<FreeParameter> given;
  given.reserve(free.size() + free_values.size());
  for (const std::string& text : free) given.push_back(parse_free_parameter(library, model, text));
  for (const FreeBounds& bounds : free_values) given.push_back(free_parameter(library, model, bounds));
  for (const FreeParameter& p : given) {
    // Compared by index, not by name, so two spellings that lead to the same parameter are caught,
    // also when one came as text and the other as values.
    for (const FreeParameter& q : problem.free)
      if (q.index == p.index) throw InputError("--free " + p.name + " is given twice");
    problem.free.push_back(p);
    free_names.push_back(p.name);
  }
  const ParameterSet set = assemble_parameters(library, model, fixed, free_names);
  problem.props = set.props;
  problem.param_names = set.names;
  problem.unit = set.unit; // a --params fit.json's, which a --unit given replaces
  problem.experiment = std::move(experiment);
  return problem;
}

// Fills each test's set_index in step with its set, so that entry i of one belongs to entry i of
// the other. It needs problem.free complete, because a parameter may not be both free and fixed
// for a test.
void resolve_test_parameters(FitProblem& problem) {
  for (std::size_t k = 0; k < problem.experiment.tests.size(); ++k) {
    ExperimentTest& t = problem.experiment.tests[k];
    const std::string where = problem.experiment.file + ": test " + std::to_string(k + 1) + ": \"set\"";
    // Makes a second call on the same problem start afresh instead of finding every parameter
    // given twice.
    t.set_index.clear();
    for (const auto& [name, value] : t.set) {
      int index = 0;
      try {
        index = parameter_index(*problem.library, problem.model, name);
      } catch (const InputError& e) {
        throw InputError(where + ": " + e.what());
      }
      const std::string known = parameter_name(*problem.library, problem.model, index);
      for (const FreeParameter& f : problem.free)
        if (f.index == index)
          throw InputError(where + " fixes " + known +
                           ", which --free leaves free: a free parameter is shared by "
                           "every test; fix it per test or free it, not both");
      // The JSON keys may differ and still name one parameter, so repeats are looked for among the
      // indices.
      if (std::find(t.set_index.begin(), t.set_index.end(), index) != t.set_index.end())
        throw InputError(where + " gives " + known + " twice");
      t.set_index.push_back(index);
    }
  }
}

// Asks for the state variables with each free parameter at the middle of its bounds, 0.7 for
// 0.5:0.9, whatever start was given. The values go into a copy, so problem.props is unchanged.
std::vector<ParamInfo> fit_state_variables(const FitProblem& problem) {
  std::array<double, kProps> props = problem.props;
  for (const FreeParameter& p : problem.free) props[p.index] = (p.lo + p.hi) / 2.0;
  return state_variables(*problem.library, problem.model, props, problem.log_dir);
}

// Runs every start, takes the best as the answer, and builds the uncertainties, warnings and
// per-column figures around it. Throws InputError when there are too few measured values, and
// FitFailure when no start gives a finite objective.
FitResult fit(const FitProblem& problem, const FitOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  const Objective objective(problem, prepared_tests(problem));
  // With fewer values than parameters the data could not determine them all. As many values as
  // parameters is still accepted.
  if (objective.size() < static_cast<int>(problem.free.size()))
    throw InputError("the experiment compares " + std::to_string(objective.size()) + " values, fewer than the " +
                     std::to_string(problem.free.size()) + " free parameters");

  const std::vector<std::vector<double>> starts = start_design(problem.free, options.starts, options.seed);
  const unsigned cores = thread_count(options.threads);
  const std::vector<StartResult> results = run_starts(objective, problem.free, starts, cores);

  FitResult result;
  result.starts_run = static_cast<int>(starts.size());
  // A start whose objective overflowed has not converged to anything: the
  // best is the least finite objective, and a fit with none fails.
  const StartResult* best = nullptr;
  // Tells the two failures below apart: starts that ran but overflowed, and starts that could not
  // run at all.
  bool any_feasible = false;
  for (const StartResult& s : results) {
    any_feasible = any_feasible || s.feasible;
    // The strict comparison keeps the earliest start on a tie. best points into results, which
    // therefore has to stay in place until the end.
    if (s.feasible && std::isfinite(s.objective) && (!best || s.objective < best->objective)) best = &s;
  }
  if (!best && any_feasible)
    throw FitFailure("no start of the " + std::to_string(starts.size()) +
                     " reached a finite objective: the sum of squared scaled residuals overflows (smaller weights, "
                     "larger sigma or other bounds would keep it finite)");
  if (!best) {
    const std::string why = objective.first_infeasible();
    throw FitFailure("no start of the " + std::to_string(starts.size()) +
                     " was feasible: every one was refused by the model or could not run its tests" +
                     (why.empty() ? "" : "; the first: " + why));
  }
  for (const StartResult& s : results) {
    const bool finite = s.feasible && std::isfinite(s.objective);
    // With a best of 2, objectives up to 2.000002 plus kExactObjective count as the same. The
    // absolute term matters for a best near zero, where the relative margin vanishes. The best
    // start counts itself, so reached_best is at least 1.
    if (finite && s.objective <= best->objective * (1.0 + kSameObjective) + kExactObjective) ++result.reached_best;
    // One entry per start, in the order of the starts, so an unusable one is stored as empty
    // rather than left out.
    result.start_objectives.push_back(finite ? std::optional<double>(s.objective) : std::nullopt);
    result.stopped_early.push_back(s.stopped_early);
  }
  for (const ExperimentTest& t : problem.experiment.tests)
    result.warnings.insert(result.warnings.end(), t.data.warnings.begin(), t.data.warnings.end());
  result.values = best->x;
  result.objective = best->objective;
  result.converged = converged_status(best->status);
  result.stopped = status_text(best->status);
  result.props = objective.props_at(result.values);
  for (std::size_t k = 0; k < problem.free.size(); ++k) {
    const FreeParameter& p = problem.free[k];
    // The margin is a fraction of the parameter's own range, so the test means the same for a
    // modulus in the thousands and a void ratio below one.
    const double margin = kAtBound * (p.hi - p.lo);
    result.at_bound.push_back(result.values[k] - p.lo <= margin || p.hi - result.values[k] <= margin);
    if (result.at_bound.back())
      result.warnings.push_back(p.name + " = " + format_real(result.values[k], 8) + " is at its " +
                                (result.values[k] - p.lo <= margin ? "lower" : "upper") + " bound (" +
                                shortest_real(p.lo) + ":" + shortest_real(p.hi) +
                                "): no standard error is claimed; widen the bounds or fix it");
  }
  // From here on the steps are handed result itself, so the values, the objective and the at_bound
  // marks have to be set before them.
  uncertainties(problem, objective, result, cores);
  check_step_size(problem, objective, result, cores);
  if (options.intervals) {
    profile_intervals(problem, objective, result, cores);
    stop_if_interrupted();
  }
  Eigen::VectorXd r;
  // Evaluates the best point once more, this time collecting the simulated and measured values of
  // each test. The residuals in r are not used further.
  objective.evaluate(result.values, r, &result.tests);
  for (TestFit& t : result.tests)
    for (ColumnFit& c : t.columns) {
      double sum = 0.0;
      // The plain difference, without weight or sigma, so the rms is in the column's own unit:
      // differences of 3 and 4 give the root of 25/2, about 3.54.
      for (std::size_t i = 0; i < c.measured.size(); ++i)
        sum += (c.simulated[i] - c.measured[i]) * (c.simulated[i] - c.measured[i]);
      c.rms = std::sqrt(sum / static_cast<double>(c.measured.size()));
    }
  int feasible_starts = 0;
  for (const StartResult& s : results) feasible_starts += s.feasible ? 1 : 0;
  if (feasible_starts < result.starts_run)
    result.warnings.push_back(std::to_string(result.starts_run - feasible_starts) + " of " +
                              std::to_string(result.starts_run) + " starts were infeasible and not run");
  // A single feasible start has nothing to agree with, so the warning needs at least two.
  if (feasible_starts > 1 && result.reached_best == 1)
    result.warnings.push_back(
        "only one start reached the best objective: other minima exist; more --starts or narrower bounds would confirm "
        "it");
  if (!result.converged) result.warnings.push_back("the best start did not converge: " + result.stopped);
  // Read after the last evaluation, so the counts also take in what the steps after the
  // minimisation added through this objective.
  result.evaluations = objective.evaluations();
  result.infeasible = objective.infeasible();
  if (result.infeasible > 0)
    result.warnings.push_back(
        std::to_string(result.infeasible) +
        " evaluations were infeasible and turned the optimiser back; the first: " + objective.first_infeasible());
  // The time runs from the entry of fit, so it includes preparing the tests as well as the
  // uncertainties and any intervals. The steady clock keeps it unaffected by changes of the system
  // time.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

} // namespace soillab
