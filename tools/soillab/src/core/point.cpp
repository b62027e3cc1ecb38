// The material point's calls and its step solver: the call record made
// ready per task, the host's order of first calls, the secant (Broyden)
// iteration on the stress-controlled components with its finite-difference
// fallback, and the halving of a step that does not converge.
#include "core/point.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <Eigen/Dense>

#include "base/errors.h"
#include "base/library_call.h"
#include "base/numbers.h"
#include "core/model_facts.h"

namespace soillab {
namespace {

// Relative, on the stress-controlled components: far inside the 1e-9 that
// the closed-form checks need, and still well above rounding.
constexpr double kNewtonTolerance = 1e-12;
// TaskStress calls one attempt at a step (or a substep) may take; after
// kSecantCalls of them without convergence, or once the residual has not
// fallen for kStalledCalls calls, the Jacobian is formed by finite
// differences and the secant updates go on from it.
constexpr int kMaxCallsPerAttempt = 60;
// The initial-stiffness method converges linearly, at the ratio of the
// tangent to the elastic stiffness: hosts give it many more iterations.
constexpr int kMaxCallsInitialStiffness = 500;
constexpr int kSecantCalls = 12;
constexpr int kStalledCalls = 3;
// A call that does not cut the residual to this fraction of the best so far
// makes no progress.
constexpr double kProgress = 0.5;
// Finite-difference step of a free strain, relative to the step's strains,
// and the smallest strain it is measured against.
constexpr double kDifferenceStep = 1e-6;
constexpr double kStrainFloor = 1e-9;
// A target that the iteration does not reach even with this many times the
// strain the step's matrix says it needs is beyond what the material can carry.
constexpr double kLimitReach = 1e3;
// Reciprocal condition of the Newton matrix below which combined controls
// count as dependent: the elastic stiffness of soils spans a few decades.
constexpr double kSingularControls = 1e-12;

// At most six free components: fixed-size storage, no heap in the iteration.
using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kComponents, kComponents>;
using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kComponents, 1>;

// D66 is stored column by column: element (i, j), 0-based here, at i + 6 j.
double at(const std::array<double, kD66>& d, int i, int j) { return d[i + kComponents * j]; }

// The components whose strain a step's iteration finds.
struct FreeSet {
  std::array<int, kComponents> index{};
  std::array<bool, kComponents> combined{}; // free component a's control acts on a combination
  int n = 0;
  bool any_combined = false, any_effective = false;
  FreeSet(const StepControl& control, bool undrained) {
    for (int k = 0; k < kComponents; ++k)
      if (control.stress[k]) {
        combined[n] = control.combined(k);
        index[n++] = k;
        any_combined = any_combined || combined[n - 1];
        any_effective = any_effective || (undrained && control.effective[k]);
      }
  }
};

// The step's matrix in the controls: row a is the change of control a's
// stress with the free strain b. The water stiffens the normal block when
// the controls act on total stress; a row of a combined control weighs the
// rows of its components alike.
Matrix control_matrix(const std::array<double, kD66>& d66, double bulk_water, bool undrained,
                      const StepControl& control, const FreeSet& free) {
  auto stiffness = [&](int i, int j, bool total) {
    return at(d66, i, j) + (total && i < kNormals && j < kNormals ? bulk_water : 0.0);
  };
  Matrix m(free.n, free.n);
  for (int a = 0; a < free.n; ++a)
    for (int b = 0; b < free.n; ++b) {
      const int i = free.index[a], j = free.index[b];
      if (!free.combined[a]) {
        m(a, b) = stiffness(i, j, undrained);
        continue;
      }
      double sum = 0.0;
      for (int k = 0; k < kComponents; ++k)
        if (control.weight[i][k] != 0.0)
          sum += control.weight[i][k] * stiffness(k, j, undrained && !control.effective[i]);
      m(a, b) = sum;
    }
  return m;
}

// A matrix with an entry that is not finite is the library's fault: no
// model has one, and the step solver would take it for controls that
// depend on one another.
void check_matrix(const Library& library, const HostCall& c) {
  for (int j = 0; j < kComponents; ++j)
    for (int i = 0; i < kComponents; ++i) {
      const double v = at(c.D66, i, j);
      if (std::isfinite(v)) continue;
      throw LibraryFault("the library '" + library.path() + "' returned a matrix that is not finite in " +
                         task_label(c.IDTask) + ", step " + std::to_string(c.iStep) + ": D66 row " +
                         std::to_string(i + 1) + ", column " + std::to_string(j + 1) + " is " +
                         (std::isnan(v) ? "nan"
                          : v > 0       ? "inf"
                                        : "-inf"));
    }
  if (!std::isfinite(c.BulkWater))
    throw LibraryFault("the library '" + library.path() + "' returned a BulkWater that is not finite in " +
                       task_label(c.IDTask) + ", step " + std::to_string(c.iStep));
}

double largest_strain(const Vec6& e) {
  double m = kStrainFloor;
  for (double x : e) m = std::max(m, std::fabs(x));
  return m;
}

} // namespace

MaterialPoint::MaterialPoint(const Library& library, int model, const std::array<double, kProps>& props, bool undrained,
                             const std::string& log_dir, CallObserver* observer, int element, int point)
    : library_(library),
      model_(model),
      undrained_(undrained),
      props_(props),
      observer_(observer),
      element_(element),
      point_(point) {
  // The library appends the log's file name to OutputDir as it stands.
  std::string dir = log_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  if (dir.size() > call_.OutputDir.size())
    throw InputError("log directory '" + dir + "' is longer than " + std::to_string(call_.OutputDir.size()) +
                     " characters");
  call_.OutputDirLen = static_cast<int>(dir.size());
  for (std::size_t k = 0; k < dir.size(); ++k) call_.OutputDir[k] = static_cast<unsigned char>(dir[k]);
  call_.iModel = model_;
  call_.iUndrained = undrained_ ? 1 : 0;
  call_.iElement = element_;
  call_.iPoint = point_;
  call_.Props = props_;

  HostCall& count = prepared(soil::TaskStateCount, 0, 0);
  call(count);
  if (count.nStat < 0 || count.nStat > kMaxStateVars)
    throw InputError("model " + library_.model_label(model_) + " reports " + std::to_string(count.nStat) +
                     " state variables (TaskStateCount); soillab carries 0 to " + std::to_string(kMaxStateVars));
  n_stat_ = count.nStat;

  HostCall& attributes = prepared(soil::TaskAttributes, 0, 0);
  call(attributes);
  strs_dep_ = attributes.StrsDep != 0;
  tangent_ = attributes.Tangent != 0;
  non_sym_ = attributes.NonSym != 0;
  time_dep_ = attributes.TimeDep != 0;
}

HostCall& MaterialPoint::prepared(int task, int iStep, int iTer) {
  HostCall& c = call_;
  c.IDTask = task;
  c.iStep = iStep;
  c.iTer = iTer;
  c.SigStart = {};
  c.PwStart = 0.0;
  c.dStrain = {};
  // The matrix is most often the record's already (the same for every step
  // of a model whose stiffness depends on nothing): compared, it is cheaper
  // than written anew. Bit for bit on purpose: -0 against +0, or a NaN, is
  // a difference the call must see.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  if (std::memcmp(c.D66.data(), d66_.data(), sizeof d66_) != 0) c.D66 = d66_;
  c.BulkWater = bulk_water_;
  c.Sig = {};
  c.Pw = 0.0;
  c.iPlastic = 0;
  c.nStat = n_stat_;
  c.NonSym = c.StrsDep = c.TimeDep = c.Tangent = 0;
  c.AbortFlag = 0;
  return c;
}

HostCall& MaterialPoint::prepared_at(int task, const PointState& state, int iStep, int iTer) {
  HostCall& c = prepared(task, iStep, iTer);
  c.SigStart = state.sig;
  c.PwStart = state.pw;
  // The model owns the first nStat state variables; the rest stay as the
  // previous call left them (zero, for a model that keeps to its count).
  // A state that holds fewer (one made before the point's first call)
  // passes zero for those it lacks.
  const int held = std::min(state.statev.size(), n_stat_);
  std::copy_n(state.statev.begin(), held, c.StateVarStart.begin());
  std::fill(c.StateVarStart.begin() + held, c.StateVarStart.begin() + n_stat_, 0.0);
  std::copy_n(c.StateVarStart.begin(), n_stat_, c.StateVar.begin());
  return c;
}

void MaterialPoint::call(HostCall& c) {
  const LibraryCall marked(library_.path().c_str(), task_label(c.IDTask), c.iStep);
  if (!observer_) {
    c.invoke(library_.entry());
    return;
  }
  observer_->before(c);
  c.invoke(library_.entry());
  observer_->after(c);
}

PointState MaterialPoint::initialise(const Vec6& initial_sig, double initial_pw) {
  PointState state;
  state.sig = initial_sig;
  state.pw = initial_pw;
  HostCall& init = prepared(soil::TaskInitState, 0, 0);
  init.StateVarStart = {};
  init.StateVar = {};
  init.SigStart = initial_sig;
  init.PwStart = initial_pw;
  init.Sig = initial_sig;
  init.Pw = initial_pw;
  call(init);
  if (init.AbortFlag == 1) {
    const std::string why = rejection_reason(our_model(library_, model_), props_);
    throw ModelAbort("model " + library_.model_label(model_) +
                     " rejected its parameters in TaskInitState (AbortFlag = 1)" + (why.empty() ? "" : ": " + why));
  }
  // The point keeps Props as the model left it: later tasks read back what it stored.
  props_ = init.Props;
  state.statev.assign(init.StateVar.data(), n_stat_);

  if (!stress_dependent()) {
    HostCall& stiffness = prepared_at(soil::TaskElasticStiffness, state, 0, 0);
    call(stiffness);
    check_matrix(library_, stiffness);
    d66_ = stiffness.D66;
    bulk_water_ = stiffness.BulkWater;
  }
  return state;
}

void MaterialPoint::stiffness_at(const PointState& state, int iStep) {
  HostCall& c = prepared_at(soil::TaskStiffness, state, iStep, 0);
  call(c);
  if (c.AbortFlag == 1)
    throw ModelAbort("model " + library_.model_label(model_) + " set AbortFlag = 1 in TaskStiffness of step " +
                     std::to_string(iStep));
  check_matrix(library_, c);
  d66_ = c.D66;
  bulk_water_ = c.BulkWater;
}

HostCall MaterialPoint::call_from(int task, const PointState& state, const Vec6& dstrain, int iStep, int iTer) {
  return call_at(task, state, dstrain, iStep, iTer);
}

const HostCall& MaterialPoint::call_at(int task, const PointState& state, const Vec6& dstrain, int iStep, int iTer) {
  HostCall& c = prepared_at(task, state, iStep, iTer);
  c.dStrain = dstrain;
  call(c);
  return c;
}

void MaterialPoint::aborted(const char* task, int iStep, int iTer, const Vec6& dstrain, bool trial, bool finite,
                            StepResult& r) const {
  std::string increment;
  for (double x : dstrain) increment += (increment.empty() ? "" : ", ") + format_real(x, 6);
  const std::string where =
      "model " + library_.model_label(model_) + " set AbortFlag = 1 in " + task + " in step " + std::to_string(iStep);
  // A result that is not finite is the model's guard against an overflow,
  // which smaller steps do not mend: said as it is.
  if (!finite && strategy_.on_abort == AbortPolicy::Stop)
    throw ModelAbort(where + ": the stress it returned is not finite");
  const std::string text =
      where + (finite ? "" : ": the stress it returned is not finite") +
      (trial ? ": in iteration " + std::to_string(iTer) +
                   ", a trial of the host's iteration, not a converged state, at dStrain (" + increment + ")"
             : ": at the step's increment, dStrain (" + increment + ")");
  if (strategy_.on_abort == AbortPolicy::Stop)
    throw ModelAbort(text +
                     "; take more steps (smaller increments), or let the host cut the step on an abort "
                     "(on-abort cut)");
  r.abort = text;
}

bool MaterialPoint::strategy_matrix(const PointState& start, const Vec6& dstrain, int iStep, int iTer, bool trial,
                                    StepResult& r, std::array<double, kD66>& d66, double& bulk_water) {
  const bool tangent = strategy_.newton == NewtonStrategy::Tangent;
  if (!tangent && !stress_dependent()) {
    // The elastic matrix the point asked once: its stiffness depends on nothing.
    d66 = d66_;
    bulk_water = bulk_water_;
    return true;
  }
  HostCall& c = prepared_at(tangent ? soil::TaskStiffness : soil::TaskElasticStiffness, start, iStep, 0);
  if (tangent) c.dStrain = dstrain;
  call(c);
  ++r.stiffness_calls;
  if (c.AbortFlag == 1) {
    aborted(tangent ? "TaskStiffness" : "TaskElasticStiffness", iStep, iTer, dstrain, trial, true, r);
    return false;
  }
  check_matrix(library_, c);
  d66 = c.D66;
  bulk_water = c.BulkWater;
  return true;
}

void MaterialPoint::locate(int element, int point) {
  element_ = element;
  point_ = point;
  call_.iElement = element;
  call_.iPoint = point;
}

StepResult MaterialPoint::iterate(const PointState& start, const StepControl& control, const Vec6& guess, int iStep,
                                  int first_iter) {
  const FreeSet free(control, undrained_);
  const int n = free.n;

  // One result, returned from every exit, is made in the caller's place.
  StepResult r;
  // The step's matrix in the controls: formed here where combined controls
  // must be seen to be independent, else once the guess has missed.
  Matrix jacobian;
  if (free.any_combined) {
    jacobian = control_matrix(d66_, bulk_water_, undrained_, control, free);
    // A component's own stiffness block is positive definite; combinations
    // may depend on one another, or on no free strain at all.
    if (!(Eigen::PartialPivLU<Matrix>(jacobian).rcond() > kSingularControls)) {
      r.singular = true;
      return r;
    }
  }
  r.failure = StepFailure::NoConvergence;
  for (int k = 0; k < kComponents; ++k) r.dstrain[k] = control.stress[k] ? guess[k] : control.value[k];

  // One TaskStress call for the increment dstrain; false when the stress is
  // not finite, or the model aborted a trial the policy cuts the step for.
  auto evaluate = [&](const Vec6& dstrain, PointState& end) {
    const int iTer = first_iter + r.iterations;
    HostCall& c = prepared_at(soil::TaskStress, start, iStep, iTer);
    c.dStrain = dstrain;
    call(c);
    ++r.iterations;
    bool finite = std::isfinite(c.Pw);
    for (double x : c.Sig) finite = finite && std::isfinite(x);
    // Our models abort on a result that is not finite; say so where it is.
    if (c.AbortFlag == 1) {
      aborted("TaskStress", iStep, iTer, dstrain, free.n > 0, finite, r);
      return false;
    }
    for (int k = 0; k < kComponents; ++k) end.strain[k] = start.strain[k] + dstrain[k];
    end.sig = c.Sig;
    end.pw = c.Pw;
    // The model's nStat values; the rest of the array is not the model's.
    end.statev.assign(c.StateVar.data(), n_stat_);
    end.iPlastic = c.iPlastic;
    return finite;
  };
  // The residual of a state, target less reached; returns whether it is within the tolerance.
  auto residual_of = [&](const PointState& end, Vector& residual, double& largest, int& worst) {
    // The scale of the stresses: every component, so that a target of zero
    // (an unconfined sample) is measured against the stresses that act.
    double reference = 0.0;
    for (int k = 0; k < kComponents; ++k) {
      reference = std::max({reference, control.stress[k] ? std::fabs(control.value[k]) : 0.0,
                            std::fabs(controlled(start, k)), std::fabs(controlled(end, k))});
      if (free.any_effective) reference = std::max({reference, std::fabs(start.sig[k]), std::fabs(end.sig[k])});
    }
    largest = 0.0;
    worst = -1;
    for (int a = 0; a < n; ++a) {
      const int k = free.index[a];
      residual(a) = control.value[k] - controlled(end, control, k);
      if (std::fabs(residual(a)) > largest || worst < 0) {
        largest = std::fabs(residual(a));
        worst = k;
      }
    }
    return largest <= kNewtonTolerance * reference;
  };

  if (!evaluate(r.dstrain, r.end)) return r;
  if (n == 0) {
    r.converged = true;
    r.failure = StepFailure::None;
    return r;
  }
  Vector residual(n), trial_residual(n), step(n);
  double largest = 0.0;
  int worst = -1;
  bool done = residual_of(r.end, residual, largest, worst);
  r.worst = worst;
  r.step_target = control.value[worst];
  r.step_reached = controlled(r.end, control, worst);
  if (done) {
    // The guess met the targets: the common case, with nothing to keep.
    r.converged = true;
    r.failure = StepFailure::None;
    return r;
  }
  const NewtonStrategy newton = strategy_.newton;
  std::array<double, kD66> d66 = d66_;
  double bulk_water = bulk_water_;
  if (newton == NewtonStrategy::Elastic) {
    if (!strategy_matrix(start, r.dstrain, iStep, first_iter + r.iterations, true, r, d66, bulk_water)) return r;
    jacobian = control_matrix(d66, bulk_water, undrained_, control, free);
  } else if (!free.any_combined) {
    jacobian = control_matrix(d66_, bulk_water_, undrained_, control, free);
  }
  const int max_calls = newton == NewtonStrategy::Elastic ? kMaxCallsInitialStiffness : kMaxCallsPerAttempt;
  double best = largest;
  Vec6 best_dstrain = r.dstrain;
  PointState best_end = r.end;
  int since_best = 0;
  bool differenced = false;
  PointState trial;
  while (!done && r.iterations < max_calls) {
    if (newton == NewtonStrategy::Tangent) {
      // A full Newton: the model's matrix at this iteration's increment.
      if (!strategy_matrix(start, r.dstrain, iStep, first_iter + r.iterations, true, r, d66, bulk_water)) break;
      jacobian = control_matrix(d66, bulk_water, undrained_, control, free);
    } else if (newton == NewtonStrategy::Broyden && !differenced &&
               (r.iterations >= kSecantCalls || since_best >= kStalledCalls)) {
      // The Jacobian of the stress update itself, column by column.
      differenced = true;
      const double scale = largest_strain(r.dstrain);
      bool formed = true;
      for (int b = 0; b < n && formed; ++b) {
        Vec6 nudged = r.dstrain;
        const double h = kDifferenceStep * std::max(std::fabs(nudged[free.index[b]]), scale);
        nudged[free.index[b]] += h;
        formed = evaluate(nudged, trial);
        for (int a = 0; a < n; ++a)
          jacobian(a, b) = (controlled(trial, control, free.index[a]) - controlled(r.end, control, free.index[a])) / h;
      }
      since_best = 0;
      if (!formed || !jacobian.allFinite() || r.iterations >= kMaxCallsPerAttempt) break;
    }
    step = jacobian.partialPivLu().solve(residual);
    if (!step.allFinite()) {
      if (differenced || newton != NewtonStrategy::Broyden) break;
      since_best = kStalledCalls;
      continue;
    }
    Vec6 next = r.dstrain;
    for (int a = 0; a < n; ++a) next[free.index[a]] += step(a);
    if (!evaluate(next, trial)) break; // an overshoot the model cannot take: the parts will be smaller
    done = residual_of(trial, trial_residual, largest, worst);
    // Broyden's update: the Jacobian now maps the step onto the change it made.
    if (newton == NewtonStrategy::Broyden && step.squaredNorm() > 0.0)
      jacobian += ((residual - trial_residual) - jacobian * step) * step.transpose() / step.squaredNorm();
    r.dstrain = next;
    r.end = trial;
    residual = trial_residual;
    r.worst = worst;
    r.step_target = control.value[worst];
    r.step_reached = controlled(r.end, control, worst);
    if (largest < best) {
      since_best = largest < kProgress * best ? 0 : since_best + 1;
      best = largest;
      best_dstrain = r.dstrain;
      best_end = r.end;
    } else {
      ++since_best;
    }
  }
  if (done) {
    r.converged = true;
    r.failure = StepFailure::None;
  } else {
    // What the failure reports and probes: the iterate closest to the targets.
    r.dstrain = best_dstrain;
    r.end = best_end;
  }
  return r;
}

bool MaterialPoint::limit_reached(const PointState& start, const StepControl& control, const StepResult& best) const {
  const FreeSet free(control, undrained_);
  if (free.n == 0) return false;
  Vector residual(free.n), strained(free.n);
  for (int a = 0; a < free.n; ++a) {
    residual(a) = control.value[free.index[a]] - controlled(start, control, free.index[a]);
    strained(a) = best.dstrain[free.index[a]];
  }
  const Vector way = control_matrix(d66_, bulk_water_, undrained_, control, free).partialPivLu().solve(residual);
  return way.allFinite() && strained.norm() > kLimitReach * way.norm();
}

StepResult MaterialPoint::solve_step(const PointState& start, const StepControl& control, const Vec6& guess,
                                     int iStep) {
  const int asked = stress_dependent() ? 1 : 0;
  if (stress_dependent()) stiffness_at(start, iStep);
  // The one result returned is made in the caller's place; a step in
  // parts, the rare case, is copied into it.
  StepResult whole = iterate(start, control, guess, iStep, 1);
  if (!whole.converged && !whole.singular)
    whole = in_parts(start, control, guess, iStep, whole.iterations, whole.stiffness_calls);
  whole.stiffness_calls += asked;
  return whole;
}

StepResult MaterialPoint::in_parts(const PointState& start, const StepControl& control, const Vec6& guess, int iStep,
                                   int iterations, int stiffness_calls) {
  // Cut into halves, and the part that fails again into halves, until every
  // part converges or a part is 2^-kMaxStepHalvings of the step. The
  // fractions are binary, so that the parts add up to the step exactly.
  StepResult r;
  r.iterations = iterations;
  r.stiffness_calls = stiffness_calls;
  r.substeps = 0;
  PointState state = start;
  Vec6 from{};
  for (int k = 0; k < kComponents; ++k) from[k] = controlled(start, control, k);
  double done = 0.0, part = 0.5;
  Vec6 part_guess{};
  for (int k = 0; k < kComponents; ++k) part_guess[k] = guess[k] * part;
  const double smallest = std::ldexp(1.0, -kMaxStepHalvings);
  while (done < 1.0) {
    const double reach = done + part;
    StepControl piece = control;
    for (int k = 0; k < kComponents; ++k) {
      if (!control.stress[k])
        piece.value[k] = reach == 1.0 ? start.strain[k] + control.value[k] - state.strain[k] : control.value[k] * part;
      else
        piece.value[k] = reach == 1.0 ? control.value[k] : from[k] + (control.value[k] - from[k]) * reach;
    }
    if (stress_dependent() && state.strain != start.strain) {
      stiffness_at(state, iStep);
      ++r.stiffness_calls;
    }
    const StepResult p = iterate(state, piece, part_guess, iStep, r.iterations + 1);
    r.iterations += p.iterations;
    r.stiffness_calls += p.stiffness_calls;
    if (!p.converged) {
      if (part > smallest) {
        part /= 2.0;
        for (double& g : part_guess) g /= 2.0;
        continue;
      }
      StepResult failed = p;
      failed.iterations = r.iterations;
      failed.stiffness_calls = r.stiffness_calls;
      failed.substeps = r.substeps;
      // The component furthest from its target where the parts got to.
      double furthest = -1.0;
      for (int k = 0; k < kComponents; ++k)
        if (control.stress[k] && std::fabs(control.value[k] - controlled(state, control, k)) > furthest) {
          furthest = std::fabs(control.value[k] - controlled(state, control, k));
          failed.worst = k;
        }
      failed.step_target = control.value[failed.worst];
      failed.step_reached = controlled(state, control, failed.worst);
      bool finite = std::isfinite(p.end.pw);
      for (double x : p.end.sig) finite = finite && std::isfinite(x);
      if (finite && !p.singular && p.abort.empty()) {
        const bool limit = limit_reached(state, piece, p);
        if (limit) failed.failure = StepFailure::MaterialLimit;
      }
      return failed;
    }
    state = p.end;
    done = reach;
    ++r.substeps;
    // After a part that converged the next may be twice as long, no longer
    // than what is left; its guess is this part's increment, scaled alike.
    const double next = std::min(2.0 * part, 1.0 - done);
    for (int k = 0; k < kComponents; ++k) part_guess[k] = p.dstrain[k] * (next / part);
    part = next;
  }
  r.converged = true;
  r.failure = StepFailure::None;
  r.end = state;
  for (int k = 0; k < kComponents; ++k) r.dstrain[k] = state.strain[k] - start.strain[k];
  return r;
}

std::vector<ParamInfo> state_variables(const Library& library, int model, const std::array<double, kProps>& props,
                                       const std::string& log_dir) {
  const MaterialPoint point(library, model, props, false, log_dir, nullptr, kUnloggedElement);
  return library.state_variables(model, point.n_stat());
}

ModelAttributes model_attributes(const Library& library, int model, const std::array<double, kProps>& props,
                                 const std::string& log_dir) {
  const MaterialPoint point(library, model, props, false, log_dir, nullptr, kUnloggedElement);
  return {point.n_stat(), point.non_symmetric(), point.strs_dep(), point.time_dependent(), point.tangent()};
}

} // namespace soillab
