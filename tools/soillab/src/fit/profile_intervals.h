// Profile-likelihood intervals of the fitted parameters: each parameter
// held at trial values, the others refitted, until the objective has risen
// by the chi-square quantile's share of the residual variance.
#pragma once

#include "fit/fit.h"
#include "fit/fit_objective.h"

namespace soillab {

// Fills result.intervals, one per free parameter (result.values, objective
// and stderr_of set), each side of each parameter an item of a parallel loop
// on at most cores threads.
void profile_intervals(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned cores);

} // namespace soillab
