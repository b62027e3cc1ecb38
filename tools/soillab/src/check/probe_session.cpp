// The probe's material point: its buffers set as a host sets them, each
// call made and checked against its task's ownership of the arguments.

#include "check/probe_session.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include <Eigen/Eigenvalues>

namespace soillab::probing {
namespace {

// A null return marks a code outside 1 to 6, which task_label turns into "IDTask N".
const char* task_name(int task) {
  switch (task) {
    case TaskInitState: return "TaskInitState";
    case TaskStress: return "TaskStress";
    case TaskStiffness: return "TaskStiffness";
    case TaskStateCount: return "TaskStateCount";
    case TaskAttributes: return "TaskAttributes";
    case TaskElasticStiffness: return "TaskElasticStiffness";
    default: return nullptr;
  }
}

// "Sig element 1 and 5 more", or the name of a scalar.
std::string elements(const Buffer& b, const std::vector<int>& positions) {
  // Positions count from 1 and must not be empty, as front() is read for any array longer than
  // one. Positions 1, 3 and 4 of Sig give "Sig element 1 and 2 more"; a scalar gives its bare
  // name.
  std::string text = b.name;
  if (b.n > 1) text += " element " + std::to_string(positions.front());
  if (positions.size() > 1) text += " and " + std::to_string(positions.size() - 1) + " more";
  return text;
}

// What each task may write; every other argument must come back as passed.
std::vector<Arg> owned_by(int task) {
  // Three methods rest on these lists: call fills the listed outputs with sentinels, check exempts
  // them from the ownership test and reads_on_entry compares them. Adding an argument here
  // therefore also stops check from reporting writes to it for that task.
  switch (task) {
    case TaskInitState: return {aProps, aStateVar, aAbortFlag};
    case TaskStress: return {aSig, aPw, aStateVar, aiPlastic, aBulkWater, aAbortFlag};
    case TaskStiffness:
    case TaskElasticStiffness: return {aD66, aBulkWater, aAbortFlag};
    case TaskStateCount: return {anStat, aAbortFlag};
    case TaskAttributes: return {aNonSym, aStrsDep, aTimeDep, aTangent, aAbortFlag};
    default: return {aAbortFlag};
  }
}

// What each task reads, for telling finite input from non-finite.
std::vector<Arg> real_inputs(int task) {
  // D66 and BulkWater count as input for TaskStress alone, since the matrix tasks write them.
  if (task == TaskStress) return {aProps, aSigStart, aPwStart, aStateVarStart, adStrain, aD66, aBulkWater};
  return {aProps, aSigStart, aPwStart, aStateVarStart, adStrain};
}

} // namespace

std::string task_label(int task) {
  const char* name = task_name(task);
  return name ? name : "IDTask " + std::to_string(task);
}

Session::Session(UserModFunction entry, const ProbeOptions& o, int n_stat, const Report& report)
    : entry_(entry), report_(report), n_stat_(n_stat) {
  const int dir_length = static_cast<int>(o.log_dir.size());
  const struct {
    Arg arg;
    const char* name;
    bool real;
    int n;
  } shapes[kArguments] = {{aIDTask, "IDTask", false, 1},
                          {aiModel, "iModel", false, 1},
                          {aiUndrained, "iUndrained", false, 1},
                          {aiStep, "iStep", false, 1},
                          {aiTer, "iTer", false, 1},
                          {aiElement, "iElement", false, 1},
                          {aiPoint, "iPoint", false, 1},
                          {aHost8, "argument 8", true, 1},
                          {aHost9, "argument 9", true, 1},
                          {aHost10, "argument 10", true, 1},
                          {aHost11, "argument 11", true, 1},
                          {aHost12, "argument 12", true, 1},
                          {aProps, "Props", true, kProps},
                          {aSigStart, "SigStart", true, kComponents},
                          {aPwStart, "PwStart", true, 1},
                          {aStateVarStart, "StateVarStart", true, n_stat},
                          {adStrain, "dStrain", true, kComponents},
                          {aD66, "D66", true, kD66},
                          {aBulkWater, "BulkWater", true, 1},
                          {aSig, "Sig", true, kComponents},
                          {aPw, "Pw", true, 1},
                          {aStateVar, "StateVar", true, n_stat},
                          {aiPlastic, "iPlastic", false, 1},
                          {anStat, "nStat", false, 1},
                          {aNonSym, "NonSym", false, 1},
                          {aStrsDep, "StrsDep", false, 1},
                          {aTimeDep, "TimeDep", false, 1},
                          {aTangent, "Tangent", false, 1},
                          {aOutputDir, "OutputDir", false, dir_length},
                          {aOutputDirLen, "OutputDirLen", false, 1},
                          {aAbortFlag, "AbortFlag", false, 1}};
  // Each row names its Arg, so b_ is indexed by the enum whatever the order of the rows. shape
  // fills elements and guard alike with sentinels; the settings below touch the first n elements
  // only and so leave the guard standing.
  for (const auto& s : shapes) b_[s.arg].shape(s.name, s.real, s.n);
  // A host's start: parameters, zero state, zero outputs.
  for (int k = 0; k < kProps; ++k) b_[aProps].r[k] = o.props[k];
  // With n_stat 0 the state variable buffers have no elements, just their guard, and nothing is
  // filled.
  for (Arg a : {aSigStart, aPwStart, aStateVarStart, adStrain, aD66, aBulkWater, aSig, aPw, aStateVar})
    std::fill(b_[a].r.begin(), b_[a].r.begin() + b_[a].n, 0.0);
  for (Arg a : {aiPlastic, anStat, aNonSym, aStrsDep, aTimeDep, aTangent, aAbortFlag, aiUndrained}) b_[a].i[0] = 0;
  for (Arg a : {aHost8, aHost9, aHost10, aHost11, aHost12}) b_[a].r[0] = 0.0;
  b_[aiModel].i[0] = o.model;
  b_[aiStep].i[0] = 1;
  b_[aiTer].i[0] = 1;
  b_[aiElement].i[0] = 1;
  b_[aiPoint].i[0] = 1;
  // The directory goes over as one character code per integer, with no terminator; its length is
  // passed in OutputDirLen. The cast to unsigned char keeps bytes above 127 from becoming negative
  // codes.
  for (int k = 0; k < dir_length; ++k) b_[aOutputDir].i[k] = static_cast<unsigned char>(o.log_dir[k]);
  b_[aOutputDirLen].i[0] = dir_length;
  // Compression is negative: a p0 of 100 gives -100 in the first three components and leaves the
  // others at 0.
  for (int k = 0; k < 3; ++k) b_[aSigStart].r[k] = -o.p0;
  set_increment(kBaseIncrement);
}

bool Session::call(int task, const std::string& label) {
  // Neither flag is ever cleared, so after an abort or a non-finite result every later call
  // returns false without entering the library.
  if (aborted_ || stopped_) return false;
  const std::string name = label.empty() ? task_label(task) : label;
  // Reported before the library is entered, so that a call which crashes or hangs has already been
  // named.
  report_.line("CALL", name);
  integer(aIDTask)[0] = task;
  integer(aAbortFlag)[0] = 0;
  const std::vector<Arg> owned = owned_by(task);
  // A sentinel still in place after the call shows an element the task did not write. Props is
  // spared because TaskInitState reads it, and BulkWater because it is input to TaskStress as well
  // as output.
  for (Arg a : owned)
    if (a != aProps && a != aAbortFlag && !(task == TaskStress && a == aBulkWater)) b_[a].fill_sentinel();
  // Copied after the sentinels are set, so check compares with exactly what the library was
  // handed.
  const std::array<Buffer, kArguments> before = b_;
  invoke();
  check(task, name, owned, before);
  // Just the value 1 counts as yes. An attribute the library left unwritten still holds its
  // sentinel, -777777, and reads as no.
  if (task == TaskAttributes) {
    strs_dep_ = integer(aStrsDep)[0] == 1;
    tangent_ = integer(aTangent)[0] == 1;
  }
  // check has run by now, so stray writes made by a refusing call are still reported. A non-finite
  // result also makes this method return false, but through stopped_, so aborted() tells the two
  // apart.
  if (integer(aAbortFlag)[0] != 0) {
    aborted_ = true;
    report_.line("ABORT", name);
    return false;
  }
  return !stopped_;
}

bool Session::start() {
  // The first call that fails ends the chain. The attributes must be known before the first step,
  // because matrix_task chooses the matrix from them.
  if (!call(TaskStateCount) || !call(TaskAttributes) || !call(TaskInitState)) return false;
  std::copy_n(real(aStateVar), n_stat_, real(aStateVarStart));
  return true;
}

bool Session::step() {
  // set_increment overwrites increment_ as well as dStrain, so the increment is saved here and put
  // back before the result is tested; a failed matrix call leaves it unchanged.
  const std::array<double, kComponents> increment = increment_;
  set_increment({});
  const bool formed = call(matrix_task());
  set_increment(increment);
  if (!formed || !call(TaskStress)) return false;
  // Reached only when both calls succeeded, so a failed step leaves the start values at the last
  // good state.
  std::copy_n(real(aSig), kComponents, real(aSigStart));
  real(aPwStart)[0] = real(aPw)[0];
  std::copy_n(real(aStateVar), n_stat_, real(aStateVarStart));
  return true;
}

// Real arguments only, since an integer argument keeps nothing in r. The copy has n elements,
// without the guard.
std::vector<double> Session::snapshot(Arg a) const {
  std::vector<double> v(static_cast<std::size_t>(b_[a].n));
  std::copy_n(b_[a].r.data(), b_[a].n, v.data());
  return v;
}

// AbortFlag is left for the caller to read; aborted_ is not set, so a refusal here does not end
// the case.
void Session::plain_call(int task, const std::string& label) {
  report_.line("CALL", label);
  integer(aIDTask)[0] = task;
  integer(aAbortFlag)[0] = 0;
  invoke();
}

void Session::check_elastic_matrix() {
  if (aborted_ || stopped_) return;
  const std::array<Buffer, kArguments> kept = b_;
  const std::string name = "TaskElasticStiffness (the elastic matrix at the base state)";
  plain_call(TaskElasticStiffness, name);
  Eigen::Matrix<double, kComponents, kComponents> D;
  bool finite = true;
  for (int j = 0; j < kComponents; ++j)
    for (int i = 0; i < kComponents; ++i) {
      // The matrix is stored column by column: with six components, row 2 of column 3, counted
      // from 0, is element 20.
      D(i, j) = real(aD66)[i + kComponents * j];
      finite = finite && std::isfinite(D(i, j));
    }
  // Read before the buffers are restored, which brings back the AbortFlag of the earlier call.
  const bool refused = integer(aAbortFlag)[0] != 0;
  b_ = kept;
  if (refused) return;
  // Has to come before the eigenvalues: comparisons with NaN are false, so such a matrix could
  // pass the test below unnoticed.
  if (!finite) {
    report_.line("FIND", "elastic_matrix\t" + name + " is not finite, for parameters TaskInitState accepted");
    return;
  }
  // The solver reads one triangle and takes the other as its mirror, so a matrix that is not
  // symmetric must be averaged first. Positive definiteness depends on this symmetric part alone.
  const Eigen::Matrix<double, kComponents, kComponents> symmetric = 0.5 * (D + D.transpose());
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, kComponents, kComponents>> solver(symmetric);
  const auto& values = solver.eigenvalues(); // ascending
  const double largest = values.cwiseAbs().maxCoeff();
  // The limit scales with the matrix: a largest eigenvalue of 1e5 puts it at 1e-7, so a smallest
  // of 0 is reported as singular and any negative one as not positive definite. The zero matrix
  // needs its own test, as 0 < 0 is false.
  if (values(0) < kSingularElastic * largest || largest == 0.0) {
    std::ostringstream text;
    text << std::setprecision(6) << name << ": the smallest eigenvalue of its symmetric part is " << values(0)
         << " against " << largest << " the largest in size, "
         << (values(0) < 0.0 ? "not positive definite" : "singular")
         << ", for parameters TaskInitState accepted (they make no material)";
    report_.line("FIND", "elastic_matrix\t" + text.str());
  }
}

void Session::fill_start_values(int task) {
  if (task != TaskStress) return;
  std::copy_n(real(aSigStart), kComponents, real(aSig));
  real(aPw)[0] = real(aPwStart)[0];
  std::copy_n(real(aStateVarStart), n_stat_, real(aStateVar));
}

bool Session::reads_on_entry(int task, Arg filled, int step) {
  if (aborted_ || stopped_) return false;
  const std::array<Buffer, kArguments> kept = b_;
  const std::string label = task_label(task);
  // The poisoned call, then the one with the start values; what each
  // output held on entry and after.
  auto run = [&](bool poisoned) {
    // Both runs start from the same kept buffers; otherwise what the first run wrote could itself
    // make the second differ.
    b_ = kept;
    fill_start_values(task);
    // filled must be a real argument. Its guard is not poisoned.
    if (poisoned) std::fill_n(real(filled), b_[filled].n, kPoison);
    const std::array<Buffer, kArguments> entry = b_;
    plain_call(task, label + (poisoned ? std::string(" (") + b_[filled].name + " poisoned on entry)" : ""));
    return std::make_pair(entry, b_);
  };
  const auto [poison_in, poison_out] = run(true);
  const auto [start_in, start_out] = run(false);
  b_ = kept;
  std::vector<Arg> outputs = owned_by(task);
  // iPlastic is compared for the matrix tasks too, though they do not own it. For TaskStress it is
  // then listed twice, which changes nothing, as the first difference returns.
  outputs.push_back(aiPlastic);
  for (Arg a : outputs) {
    const Buffer &pi = poison_in[a], &po = poison_out[a], &si = start_in[a], &so = start_out[a];
    for (int k = 0; k < so.n; ++k) {
      // Both runs must leave the element as it was. A task that adds 1 to Sig leaves the poison
      // -6.66e66 unchanged through rounding, but moves a start value of -100 to -99, so the second
      // half still shows the write. An element neither run wrote differs merely by what was put
      // there, and is skipped.
      const bool unwritten = po.same_element(pi, k) && so.same_element(si, k);
      if (unwritten || po.same_element(so, k)) continue;
      std::ostringstream text;
      text << std::setprecision(9) << label << " reads " << b_[filled].name
           << " on entry: " << (step == 0 ? std::string("at the base state") : "after step " + std::to_string(step))
           << ", " << so.name;
      if (so.n > 1) text << " element " << k + 1;
      if (so.real)
        text << " is " << po.r[k] << " with " << b_[filled].name << " poisoned (" << kPoison << "), " << so.r[k]
             << " with its start values";
      else
        text << " is " << po.i[k] << " with " << b_[filled].name << " poisoned, " << so.i[k]
             << " with its start values";
      report_.line("FIND", "reads_on_entry\t" + text.str());
      // One differing element settles the question, so a call reports at most one finding.
      return true;
    }
  }
  return false;
}

void Session::invoke() {
  // The order is the entry point's own. Neighbouring arguments share a pointer type, so the
  // compiler would not notice two of them swapped.
  entry_(integer(aIDTask), integer(aiModel), integer(aiUndrained), integer(aiStep), integer(aiTer), integer(aiElement),
         integer(aiPoint), real(aHost8), real(aHost9), real(aHost10), real(aHost11), real(aHost12), real(aProps),
         real(aSigStart), real(aPwStart), real(aStateVarStart), real(adStrain), real(aD66), real(aBulkWater),
         real(aSig), real(aPw), real(aStateVar), integer(aiPlastic), integer(anStat), integer(aNonSym),
         integer(aStrsDep), integer(aTimeDep), integer(aTangent), integer(aOutputDir), integer(aOutputDirLen),
         integer(aAbortFlag));
}

void Session::check(int task, const std::string& name, const std::vector<Arg>& owned,
                    const std::array<Buffer, kArguments>& before) {
  for (int a = 0; a < kArguments; ++a) {
    const Buffer& now = b_[a];
    // Only the farthest damaged sentinel is reported: for Sig with 6 elements, a write at index 7
    // reads as element 8, 2 past the end of its 6.
    int farthest = -1;
    for (int k = now.n; k < now.n + kGuard; ++k)
      if (!now.guard_intact(k)) farthest = k;
    if (farthest >= 0) {
      // Set again so that the next call is not blamed for this write.
      b_[a].restore_guard();
      report_.line("FIND", "write_past_end\t" + name + " wrote " + now.name + " element " +
                               std::to_string(farthest + 1) + ", " + std::to_string(farthest + 1 - now.n) +
                               " past the end of its " + std::to_string(now.n));
    }
    if (std::find(owned.begin(), owned.end(), static_cast<Arg>(a)) != owned.end()) continue;
    std::vector<int> changed;
    // Compared byte by byte, so a NaN that was passed in and left alone counts as unchanged.
    // Positions are kept from 1, as elements expects.
    for (int k = 0; k < now.n; ++k)
      if (!now.same_element(before[a], k)) changed.push_back(k + 1);
    if (!changed.empty())
      report_.line("FIND", "write_not_owned\t" + name + " wrote " + elements(now, changed) + ", which it does not own");
  }
  // The outputs of a refused call are not judged for finiteness; the findings on stray writes
  // above stand.
  if (integer(aAbortFlag)[0] != 0) return;
  std::string list;
  for (Arg a : owned) {
    const Buffer& now = b_[a];
    if (!now.real) continue;
    std::vector<int> non_finite;
    // Only an element the call changed is judged, so a non-finite BulkWater handed to TaskStress
    // and left alone is not held against it.
    for (int k = 0; k < now.n; ++k)
      if (!now.same_element(before[a], k) && !std::isfinite(now.r[k])) non_finite.push_back(k + 1);
    if (!non_finite.empty()) list += (list.empty() ? "" : ", ") + elements(now, non_finite);
  }
  if (list.empty()) return;
  // What follows would start from it: the case has shown what it can.
  stopped_ = true;
  bool finite_input = true;
  // The copy from before the call is examined, because TaskInitState may have rewritten Props
  // since.
  for (Arg a : real_inputs(task))
    for (int k = 0; k < b_[a].n; ++k) finite_input = finite_input && std::isfinite(before[a].r[k]);
  report_.line("FIND", std::string(finite_input ? "nonfinite_from_finite\t" : "nonfinite_without_abort\t") + name +
                           " returned " + list + " non-finite " +
                           (finite_input ? "from finite input" : "without AbortFlag"));
}

} // namespace soillab::probing
