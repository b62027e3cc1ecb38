// The fit's uncertainties at the optimum: standard errors, covariance and
// correlation from the Jacobian, with warnings for what the data do not
// determine.
#pragma once

#include "fit/fit.h"
#include "fit/fit_objective.h"
#include "fit/jacobian.h"

namespace soillab {

// Fills result's stderr_of, covariance, correlation and correlated_names
// for the free parameters not at a bound (result.values, result.at_bound
// set), and adds a warning, with advice for our models, for each parameter
// the data cannot determine and each strongly correlated pair.
void uncertainties(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned threads);

} // namespace soillab
