// The fit's minimiser: bounded Levenberg-Marquardt from a design of starts,
// the starts screened after a few iterations, each start's result.
#pragma once

#include <cstdint>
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

// The screening of the starts: after kScreeningIterations iterations of
// every start, a start still running stops when its objective is more than
// kScreeningFactor times the least objective of any start then (and above
// the floor of 1e-14 under which data met exactly count as reached) and, falling
// by its last iteration's decrease for every iteration its budget leaves,
// it would still end above that least objective.
inline constexpr int kScreeningIterations = 5;
inline constexpr double kScreeningFactor = 100.0;
bool screened_out(double objective, double last_decrease, double best, double iterations_left);

// The start design: n points spread over the bounds (a seeded Latin
// hypercube), the first taking each START given.
std::vector<std::vector<double>> start_design(const std::vector<FreeParameter>& free, int n, std::uint64_t seed);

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
