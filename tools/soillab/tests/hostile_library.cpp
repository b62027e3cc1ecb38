// A library that misbehaves on purpose, one fault at a time, for the tests
// that soillab meets each with a message, the right exit status and no
// files left behind. One model, "HOSTILE", isotropic linear elastic:
// E [kPa], nu [-]; one state variable, the volumetric strain. The fault is
// the environment variable SOILLAB_HOSTILE (none: a well-behaved library):
//   crash        SIGSEGV in TaskStress from step 2
//   exit         exit(7) in TaskStress from step 2
//   exit0_init   exit(0) in TaskInitState
//   exit0_all    exit(0) in every call, after a line with a NUL in it
//   hang         TaskStress never returns from step 2
//   chdir        TaskInitState changes the working folder to /
//   overrun      GetModelName writes 4096 bytes into its 255
//   latin1       the name, a unit and the state variable in Latin-1
//   nul_padded   the model's name padded with NULs within its length
//   huge_models  GetModelCount answers 10^9
//   huge_params  GetParamCount answers 10^9
//   nan_matrix   TaskElasticStiffness and TaskStiffness return D66(6,6) NaN
//   nan_stress   TaskStress returns a NaN sig11 from step 2, without AbortFlag
//   fork         TaskStateCount leaves a helper process that sleeps 2 s
//   fork_exit    TaskInitState forks a helper that calls exit(0) at once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <csignal>
#include <unistd.h>

#include "UsrMod.h"
#include "plugin_basics.h"

namespace {

constexpr int kHugeCount = 1000000000;
constexpr int kOverrun = 4096;
constexpr int kFaultStep = 2;
constexpr unsigned kHelperSeconds = 2;

bool fault(const char* name) {
  const char* chosen = std::getenv("SOILLAB_HOSTILE");
  return chosen && std::strcmp(chosen, name) == 0;
}

using test_plugin::put;

void elastic(double E, double nu, double* D66) {
  test_plugin::elastic(E, nu, D66);
  if (fault("nan_matrix")) D66[35] = std::numeric_limits<double>::quiet_NaN();
}

} // namespace

extern "C" {

SOIL_API void SOIL_CALL User_Mod(const int* IDTask, const int*, const int*, const int* iStep, const int*, const int*,
                                 const int*, const void*, const void*, const void*, const void*, const void*,
                                 double* Props, const double* SigStart, const double*, const double* StateVarStart,
                                 const double* dStrain, double* D66, double* BulkWater, double* Sig, double*,
                                 double* StateVar, int* iPlastic, int* nStat, int* NonSym, int* StrsDep, int* TimeDep,
                                 int* Tangent, const int*, const int*, int* AbortFlag) {
  if (fault("exit0_all")) {
    static const char kRefusal[] = "refused\0 at once\n";
    std::fwrite(kRefusal, 1, sizeof kRefusal - 1, stdout);
    std::exit(0);
  }
  const double E = Props[0], nu = Props[1];
  switch (*IDTask) {
    case soil::TaskInitState:
      if (fault("exit0_init")) std::exit(0);
      if (fault("chdir") && chdir("/") != 0) return;
      if (fault("fork_exit") && fork() == 0) std::exit(0);
      *AbortFlag = E > 0.0 && nu > -1.0 && nu < 0.5 ? 0 : 1;
      StateVar[0] = 0.0;
      break;
    case soil::TaskStress: {
      if (*iStep >= kFaultStep) {
        if (fault("crash")) std::raise(SIGSEGV);
        if (fault("exit")) std::exit(7);
        while (fault("hang")) pause();
      }
      elastic(E, nu, D66);
      for (int i = 0; i < 6; ++i) {
        Sig[i] = SigStart[i];
        for (int j = 0; j < 6; ++j) Sig[i] += D66[i + 6 * j] * dStrain[j];
      }
      if (*iStep >= kFaultStep && fault("nan_stress")) Sig[0] = std::numeric_limits<double>::quiet_NaN();
      StateVar[0] = StateVarStart[0] + dStrain[0] + dStrain[1] + dStrain[2];
      *iPlastic = 0;
      break;
    }
    case soil::TaskStiffness:
    case soil::TaskElasticStiffness:
      elastic(E, nu, D66);
      *BulkWater = 0.0;
      break;
    case soil::TaskStateCount:
      if (fault("fork") && fork() == 0) {
        sleep(kHelperSeconds);
        _exit(0);
      }
      *nStat = 1;
      break;
    case soil::TaskAttributes: *NonSym = 0, *StrsDep = 0, *TimeDep = 0, *Tangent = 0; break;
    default: break;
  }
}

SOIL_API void SOIL_CALL GetModelCount(int* nModels) { *nModels = fault("huge_models") ? kHugeCount : 1; }
SOIL_API void SOIL_CALL GetModelName(const int*, char* TextOut, int TextLen) {
  if (fault("overrun")) {
    std::memset(TextOut, 'x', kOverrun);
    TextOut[0] = 7;
    return;
  }
  if (fault("nul_padded")) {
    const char padded[] = "HOSTILE\0\0\0\0";
    TextOut[0] = static_cast<char>(sizeof padded - 1);
    std::memcpy(TextOut + 1, padded, sizeof padded - 1);
    return;
  }
  put(fault("latin1") ? "Mod\xe8le" : "HOSTILE", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetParamCount(const int*, int* nParams) { *nParams = fault("huge_params") ? kHugeCount : 2; }
SOIL_API void SOIL_CALL GetParamName(const int*, const int* iParam, char* TextOut, int TextLen) {
  put(*iParam == 1 ? "E" : "nu", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetParamUnit(const int*, const int* iParam, char* TextOut, int TextLen) {
  put(*iParam == 1 ? "kPa" : fault("latin1") ? "\xb0" : "-", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetStateVarCount(const int*, int* nStateVars) { *nStateVars = 1; }
// Padded with blanks, no length.
SOIL_API void SOIL_CALL GetStateVarName(const int*, const int*, char* TextOut, int TextLen) {
  const std::string name = fault("latin1") ? "\xb0T" : "eps_v";
  std::memcpy(TextOut, name.data(), std::min(name.size(), static_cast<std::size_t>(TextLen)));
}
SOIL_API void SOIL_CALL GetStateVarUnit(const int*, const int*, char* TextOut, int TextLen) {
  const std::string unit = fault("latin1") ? "\xb0" : "-";
  std::memcpy(TextOut, unit.data(), std::min(unit.size(), static_cast<std::size_t>(TextLen)));
}

} // extern "C"
