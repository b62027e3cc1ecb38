// Entry point of every computational call from the host. Opens the log on
// the first call, hands the call to the selected model, and logs the first
// material point's attributes and stiffness calls. No numerics here.
#include "UsrMod.h"

#include <atomic>

#include "mymod_mc.h"
#include "mymodel1.h"
#include "usrlib.h"

namespace {

using namespace soil;

// Serialises the first-call set-up so that it runs exactly once even when a
// host calls from several threads; later calls see iounit = 1 and never wait.
std::atomic_flag setup_lock = ATOMIC_FLAG_INIT;

void open_log_and_dump_props(const double* Props, const int* OutputDir, const int& OutputDirLen) {
  while (setup_lock.test_and_set(std::memory_order_acquire)) {
  }
  if (iounit.load(std::memory_order_relaxed) == 0) {
    openlog(OutputDir, OutputDirLen);
    write_free_line({"File 1 opened"});
    wrivec(kLogUnit, "Props", Props, kPropsDumped);
    iounit.store(kLogUnit, std::memory_order_release);
  }
  setup_lock.clear(std::memory_order_release);
}

} // namespace

extern "C" SOIL_API void SOIL_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained,
                                            const int* iStep, const int* iTer, const int* iElement, const int* iPoint,
                                            const void* HostArg8, const void* HostArg9, const void* HostArg10,
                                            const void* HostArg11, const void* HostArg12, double* Props,
                                            const double* SigStart, const double* PwStart, const double* StateVarStart,
                                            const double* dStrain, double* D66, double* BulkWater, double* Sig,
                                            double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym,
                                            int* StrsDep, int* TimeDep, int* Tangent, const int* OutputDir,
                                            const int* OutputDirLen, int* AbortFlag) {
  if (iounit.load(std::memory_order_acquire) == 0) open_log_and_dump_props(Props, OutputDir, *OutputDirLen);

  switch (*iModel) {
    case kModelDP:
      mymodel1(*IDTask, *iModel, *iUndrained, *iStep, *iTer, *iElement, *iPoint, HostArg8, HostArg9, HostArg10,
               HostArg11, HostArg12, Props, SigStart, *PwStart, StateVarStart, dStrain, D66, *BulkWater, Sig, *Pw,
               StateVar, *iPlastic, *nStat, *NonSym, *StrsDep, *TimeDep, *Tangent, *AbortFlag);
      break;
    case kModelMC:
      mymod_mc(*IDTask, *iModel, *iUndrained, *iStep, *iTer, *iElement, *iPoint, HostArg8, HostArg9, HostArg10,
               HostArg11, HostArg12, Props, SigStart, *PwStart, StateVarStart, dStrain, D66, *BulkWater, Sig, *Pw,
               StateVar, *iPlastic, *nStat, *NonSym, *StrsDep, *TimeDep, *Tangent, *AbortFlag);
      break;
    default:
      write_free_line({"invalid model number in UsrMod", *iModel});
      write_free_line({"IDTask: ", *IDTask});
      stop_process("invalid model number in UsrMod");
  }

  if (*IDTask == TaskAttributes && is_first_point(*iElement, *iPoint)) {
    write_free_line({"nStat   : ", *nStat});
    write_free_line({"NonSym  : ", *NonSym});
    write_free_line({"StrsDep : ", *StrsDep});
    write_free_line({"TimeDep : ", *TimeDep});
    write_free_line({"Tangent : ", *Tangent});
  } else if (*IDTask == TaskStiffness && is_first_point(*iElement, *iPoint)) {
    write_free_line({"IDTask: ", *IDTask, " iStep,iTer", *iStep, *iTer});
    flush_log();
  }
}
