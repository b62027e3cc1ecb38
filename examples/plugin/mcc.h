// The host's calling interface as a model author needs it: the entry point,
// its task codes, and the catalogue a host reads to show parameter and state
// variable names. Self-contained: copy this folder and build it.
//
// Every argument is passed by address; the host owns every array. Integers
// are 32-bit, reals 64-bit. Stresses are positive in tension, strains
// positive in extension. Vectors hold six components: the normal components
// along axes 1, 2, 3, then the shears of the pairs 1-2, 2-3, 3-1 (engineering
// shear strains, twice the tensor component). D66 is stored column by column:
// element (i, j), 1-based, at (i - 1) + 6 (j - 1).
#pragma once

// A 32-bit Windows host calls with the standard call convention (the callee
// removes its 124 bytes of arguments); every other host uses the platform's own.
#if defined(_WIN32) && defined(__i386__)
#define MCC_CALL __attribute__((stdcall))
#else
#define MCC_CALL
#endif

// Which names a library exports is decided by the export lists beside this
// header (mcc.map natively, mcc32.def and mcc64.def on Windows).
#if defined(_WIN32)
#define MCC_API
#else
#define MCC_API __attribute__((visibility("default")))
#endif

// Task codes (IDTask), in the order a host first calls them: 4, 5, 1, then
// 3 (or 6) and 2 for every step; for a C source, as MCC_TASK_... below.
#ifdef __cplusplus
namespace mcc {

constexpr int TaskInitState = 1;        // check Props, initialise StateVar from SigStart
constexpr int TaskStress = 2;           // Sig, Pw, StateVar, iPlastic at the end of the step
constexpr int TaskStiffness = 3;        // D66 (the tangent), BulkWater
constexpr int TaskStateCount = 4;       // nStat
constexpr int TaskAttributes = 5;       // NonSym, StrsDep, TimeDep, Tangent
constexpr int TaskElasticStiffness = 6; // D66 (elastic), BulkWater

constexpr int kModelMCC = 1; // the library's one model
constexpr int kComponents = 6;
constexpr int kD66 = 36;
constexpr int kCatalogueTextLength = 255;

} // namespace mcc

extern "C" {
#else
enum {
  MCC_TASK_INIT_STATE = 1,
  MCC_TASK_STRESS = 2,
  MCC_TASK_STIFFNESS = 3,
  MCC_TASK_STATE_COUNT = 4,
  MCC_TASK_ATTRIBUTES = 5,
  MCC_TASK_ELASTIC_STIFFNESS = 6,
  MCC_COMPONENTS = 6,
  MCC_D66 = 36,
  MCC_CATALOGUE_TEXT_LENGTH = 255
};
#endif

// Arguments 8 to 12 are host values a model never reads.
MCC_API void MCC_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* iStep,
                               const int* iTer, const int* iElement, const int* iPoint, const void* HostArg8,
                               const void* HostArg9, const void* HostArg10, const void* HostArg11,
                               const void* HostArg12, double* Props, const double* SigStart, const double* PwStart,
                               const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater,
                               double* Sig, double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym,
                               int* StrsDep, int* TimeDep, int* Tangent, const int* OutputDir, const int* OutputDirLen,
                               int* AbortFlag);

// The catalogue. TextLen is the only argument passed by value; no query
// writes more than min(TextLen, 255) characters. Model names and parameter
// texts are length-prefixed (character 1 holds the length, the text and
// blanks follow); state-variable texts are plain and blank-padded.
MCC_API void MCC_CALL GetModelCount(int* nModels);
MCC_API void MCC_CALL GetModelName(const int* iModel, char* TextOut, int TextLen);
MCC_API void MCC_CALL GetParamCount(const int* iModel, int* nParams);
MCC_API void MCC_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen);
MCC_API void MCC_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen);
MCC_API void MCC_CALL GetStateVarCount(const int* iModel, int* nStateVars);
MCC_API void MCC_CALL GetStateVarName(const int* iModel, const int* iStateVar, char* TextOut, int TextLen);
MCC_API void MCC_CALL GetStateVarUnit(const int* iModel, const int* iStateVar, char* TextOut, int TextLen);

#ifdef __cplusplus
} // extern "C"
#endif
