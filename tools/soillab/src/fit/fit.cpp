#include "fit/fit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include <unsupported/Eigen/LevenbergMarquardt>

#include "io/columns.h"
#include "core/errors.h"
#include "core/interrupt.h"
#include "io/numbers.h"
#include "io/output.h"
#include "core/parameters.h"
#include "core/point.h"
#include "core/path_runner.h"
#include "core/standard_tests.h"
#include "core/suggest.h"

namespace soillab {
namespace {

// Each residual of an infeasible point: far above any feasible objective
// (residuals are scaled to about one over the square root of their count),
// so the optimiser turns back from it as from a worse point.
constexpr double kInfeasibleResidual = 1e3;

// Finite differences: a step of about 1e-6 of the parameter, never below
// 1e-6 of the range between its bounds (a parameter near zero), towards the
// inside of the bounds. The simulated stresses carry the Newton tolerance,
// 1e-12, so the derivative is good to about 1e-6.
constexpr double kDifferenceStep = 1e-6;

// A parameter within this fraction of its range from a bound sits on it.
constexpr double kAtBound = 1e-5;
// Starts whose objective is within this fraction of the best, or within
// the absolute floor (scaled residuals of about 1e-7: data the model meets
// exactly), reached it.
constexpr double kSameObjective = 1e-6;
constexpr double kExactObjective = 1e-14;
// Correlations above this, in size, are reported as inseparable.
constexpr double kStrongCorrelation = 0.95;
// Smallest to largest eigenvalue of the scaled J^T J below this: singular.
constexpr double kNearSingular = 1e-10;
// A parameter with a larger share of a direction the data do not see is
// not determined by them.
constexpr double kNullShare = 0.1;
// Evaluations of one start, the Jacobian's included.
constexpr int kEvaluationsPerParameter = 150;

// Props positions, 0-based, that the advice on correlated pairs names.
constexpr int kG = 0, kNu = 1;
constexpr int kDpAlpha = 2, kDpBeta = 3, kDpC = 4;
constexpr int kMcC = 2, kMcPhi = 3, kMcPsi = 4;

// A test as the fit runs it: the path along its data rows, the rows of the
// run that meet them, and the columns compared there.
struct PreparedTest {
  const ExperimentTest* test = nullptr;
  Path path;
  std::vector<std::size_t> rows;  // the run's row of each data row
  std::vector<std::size_t> order; // the data rows by their run's row: a path file's steps need not rise
  std::vector<std::string> columns;
  std::vector<int> csv_index;   // a run test's columns in its CSV
  std::vector<int> state_index; // a standard test's columns among the state variables
  std::vector<const MeasuredColumn*> measured;
  std::vector<double> factor; // weight / (scale sqrt(n))
  std::vector<double> scale;
};

std::string where_of(const ExperimentTest& t, std::size_t k) {
  return "test " + std::to_string(k + 1) + " (" + t.data_file + ")";
}

// Every data row's control value is the end of a step (of substeps steps),
// starting from the test's initial state.
void along_data(PreparedTest& p, const ExperimentTest& t) {
  const std::vector<double>& control = t.data.control.values;
  if (t.kind == TestKind::Custom) {
    p.path = t.run_path;
    const long long total = total_steps(p.path);
    for (std::size_t i = 0; i < control.size(); ++i) {
      const double step = control[i];
      if (step != std::floor(step) || step < 0 || step > static_cast<double>(total))
        throw InputError(t.data_file + ":" + std::to_string(t.data.lines[i]) + ": step " + shortest_real(step) +
                         " is not a step of the path (0 to " + std::to_string(total) + ")");
      p.rows.push_back(static_cast<std::size_t>(step));
    }
    return;
  }
  p.path = standard_test_series(t.kind, t.p0, t.undrained, control, t.substeps);
  p.path.name = t.label;
  for (std::size_t i = 0; i < control.size(); ++i) p.rows.push_back((i + 1) * static_cast<std::size_t>(t.substeps));
}

PreparedTest prepare(const ExperimentTest& t, std::size_t k, OurModel ours, const std::vector<ParamInfo>& state_vars) {
  PreparedTest p;
  p.test = &t;
  const std::string where = where_of(t, k);
  along_data(p, t);
  const std::vector<std::string> allowed = observable_columns(t.kind, ours, t.undrained, state_vars);
  std::vector<CsvColumn> csv;
  if (t.kind == TestKind::Custom) csv = csv_columns(t.kind, ours, t.undrained, "", state_vars);
  const std::vector<std::string> state_names = state_column_names(state_vars);
  if (t.columns.empty()) {
    for (const MeasuredColumn& c : t.data.observed) p.columns.push_back(c.name);
    if (p.columns.empty())
      throw InputError(t.data_file + ": no observed column in the header (a " + t.kind_name + " test compares any of " +
                       joined(allowed) + ")");
  } else {
    for (const std::string& c : t.columns) {
      if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
        throw InputError(where + ": \"columns\" names '" + printable(c) + "', not a column of a " + t.kind_name +
                         " test" + did_you_mean(c, allowed) + " (use " + joined(allowed) + ")");
      if (!t.data.find(c))
        throw InputError(where + ": \"columns\" names '" + printable(c) + "', which the data file has not");
      if (std::find(p.columns.begin(), p.columns.end(), c) != p.columns.end())
        throw InputError(where + ": \"columns\" names '" + printable(c) + "' twice");
      p.columns.push_back(c);
    }
  }
  for (const auto& [name, sigma] : t.sigma)
    if (std::find(p.columns.begin(), p.columns.end(), name) == p.columns.end())
      throw InputError(where + ": \"sigma\" of '" + name + "', which is not a compared column (" + joined(p.columns) +
                       ")");
  const double n = static_cast<double>(t.data.rows());
  for (const std::string& c : p.columns) {
    const MeasuredColumn* m = t.data.find(c);
    double scale = 0.0;
    if (auto s = t.sigma.find(c); s != t.sigma.end()) {
      scale = s->second;
    } else {
      const auto [lo, hi] = std::minmax_element(m->values.begin(), m->values.end());
      scale = *hi - *lo;
      if (!(scale > 0.0))
        throw InputError(where + ": column '" + c +
                         "' never changes, so it has no range to scale by: give "
                         "\"sigma\": {\"" +
                         c + "\": ...}, or leave it out with \"columns\"");
    }
    p.measured.push_back(m);
    p.scale.push_back(scale);
    p.factor.push_back(t.weight / (scale * std::sqrt(n)));
    int index = -1;
    for (std::size_t j = 0; j < csv.size(); ++j)
      if (csv[j].name == c) index = static_cast<int>(j);
    p.csv_index.push_back(index);
    p.state_index.push_back(state_column_index(state_names, c));
  }
  p.order.resize(p.rows.size());
  std::iota(p.order.begin(), p.order.end(), std::size_t{0});
  std::stable_sort(p.order.begin(), p.order.end(), [&](std::size_t a, std::size_t b) { return p.rows[a] < p.rows[b]; });
  return p;
}

std::vector<PreparedTest> prepared_tests(const FitProblem& problem) {
  std::vector<PreparedTest> prepared;
  for (std::size_t k = 0; k < problem.experiment.tests.size(); ++k)
    prepared.push_back(prepare(problem.experiment.tests[k], k, problem.ours, problem.state_vars));
  return prepared;
}

// The residuals of a parameter set: one per compared value, scaled.
class Objective {
 public:
  Objective(const FitProblem& problem, std::vector<PreparedTest> tests) : problem_(problem), tests_(std::move(tests)) {
    for (const PreparedTest& t : tests_) size_ += static_cast<int>(t.columns.size() * t.rows.size());
  }

  int size() const { return size_; }
  long evaluations() const { return evaluations_; }
  long infeasible() const { return infeasible_; }
  std::string first_infeasible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_infeasible_;
  }
  const std::vector<PreparedTest>& tests() const { return tests_; }

  std::array<double, kProps> props_at(const std::vector<double>& x) const {
    std::array<double, kProps> props = problem_.props;
    for (std::size_t k = 0; k < x.size(); ++k) props[problem_.free[k].index] = x[k];
    return props;
  }

  // false for an infeasible point: the model refused the parameters, a test
  // could not reach its targets, or a value is not finite.
  bool evaluate(const std::vector<double>& x, Eigen::VectorXd& r, std::vector<TestFit>* detail = nullptr) const {
    r.resize(size_);
    // After an interrupt every point looks infeasible: the optimiser stops
    // within a few evaluations, and the fit reports nothing.
    if (stop_requested()) return false;
    ++evaluations_;
    const std::array<double, kProps> props = props_at(x);
    int at = 0;
    if (detail) detail->assign(tests_.size(), {});
    for (std::size_t ti = 0; ti < tests_.size(); ++ti) {
      const PreparedTest& t = tests_[ti];
      TestReport report;
      report.path = &t.path;
      report.model = problem_.model;
      report.ours = problem_.ours;
      report.state_vars = problem_.state_vars;
      // The compared values are taken from the rows as they are computed, column by column:
      // a run's rows are not held, however long the sheet.
      const std::size_t n = t.rows.size();
      std::vector<double> simulated(t.columns.size() * n);
      RunEnd end;
      try {
        MaterialPoint point(*problem_.library, problem_.model, props, t.path.undrained, problem_.log_dir, nullptr,
                            kUnloggedElement);
        std::size_t next = 0; // in t.order
        end = run_path(point, t.path, [&](const Row& row) {
          // TaskInitState has run at row 0: Props as the model works with them.
          if (row.step == 0) report.params = point.props();
          // A path file's columns come from its CSV row, formed once per data row.
          std::vector<double> csv;
          for (; next < n && t.rows[t.order[next]] == static_cast<std::size_t>(row.step); ++next) {
            const std::size_t i = t.order[next];
            if (t.path.kind == TestKind::Custom && csv.empty()) csv = csv_values(report, row);
            for (std::size_t c = 0; c < t.columns.size(); ++c)
              simulated[c * n + i] = t.csv_index[c] >= 0
                                         ? csv[static_cast<std::size_t>(t.csv_index[c])]
                                         : observed_value(t.path.kind, t.state_index[c], t.columns[c], row.state);
          }
          return true;
        });
      } catch (const ModelAbort& e) {
        return infeasible(x, e.what());
      }
      if (end.failure) return infeasible(x, where_of(*t.test, ti) + ": " + end.failure->message());
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        ColumnFit* column = nullptr;
        if (detail) {
          (*detail)[ti].columns.push_back({t.columns[c], t.scale[c], t.measured[c]->values, {}, 0.0});
          column = &(*detail)[ti].columns.back();
        }
        for (std::size_t i = 0; i < n; ++i) {
          const double value = simulated[c * n + i];
          if (!std::isfinite(value))
            return infeasible(x, where_of(*t.test, ti) + ": the simulated " + t.columns[c] + " is not finite");
          const double residual = (value - t.measured[c]->values[i]) * t.factor[c];
          // A finite value over a tiny scale can still overflow.
          if (!std::isfinite(residual))
            return infeasible(x, where_of(*t.test, ti) + ": the scaled residual of " + t.columns[c] +
                                     " is not finite (weight / (scale sqrt(rows)) is " + format_real(t.factor[c], 3) +
                                     ")");
          r(at++) = residual;
          if (column) column->simulated.push_back(value);
        }
      }
    }
    return true;
  }

 private:
  bool infeasible(const std::vector<double>& x, const std::string& why) const {
    ++infeasible_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (first_infeasible_.empty()) {
      std::ostringstream s;
      s << why << " (at";
      for (std::size_t k = 0; k < x.size(); ++k) s << ' ' << problem_.free[k].name << " = " << format_real(x[k], 8);
      s << ')';
      first_infeasible_ = s.str();
    }
    return false;
  }

  const FitProblem& problem_;
  std::vector<PreparedTest> tests_;
  int size_ = 0;
  mutable std::atomic<long> evaluations_{0}, infeasible_{0};
  mutable std::mutex mutex_;
  mutable std::string first_infeasible_;
};

// Threads that take the Jacobian's columns while the starts leave cores
// idle. A caller hands in a batch of jobs and works on it too, so a pool of
// no threads runs them one after the other; each job writes its own column,
// so the numbers do not depend on who ran it.
class ColumnPool {
 public:
  explicit ColumnPool(unsigned threads) {
    for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
  }
  ~ColumnPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  ColumnPool(const ColumnPool&) = delete;
  ColumnPool& operator=(const ColumnPool&) = delete;

  // Runs job(0) .. job(count - 1); returns when all have run, rethrowing the
  // first exception one of them threw.
  void run(int count, const std::function<void(int)>& job) {
    Batch batch;
    batch.job = &job;
    batch.count = count;
    if (!workers_.empty() && count > 1) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.push_back(&batch);
      }
      wake_.notify_all();
    }
    for (int k = batch.next++; k < count; k = batch.next++) execute(batch, k);
    std::unique_lock<std::mutex> lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), &batch), open_.end());
    finished_.wait(lock, [&] { return batch.done == count; });
    if (batch.error) std::rethrow_exception(batch.error);
  }

 private:
  struct Batch {
    const std::function<void(int)>* job = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    int done = 0; // under the pool's mutex, as is error
    std::exception_ptr error;
  };

  void execute(Batch& b, int k) {
    std::exception_ptr error;
    try {
      (*b.job)(k);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (error && !b.error) b.error = error;
    if (++b.done == b.count) finished_.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !open_.empty(); });
      if (closing_) return;
      Batch* b = open_.front();
      const int k = b->next++;
      if (k >= b->count) {
        // Every job of it is taken: the batch leaves the queue.
        open_.erase(open_.begin());
        continue;
      }
      lock.unlock();
      execute(*b, k);
      lock.lock();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<Batch*> open_;
  bool closing_ = false;
};

double difference_step(const FreeParameter& p, double x) {
  return kDifferenceStep * std::max(std::fabs(x), p.hi - p.lo);
}

// The Jacobian of the residuals in the parameters' own units, by finite
// differences towards the inside of the bounds (both ways when central is
// asked and both are feasible). A parameter whose neighbours are all
// infeasible gets a zero column: the optimiser leaves it for this step.
Eigen::MatrixXd jacobian(const Objective& objective, const std::vector<FreeParameter>& free,
                         const std::vector<double>& x, const Eigen::VectorXd& r0, bool central, ColumnPool& pool) {
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(r0.size(), static_cast<Eigen::Index>(x.size()));
  pool.run(static_cast<int>(x.size()), [&](int column) {
    const auto j = static_cast<std::size_t>(column);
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
  return J;
}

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
  Functor(const Objective& o, const Bounds& b, int n, ColumnPool& p)
      : Eigen::DenseFunctor<double>(n, o.size()), objective(o), bounds(b), pool(p) {}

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
    J = last_feasible ? jacobian(objective, bounds.free, x, last_r, false, pool)
                      : Eigen::MatrixXd::Zero(objective.size(), t.size());
    for (Eigen::Index k = 0; k < t.size(); ++k) J.col(k) *= bounds.dx_dt(t, static_cast<std::size_t>(k));
    return static_cast<int>(t.size());
  }

  const Objective& objective;
  const Bounds& bounds;
  ColumnPool& pool;
  mutable Eigen::VectorXd last_t, last_r;
  mutable bool last_feasible = false;
};

struct StartResult {
  bool feasible = false;
  bool stopped_early = false; // by the screening rule, before it converged
  std::vector<double> x;
  double objective = 0.0;
  Eigen::LevenbergMarquardtSpace::Status status = Eigen::LevenbergMarquardtSpace::NotStarted;
};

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

} // namespace

bool screened_out(double objective, double last_decrease, double best, double iterations_left) {
  // Above the floor at which data met exactly count as reached.
  if (!(objective > kScreeningFactor * best + kExactObjective)) return false;
  // At its last iteration's fall for every iteration it has left, it would
  // still end above the best.
  return objective - std::max(last_decrease, 0.0) * iterations_left > best;
}

namespace {

// One start's minimisation, which the fit runs in two parts: up to the
// screening iteration, and on from there for the starts that go on.
class StartRun {
 public:
  StartRun(const Objective& objective, const std::vector<FreeParameter>& free, const std::vector<double>& x0,
           ColumnPool& pool)
      : objective_(objective),
        bounds_{free},
        functor_(objective, bounds_, static_cast<int>(free.size()), pool),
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

StartResult run_start(const Objective& objective, const std::vector<FreeParameter>& free, const std::vector<double>& x0,
                      ColumnPool& pool) {
  StartRun run(objective, free, x0, pool);
  run.advance(std::numeric_limits<int>::max());
  return run.result(false);
}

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

std::string pair_advice(const FitProblem& problem, int a, int b) {
  const auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  if (problem.ours == OurModel::None)
    return "data that depend on one of them and not on the other (another kind of test) would separate them";
  const bool dp = problem.ours == OurModel::DP;
  bool one_pressure = true;
  double first = -1.0;
  for (const ExperimentTest& t : problem.experiment.tests) {
    if (first < 0.0) first = t.p0;
    if (t.p0 != first) one_pressure = false;
  }
  if ((!dp && is(kMcC, kMcPhi)) || (dp && is(kDpC, kDpAlpha)))
    return one_pressure
               ? "tests at other cell pressures (p0) would separate them: one cell pressure gives one failure stress"
               : "tests over a wider range of cell pressures (p0) would separate them";
  if (is(kG, kNu))
    return "a measured volumetric or radial strain (eps_v, eps_r) beside q, or an isotropic or oedometer test, would "
           "separate them";
  if (a == (dp ? kDpBeta : kMcPsi) || b == (dp ? kDpBeta : kMcPsi))
    return "volumetric strain measured well past failure would separate them";
  return "data that depend on one of them and not on the other (another kind of test) would separate them";
}

void uncertainties(const FitProblem& problem, const Objective& objective, FitResult& result, ColumnPool& pool) {
  const std::size_t n = problem.free.size();
  result.stderr_of.assign(n, std::nullopt);
  std::vector<std::size_t> inner;
  for (std::size_t k = 0; k < n; ++k)
    if (!result.at_bound[k]) inner.push_back(k);
  Eigen::VectorXd r0;
  objective.evaluate(result.values, r0);
  const long dof = static_cast<long>(r0.size()) - static_cast<long>(inner.size());
  if (inner.empty()) return;
  if (dof <= 0) {
    result.warnings.push_back("no standard errors: " + std::to_string(r0.size()) + " compared values for " +
                              std::to_string(inner.size()) + " free parameters leave no degree of freedom");
    return;
  }
  const Eigen::MatrixXd J_all = jacobian(objective, problem.free, result.values, r0, true, pool);
  Eigen::MatrixXd J(J_all.rows(), static_cast<Eigen::Index>(inner.size()));
  for (std::size_t k = 0; k < inner.size(); ++k) J.col(k) = J_all.col(inner[k]);
  const Eigen::MatrixXd A = J.transpose() * J;
  const Eigen::VectorXd d = A.diagonal().cwiseSqrt();
  for (std::size_t k = 0; k < inner.size(); ++k)
    if (!(d(k) > 0.0)) {
      result.warnings.push_back(problem.free[inner[k]].name +
                                " does not change any compared value: the data cannot determine it; fix it with --set");
      return;
    }
  const Eigen::MatrixXd scaled = A.array() / (d * d.transpose()).array();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scaled);
  const Eigen::VectorXd& lambda = eigen.eigenvalues();
  const Eigen::MatrixXd& V = eigen.eigenvectors();
  const double largest = lambda(lambda.size() - 1);
  // Directions the data do not see: the parameters that move along one of
  // them are not determined, and get no standard error.
  std::vector<bool> undetermined(inner.size(), false);
  Eigen::MatrixXd pseudo_inverse = Eigen::MatrixXd::Zero(scaled.rows(), scaled.cols());
  for (Eigen::Index k = 0; k < lambda.size(); ++k) {
    if (lambda(k) > kNearSingular * largest) {
      pseudo_inverse += V.col(k) * V.col(k).transpose() / lambda(k);
      continue;
    }
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < inner.size(); ++i)
      if (std::fabs(V(static_cast<Eigen::Index>(i), k)) > kNullShare) moving.push_back(i);
    std::sort(moving.begin(), moving.end(), [&](std::size_t x, std::size_t y) {
      return problem.free[inner[x]].index < problem.free[inner[y]].index;
    });
    std::string names;
    for (std::size_t j = 0; j < moving.size(); ++j) {
      undetermined[moving[j]] = true;
      names += (j == 0 ? "" : j + 1 == moving.size() ? " and " : ", ") + problem.free[inner[moving[j]]].name;
    }
    const int a = problem.free[inner[moving.front()]].index;
    const int b = problem.free[inner[moving.size() > 1 ? moving[1] : moving.front()]].index;
    result.warnings.push_back("the data do not determine " + names + " separately (J^T J is nearly singular: " +
                              "smallest to largest scaled eigenvalue " + format_real(lambda(k) / largest, 3) +
                              "); no standard error is claimed for them; " + pair_advice(problem, a, b));
  }
  const double s2 = r0.squaredNorm() / static_cast<double>(dof);
  const Eigen::MatrixXd covariance = s2 * (pseudo_inverse.array() / (d * d.transpose()).array()).matrix();
  std::vector<Eigen::Index> shown;
  for (std::size_t i = 0; i < inner.size(); ++i)
    if (!undetermined[i]) shown.push_back(static_cast<Eigen::Index>(i));
  const Eigen::Index m = static_cast<Eigen::Index>(shown.size());
  result.correlation.resize(m, m);
  result.covariance.resize(m, m);
  for (Eigen::Index i = 0; i < m; ++i) {
    const Eigen::Index a = shown[i];
    result.stderr_of[inner[a]] = std::sqrt(covariance(a, a));
    result.correlated_names.push_back(problem.free[inner[a]].name);
    for (Eigen::Index j = 0; j < m; ++j) {
      result.covariance(i, j) = covariance(a, shown[j]);
      result.correlation(i, j) = covariance(a, shown[j]) / std::sqrt(covariance(a, a) * covariance(shown[j], shown[j]));
    }
  }
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = i + 1; j < m; ++j)
      if (std::fabs(result.correlation(i, j)) > kStrongCorrelation) {
        const FreeParameter& a = problem.free[inner[shown[i]]];
        const FreeParameter& b = problem.free[inner[shown[j]]];
        result.warnings.push_back(a.name + " and " + b.name + " are strongly correlated (" +
                                  format_real(result.correlation(i, j), 4) + "): the data hardly separate them; " +
                                  pair_advice(problem, a.index, b.index));
      }
}
// The profile of free parameter k: the objective with k held at a value and
// the others refitted from where the last refit ended.
class Profile {
 public:
  Profile(const FitProblem& problem, std::size_t k, const FitResult& best, ColumnPool& pool)
      : held_(without(problem, k)),
        objective_(held_, prepared_tests(held_)),
        index_(problem.free[k].index),
        pool_(pool),
        others_(best.values) {
    others_.erase(others_.begin() + static_cast<long>(k));
  }

  // The objective with parameter k at v, the others refitted; infinite
  // where nothing feasible was found.
  double objective_at(double v) {
    held_.props[index_] = v;
    Eigen::VectorXd r;
    if (held_.free.empty()) return objective_.evaluate({}, r) ? r.squaredNorm() : kInfinite;
    const StartResult s = run_start(objective_, held_.free, others_, pool_);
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
  ColumnPool& pool_;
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
                                   int direction, ColumnPool& pool) {
  const FreeParameter& p = problem.free[k];
  const double x0 = best.values[k];
  const double bound = direction > 0 ? p.hi : p.lo;
  if (std::fabs(bound - x0) <= kAtBound * (p.hi - p.lo)) return std::nullopt;
  if (!(rise > 0.0)) return x0; // data the model meets exactly: a point
  Profile profile(problem, k, best, pool);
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
  // Each side of each parameter on its own thread; the cores left take columns.
  const unsigned side_threads = std::min<unsigned>(cores, static_cast<unsigned>(2 * n));
  ColumnPool columns(cores - side_threads);
  std::vector<std::optional<double>> ends(2 * n);
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto worker = [&] {
    for (std::size_t s = next++; s < 2 * n && !stop_requested(); s = next++) {
      try {
        ends[s] = profile_side(problem, s / 2, result, rise, s % 2 ? 1 : -1, columns);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < side_threads; ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
  for (std::size_t k = 0; k < n; ++k) result.intervals[k] = {true, ends[2 * k], ends[2 * k + 1]};
}

} // namespace

FreeParameter parse_free_parameter(const Library& library, int model, const std::string& text) {
  const auto eq = text.find('=');
  const std::string usage = "--free needs NAME=LO:HI or NAME=LO:HI:START, got '" + printable(text) + "'";
  if (eq == std::string::npos) throw InputError(usage);
  FreeParameter p;
  p.name = text.substr(0, eq);
  p.index = parameter_index(library, model, p.name);
  p.name = parameter_name(library, model, p.index);
  std::vector<std::string> parts;
  std::string rest = text.substr(eq + 1), part;
  std::istringstream s(rest);
  while (std::getline(s, part, ':')) parts.push_back(part);
  if (!rest.empty() && rest.back() == ':') parts.push_back("");
  if (parts.size() < 2 || parts.size() > 3) throw InputError(usage);
  const std::string what = "--free " + p.name;
  // Bounds no larger in size than any other input keep the range, the start
  // design and the difference steps derived from it finite.
  const auto bound = [&](const std::string& part, const std::string& which) {
    const double v = parse_decimal(part, what + " " + which);
    if (std::fabs(v) > kMaxMagnitude)
      throw InputError(what + " " + which + ": " + part + " must be at most " + max_magnitude_text() +
                       " in size (the bounds go from -" + max_magnitude_text() + " to " + max_magnitude_text() + ")");
    return v;
  };
  p.lo = bound(parts[0], "lower bound");
  p.hi = bound(parts[1], "upper bound");
  if (!(p.lo < p.hi))
    throw InputError(what + ": the lower bound " + parts[0] + " must be below the upper bound " + parts[1]);
  if (parts.size() == 3) {
    p.start = parse_decimal(parts[2], what + " start");
    if (*p.start < p.lo || *p.start > p.hi)
      throw InputError(what + ": the start " + parts[2] + " lies outside its bounds " + parts[0] + ":" + parts[1]);
  }
  return p;
}

FitProblem fit_problem(const Library& library, int model, const ParameterInput& fixed,
                       const std::vector<std::string>& free, Experiment experiment) {
  FitProblem problem;
  problem.library = &library;
  problem.model = model;
  problem.ours = our_model(library, model);
  std::vector<std::string> free_names;
  for (const std::string& text : free) {
    const FreeParameter p = parse_free_parameter(library, model, text);
    for (const FreeParameter& q : problem.free)
      if (q.index == p.index) throw InputError("--free " + p.name + " is given twice");
    problem.free.push_back(p);
    free_names.push_back(p.name);
  }
  const ParameterSet set = assemble_parameters(library, model, fixed, free_names);
  problem.props = set.props;
  problem.param_names = set.names;
  problem.experiment = std::move(experiment);
  return problem;
}

std::vector<ParamInfo> fit_state_variables(const FitProblem& problem) {
  std::array<double, kProps> props = problem.props;
  for (const FreeParameter& p : problem.free) props[p.index] = (p.lo + p.hi) / 2.0;
  return state_variables(*problem.library, problem.model, props, problem.log_dir);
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

FitResult fit(const FitProblem& problem, const FitOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  const Objective objective(problem, prepared_tests(problem));
  if (objective.size() < static_cast<int>(problem.free.size()))
    throw InputError("the experiment compares " + std::to_string(objective.size()) + " values, fewer than the " +
                     std::to_string(problem.free.size()) + " free parameters");

  const std::vector<std::vector<double>> starts = start_design(problem.free, options.starts, options.seed);
  std::vector<StartResult> results(starts.size());
  std::vector<std::unique_ptr<StartRun>> runs(starts.size());
  const unsigned cores = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  const unsigned start_threads = std::min<unsigned>(cores, static_cast<unsigned>(starts.size()));
  // The cores the starts leave idle take Jacobian columns, of every start
  // and then of the standard errors.
  ColumnPool columns(cores - start_threads);
  // Every start to the screening iteration; those the screening rule stops
  // end there, the others run on. Both parts have every start's figures
  // whatever the threads, so what stops does not depend on them.
  const auto each_start = [&](const std::function<void(std::size_t)>& part) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      for (std::size_t k = next++; k < starts.size() && !stop_requested(); k = next++) part(k);
    };
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < start_threads; ++k) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
  };
  each_start([&](std::size_t k) {
    runs[k] = std::make_unique<StartRun>(objective, problem.free, starts[k], columns);
    runs[k]->advance(kScreeningIterations);
  });
  if (stop_requested()) throw FitInterrupted(std::string("interrupted (") + stop_signal_name() + ")");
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
  if (stop_requested()) throw FitInterrupted(std::string("interrupted (") + stop_signal_name() + ")");

  FitResult result;
  result.starts_run = static_cast<int>(starts.size());
  // A start whose objective overflowed has not converged to anything: the
  // best is the least finite objective, and a fit with none fails.
  const StartResult* best = nullptr;
  bool any_feasible = false;
  for (const StartResult& s : results) {
    any_feasible = any_feasible || s.feasible;
    if (s.feasible && std::isfinite(s.objective) && (!best || s.objective < best->objective)) best = &s;
  }
  if (!best && any_feasible)
    throw FitFailure("no start of the " + std::to_string(starts.size()) +
                     " reached a finite objective: the sum of squared scaled residuals overflows (smaller weights, "
                     "larger sigma or other bounds would keep it finite)");
  if (!best) {
    const std::string why = objective.first_infeasible();
    throw FitFailure("no start of the " + std::to_string(starts.size()) +
                     " was feasible: every one was refused by the model or could not run its tests" +
                     (why.empty() ? "" : "; the first: " + why));
  }
  for (const StartResult& s : results) {
    const bool finite = s.feasible && std::isfinite(s.objective);
    if (finite && s.objective <= best->objective * (1.0 + kSameObjective) + kExactObjective) ++result.reached_best;
    result.start_objectives.push_back(finite ? std::optional<double>(s.objective) : std::nullopt);
    result.stopped_early.push_back(s.stopped_early);
  }
  for (const ExperimentTest& t : problem.experiment.tests)
    result.warnings.insert(result.warnings.end(), t.data.warnings.begin(), t.data.warnings.end());
  result.values = best->x;
  result.objective = best->objective;
  result.converged = converged_status(best->status);
  result.stopped = status_text(best->status);
  result.props = objective.props_at(result.values);
  for (std::size_t k = 0; k < problem.free.size(); ++k) {
    const FreeParameter& p = problem.free[k];
    const double margin = kAtBound * (p.hi - p.lo);
    result.at_bound.push_back(result.values[k] - p.lo <= margin || p.hi - result.values[k] <= margin);
    if (result.at_bound.back())
      result.warnings.push_back(p.name + " = " + format_real(result.values[k], 8) + " is at its " +
                                (result.values[k] - p.lo <= margin ? "lower" : "upper") + " bound (" +
                                shortest_real(p.lo) + ":" + shortest_real(p.hi) +
                                "): no standard error is claimed; widen the bounds or fix it");
  }
  uncertainties(problem, objective, result, columns);
  if (options.intervals) {
    profile_intervals(problem, objective, result, cores);
    if (stop_requested()) throw FitInterrupted(std::string("interrupted (") + stop_signal_name() + ")");
  }
  Eigen::VectorXd r;
  objective.evaluate(result.values, r, &result.tests);
  for (TestFit& t : result.tests)
    for (ColumnFit& c : t.columns) {
      double sum = 0.0;
      for (std::size_t i = 0; i < c.measured.size(); ++i)
        sum += (c.simulated[i] - c.measured[i]) * (c.simulated[i] - c.measured[i]);
      c.rms = std::sqrt(sum / static_cast<double>(c.measured.size()));
    }
  int feasible_starts = 0;
  for (const StartResult& s : results) feasible_starts += s.feasible ? 1 : 0;
  if (feasible_starts < result.starts_run)
    result.warnings.push_back(std::to_string(result.starts_run - feasible_starts) + " of " +
                              std::to_string(result.starts_run) + " starts were infeasible and not run");
  if (feasible_starts > 1 && result.reached_best == 1)
    result.warnings.push_back(
        "only one start reached the best objective: other minima exist; more --starts or narrower bounds would confirm "
        "it");
  if (!result.converged) result.warnings.push_back("the best start did not converge: " + result.stopped);
  result.evaluations = objective.evaluations();
  result.infeasible = objective.infeasible();
  if (result.infeasible > 0)
    result.warnings.push_back(
        std::to_string(result.infeasible) +
        " evaluations were infeasible and turned the optimiser back; the first: " + objective.first_infeasible());
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

} // namespace soillab
