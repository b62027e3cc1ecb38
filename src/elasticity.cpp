// Isotropic elasticity, pore-water stiffness and the tasks both models share.
#include "elasticity.h"

#include <cmath>

#include "UsrMod.h"
#include "usrlib.h"

namespace soil {

namespace {

constexpr int kUndrained = 1; // iUndrained value that means undrained; anything else is drained
constexpr int kD66Entries = kComponents * kComponents;

// D66 is stored column by column: element (i, j), 1-based, at (i-1) + 6(j-1).
inline double& at(double* D66, int i, int j) { return D66[(i - 1) + kComponents * (j - 1)]; }

// (1 + nu) / (1 - 2 nu): the bulk modulus over 2G/3.
inline double bulk_factor(const double& nu) { return (1.0 + nu) / (1.0 - 2.0 * nu); }

// The normal block of the isotropic stiffness: diagonal d11, off-diagonal d12.
struct NormalEntries {
  double d11, d12;
};
inline NormalEntries normal_entries(const double& G, const double& nu) {
  return {2.0 * G * (1.0 - nu) / (1.0 - 2.0 * nu), 2.0 * G * nu / (1.0 - 2.0 * nu)};
}

} // namespace

// Isotropic stiffness for engineering shear strains: the shear diagonal is G, not 2G.
void elastic_d66(const double& G, const double& nu, double* D66) {
  mzeror(D66, kD66Entries);
  const auto [d11, d12] = normal_entries(G, nu);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) at(D66, i, j) = (i == j) ? d11 : d12;
    at(D66, i + 3, i + 3) = G;
  }
}

// The full product adds each row's products with the matrix's zeros too.
// With finite strains these are signed zeros, and adding a zero to a sum
// that started from +0 changes nothing (a zero sum stays +0), so only the
// 12 non-zero products remain, summed in the same order. A non-finite
// strain turns those zeros into NaN: it takes the full product.
void elastic_trial_stress(const double& G, const double& nu, const double* SigStart, const double* dStrain,
                          double* Sig) {
  // The quotients first: they take longest, and the test need not wait.
  const auto [d11, d12] = normal_entries(G, nu);
  // Not finite when any strain is not (or, harmlessly, when finite strains
  // sum beyond the largest double): one test instead of six.
  const double* const e = dStrain;
  if (!std::isfinite(((e[0] + e[1]) + (e[2] + e[3])) + (e[4] + e[5]))) {
    constexpr double one = 1.0;
    double D66[kD66Entries];
    double dSig[kComponents];
    elastic_d66(G, nu, D66);
    matvec(D66, kComponents, dStrain, kComponents, dSig);
    addvec(SigStart, dSig, one, one, kComponents, Sig);
    return;
  }
  const double e1 = e[0], e2 = e[1], e3 = e[2];
  Sig[0] = SigStart[0] + (((0.0 + d11 * e1) + d12 * e2) + d12 * e3);
  Sig[1] = SigStart[1] + (((0.0 + d12 * e1) + d11 * e2) + d12 * e3);
  Sig[2] = SigStart[2] + (((0.0 + d12 * e1) + d12 * e2) + d11 * e3);
  for (int i = 3; i < kComponents; ++i) Sig[i] = SigStart[i] + (0.0 + G * dStrain[i]);
}

// K_u - K, so that skeleton plus water act like a material with Poisson's
// ratio nu_u and the same G. The first quotient is evaluated at run time as
// written: in doubles it is 149.4999999999999, not 149.5.
double water_stiffness(const double& G, const double& nu) {
  return (2.0 * G / 3.0) * (bulk_factor(nu_u) - bulk_factor(nu));
}

bool elastic_terms_finite(const double& G, const double& nu) {
  const auto [d11, d12] = normal_entries(G, nu);
  return std::isfinite(d11) && std::isfinite(d12) && std::isfinite(G) && std::isfinite(water_stiffness(G, nu));
}

double excess_pw(const int& iUndrained, const double& PwStart, const double& BulkWater, const double* dStrain) {
  if (iUndrained != kUndrained) return PwStart;
  return PwStart + BulkWater * (dStrain[0] + dStrain[1] + dStrain[2]);
}

void elastic_stiffness_task(const double* Props, const int& iUndrained, double* D66, double& BulkWater) {
  elastic_d66(Props[0], Props[1], D66);
  BulkWater = (iUndrained == kUndrained) ? water_stiffness(Props[0], Props[1]) : 0.0;
}

void state_count_task(int& nStat) { nStat = 0; }

void attributes_task(int& NonSym, int& StrsDep, int& TimeDep, int& Tangent) {
  NonSym = 0;
  StrsDep = 0;
  TimeDep = 0;
  Tangent = 0;
}

} // namespace soil
