// A plain stress update of both models, written straight from their
// algorithms, step by step and without any shortcut: the elastic trial
// through the full 6x6 matrix, the cyclic Jacobi decomposition on the full
// 3x3 matrix with its accumulated rotations, the back-rotation as two
// general matrix products, and the Mohr-Coulomb return attempt by attempt.
// It is the yardstick of the benchmark (time against it in the same
// process) and of the agreement test (results against it); it is not part
// of any deliverable.
#pragma once

namespace plain {

// TaskStress of model 1 or 2 with the entry point's 31 arguments, read and
// written as the library reads and writes them; Props must hold what the
// library's TaskInitState stored. Any other task or model does nothing.
// Warnings of the return go to the static units' log (none is open in the
// benchmark and the tests, so they are dropped).
void user_mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* iStep, const int* iTer,
              const int* iElement, const int* iPoint, const void* HostArg8, const void* HostArg9, const void* HostArg10,
              const void* HostArg11, const void* HostArg12, double* Props, const double* SigStart,
              const double* PwStart, const double* StateVarStart, const double* dStrain, double* D66, double* BulkWater,
              double* Sig, double* Pw, double* StateVar, int* iPlastic, int* nStat, int* NonSym, int* StrsDep,
              int* TimeDep, int* Tangent, const int* OutputDir, const int* OutputDirLen, int* AbortFlag);

} // namespace plain
