/* A model author's plug-in written in C against the example plug-in's
 * header and built by its CMake function: a stress-dependent elastic
 * model, Young's modulus E = K pa (p'/pa)^n at the step's start, Poisson's
 * ratio nu. Props: 1 K, 2 n, 3 nu, 4 pa. No state variables. Not a
 * deliverable: it shows that a C source builds and links (pow is libm's). */
#include <math.h>
#include <string.h>

#include "mcc.h"

/* An isotropic elastic plug-in whose stiffness follows the mean stress at the start of the step.
   User_Mod switches on IDTask: the initial state is checked first, and the stress and stiffness
   tasks then build their matrix through the same helper, so both see the same moduli for the same
   SigStart. Nothing is kept between calls; each result depends on the arguments alone. The
   catalogue functions below describe the one model and its parameters through put_text. */
enum { PARAMS = 4 };

/* Order matters: entry k describes Props[k], which the stiffness and the parameter check read by
   position; the units below run parallel. */
static const char* const kParamNames[PARAMS] = {"K", "n", "nu", "pa"};
static const char* const kParamUnits[PARAMS] = {"-", "-", "-", "F/L^2#"};

/* Stresses are tension positive, so the minus sign makes compression a positive p, as pow needs
   for a fractional exponent. */
static double mean_stress(const double* sig) { return -(sig[0] + sig[1] + sig[2]) / 3.0; }

/* D66 column by column, engineering shears, at the mean stress p. */
static void stiffness(const double* props, double p, double* D) {
  /* With K = 100, n = 0.5, pa = 100 and p = 400, E = 100 * 100 * 2 = 20000. */
  const double E = props[0] * props[3] * pow(p / props[3], props[1]), nu = props[2];
  /* The divisors vanish at nu = -1 and nu = 0.5, the limits that the initial check excludes. For E
     = 20000 and nu = 0.25 both lambda and G are 8000, so a normal diagonal term is 24000. */
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), G = E / (2 * (1 + nu));
  int i, j;
  for (i = 0; i < MCC_D66; ++i) D[i] = 0.0;
  for (i = 0; i < 3; ++i)
    for (j = 0; j < 3; ++j) D[i + MCC_COMPONENTS * j] = lambda + (i == j ? 2 * G : 0.0);
  for (i = 3; i < MCC_COMPONENTS; ++i) D[i + MCC_COMPONENTS * i] = G;
}

/* Length-prefixed (model and parameter texts) or blank-padded. */
static void put_text(const char* text, int prefixed, char* out, int length) {
  /* The text, plus its length byte when prefixed, must fit in room. No terminating zero is
     written: "nu" prefixed becomes a byte of value 2, then n, u and blanks. */
  const int n = (int)strlen(text), room = length < MCC_CATALOGUE_TEXT_LENGTH ? length : MCC_CATALOGUE_TEXT_LENGTH;
  memset(out, ' ', (size_t)room);
  if (prefixed) {
    out[0] = (char)n;
    memcpy(out + 1, text, (size_t)n);
  } else {
    memcpy(out, text, (size_t)n);
  }
}

MCC_API void MCC_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* iStep,
                               const int* iTer, const int* iElement, const int* iPoint, const void* HostArg8,
                               const void* HostArg9, const void* HostArg10, const void* HostArg11,
                               const void* HostArg12, double* Props, const double* SigStart, const double* PwStart,
                               const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater,
                               double* Sig, double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym,
                               int* StrsDep, int* TimeDep, int* Tangent, const int* OutputDir, const int* OutputDirLen,
                               int* AbortFlag) {
  double D[MCC_D66];
  int i, j;
  (void)iModel, (void)iUndrained, (void)iStep, (void)iTer, (void)iElement, (void)iPoint, (void)HostArg8;
  (void)HostArg9, (void)HostArg10, (void)HostArg11, (void)HostArg12, (void)StateVarStart, (void)StateVar;
  (void)OutputDir, (void)OutputDirLen;
  switch (*IDTask) {
    case MCC_TASK_INIT_STATE:
      /* Written as a negated conjunction so that a NaN in a tested value is refused too.
         Acceptance leaves AbortFlag as the caller set it. */
      if (!(Props[0] > 0 && Props[2] > -1 && Props[2] < 0.5 && Props[3] > 0 && mean_stress(SigStart) > 0))
        *AbortFlag = 1;
      return;
    case MCC_TASK_STRESS:
      /* The matrix stays fixed over the increment, so the stress is linear in dStrain and smaller
         steps follow the changing modulus more closely. It goes into the local D, leaving the
         caller's D66 untouched. */
      stiffness(Props, mean_stress(SigStart), D);
      for (i = 0; i < MCC_COMPONENTS; ++i) {
        Sig[i] = SigStart[i];
        for (j = 0; j < MCC_COMPONENTS; ++j) Sig[i] += D[i + MCC_COMPONENTS * j] * dStrain[j];
      }
      *Pw = *PwStart;
      *iPlastic = 0;
      return;
    /* Without plasticity the two matrices coincide. */
    case MCC_TASK_STIFFNESS:
    case MCC_TASK_ELASTIC_STIFFNESS:
      stiffness(Props, mean_stress(SigStart), D66);
      *BulkWater = 0.0;
      return;
    case MCC_TASK_STATE_COUNT: *nStat = 0; return;
    case MCC_TASK_ATTRIBUTES:
      *NonSym = 0;
      *StrsDep = 1;
      *TimeDep = 0;
      *Tangent = 0;
      return;
    default: return;
  }
}

MCC_API void MCC_CALL GetModelCount(int* nModels) { *nModels = 1; }
MCC_API void MCC_CALL GetModelName(const int* iModel, char* TextOut, int TextLen) {
  put_text(*iModel == 1 ? "NLE" : "?", 1, TextOut, TextLen);
}
/* An unknown model has no parameters. */
MCC_API void MCC_CALL GetParamCount(const int* iModel, int* nParams) { *nParams = *iModel == 1 ? PARAMS : 0; }
MCC_API void MCC_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  (void)iModel;
  /* iParam counts from 1, hence the shift; an index out of range gives "?". */
  put_text(*iParam >= 1 && *iParam <= PARAMS ? kParamNames[*iParam - 1] : "?", 1, TextOut, TextLen);
}
MCC_API void MCC_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  (void)iModel;
  put_text(*iParam >= 1 && *iParam <= PARAMS ? kParamUnits[*iParam - 1] : "?", 1, TextOut, TextLen);
}
MCC_API void MCC_CALL GetStateVarCount(const int* iModel, int* nStateVars) {
  (void)iModel;
  *nStateVars = 0;
}
MCC_API void MCC_CALL GetStateVarName(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  (void)iModel, (void)iStateVar;
  /* With no state variables, every index gets the placeholder, here blank-padded without a length
     byte. */
  put_text("?", 0, TextOut, TextLen);
}
MCC_API void MCC_CALL GetStateVarUnit(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  (void)iModel, (void)iStateVar;
  put_text("?", 0, TextOut, TextLen);
}
