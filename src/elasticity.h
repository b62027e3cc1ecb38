// Isotropic elasticity and pore-water stiffness shared by both models, and
// the tasks the two models answer alike (TaskStiffness, TaskStateCount,
// TaskAttributes, TaskElasticStiffness).
#pragma once

#include <cmath>

namespace soil {

constexpr double nu_u = 0.495; // undrained Poisson's ratio behind the water stiffness

// An elastic trial is decided from its invariants or principal bounds when
// its yield functions stay below zero by this share of the values involved:
// far more than the decomposition and the return's own rounding can move them.
constexpr double kDecisionMargin = 1e-9;

constexpr int kAbort = 1; // AbortFlag: the host stops the calculation

// The end of TaskStress: a result with a NaN or an infinity in Sig or Pw (or
// in BulkWater, where the model writes it) is a failure, and AbortFlag = 1
// tells the host so; the outputs stay as computed and a finite result leaves
// AbortFlag as passed. One test of their sum decides: a NaN or an infinity
// anywhere makes it non-finite (so do finite values summing beyond the
// largest double, stresses beyond 1e307, no result either).
inline void abort_unless_finite(const double* Sig, const double& Pw, const double& BulkWater, int& AbortFlag) {
  const double sum = ((Sig[0] + Sig[1]) + (Sig[2] + Sig[3])) + ((Sig[4] + Sig[5]) + (Pw + BulkWater));
  if (!std::isfinite(sum)) AbortFlag = kAbort;
}

// 6x6 isotropic stiffness for engineering shear strains, column by column.
void elastic_d66(const double& G, const double& nu, double* D66);
// SigStart + D dStrain with the isotropic D of elastic_d66, to the bit the
// same as elastic_d66, matvec and addvec; Sig may be SigStart.
void elastic_trial_stress(const double& G, const double& nu, const double* SigStart, const double* dStrain,
                          double* Sig);
// Bulk stiffness of the pore water: undrained minus drained bulk modulus.
double water_stiffness(const double& G, const double& nu);
// True when every entry of elastic_d66 and the water stiffness are finite for
// this G and nu: a G near the top of the double range overflows them, and
// the stress update would hand back NaN as if it were a result.
bool elastic_terms_finite(const double& G, const double& nu);
// Excess pore pressure at the end of a step; PwStart unless undrained (iUndrained = 1).
double excess_pw(const int& iUndrained, const double& PwStart, const double& BulkWater, const double* dStrain);

// Tasks 3 and 6: D66 from Props 1 and 2, BulkWater (0 unless undrained).
void elastic_stiffness_task(const double* Props, const int& iUndrained, double* D66, double& BulkWater);
// Task 4: no state variables.
void state_count_task(int& nStat);
// Task 5: symmetric, stress- and time-independent, not a tangent.
void attributes_task(int& NonSym, int& StrsDep, int& TimeDep, int& Tangent);

} // namespace soil
