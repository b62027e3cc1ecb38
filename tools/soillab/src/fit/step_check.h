// The fit's check of its own integration error: the best fit re-run with
// every standard test's steps halved. A fit whose objective or parameters
// then move by more than their uncertainty has absorbed the error of the
// model's stress update into its parameters.
#pragma once

#include "fit/fit.h"
#include "fit/fit_objective.h"

namespace soillab {

// Refits from result.values at half the step, its Jacobian's columns on
// threads, and records it in result.step_check, with a warning when the
// fit depends on the step.
void check_step_size(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned threads);

} // namespace soillab
