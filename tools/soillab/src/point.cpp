#include "point.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "errors.h"
#include "model_facts.h"
#include "record.h"

namespace soillab {
namespace {

// Relative, on the stress-controlled components: far inside the 1e-9 that
// the closed-form checks need, and still well above rounding.
constexpr double kNewtonTolerance = 1e-12;
// The elastic stiffness converges linearly once the point is plastic, and
// slowly with a strongly dilatant potential; a call costs well under a
// microsecond, so a step may take many before it counts as failed.
constexpr int kNewtonMaxIterations = 20000;
constexpr int kNormals = 3; // components 11, 22, 33 carry the pore pressure
// Reciprocal condition of the Newton matrix below which combined controls
// count as dependent: the elastic stiffness of soils spans a few decades.
constexpr double kSingularControls = 1e-12;

// D66 is stored column by column: element (i, j), 0-based here, at i + 6 j.
double at(const std::array<double, kD66>& d, int i, int j) { return d[i + kComponents * j]; }

} // namespace

MaterialPoint::MaterialPoint(const Library& library, int model, const std::array<double, kProps>& props, bool undrained,
                             const std::string& log_dir, Recorder* recorder)
    : library_(library), model_(model), undrained_(undrained), props_(props), recorder_(recorder) {
  // The library appends the log's file name to OutputDir as it stands.
  std::string dir = log_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  if (dir.size() > output_dir_.size())
    throw InputError("log directory '" + dir + "' is longer than " + std::to_string(output_dir_.size()) +
                     " characters");
  output_dir_len_ = static_cast<int>(dir.size());
  for (std::size_t k = 0; k < dir.size(); ++k) output_dir_[k] = static_cast<unsigned char>(dir[k]);
}

HostCall MaterialPoint::prepared(int task, int iStep, int iTer) const {
  HostCall c;
  c.IDTask = task;
  c.iModel = model_;
  c.iUndrained = undrained_ ? 1 : 0;
  c.iStep = iStep;
  c.iTer = iTer;
  c.iElement = element_;
  c.iPoint = point_;
  c.Props = props_;
  c.D66 = d66_;
  c.BulkWater = bulk_water_;
  c.nStat = n_stat_;
  c.OutputDir = output_dir_;
  c.OutputDirLen = output_dir_len_;
  return c;
}

void MaterialPoint::call(HostCall& c) {
  if (!recorder_) {
    c.invoke(library_.entry());
    return;
  }
  const HostCall before = c;
  c.invoke(library_.entry());
  recorder_->write(before, c);
}

void MaterialPoint::initialise() {
  HostCall init = prepared(soil::TaskInitState, 0, 0);
  call(init);
  if (init.AbortFlag == 1) {
    const std::string why = rejection_reason(our_model(library_, model_), props_);
    throw ModelAbort("model " + library_.model_label(model_) +
                     " rejected its parameters in TaskInitState (AbortFlag = 1)" + (why.empty() ? "" : ": " + why));
  }
  // The point keeps Props as the model left it: later tasks read back what it stored.
  props_ = init.Props;

  HostCall count = prepared(soil::TaskStateCount, 0, 0);
  call(count);
  if (count.nStat < 0 || count.nStat > kMaxStateVars)
    throw InputError("model reports " + std::to_string(count.nStat) + " state variables; soillab carries at most " +
                     std::to_string(kMaxStateVars));
  n_stat_ = count.nStat;

  HostCall attributes = prepared(soil::TaskAttributes, 0, 0);
  call(attributes);

  HostCall stiffness = prepared(soil::TaskElasticStiffness, 0, 0);
  call(stiffness);
  d66_ = stiffness.D66;
  bulk_water_ = stiffness.BulkWater;
}

double MaterialPoint::controlled(const PointState& s, int k) const {
  return s.sig[k] + (undrained_ && k < kNormals ? s.pw : 0.0);
}

double MaterialPoint::controlled(const PointState& s, const StepControl& control, int k) const {
  if (!control.combined(k)) return controlled(s, k);
  const bool total = undrained_ && !control.effective[k];
  double sum = 0.0;
  for (int j = 0; j < kComponents; ++j)
    if (control.weight[k][j] != 0.0) sum += control.weight[k][j] * (s.sig[j] + (total && j < kNormals ? s.pw : 0.0));
  return sum;
}

StepResult MaterialPoint::solve_step(const PointState& start, const StepControl& control, const Vec6& guess,
                                     int iStep) {
  std::vector<int> free; // components whose strain the iteration finds
  bool any_combined = false, any_effective = false;
  for (int k = 0; k < kComponents; ++k)
    if (control.stress[k]) {
      free.push_back(k);
      any_combined = any_combined || control.combined(k);
      any_effective = any_effective || (undrained_ && control.effective[k]);
    }
  const int n = static_cast<int>(free.size());

  // Newton matrix: the library's elastic stiffness, stiffened by the water on
  // the normal block when the controls act on total stress; a row of a
  // combined control weighs the rows of its components alike.
  auto stiffness = [&](int i, int j, bool total) {
    return at(d66_, i, j) + (total && i < kNormals && j < kNormals ? bulk_water_ : 0.0);
  };
  Eigen::MatrixXd jacobian(n, n);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const int i = free[a], j = free[b];
      if (!control.combined(i)) {
        jacobian(a, b) = stiffness(i, j, undrained_);
        continue;
      }
      double sum = 0.0;
      for (int m = 0; m < kComponents; ++m)
        if (control.weight[i][m] != 0.0)
          sum += control.weight[i][m] * stiffness(m, j, undrained_ && !control.effective[i]);
      jacobian(a, b) = sum;
    }
  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(jacobian);
  // A component's own stiffness block is positive definite; combinations
  // may depend on one another, or on no free strain at all.
  if (any_combined && !(lu.rcond() > kSingularControls)) {
    StepResult singular;
    singular.singular = true;
    return singular;
  }

  StepResult r;
  for (int k = 0; k < kComponents; ++k) r.dstrain[k] = control.stress[k] ? guess[k] : control.value[k];

  for (int iTer = 1; iTer <= kNewtonMaxIterations; ++iTer) {
    HostCall c = prepared(soil::TaskStress, iStep, iTer);
    c.SigStart = start.sig;
    c.PwStart = start.pw;
    c.StateVarStart = start.statev;
    c.StateVar = start.statev;
    c.dStrain = r.dstrain;
    call(c);
    if (c.AbortFlag == 1) {
      // Our models abort on a result that is not finite; say so where it is.
      bool finite = std::isfinite(c.Pw);
      for (double s : c.Sig) finite = finite && std::isfinite(s);
      throw ModelAbort("model " + library_.model_label(model_) + " set AbortFlag = 1 in TaskStress in step " +
                       std::to_string(iStep) + (finite ? "" : ": the stress it returned is not finite"));
    }

    r.iterations = iTer;
    for (int k = 0; k < kComponents; ++k) r.end.strain[k] = start.strain[k] + r.dstrain[k];
    r.end.sig = c.Sig;
    r.end.pw = c.Pw;
    r.end.statev = c.StateVar;
    r.end.iPlastic = c.iPlastic;
    if (n == 0) {
      r.converged = true;
      return r;
    }

    Eigen::VectorXd residual(n);
    // The scale of the stresses: every component, so that a target of zero
    // (an unconfined sample) is measured against the stresses that act.
    double reference = 0.0, largest = 0.0;
    for (int k = 0; k < kComponents; ++k) {
      reference = std::max({reference, control.stress[k] ? std::fabs(control.value[k]) : 0.0,
                            std::fabs(controlled(start, k)), std::fabs(controlled(r.end, k))});
      if (any_effective) reference = std::max({reference, std::fabs(start.sig[k]), std::fabs(r.end.sig[k])});
    }
    bool finite = true;
    for (int a = 0; a < n; ++a) {
      const int k = free[a];
      const double now = controlled(r.end, control, k);
      residual(a) = control.value[k] - now;
      finite = finite && std::isfinite(now);
      if (std::fabs(residual(a)) > largest || r.worst < 0) {
        largest = std::fabs(residual(a));
        r.worst = k;
      }
    }
    if (!finite) return r;
    r.step_target = control.value[r.worst];
    r.step_reached = controlled(r.end, control, r.worst);
    if (largest <= kNewtonTolerance * reference) {
      r.converged = true;
      return r;
    }
    const Eigen::VectorXd correction = lu.solve(residual);
    for (int a = 0; a < n; ++a) r.dstrain[free[a]] += correction(a);
  }
  return r;
}

} // namespace soillab
