// One material point driven through the entry point as the host drives it:
// TaskInitState, TaskElasticStiffness, then TaskStress with the D66 and
// BulkWater of the stiffness call. Plain data and one driver, shared by the
// native host tests and the Windows host program.
#pragma once

#include <string>

#include "host_library.h"

namespace soilhost {

struct StressCase {
  const char* name;
  int iModel;
  int iUndrained;
  double props[10]; // Props 1 to 10 before TaskInitState
  double sig_start[6];
  double pw_start;
  double d_strain[6];
};

struct StressResult {
  int abort_flag;   // after TaskInitState, or after TaskStress where that ran
  double props[10]; // after TaskInitState
  double d66[36];
  double bulk_water; // after TaskStress
  double sig[6];
  double pw;
  int iplastic;
};

inline StressResult run_stress_case(UserModFunction entry, const StressCase& sc, const std::string& output_dir,
                                    int iElement = 1, int iPoint = 1) {
  Call c;
  c.iModel = sc.iModel;
  c.iUndrained = sc.iUndrained;
  c.iElement = iElement;
  c.iPoint = iPoint;
  c.set_output_dir(output_dir);
  for (int k = 0; k < 10; ++k) c.Props[k] = sc.props[k];
  for (int k = 0; k < 6; ++k) {
    c.SigStart[k] = sc.sig_start[k];
    c.dStrain[k] = sc.d_strain[k];
  }
  c.PwStart = sc.pw_start;

  StressResult r{};
  c.IDTask = TaskInitState;
  c.invoke(entry);
  r.abort_flag = c.AbortFlag;
  for (int k = 0; k < 10; ++k) r.props[k] = c.Props[k];
  if (c.AbortFlag != 0) return r;
  c.IDTask = TaskElasticStiffness;
  c.invoke(entry);
  for (int k = 0; k < 36; ++k) r.d66[k] = c.D66[k];
  c.IDTask = TaskStress;
  c.invoke(entry);
  r.bulk_water = c.BulkWater;
  for (int k = 0; k < 6; ++k) r.sig[k] = c.Sig[k];
  r.pw = c.Pw;
  r.iplastic = c.iPlastic;
  r.abort_flag = c.AbortFlag;
  return r;
}

} // namespace soilhost
