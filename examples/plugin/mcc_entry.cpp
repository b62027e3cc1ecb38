// The host's side of the model: the entry point hands each task to the
// physics in mcc_model and writes only the arguments that task names; the
// catalogue answers from fixed tables. No exception, allocation or text
// formatting here: a host may call from anywhere, often.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mcc.h"
#include "mcc_model.h"

namespace mcc {
namespace {

constexpr int kUndrained = 1;

State read_state(const double* StateVarStart) { return {StateVarStart[0], StateVarStart[1], StateVarStart[2]}; }

void write_state(const State& s, double* StateVar) {
  StateVar[0] = s.pc;
  StateVar[1] = s.e;
  StateVar[2] = s.epsv_p;
}

// TaskStiffness and TaskElasticStiffness: D66 and BulkWater, or AbortFlag.
void matrix_task(const int task, const Params& m, const int& iUndrained, const double* SigStart,
                 const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater, int* AbortFlag) {
  const State s0 = read_state(StateVarStart);
  const bool done =
      task == TaskStiffness ? stiffness(m, SigStart, s0, dStrain, D66) : elastic_stiffness(m, SigStart, s0, D66);
  if (!done) {
    *AbortFlag = 1;
    return;
  }
  *BulkWater = iUndrained == kUndrained ? water_stiffness(m, SigStart, s0) : 0.0;
}

void stress_task(const Params& m, const int& iUndrained, const double* SigStart, const double* PwStart,
                 const double* StateVarStart, const double* dStrain, double* Sig, double* Pw, double* StateVar,
                 int* iPlastic, int* AbortFlag) {
  const State s0 = read_state(StateVarStart);
  double sig[kComponents];
  State s1{};
  int plastic = 0;
  double pw = *PwStart;
  if (iUndrained == kUndrained) pw += water_stiffness(m, SigStart, s0) * (dStrain[0] + dStrain[1] + dStrain[2]);
  if (!std::isfinite(pw) || !stress_update(m, SigStart, s0, dStrain, sig, s1, plastic, nullptr)) {
    *AbortFlag = 1;
    return;
  }
  std::memcpy(Sig, sig, sizeof sig);
  *Pw = pw;
  write_state(s1, StateVar);
  *iPlastic = plastic;
}

} // namespace
} // namespace mcc

extern "C" {

void MCC_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* /*iStep*/,
                       const int* /*iTer*/, const int* /*iElement*/, const int* /*iPoint*/, const void* /*HostArg8*/,
                       const void* /*HostArg9*/, const void* /*HostArg10*/, const void* /*HostArg11*/,
                       const void* /*HostArg12*/, double* Props, const double* SigStart, const double* PwStart,
                       const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater, double* Sig,
                       double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym, int* StrsDep, int* TimeDep,
                       int* Tangent, const int* /*OutputDir*/, const int* /*OutputDirLen*/, int* AbortFlag) {
  using namespace mcc;
  if (*iModel != kModelMCC) {
    // A model this library does not have: the host is told to stop.
    *AbortFlag = 1;
    return;
  }
  switch (*IDTask) {
    case TaskStateCount: *nStat = kStateVars; return;
    case TaskAttributes:
      // The consistent tangent of an associated return with a pressure-dependent
      // modulus fixed over the step is not symmetric.
      *NonSym = 1;
      *StrsDep = 1;
      *TimeDep = 0;
      *Tangent = 1;
      return;
    default: break;
  }
  Params m{};
  const bool valid = read_params(Props, m);
  switch (*IDTask) {
    case TaskInitState: {
      State s{};
      if (!valid || !initial_state(m, SigStart, s)) {
        *AbortFlag = 1;
        return;
      }
      write_state(s, StateVar);
      return;
    }
    case TaskStress:
      if (!valid) {
        *AbortFlag = 1;
        return;
      }
      stress_task(m, *iUndrained, SigStart, PwStart, StateVarStart, dStrain, Sig, Pw, StateVar, iPlastic, AbortFlag);
      return;
    case TaskStiffness:
    case TaskElasticStiffness:
      if (!valid) {
        *AbortFlag = 1;
        return;
      }
      matrix_task(*IDTask, m, *iUndrained, SigStart, StateVarStart, dStrain, D66, BulkWater, AbortFlag);
      return;
    default: return; // not a task: nothing is written
  }
}

} // extern "C"

// The catalogue.
namespace mcc {
namespace {

struct Text {
  const char* name;
  const char* unit;
};
constexpr const char* kModelName = "MCC";
constexpr Text kParamTexts[kParams] = {{"kappa", "-"}, {"lambda", "-"}, {"M", "-"},
                                       {"nu", "-"},    {"e0", "-"},     {"pc0", "F/L^2"}};
constexpr Text kStateVarTexts[kStateVars] = {{"pc", "F/L^2"}, {"e", "-"}, {"epsv_p", "-"}};
constexpr Text kUnknown = {"?", "?"};
constexpr char kBlank = ' ';

// Blank-padded text, at most min(TextLen, 255) characters; length-prefixed
// when asked: character 1 holds the text's length.
void put_text(const char* text, bool prefixed, char* TextOut, int TextLen) {
  if (TextLen <= 0) return;
  char work[kCatalogueTextLength];
  std::memset(work, kBlank, sizeof work);
  const int room = prefixed ? kCatalogueTextLength - 1 : kCatalogueTextLength;
  const int n = std::min(static_cast<int>(std::strlen(text)), room);
  if (prefixed) work[0] = static_cast<char>(n);
  std::memcpy(work + (prefixed ? 1 : 0), text, static_cast<std::size_t>(n));
  std::memcpy(TextOut, work, static_cast<std::size_t>(std::min(TextLen, kCatalogueTextLength)));
}

const Text& param_text(const int& iModel, const int& iParam) {
  return iModel == kModelMCC && iParam >= 1 && iParam <= kParams ? kParamTexts[iParam - 1] : kUnknown;
}

const Text& state_var_text(const int& iModel, const int& iStateVar) {
  return iModel == kModelMCC && iStateVar >= 1 && iStateVar <= kStateVars ? kStateVarTexts[iStateVar - 1] : kUnknown;
}

} // namespace
} // namespace mcc

extern "C" {

void MCC_CALL GetModelCount(int* nModels) { *nModels = 1; }

void MCC_CALL GetModelName(const int* iModel, char* TextOut, int TextLen) {
  mcc::put_text(*iModel == mcc::kModelMCC ? mcc::kModelName : "?", true, TextOut, TextLen);
}

void MCC_CALL GetParamCount(const int* iModel, int* nParams) {
  *nParams = *iModel == mcc::kModelMCC ? mcc::kParams : 0;
}

void MCC_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  mcc::put_text(mcc::param_text(*iModel, *iParam).name, true, TextOut, TextLen);
}

void MCC_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  mcc::put_text(mcc::param_text(*iModel, *iParam).unit, true, TextOut, TextLen);
}

void MCC_CALL GetStateVarCount(const int* iModel, int* nStateVars) {
  *nStateVars = *iModel == mcc::kModelMCC ? mcc::kStateVars : 0;
}

void MCC_CALL GetStateVarName(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  mcc::put_text(mcc::state_var_text(*iModel, *iStateVar).name, false, TextOut, TextLen);
}

void MCC_CALL GetStateVarUnit(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  mcc::put_text(mcc::state_var_text(*iModel, *iStateVar).unit, false, TextOut, TextLen);
}

} // extern "C"
