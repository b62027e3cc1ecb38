// Host calling interface: the entry point through which the host makes every
// computational call, its task codes and calling conventions.
//
// Every argument is passed by address; the host owns every array. Integers
// are 32-bit, reals 64-bit. Stress and strain vectors hold six components:
// the normal components along axes 1, 2, 3, then the shear components of the
// axis pairs 1-2, 2-3 and 3-1 (engineering shear strains). Stresses are
// positive in tension, strains positive in extension. D66 is stored column by
// column: element (i, j), 1-based, at (i - 1) + 6 (j - 1).
#pragma once

#include <cstdint>

// The 32-bit Windows deliverables use the standard call convention (the
// callee removes its arguments); everywhere else the platform's own.
#if defined(_WIN32) && defined(__i386__)
#define SOIL_CALL __attribute__((stdcall))
#else
#define SOIL_CALL
#endif

// Functions the host may see. Whether a deliverable actually exports one, and
// under which name, is decided by its definition in exports/.
#if defined(_WIN32)
#define SOIL_API
#else
#define SOIL_API __attribute__((visibility("default")))
#endif

namespace soil {

// Task codes (IDTask).
constexpr int TaskInitState = 1;
constexpr int TaskStress = 2;
constexpr int TaskStiffness = 3;
constexpr int TaskStateCount = 4;
constexpr int TaskAttributes = 5;
constexpr int TaskElasticStiffness = 6;

constexpr int kModelDP = 1; // Drucker-Prager
constexpr int kModelMC = 2; // Mohr-Coulomb with tension cut-off

constexpr int kPropsDumped = 100; // Props positions written by the first call
constexpr int kComponents = 6;    // stress and strain components: 11, 22, 33, 12, 23, 31

// The first material point, logged by the entry point and by model 1: the
// host's test iElement + iPoint = 2, summed wide so that extreme numbers
// cannot overflow.
inline bool is_first_point(const int& iElement, const int& iPoint) {
  return static_cast<long long>(iElement) + iPoint == 2;
}

} // namespace soil

extern "C" {

// Arguments 8 to 12 are host values the library never reads; it only hands
// their addresses on to the model routine.
SOIL_API void SOIL_CALL User_Mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* iStep,
                                 const int* iTer, const int* iElement, const int* iPoint, const void* HostArg8,
                                 const void* HostArg9, const void* HostArg10, const void* HostArg11,
                                 const void* HostArg12, double* Props, const double* SigStart, const double* PwStart,
                                 const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater,
                                 double* Sig, double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym,
                                 int* StrsDep, int* TimeDep, int* Tangent, const int* OutputDir,
                                 const int* OutputDirLen, int* AbortFlag);

} // extern "C"

// Pointer type of the entry point, for hosts that resolve it at run time.
using UserModFunction = decltype(&User_Mod);
