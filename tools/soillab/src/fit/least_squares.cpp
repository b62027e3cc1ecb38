// The minimiser of the fit: the bounds by a change of variable, the
// residuals and Jacobian as Eigen's Levenberg-Marquardt takes them, one
// start's run in two parts, the screening of the starts and the seeded
// Latin hypercube they come from.
#include "fit/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "base/interrupt.h"
#include "base/parallel.h"

namespace soillab {
namespace {

// Each residual of an infeasible point: far above any feasible objective
// (residuals are scaled to about one over the square root of their count),
// so the optimiser turns back from it as from a worse point.
constexpr double kInfeasibleResidual = 1e3;
// Evaluations of one start, the Jacobian's included.
constexpr int kEvaluationsPerParameter = 150;

// Bounds by a change of variable, x = lo + (hi - lo)(1 + sin t)/2: every t
// gives a parameter inside its bounds, and the unbounded optimiser moves t.
struct Bounds {
  const std::vector<FreeParameter>& free;
  std::vector<double> x_of(const Eigen::VectorXd& t) const {
    std::vector<double> x(free.size());
    for (std::size_t k = 0; k < free.size(); ++k)
      x[k] = std::clamp(free[k].lo + (free[k].hi - free[k].lo) * (1.0 + std::sin(t(k))) / 2.0, free[k].lo, free[k].hi);
    return x;
  }
  Eigen::VectorXd t_of(const std::vector<double>& x) const {
    Eigen::VectorXd t(static_cast<Eigen::Index>(x.size()));
    for (std::size_t k = 0; k < x.size(); ++k)
      t(k) = std::asin(std::clamp(2.0 * (x[k] - free[k].lo) / (free[k].hi - free[k].lo) - 1.0, -1.0, 1.0));
    return t;
  }
  double dx_dt(const Eigen::VectorXd& t, std::size_t k) const {
    return (free[k].hi - free[k].lo) / 2.0 * std::cos(t(static_cast<Eigen::Index>(k)));
  }
};

struct Functor : Eigen::DenseFunctor<double> {
  Functor(const Objective& o, const Bounds& b, int n, unsigned threads)
      : Eigen::DenseFunctor<double>(n, o.size()), objective(o), bounds(b), threads(threads) {}

  int operator()(const Eigen::VectorXd& t, Eigen::VectorXd& r) const {
    const bool feasible = objective.evaluate(bounds.x_of(t), r);
    if (!feasible) r.setConstant(objective.size(), kInfeasibleResidual);
    last_t = t;
    last_r = r;
    last_feasible = feasible;
    return 0;
  }

  int df(const Eigen::VectorXd& t, Eigen::MatrixXd& J) const {
    // The optimiser asks for the Jacobian where it has just evaluated.
    if (!(last_t.size() == t.size() && last_t == t)) (*this)(t, last_r);
    const std::vector<double> x = bounds.x_of(t);
    J = last_feasible ? jacobian(objective, bounds.free, x, last_r, false, threads)
                      : Eigen::MatrixXd::Zero(objective.size(), t.size());
    for (Eigen::Index k = 0; k < t.size(); ++k) J.col(k) *= bounds.dx_dt(t, static_cast<std::size_t>(k));
    return static_cast<int>(t.size());
  }

  const Objective& objective;
  const Bounds& bounds;
  unsigned threads; // for the columns, on those the starts leave idle
  mutable Eigen::VectorXd last_t, last_r;
  mutable bool last_feasible = false;
};

// One start's minimisation, which the fit runs in two parts: up to the
// screening iteration, and on from there for the starts that go on.
class StartRun {
 public:
  StartRun(const Objective& objective, const std::vector<FreeParameter>& free, const std::vector<double>& x0,
           unsigned threads)
      : objective_(objective),
        bounds_{free},
        functor_(objective, bounds_, static_cast<int>(free.size()), threads),
        lm_(functor_) {
    Eigen::VectorXd r;
    feasible_ = objective.evaluate(x0, r);
    if (!feasible_) return;
    lm_.setMaxfev(kEvaluationsPerParameter * (static_cast<int>(free.size()) + 1));
    t_ = bounds_.t_of(x0);
    status_ = lm_.minimizeInit(t_);
    running_ = status_ != Eigen::LevenbergMarquardtSpace::ImproperInputParameters;
    history_.push_back(lm_.fnorm() * lm_.fnorm());
  }
  StartRun(const StartRun&) = delete;
  StartRun& operator=(const StartRun&) = delete;

  // Iterates until the start has made `until` iterations or the minimiser
  // stops.
  void advance(int until) {
    while (running_ && static_cast<int>(history_.size()) - 1 < until) {
      status_ = lm_.minimizeOneStep(t_);
      history_.push_back(lm_.fnorm() * lm_.fnorm());
      running_ = status_ == Eigen::LevenbergMarquardtSpace::Running;
    }
  }

  bool feasible() const { return feasible_; }
  bool running() const { return running_; }
  double objective_now() const { return history_.back(); }
  // The objective's fall over the last iteration.
  double last_decrease() const { return history_.size() > 1 ? history_[history_.size() - 2] - history_.back() : 0.0; }
  // Iterations the evaluation budget leaves, each a Jacobian and a step.
  double iterations_left() {
    const double n = static_cast<double>(bounds_.free.size());
    return std::max(0.0, static_cast<double>(lm_.maxfev() - lm_.nfev()) / (n + 1.0));
  }

  StartResult result(bool stopped_early) {
    StartResult s;
    if (!feasible_) return s;
    s.status = status_;
    s.stopped_early = stopped_early;
    s.x = bounds_.x_of(t_);
    Eigen::VectorXd r;
    s.feasible = objective_.evaluate(s.x, r);
    s.objective = s.feasible ? r.squaredNorm() : 0.0;
    return s;
  }

 private:
  const Objective& objective_;
  Bounds bounds_;
  Functor functor_;
  Eigen::LevenbergMarquardt<Functor> lm_;
  Eigen::VectorXd t_;
  bool feasible_ = false, running_ = false;
  Eigen::LevenbergMarquardtSpace::Status status_ = Eigen::LevenbergMarquardtSpace::NotStarted;
  std::vector<double> history_; // the objective at the start and after each iteration
};

// The next 53 bits of a seeded generator as a fraction in [0, 1): the same
// numbers from every C++ library, unlike the standard distributions.
struct Design {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ULL; // splitmix64
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double fraction() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

} // namespace

bool converged_status(Eigen::LevenbergMarquardtSpace::Status s) {
  using namespace Eigen::LevenbergMarquardtSpace;
  return s == RelativeReductionTooSmall || s == RelativeErrorTooSmall || s == RelativeErrorAndReductionTooSmall ||
         s == CosinusTooSmall || s == FtolTooSmall || s == XtolTooSmall || s == GtolTooSmall;
}

std::string status_text(Eigen::LevenbergMarquardtSpace::Status s) {
  using namespace Eigen::LevenbergMarquardtSpace;
  switch (s) {
    case RelativeReductionTooSmall: return "the objective no longer decreases";
    case RelativeErrorTooSmall: return "the parameters no longer change";
    case RelativeErrorAndReductionTooSmall: return "neither the objective nor the parameters change";
    case CosinusTooSmall: return "the residuals are orthogonal to the Jacobian (a stationary point)";
    case FtolTooSmall:
    case XtolTooSmall:
    case GtolTooSmall: return "no further reduction is possible at this precision";
    case TooManyFunctionEvaluation: return "the evaluation budget ran out before it converged";
    case ImproperInputParameters: return "the optimiser could not start (a degenerate Jacobian)";
    default: break;
  }
  return "the optimiser stopped";
}

bool screened_out(double objective, double last_decrease, double best, double iterations_left) {
  // Above the floor at which data met exactly count as reached.
  if (!(objective > kScreeningFactor * best + kExactObjective)) return false;
  // At its last iteration's fall for every iteration it has left, it would
  // still end above the best.
  return objective - std::max(last_decrease, 0.0) * iterations_left > best;
}

StartResult run_start(const Objective& objective, const std::vector<FreeParameter>& free, const std::vector<double>& x0,
                      unsigned threads) {
  StartRun run(objective, free, x0, threads);
  run.advance(std::numeric_limits<int>::max());
  return run.result(false);
}

std::vector<StartResult> run_starts(const Objective& objective, const std::vector<FreeParameter>& free,
                                    const std::vector<std::vector<double>>& starts, unsigned threads) {
  std::vector<StartResult> results(starts.size());
  std::vector<std::unique_ptr<StartRun>> runs(starts.size());
  // Every start to the screening iteration; those the screening rule stops
  // end there, the others run on. Both parts have every start's figures
  // whatever the threads, so what stops does not depend on them.
  const auto each_start = [&](const std::function<void(std::size_t)>& part) {
    parallel_for(starts.size(), threads, part);
  };
  each_start([&](std::size_t k) {
    runs[k] = std::make_unique<StartRun>(objective, free, starts[k], threads);
    runs[k]->advance(kScreeningIterations);
  });
  stop_if_interrupted();
  double best_screened = std::numeric_limits<double>::infinity();
  for (const auto& run : runs)
    if (run->feasible()) best_screened = std::min(best_screened, run->objective_now());
  std::vector<bool> stopped(starts.size(), false);
  for (std::size_t k = 0; k < starts.size(); ++k)
    stopped[k] =
        runs[k]->feasible() && runs[k]->running() &&
        screened_out(runs[k]->objective_now(), runs[k]->last_decrease(), best_screened, runs[k]->iterations_left());
  each_start([&](std::size_t k) {
    if (!stopped[k]) runs[k]->advance(std::numeric_limits<int>::max());
    results[k] = runs[k]->result(stopped[k]);
  });
  stop_if_interrupted();
  return results;
}

std::vector<std::vector<double>> start_design(const std::vector<FreeParameter>& free, int n, std::uint64_t seed) {
  Design design{seed};
  std::vector<std::vector<double>> points(static_cast<std::size_t>(n), std::vector<double>(free.size()));
  for (std::size_t k = 0; k < free.size(); ++k) {
    // A Latin hypercube: one point in each of n equal slices of the range,
    // the slices shuffled per parameter, each point kept off the slice's
    // edges so that no start sits on a bound.
    std::vector<int> slice(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) slice[i] = i;
    for (int i = n - 1; i > 0; --i) std::swap(slice[i], slice[design.next() % static_cast<std::uint64_t>(i + 1)]);
    for (int i = 0; i < n; ++i) {
      const double within = 0.1 + 0.8 * design.fraction();
      points[i][k] = free[k].lo + (free[k].hi - free[k].lo) * (slice[i] + within) / n;
    }
    if (free[k].start) points[0][k] = *free[k].start;
  }
  return points;
}

} // namespace soillab
