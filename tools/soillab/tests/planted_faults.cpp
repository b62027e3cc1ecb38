// The example plug-in with one planted fault, for the tests of probe (and of
// a tangent check): the example's own entry point is built under another
// name (User_Mod=clean_User_Mod) and this one wraps it. Without a fault
// definition it is the clean build, the same library through the wrapper.
//
//   PLANTED_CRASH_ON_NONFINITE  TaskStress dies (SIGSEGV) on a non-finite increment
//   PLANTED_HANG_ON_LARGE_STEP  TaskStress never returns for a step above kLargeStep
//   PLANTED_WRITE_PAST_STATE    TaskStress writes StateVar one past nStat
//   PLANTED_WRITE_NOT_OWNED     TaskStress keeps its tangent in D66, which it does not own
//   PLANTED_NAN_PARAMETER       kappa = 0 is accepted and the stress is NaN, no AbortFlag
//   PLANTED_ELASTIC_TANGENT     TaskStiffness answers the elastic matrix, Tangent still 1
//   PLANTED_ABORT_ON_COARSE_STEP TaskStress sets AbortFlag for an increment above kCoarseStep in any component,
//                               as a model whose own substepping gives up on a coarse step
#include <cmath>
#include <csignal>
#include <limits>

#include "mcc.h"
#include "mcc_model.h"

#undef User_Mod

extern "C" {

MCC_API void MCC_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* iStep,
                               const int* iTer, const int* iElement, const int* iPoint, const void* HostArg8,
                               const void* HostArg9, const void* HostArg10, const void* HostArg11,
                               const void* HostArg12, double* Props, const double* SigStart, const double* PwStart,
                               const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater,
                               double* Sig, double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym,
                               int* StrsDep, int* TimeDep, int* Tangent, const int* OutputDir, const int* OutputDirLen,
                               int* AbortFlag) {
  int task = *IDTask;
#if defined(PLANTED_CRASH_ON_NONFINITE)
  if (task == mcc::TaskStress)
    for (int i = 0; i < mcc::kComponents; ++i)
      if (!std::isfinite(dStrain[i])) std::raise(SIGSEGV);
#endif
#if defined(PLANTED_HANG_ON_LARGE_STEP)
  constexpr double kLargeStep = 1e3;
  if (task == mcc::TaskStress)
    for (int i = 0; i < mcc::kComponents; ++i)
      if (std::fabs(dStrain[i]) > kLargeStep)
        for (volatile bool forever = true; forever;) {
        }
#endif
#if defined(PLANTED_NAN_PARAMETER)
  if (*iModel == mcc::kModelMCC && Props[0] == 0.0 && task != mcc::TaskStateCount && task != mcc::TaskAttributes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (task == mcc::TaskInitState) {
      StateVar[0] = std::fmax(Props[5], -(SigStart[0] + SigStart[1] + SigStart[2]) / 3.0);
      StateVar[1] = Props[4];
      StateVar[2] = 0.0;
    } else if (task == mcc::TaskStress) {
      for (int i = 0; i < mcc::kComponents; ++i) Sig[i] = nan;
      *Pw = *PwStart;
      for (int i = 0; i < mcc::kStateVars; ++i) StateVar[i] = StateVarStart[i];
      *iPlastic = 0;
    } else if (task == mcc::TaskStiffness || task == mcc::TaskElasticStiffness) {
      for (int i = 0; i < mcc::kD66; ++i) D66[i] = nan;
      *BulkWater = 0.0;
    }
    return;
  }
#endif
#if defined(PLANTED_ELASTIC_TANGENT)
  if (task == mcc::TaskStiffness) task = mcc::TaskElasticStiffness;
#endif
#if defined(PLANTED_ABORT_ON_COARSE_STEP)
  constexpr double kCoarseStep = 0.02;
  if (task == mcc::TaskStress)
    for (int i = 0; i < mcc::kComponents; ++i)
      if (std::fabs(dStrain[i]) > kCoarseStep) {
        *AbortFlag = 1;
        return;
      }
#endif
  clean_User_Mod(&task, iModel, iUndrained, iStep, iTer, iElement, iPoint, HostArg8, HostArg9, HostArg10, HostArg11,
                 HostArg12, Props, SigStart, PwStart, StateVarStart, dStrain, D66, BulkWater, Sig, Pw, StateVar,
                 iPlastic, nStat, NonSym, StrsDep, TimeDep, Tangent, OutputDir, OutputDirLen, AbortFlag);
#if defined(PLANTED_WRITE_PAST_STATE)
  if (task == mcc::TaskStress && *AbortFlag == 0) StateVar[mcc::kStateVars] = 0.0;
#endif
#if defined(PLANTED_WRITE_NOT_OWNED)
  if (task == mcc::TaskStress && *AbortFlag == 0) {
    int stiffness = mcc::TaskStiffness;
    clean_User_Mod(&stiffness, iModel, iUndrained, iStep, iTer, iElement, iPoint, HostArg8, HostArg9, HostArg10,
                   HostArg11, HostArg12, Props, SigStart, PwStart, StateVarStart, dStrain, D66, BulkWater, Sig, Pw,
                   StateVar, iPlastic, nStat, NonSym, StrsDep, TimeDep, Tangent, OutputDir, OutputDirLen, AbortFlag);
  }
#endif
}

} // extern "C"
