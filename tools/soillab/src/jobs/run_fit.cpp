// The set-up of a fit shared by both faces.
#include "jobs/run_fit.h"

namespace soillab {

FitProblem pose_fit(const Library& library, int model, const ParameterInput& fixed,
                    const std::vector<std::string>& free, const std::string& unit, const std::string& log_dir) {
  FitProblem problem = fit_problem(library, model, fixed, free, Experiment{});
  problem.unit = checked_unit(unit.empty() ? problem.unit : unit);
  problem.log_dir = log_dir;
  return problem;
}

void read_fit_experiment(FitProblem& problem, const ExperimentReader& read) {
  problem.state_vars = fit_state_variables(problem);
  problem.experiment = read(problem.ours, problem.state_vars);
  resolve_test_parameters(problem);
}

} // namespace soillab
