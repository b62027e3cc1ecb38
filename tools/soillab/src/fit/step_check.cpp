// The step-size check of a fit: the problem copied with twice the substeps,
// one start from the optimum, and the moves set against the standard errors.
#include "fit/step_check.h"

#include <cmath>

#include "base/numbers.h"
#include "fit/least_squares.h"

namespace soillab {

// Refits the problem from its best values with the substeps doubled, then measures how far the
// objective and the parameters move against the residual variance and the standard errors. Those
// must already be in result, so the fit and its uncertainties come first. Tests run from path
// files keep their steps; when there are no others, only a note is left. The outcome is written
// straight into result.step_check, and a failed refit or a move beyond its limit also adds a
// warning.
void check_step_size(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned threads) {
  FitProblem half = problem;
  bool halved = false;
  for (ExperimentTest& t : half.experiment.tests)
    if (t.kind != TestKind::PathFile) {
      t.substeps *= 2;
      halved = true;
    }
  StepCheck& check = result.step_check;
  if (!halved) {
    check.note = "not made: a run test keeps the steps of its path file";
    return;
  }
  const Objective at_half(half, prepared_tests(half));
  const std::vector<StartResult> refit = {run_start(at_half, half.free, result.values, threads)};
  stop_if_interrupted();
  check.made = true;
  if (refit.empty() || !refit.front().feasible || !std::isfinite(refit.front().objective)) {
    check.note = "at half the step the fit is not feasible";
    result.warnings.push_back("the step-size check failed: " + check.note +
                              "; the fit depends on the step: raise \"substeps\" of the tests");
    return;
  }
  check.objective = refit.front().objective;
  check.values = refit.front().x;
  // The objective's own scale: the residual variance, by which it rises
  // when a parameter moves by one standard error.
  const int dof = objective.size() - static_cast<int>(problem.free.size());
  // With an objective of 34 and 17 degrees of freedom the limit is 2: a refit at 35 passes, one at
  // 36.5 counts as moved. Without degrees of freedom there is no variance to compare with, and the
  // objective is not judged.
  check.objective_limit = dof > 0 ? result.objective / dof : 0.0;
  std::string moves;
  if (dof > 0 && std::fabs(check.objective - result.objective) > check.objective_limit) {
    check.objective_moved = true;
    moves = "the objective moves from " + format_real(result.objective, 6) + " to " + format_real(check.objective, 6) +
            " (more than the residual variance " + format_real(check.objective_limit, 3) + ")";
  }
  for (std::size_t k = 0; k < problem.free.size(); ++k) {
    // A parameter at a bound or undetermined by the data has no standard error, hence no scale for
    // its move.
    if (!result.stderr_of[k]) continue;
    const double moved = std::fabs(check.values[k] - result.values[k]);
    // From 30 to 30.8 with a standard error of 0.5 is reported as 1.6 standard errors; a move of
    // exactly one is accepted.
    if (!(moved > *result.stderr_of[k])) continue;
    check.moved.push_back(problem.free[k].name);
    moves += std::string(moves.empty() ? "" : ", ") + problem.free[k].name + " from " +
             format_real(result.values[k], 6) + " to " + format_real(check.values[k], 6) + " (" +
             format_real(moved / *result.stderr_of[k], 3) + " standard errors)";
  }
  // The text doubles as the verdict, since each excessive move has added to it.
  check.passed = moves.empty();
  if (!check.passed)
    result.warnings.push_back("the fit depends on the step size: at half the step (twice the substeps) " + moves +
                              "; raise \"substeps\" of the tests until it does not");
}

} // namespace soillab
