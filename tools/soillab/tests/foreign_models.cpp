// A library of someone else's models behind the same entry point and the
// mixed-case catalogue, for the tests that soillab applies nothing of our
// own models to it. Both models are isotropic linear elastic and keep no
// state variables:
//   1 "LE": E [F/L^2#], nu [-]
//   2 "MC": nu [-], Phi [deg], E [kN/m^2] - our MC's name, but not its
//      parameters; Phi is only stored.
// TaskInitState sets AbortFlag when E is not positive or nu not in (-1, 0.5).
#include <algorithm>
#include <cstring>

#include "UsrMod.h"
#include "plugin_basics.h"

namespace {

constexpr int kModels = 2;
constexpr double kWaterStiffness = 100.0; // BulkWater, in bulk moduli of the skeleton, when undrained

struct Text {
  const char* name;
  const char* unit;
};
constexpr Text kLeParams[] = {{"E", "F/L^2#"}, {"nu", "-"}};
constexpr Text kOtherParams[] = {{"nu", "-"}, {"Phi", "deg"}, {"E", "kN/m^2"}};
constexpr const char* kNames[kModels] = {"LE", "MC"};

bool known(int model) { return model >= 1 && model <= kModels; }
int param_count(int model) { return model == 1 ? 2 : model == 2 ? 3 : 0; }
const Text* params(int model) { return model == 1 ? kLeParams : kOtherParams; }

using test_plugin::elastic;
using test_plugin::put;

} // namespace

extern "C" {

SOIL_API void SOIL_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int*, const int*,
                                 const int*, const int*, const void*, const void*, const void*, const void*,
                                 const void*, double* Props, const double* SigStart, const double* PwStart,
                                 const double*, const double* dStrain, double* D66, double* BulkWater, double* Sig,
                                 double* Pw, double*, int* iPlastic, int* nStat, int* NonSym, int* StrsDep,
                                 int* TimeDep, int* Tangent, const int*, const int*, int* AbortFlag) {
  const bool le = *iModel == 1;
  const double E = le ? Props[0] : Props[2], nu = le ? Props[1] : Props[0];
  switch (*IDTask) {
    case soil::TaskInitState: *AbortFlag = (known(*iModel) && E > 0.0 && nu > -1.0 && nu < 0.5) ? 0 : 1; break;
    case soil::TaskStress: {
      elastic(E, nu, D66);
      double dv = 0.0;
      for (int i = 0; i < 3; ++i) dv += dStrain[i];
      for (int i = 0; i < 6; ++i) {
        Sig[i] = SigStart[i];
        for (int j = 0; j < 6; ++j) Sig[i] += D66[i + 6 * j] * dStrain[j];
      }
      *Pw = *PwStart + (*iUndrained ? *BulkWater * dv : 0.0);
      *iPlastic = 0;
      break;
    }
    case soil::TaskStiffness:
    case soil::TaskElasticStiffness:
      elastic(E, nu, D66);
      *BulkWater = *iUndrained ? kWaterStiffness * E / (3.0 * (1.0 - 2.0 * nu)) : 0.0;
      break;
    case soil::TaskStateCount: *nStat = 0; break;
    case soil::TaskAttributes: *NonSym = 0, *StrsDep = 0, *TimeDep = 0, *Tangent = 0; break;
    default: break;
  }
}

SOIL_API void SOIL_CALL GetModelCount(int* nModels) { *nModels = kModels; }
SOIL_API void SOIL_CALL GetModelName(const int* iModel, char* TextOut, int TextLen) {
  put(known(*iModel) ? kNames[*iModel - 1] : "?", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetParamCount(const int* iModel, int* nParams) { *nParams = param_count(*iModel); }
SOIL_API void SOIL_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  const bool ok = *iParam >= 1 && *iParam <= param_count(*iModel);
  put(ok ? params(*iModel)[*iParam - 1].name : "?", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  const bool ok = *iParam >= 1 && *iParam <= param_count(*iModel);
  put(ok ? params(*iModel)[*iParam - 1].unit : "?", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetStateVarCount(const int*, int* nStateVars) { *nStateVars = 0; }
SOIL_API void SOIL_CALL GetStateVarName(const int*, const int*, char* TextOut, int TextLen) {
  put("", TextOut, TextLen);
}
SOIL_API void SOIL_CALL GetStateVarUnit(const int*, const int*, char* TextOut, int TextLen) {
  put("", TextOut, TextLen);
}

} // extern "C"
