// The finite-difference Jacobian: one evaluation or two per free parameter,
// a column an item of the parallel loop.
#include "fit/jacobian.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"

namespace soillab {
namespace {

// Finite differences: a step of about 1e-6 of the parameter, never below
// 1e-6 of the range between its bounds (a parameter near zero), towards the
// inside of the bounds. The simulated stresses carry the Newton tolerance,
// 1e-12, so the derivative is good to about 1e-6.
constexpr double kDifferenceStep = 1e-6;

double difference_step(const FreeParameter& p, double x) {
  return kDifferenceStep * std::max(std::fabs(x), p.hi - p.lo);
}

} // namespace

Eigen::MatrixXd jacobian(const Objective& objective, const std::vector<FreeParameter>& free,
                         const std::vector<double>& x, const Eigen::VectorXd& r0, bool central, unsigned threads) {
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(r0.size(), static_cast<Eigen::Index>(x.size()));
  parallel_for(x.size(), threads, [&](std::size_t j) {
    Eigen::VectorXd up, down;
    const FreeParameter& p = free[j];
    const double h = difference_step(p, x[j]);
    std::vector<double> xu = x, xd = x;
    xu[j] = std::min(x[j] + h, p.hi);
    xd[j] = std::max(x[j] - h, p.lo);
    const bool try_up = xu[j] > x[j], try_down = xd[j] < x[j];
    const bool up_ok = try_up && (central || x[j] + h <= p.hi) && objective.evaluate(xu, up);
    const bool down_ok = try_down && (central || !up_ok) && objective.evaluate(xd, down);
    if (up_ok && down_ok)
      J.col(j) = (up - down) / (xu[j] - xd[j]);
    else if (up_ok)
      J.col(j) = (up - r0) / (xu[j] - x[j]);
    else if (down_ok)
      J.col(j) = (r0 - down) / (x[j] - xd[j]);
  });
  // An interrupt leaves columns untaken: no Jacobian then, rather than a wrong one.
  stop_if_interrupted();
  return J;
}

} // namespace soillab
