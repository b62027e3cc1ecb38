// One material point driven as a host drives it, and the step solver that
// mixes strain-controlled and stress-controlled components.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/host_call.h"
#include "core/host_strategy.h"
#include "core/library.h"

namespace soillab {

using Vec6 = std::array<double, kComponents>;

// The model's state variables at a state: its nStat values in room for
// kMaxStateVars. Copies move only those values, as a state is copied several
// times a step (trial, best, committed, the row) and most models keep a few
// of the 64; beyond size() a variable reads as zero, as the host passes it.
class StateVars {
 public:
  StateVars() = default;
  StateVars(const StateVars& other) : size_(other.size_) { std::copy_n(other.values_.begin(), size_, values_.begin()); }
  StateVars& operator=(const StateVars& other) {
    if (this != &other) assign(other.values_.data(), other.size_);
    return *this;
  }
  ~StateVars() = default;

  // The first count values from first; count is 0 to kMaxStateVars.
  void assign(const double* first, int count) {
    size_ = count;
    std::copy_n(first, size_, values_.begin());
  }
  int size() const { return size_; }
  double operator[](std::size_t k) const { return k < static_cast<std::size_t>(size_) ? values_[k] : 0.0; }
  const double* begin() const { return values_.data(); }
  const double* end() const { return values_.data() + size_; }

 private:
  int size_ = 0;
  // Only the first size_ are ever written or read: the rest is left unset,
  // which spares zeroing 512 bytes for every state made.
  std::array<double, kMaxStateVars> values_;
};

// The committed state of the point after a step.
struct PointState {
  Vec6 strain{}; // total strain, engineering shear
  Vec6 sig{};    // effective stress, tension positive
  double pw = 0.0;
  StateVars statev;
  int iPlastic = 0;
};

constexpr int kNormals = 3; // components 11, 22, 33 carry the pore pressure

// Row k of unit_weights() picks component k alone.
constexpr std::array<Vec6, kComponents> unit_weights() {
  std::array<Vec6, kComponents> w{};
  for (int k = 0; k < kComponents; ++k) w[k][k] = 1.0;
  return w;
}
inline constexpr std::array<Vec6, kComponents> kUnitWeights = unit_weights();

// What a step prescribes per component: a strain increment, or (stress) a
// target at the end of the step for a stress quantity whose strain the
// iteration finds. The quantity is the component itself, total stress when
// undrained, unless its weights make it a combination of the components,
// sum over j of weight[k][j] sig_j (p', s'a - s'r, sig22 - sig33, a ratio);
// a combination marked effective leaves the pore pressure out when undrained.
struct StepControl {
  std::array<bool, kComponents> stress{};
  Vec6 value{};
  std::array<Vec6, kComponents> weight = unit_weights();
  std::array<bool, kComponents> effective{};

  // Whether component k's stress control acts on a combination rather than on k itself.
  bool combined(int k) const { return effective[k] || weight[k] != kUnitWeights[k]; }
};

// Why a step failed: the controls ask for a stress the material cannot carry
// (its stiffness along them is gone), or the iteration did not converge.
enum class StepFailure { None, MaterialLimit, NoConvergence };

struct StepResult {
  bool converged = false;
  PointState end;
  Vec6 dstrain{};
  int iterations = 0; // TaskStress calls made for the step, every substep and attempt counted
  int substeps = 1;   // the parts the step was cut into to converge
  StepFailure failure = StepFailure::None;
  int worst = -1;                               // the stress-controlled component furthest from its target
  double step_target = 0.0, step_reached = 0.0; // that component in the last iteration
  bool singular = false;                        // the controls cannot fix the free strains: nothing was computed
  int stiffness_calls = 0;                      // TaskStiffness and TaskElasticStiffness calls made for the step
  // With AbortPolicy::Cut: what the model's last AbortFlag in a trial said,
  // the trial counted as an iteration that failed.
  std::string abort;
};

// A step that does not converge is halved, and its halves again, at most
// this many times (1024 substeps) before it counts as failed.
inline constexpr int kMaxStepHalvings = 10;

class MaterialPoint {
 public:
  // Asks TaskStateCount and TaskAttributes, as a host does before anything
  // else; throws InputError when the model keeps more state variables than
  // soillab carries. Every call carries the element and point numbers given:
  // element 1, point 1 is the host's first point, whose calls the library logs.
  MaterialPoint(const Library& library, int model, const std::array<double, kProps>& props, bool undrained,
                const std::string& log_dir, CallObserver* observer, int element = 1, int point = 1);

  // TaskInitState with the test's initial stress and pore pressure, then
  // TaskElasticStiffness once where the model's matrix depends on neither
  // stress nor state. Returns the initial state: the state variables are
  // those the model wrote to StateVar. Throws ModelAbort on AbortFlag = 1,
  // here and in solve_step.
  PointState initialise(const Vec6& initial_sig, double initial_pw = 0.0);

  // One step from the committed state. The stress-controlled components are
  // found by the strategy's iteration (by default a secant (Broyden)
  // iteration that starts from the model's matrix at the step's start, with
  // a finite-difference Jacobian of the stress update as the fallback); a
  // step that does not converge is cut into halves. guess holds the strain
  // increments the iteration starts from.
  StepResult solve_step(const PointState& start, const StepControl& control, const Vec6& guess, int iStep);

  // The quantity a stress control acts on: effective stress, plus Pw on the
  // normal components when undrained. Here, as the iteration and the path's
  // steps ask it several times a call.
  double controlled(const PointState& s, int k) const { return s.sig[k] + (undrained_ && k < kNormals ? s.pw : 0.0); }
  // The quantity component k's control acts on: the component, or the
  // combination its weights give.
  double controlled(const PointState& s, const StepControl& control, int k) const {
    if (!control.combined(k)) return controlled(s, k);
    const bool total = undrained_ && !control.effective[k];
    double sum = 0.0;
    for (int j = 0; j < kComponents; ++j)
      if (control.weight[k][j] != 0.0) sum += control.weight[k][j] * (s.sig[j] + (total && j < kNormals ? s.pw : 0.0));
    return sum;
  }

  // One call of task from a committed state with the increment dstrain,
  // made as the point makes its own (its Props, latest matrix, BulkWater,
  // element and recorder); the point keeps its matrix. For checks that call
  // the model beside a run.
  HostCall call_from(int task, const PointState& state, const Vec6& dstrain, int iStep, int iTer);
  // The same call, its outputs read in the point's own record: for a host
  // that calls one point per Gauss point and iteration, with no copy. The
  // record is valid until the point's next call; AbortFlag is the caller's
  // to read.
  const HostCall& call_at(int task, const PointState& state, const Vec6& dstrain, int iStep, int iTer);
  // Where the following calls are made (iElement, iPoint): a host that
  // drives many Gauss points through one point says which.
  void locate(int element, int point);

  // The host's iteration and its answer to AbortFlag in a trial, for the steps from now on.
  void set_strategy(const HostStrategy& strategy) { strategy_ = strategy; }
  const HostStrategy& strategy() const { return strategy_; }

  int model() const { return model_; }
  bool undrained() const { return undrained_; }
  const std::array<double, kProps>& props() const { return props_; }
  const std::array<double, kD66>& d66() const { return d66_; }
  double bulk_water() const { return bulk_water_; }
  int n_stat() const { return n_stat_; }
  // TaskAttributes as the model answered: whether TaskStiffness is asked every step.
  bool stress_dependent() const { return strs_dep_ || tangent_; }
  bool tangent() const { return tangent_; }
  // TaskAttributes' NonSym: the model's matrices may be unsymmetric.
  bool non_symmetric() const { return non_sym_; }
  bool strs_dep() const { return strs_dep_; }
  bool time_dependent() const { return time_dep_; }

 private:
  // The point's call record made ready for a call of task: the fields that
  // change between calls are written (the numbers, the inputs of the state,
  // the matrix, the outputs back to what a fresh call passes), while Props,
  // OutputDir and the host's arguments persist as a host's arrays do.
  HostCall& prepared(int task, int iStep, int iTer);
  // The same, from a committed state: SigStart, PwStart and StateVarStart,
  // and StateVar set to the state variables before the call.
  HostCall& prepared_at(int task, const PointState& state, int iStep, int iTer);
  void call(HostCall& c);
  // The step's matrix: TaskStiffness at the state the step starts from.
  void stiffness_at(const PointState& state, int iStep);
  // The matrix the strategy's iteration takes at (start, dstrain), counted
  // in r: TaskStiffness at the increment (Tangent), TaskElasticStiffness at
  // the start (Elastic). False when the model set AbortFlag and the policy
  // cuts the step (r.abort says where); throws ModelAbort when it stops.
  bool strategy_matrix(const PointState& start, const Vec6& dstrain, int iStep, int iTer, bool trial, StepResult& r,
                       std::array<double, kD66>& d66, double& bulk_water);
  // AbortFlag in a call of the step's iteration: thrown as ModelAbort, or
  // with AbortPolicy::Cut kept in r to fail the iteration. trial: the
  // increment was the iteration's guess, not one the step prescribed.
  void aborted(const char* task, int iStep, int iTer, const Vec6& dstrain, bool trial, bool finite,
               StepResult& r) const;
  // One secant iteration over the whole of control from start, its calls
  // numbered from first_iter on.
  StepResult iterate(const PointState& start, const StepControl& control, const Vec6& guess, int iStep, int first_iter);
  // The step from start cut into parts, after the whole step failed in
  // iterations calls (and stiffness_calls of the strategy's matrix).
  StepResult in_parts(const PointState& start, const StepControl& control, const Vec6& guess, int iStep, int iterations,
                      int stiffness_calls);
  // Whether the iterate closest to control's targets from start (best)
  // strained the free components far beyond what the step's matrix says
  // the targets need: the material does not carry them.
  bool limit_reached(const PointState& start, const StepControl& control, const StepResult& best) const;

  const Library& library_;
  int model_;
  bool undrained_;
  std::array<double, kProps> props_;
  HostCall call_;          // set once; each call writes only what it changes
  CallObserver* observer_; // the record file's writer, or none
  std::array<double, kD66> d66_{};
  double bulk_water_ = 0.0;
  int n_stat_ = 0;
  bool strs_dep_ = false, tangent_ = false, non_sym_ = false, time_dep_ = false;
  HostStrategy strategy_;
  int element_ = 1, point_ = 1;
};

// Not the host's first point (element 1, point 1) nor the model's
// diagnostics point: the library logs nothing of the calls of a point there,
// so that a fit's or a sweep's thousands of runs leave the log as it is.
inline constexpr int kUnloggedElement = 2;

// The model's state variables as a host learns of them: how many from
// TaskStateCount (an unlogged point is made for it), names and units from
// the catalogue.
std::vector<ParamInfo> state_variables(const Library& library, int model, const std::array<double, kProps>& props,
                                       const std::string& log_dir);

// What TaskStateCount and TaskAttributes answer for the parameters props,
// asked of an unlogged point as a host asks them first.
struct ModelAttributes {
  int n_stat = 0;
  bool non_sym = false, strs_dep = false, time_dep = false, tangent = false;
};
ModelAttributes model_attributes(const Library& library, int model, const std::array<double, kProps>& props,
                                 const std::string& log_dir);

} // namespace soillab
