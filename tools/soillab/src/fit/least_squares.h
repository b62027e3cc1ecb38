// The fit's minimiser: bounded Levenberg-Marquardt from a design of starts,
// the starts screened after a few iterations, each start's result.
#pragma once

#include <string>
#include <vector>

#include <unsupported/Eigen/LevenbergMarquardt>

#include "fit/fit.h"
#include "fit/fit_objective.h"
#include "fit/jacobian.h"

namespace soillab {

// A parameter within this fraction of its range from a bound sits on it.
inline constexpr double kAtBound = 1e-5;
// Objectives below this floor (scaled residuals of about 1e-7) are data
// the model meets exactly: every start that gets there has reached the best.
inline constexpr double kExactObjective = 1e-14;

struct StartResult {
  bool feasible = false;
  bool stopped_early = false; // by the screening rule, before it converged
  std::vector<double> x;
  double objective = 0.0;
  Eigen::LevenbergMarquardtSpace::Status status = Eigen::LevenbergMarquardtSpace::NotStarted;
};

// Whether the minimiser's status is a convergence, and its reason in words.
bool converged_status(Eigen::LevenbergMarquardtSpace::Status s);
std::string status_text(Eigen::LevenbergMarquardtSpace::Status s);

// One start's minimisation from x0 until the minimiser stops.
StartResult run_start(const Objective& objective, const std::vector<FreeParameter>& free, const std::vector<double>& x0,
                      unsigned threads);

// Every start, on at most `threads` threads (their Jacobians' columns on
// those the starts leave idle): each to the screening iteration,
// then on to its end unless the screening rule stops it there. Throws
// FitInterrupted when an interrupt arrives.
std::vector<StartResult> run_starts(const Objective& objective, const std::vector<FreeParameter>& free,
                                    const std::vector<std::vector<double>>& starts, unsigned threads);

} // namespace soillab
