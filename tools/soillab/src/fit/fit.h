// Calibration: the free parameters of a model fitted to the measured sheets
// of an experiment by bounded least squares through the loaded library, with
// standard errors and correlations from the Jacobian at the optimum.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/host_call.h"
#include "core/library.h"
#include "core/model_facts.h"
#include "fit/experiment.h"

namespace soillab {

struct FreeParameter {
  int index = 0;    // 0-based position in Props
  std::string name; // catalogue name, or the position for a library without one
  double lo = 0.0, hi = 0.0;
  std::optional<double> start;
};

struct FitProblem {
  const Library* library = nullptr;
  int model = 0;
  OurModel ours = OurModel::None;       // which of our models it is, if any
  std::string unit;                     // of stresses, as the user names it; empty: the library's
  std::array<double, kProps> props{};   // the fixed values; free positions are set per evaluation
  std::vector<std::string> param_names; // every parameter of the model, in Props order
  std::vector<FreeParameter> free;
  Experiment experiment;
  std::string log_dir;
  std::vector<ParamInfo> state_vars; // the model's, which a measured sheet may give
};

struct FitOptions {
  int starts = 8;
  unsigned threads = 0;   // 0: one per core, at most one per start
  std::uint64_t seed = 1; // of the start design
  bool intervals = false; // profile-likelihood intervals of the free parameters
};

// A 95 % profile-likelihood interval: the values of a parameter, the others
// refitted, at which the objective has risen by kProfileRise times the
// residual variance objective / (N - p). A side on which the profile meets
// the parameter's bound first is open: none.
struct ProfileInterval {
  bool computed = false;
  std::optional<double> lo, hi;
};
// The 0.95 quantile of chi-square with one degree of freedom.
inline constexpr double kProfileRise = 3.841458820694124;

// The best fit re-run at half the step (every standard test's substeps
// doubled), from its optimum.
struct StepCheck {
  bool made = false, passed = true;
  double objective = 0.0;       // at half the step
  double objective_limit = 0.0; // the residual variance, objective / (N - p)
  bool objective_moved = false;
  std::vector<double> values;     // the free parameters at half the step
  std::vector<std::string> moved; // those that moved by more than their standard error
  std::string note;               // why it was not made, or failed
};

// A compared column of a test at the optimum.
struct ColumnFit {
  std::string name;
  double scale = 1.0; // sigma, or the measured range
  std::vector<double> measured, simulated;
  double rms = 0.0; // in the column's own unit
};

struct TestFit {
  std::vector<ColumnFit> columns;
};

struct FitResult {
  std::vector<double> values;                   // the free parameters at the optimum
  std::vector<std::optional<double>> stderr_of; // none at a bound or when undetermined
  std::vector<bool> at_bound;
  std::vector<ProfileInterval> intervals;    // one per free parameter, computed with FitOptions::intervals
  std::vector<std::string> correlated_names; // the parameters of the correlation and covariance matrices
  Eigen::MatrixXd correlation;
  Eigen::MatrixXd covariance; // in the parameters' own units: stderr squared on the diagonal
  std::vector<TestFit> tests;
  std::array<double, kProps> props{}; // every parameter at the optimum
  double objective = 0.0;             // the sum of squared scaled residuals
  long evaluations = 0, infeasible = 0;
  int starts_run = 0, reached_best = 0;
  std::vector<bool> stopped_early;                     // per start: by the screening rule
  std::vector<std::optional<double>> start_objectives; // none for a start infeasible or not finite
  bool converged = false;
  std::string stopped; // why the best start's iteration ended
  StepCheck step_check;
  std::vector<std::string> warnings;
  double seconds = 0.0;
};

// Nothing feasible (or nothing finite) was found, or the problem cannot be
// posed; exit status 1.
struct FitFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An interrupt arrived: the fit stopped at once and reports nothing.
struct FitInterrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks the problem (columns present, scales usable) and throws InputError
// when it cannot be posed; then fits. Throws FitFailure when no start is
// feasible, FitInterrupted when an interrupt arrives during it.
FitResult fit(const FitProblem& problem, const FitOptions& options);

// A --free option: NAME=LO:HI or NAME=LO:HI:START, the name as --set takes
// it. Throws InputError for LO >= HI, a START outside the bounds, an
// unknown name (with the nearest one) or a number that is not decimal.
FreeParameter parse_free_parameter(const Library& library, int model, const std::string& text);

// A free parameter as a face that holds numbers gives it: checked as --free
// is, its numbers written in messages by the shortest text that reads back as them.
struct FreeBounds {
  std::string name;
  double lo = 0.0, hi = 0.0;
  std::optional<double> start;
};
FreeParameter free_parameter(const Library& library, int model, const FreeBounds& given);

struct ParameterInput;
// The problem as the command line states it: the fixed parameters, the
// --free texts, the experiment read for this model. The log folder is the
// caller's to set.
FitProblem fit_problem(const Library& library, int model, const ParameterInput& fixed,
                       const std::vector<std::string>& free, Experiment experiment,
                       const std::vector<FreeBounds>& free_values = {});

// Each test's "set" by the model's parameters: InputError for an unknown
// name (with the nearest), one given twice, or a free parameter, which every
// test shares. The fixed value of the command line is the one it overrides.
void resolve_test_parameters(FitProblem& problem);

// The problem's state variables, asked of the model with the free
// parameters in the middle of their bounds: a measured sheet may give them.
std::vector<ParamInfo> fit_state_variables(const FitProblem& problem);

} // namespace soillab
