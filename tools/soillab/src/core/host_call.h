// The 31 arguments of one entry-point call, held by value so that a call can
// be made, recorded and made again through another build.
#pragma once

#include <array>

#include "UsrMod.h"
#include "core/calling_convention.h"

namespace soillab {

constexpr int kProps = 100;         // the host's parameter array of a point
constexpr int kMaxStateVars = 64;   // state variables soillab can carry for a point
constexpr int kMaxOutputDir = 1024; // characters of the log directory
using soil::kComponents;            // 11, 22, 33, 12, 23, 31, as the interface defines them
constexpr int kD66 = 36;
constexpr int kEntryArguments = 31;

struct HostCall {
  int IDTask = 0, iModel = 0, iUndrained = 0, iStep = 0, iTer = 0, iElement = 1, iPoint = 1;
  std::array<double, 5> host_values{}; // the host's own values, arguments 8 to 12: passed, never read by the library
  std::array<double, kProps> Props{};
  std::array<double, kComponents> SigStart{};
  double PwStart = 0.0;
  std::array<double, kMaxStateVars> StateVarStart{};
  std::array<double, kComponents> dStrain{};
  std::array<double, kD66> D66{};
  double BulkWater = 0.0;
  std::array<double, kComponents> Sig{};
  double Pw = 0.0;
  std::array<double, kMaxStateVars> StateVar{};
  int iPlastic = 0, nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0;
  std::array<int, kMaxOutputDir> OutputDir{};
  int OutputDirLen = 0;
  int AbortFlag = 0;

  // The arguments' addresses in their order, for a caller that pushes them itself.
  std::array<void*, kEntryArguments> arguments() {
    return {&IDTask,
            &iModel,
            &iUndrained,
            &iStep,
            &iTer,
            &iElement,
            &iPoint,
            &host_values[0],
            &host_values[1],
            &host_values[2],
            &host_values[3],
            &host_values[4],
            Props.data(),
            SigStart.data(),
            &PwStart,
            StateVarStart.data(),
            dStrain.data(),
            D66.data(),
            &BulkWater,
            Sig.data(),
            &Pw,
            StateVar.data(),
            &iPlastic,
            &nStat,
            &NonSym,
            &StrsDep,
            &TimeDep,
            &Tangent,
            OutputDir.data(),
            &OutputDirLen,
            &AbortFlag};
  }

  // A 32-bit Windows build calls through the stack-balance check, which
  // throws InputError for an entry point that is not standard call.
  void invoke(UserModFunction entry) {
    if constexpr (kConventionChecked) {
      call_balanced(reinterpret_cast<void*>(entry), arguments().data(), kEntryArguments, "User_Mod");
      return;
    }
    entry(&IDTask, &iModel, &iUndrained, &iStep, &iTer, &iElement, &iPoint, &host_values[0], &host_values[1],
          &host_values[2], &host_values[3], &host_values[4], Props.data(), SigStart.data(), &PwStart,
          StateVarStart.data(), dStrain.data(), D66.data(), &BulkWater, Sig.data(), &Pw, StateVar.data(), &iPlastic,
          &nStat, &NonSym, &StrsDep, &TimeDep, &Tangent, OutputDir.data(), &OutputDirLen, &AbortFlag);
  }
};

// The protocol's name of a task ("TaskStress"), "a task out of range" for
// any other number: a text that outlives every call, as a marked call needs.
constexpr const char* task_label(int task) {
  constexpr const char* kNames[] = {"TaskInitState",  "TaskStress",     "TaskStiffness",
                                    "TaskStateCount", "TaskAttributes", "TaskElasticStiffness"};
  return task >= 1 && task <= 6 ? kNames[task - 1] : "a task out of range";
}

// Sees every call a material point makes: before with the inputs, after
// with the outputs (the same record, changed by the call).
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void before(const HostCall& call) = 0;
  virtual void after(const HostCall& call) = 0;
};

} // namespace soillab
