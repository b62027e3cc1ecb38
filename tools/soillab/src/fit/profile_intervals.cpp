// The profile-likelihood intervals: a parameter's profile (the others
// refitted from where the last refit ended), each side bracketed by
// doubling steps and refined on the square root of the rise.
#include "fit/profile_intervals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/parallel.h"
#include "fit/jacobian.h"
#include "fit/least_squares.h"

namespace soillab {
namespace {

// The profile of free parameter k: the objective with k held at a value and
// the others refitted from where the last refit ended.
class Profile {
 public:
  Profile(const FitProblem& problem, std::size_t k, const FitResult& best, unsigned threads)
      : held_(without(problem, k)),
        objective_(held_, prepared_tests(held_)),
        index_(problem.free[k].index),
        threads_(threads),
        others_(best.values) {
    others_.erase(others_.begin() + static_cast<long>(k));
  }

  // The objective with parameter k at v, the others refitted; infinite
  // where nothing feasible was found.
  double objective_at(double v) {
    held_.props[index_] = v;
    Eigen::VectorXd r;
    if (held_.free.empty()) return objective_.evaluate({}, r) ? r.squaredNorm() : kInfinite;
    const StartResult s = run_start(objective_, held_.free, others_, threads_);
    if (!s.feasible || !std::isfinite(s.objective)) return kInfinite;
    others_ = s.x;
    return s.objective;
  }

  static constexpr double kInfinite = std::numeric_limits<double>::infinity();

 private:
  static FitProblem without(const FitProblem& problem, std::size_t k) {
    FitProblem held = problem;
    held.free.erase(held.free.begin() + static_cast<long>(k));
    return held;
  }

  FitProblem held_; // the problem with k fixed, its value in props
  Objective objective_;
  int index_;
  unsigned threads_;
  std::vector<double> others_;
};

// Steps, bracketing and refinement of one side of an interval.
constexpr int kProfileRefits = 40;
// The rise is met when within this fraction of its target.
constexpr double kProfileTolerance = 1e-3;

// The end of one side (direction +1 or -1) of parameter k's interval: where
// the profile's rise over the optimum reaches rise; none when it meets the
// bound first.
std::optional<double> profile_side(const FitProblem& problem, std::size_t k, const FitResult& best, double rise,
                                   int direction, unsigned threads) {
  const FreeParameter& p = problem.free[k];
  const double x0 = best.values[k];
  const double bound = direction > 0 ? p.hi : p.lo;
  if (std::fabs(bound - x0) <= kAtBound * (p.hi - p.lo)) return std::nullopt;
  if (!(rise > 0.0)) return x0; // data the model meets exactly: a point
  Profile profile(problem, k, best, threads);
  // The first trial where the linearised error puts the end, else a
  // twentieth of the range; then doubling until the rise is passed.
  double step = best.stderr_of[k] ? 1.96 * *best.stderr_of[k] : 0.05 * (p.hi - p.lo);
  step = std::min(step, std::fabs(bound - x0));
  double inside = x0, inside_rise = 0.0; // the bracket: below the rise at inside, above at outside
  double outside = 0.0, outside_rise = 0.0;
  bool bracketed = false;
  int refits = 0;
  for (; refits < kProfileRefits && !bracketed; ++refits) {
    const double v = x0 + direction * step;
    const double r = profile.objective_at(v) - best.objective;
    if (r >= rise) {
      outside = v;
      outside_rise = r;
      bracketed = true;
    } else {
      inside = v;
      inside_rise = std::max(r, 0.0);
      if (v == bound) return std::nullopt;
      step = std::min(2.0 * step, std::fabs(bound - x0));
    }
  }
  if (!bracketed) return std::nullopt;
  // The square root of the rise is nearly linear in the parameter (exactly,
  // for a model linear in it): interpolate it, keeping the bracket.
  for (; refits < kProfileRefits; ++refits) {
    const double a = std::sqrt(inside_rise), b = std::sqrt(std::min(outside_rise, 1e300)), target = std::sqrt(rise);
    double v = inside + (outside - inside) * (target - a) / (b - a);
    const double width = std::fabs(outside - inside);
    // Keep the trial off the bracket's ends, so that a bad end still shrinks.
    const double margin = 0.05 * width;
    v = direction * v < direction * inside + margin    ? inside + direction * margin
        : direction * v > direction * outside - margin ? outside - direction * margin
                                                       : v;
    const double r = profile.objective_at(v) - best.objective;
    if (std::fabs(r - rise) <= kProfileTolerance * rise) return v;
    if (r < rise) {
      inside = v;
      inside_rise = std::max(r, 0.0);
    } else {
      outside = v;
      outside_rise = r;
    }
    if (width <= kAtBound * (p.hi - p.lo)) break;
  }
  return (inside + outside) / 2.0;
}

} // namespace

void profile_intervals(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned cores) {
  const std::size_t n = problem.free.size();
  result.intervals.assign(n, {});
  const long dof = static_cast<long>(objective.size()) - static_cast<long>(n);
  if (dof <= 0) {
    result.warnings.push_back("no profile intervals: " + std::to_string(objective.size()) + " compared values for " +
                              std::to_string(n) + " free parameters leave no degree of freedom");
    return;
  }
  const double rise = kProfileRise * result.objective / static_cast<double>(dof);
  // Each side of each parameter an item; the threads left take columns.
  std::vector<std::optional<double>> ends(2 * n);
  parallel_for(2 * n, cores,
               [&](std::size_t s) { ends[s] = profile_side(problem, s / 2, result, rise, s % 2 ? 1 : -1, cores); });
  for (std::size_t k = 0; k < n; ++k) result.intervals[k] = {true, ends[2 * k], ends[2 * k + 1]};
}

} // namespace soillab
