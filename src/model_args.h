// Arguments 1 to 28 of the entry point plus AbortFlag, as the entry point
// hands them to a model routine. One declaration keeps the two model routines
// and their caller in step.
#pragma once

#define SOIL_MODEL_PARAMETERS                                                                                          \
  const int &IDTask, const int &iModel, const int &iUndrained, const int &iStep, const int &iTer, const int &iElement, \
      const int &iPoint, const void *HostArg8, const void *HostArg9, const void *HostArg10, const void *HostArg11,     \
      const void *HostArg12, double *Props, const double *SigStart, const double &PwStart,                             \
      const double *StateVarStart, const double *dStrain, double *D66, double &BulkWater, double *Sig, double &Pw,     \
      double *StateVar, int &iPlastic, int &nStat, int &NonSym, int &StrsDep, int &TimeDep, int &Tangent,              \
      int &AbortFlag
