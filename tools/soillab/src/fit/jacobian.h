// The Jacobian of the fit's residuals by finite differences, its columns
// the items of a parallel loop: nested in the starts' loop, they run on the
// threads the starts leave idle.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "fit/fit.h"
#include "fit/fit_objective.h"

namespace soillab {

// The Jacobian of the residuals in the parameters' own units, by finite
// differences towards the inside of the bounds (both ways when central is
// asked and both are feasible). A parameter whose neighbours are all
// infeasible gets a zero column: the optimiser leaves it for this step.
// Each column is written by its own item, so the numbers do not depend on
// the threads.
Eigen::MatrixXd jacobian(const Objective& objective, const std::vector<FreeParameter>& free,
                         const std::vector<double>& x, const Eigen::VectorXd& r0, bool central, unsigned threads);

} // namespace soillab
