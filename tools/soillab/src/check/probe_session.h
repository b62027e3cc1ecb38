// The material point of a probe case: every argument of the entry point in
// a buffer of its own framed by sentinels, the calls made as a host makes
// them, each call checked for a write past an array, a write into an
// argument the task does not own and a non-finite output; the checks that
// an output is not read on entry and that the elastic matrix is a
// material's. Linux only, as the probe is.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/probe.h"
#include "check/probe_child.h"
#include "core/host_call.h"

namespace soillab::probing {

using soil::TaskAttributes;
using soil::TaskElasticStiffness;
using soil::TaskInitState;
using soil::TaskStateCount;
using soil::TaskStiffness;
using soil::TaskStress;

constexpr int kGuard = 8;                  // sentinel elements past the end of every array
constexpr double kRealSentinel = -7.77e77; // compared bit for bit
constexpr int kIntSentinel = -777777;
constexpr int kArguments = 31;
// What an output holds on entry when the host promises nothing of it: a
// model whose results change with it reads that output.
constexpr double kPoison = -6.66e66;
// An elastic matrix whose symmetric part's smallest eigenvalue is below
// this fraction of its largest in size is no material's.
constexpr double kSingularElastic = 1e-12;

// The base increment: compression along axis 1, some of every other component.
constexpr std::array<double, kComponents> kBaseIncrement = {-1e-3, 2e-4, 3e-4, 2e-4, -1e-4, 1e-4};

// The task's name, or "IDTask N" for a code outside 1 to 6.
std::string task_label(int task);

inline std::uint64_t bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// One argument of the entry point: its elements and kGuard sentinels past them.
struct Buffer {
  const char* name = "";
  bool real = true;
  int n = 1;
  std::vector<double> r;
  std::vector<int> i;

  void shape(const char* argument, bool is_real, int count) {
    name = argument;
    real = is_real;
    n = count;
    r.assign(is_real ? count + kGuard : 0, kRealSentinel);
    i.assign(is_real ? 0 : count + kGuard, kIntSentinel);
  }
  const unsigned char* data() const {
    return real ? reinterpret_cast<const unsigned char*>(r.data()) : reinterpret_cast<const unsigned char*>(i.data());
  }
  std::size_t element() const { return real ? sizeof(double) : sizeof(int); }
  bool same_element(const Buffer& other, int k) const {
    return std::memcmp(data() + k * element(), other.data() + k * element(), element()) == 0;
  }
  bool guard_intact(int k) const {
    if (real) return bits(r[k]) == bits(kRealSentinel);
    return i[k] == kIntSentinel;
  }
  // Sentinels again past the end, once a write there has been reported.
  void restore_guard() {
    if (real)
      std::fill(r.begin() + n, r.end(), kRealSentinel);
    else
      std::fill(i.begin() + n, i.end(), kIntSentinel);
  }
  void fill_sentinel() {
    if (real)
      std::fill(r.begin(), r.begin() + n, kRealSentinel);
    else
      std::fill(i.begin(), i.begin() + n, kIntSentinel);
  }
};

enum Arg {
  aIDTask,
  aiModel,
  aiUndrained,
  aiStep,
  aiTer,
  aiElement,
  aiPoint,
  aHost8,
  aHost9,
  aHost10,
  aHost11,
  aHost12,
  aProps,
  aSigStart,
  aPwStart,
  aStateVarStart,
  adStrain,
  aD66,
  aBulkWater,
  aSig,
  aPw,
  aStateVar,
  aiPlastic,
  anStat,
  aNonSym,
  aStrsDep,
  aTimeDep,
  aTangent,
  aOutputDir,
  aOutputDirLen,
  aAbortFlag
};

// One material point as a host holds it, every call checked.
class Session {
 public:
  // A host's start: the parameters of o, zero state, zero outputs, the
  // isotropic stress p0 and the base increment.
  Session(UserModFunction entry, const ProbeOptions& o, int n_stat, const Report& report);

  double* real(Arg a) { return b_[a].r.data(); }
  int* integer(Arg a) { return b_[a].i.data(); }
  bool aborted() const { return aborted_; }
  bool stiffness_depends() const { return strs_dep_ || tangent_; }

  void set_increment(const std::array<double, kComponents>& d) {
    increment_ = d;
    std::copy(d.begin(), d.end(), real(adStrain));
  }

  // One call as a host makes it: AbortFlag 0 before it, the task's own
  // outputs filled with sentinels (D66 and BulkWater carry the latest
  // matrix into TaskStress). False once the library has asked to abort.
  bool call(int task, const std::string& label = "");

  // The host's order: the state count and attributes, then the state,
  // which the first step starts from.
  bool start();

  int matrix_task() const { return stiffness_depends() ? TaskStiffness : TaskElasticStiffness; }

  // A step: the matrix the attributes ask for, formed before the increment
  // is known (dStrain 0), then the stress for the increment, then the end
  // state carried into the next step's start.
  bool step();

  std::vector<double> snapshot(Arg a) const;

  // TaskElasticStiffness at the present state (the base state after
  // TaskInitState accepted the parameters), the state left as it was: a
  // matrix that is not finite, or not positive definite, is a finding.
  void check_elastic_matrix();

  // The task from the present state (after step, 0: the base state), twice, the output filled on entry
  // once with poison and once with its start values (every other output
  // with its start values both times), the state left as it was. Where an
  // output the task wrote differs, the task reads filled on entry: a
  // finding, and true. An element left unwritten is no dependence.
  bool reads_on_entry(int task, Arg filled, int step);

 private:
  // One call of task with the buffers as they are: no sentinels set, no
  // check made (a check's own calls, whose inputs differ from a host's on
  // purpose).
  void plain_call(int task, const std::string& label);
  // The outputs of a task at their start values: the stress, Pw and state
  // variables the step starts from; the matrix is the latest one already.
  void fill_start_values(int task);

  void invoke();
  void check(int task, const std::string& name, const std::vector<Arg>& owned,
             const std::array<Buffer, kArguments>& before);

  UserModFunction entry_;
  const Report& report_;
  int n_stat_;
  std::array<Buffer, kArguments> b_;
  std::array<double, kComponents> increment_{};
  bool aborted_ = false, stopped_ = false, strs_dep_ = false, tangent_ = false;
};

} // namespace soillab::probing
