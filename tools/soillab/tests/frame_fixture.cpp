// A linear elastic model with an integration error of its own, for the
// tests of verify on a model not ours: behind the mixed-case catalogue, one
// model "Substepped" with E [kPa], nu [-], frame [-] and aniso [-]. frame
// adds frame E dStrain11^2 to Sig11 each step: an error that vanishes as the
// steps are refined and that depends on the frame of axes, as the error norm
// of a model's own substepping may. aniso adds aniso E dStrain11 to it: a
// stiffness that is not isotropic, whatever the step. No state variables.
#include <algorithm>
#include <cstring>

namespace {

constexpr int kN = 6;
constexpr double kWaterStiffness = 100.0; // BulkWater over the skeleton's bulk modulus, when undrained

void elastic(double E, double nu, double* D) {
  const double G = E / (2 * (1 + nu)), lambda = E * nu / ((1 + nu) * (1 - 2 * nu));
  std::fill(D, D + kN * kN, 0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D[i + kN * j] = lambda;
    D[i + kN * i] = lambda + 2 * G;
    D[(i + 3) + kN * (i + 3)] = G;
  }
}

void put_prefixed(const char* text, char* out, int length) {
  std::memset(out, ' ', static_cast<std::size_t>(length));
  const int n = static_cast<int>(std::strlen(text));
  out[0] = static_cast<char>(n);
  std::memcpy(out + 1, text, static_cast<std::size_t>(n));
}

const char* const kParams[][2] = {{"E", "kPa"}, {"nu", "-"}, {"frame", "-"}, {"aniso", "-"}};

} // namespace

#define FIXTURE_API extern "C" __attribute__((visibility("default")))

FIXTURE_API void User_Mod(const int* IDTask, const int*, const int* iUndrained, const int*, const int*, const int*,
                          const int*, const void*, const void*, const void*, const void*, const void*, double* Props,
                          const double* SigStart, const double* PwStart, const double*, const double* dStrain,
                          double* D66, double* BulkWater, double* Sig, double* Pw, double*, int* iPlastic, int* nStat,
                          int* NonSym, int* StrsDep, int* TimeDep, int* Tangent, const int*, const int*,
                          int* AbortFlag) {
  const double E = Props[0], nu = Props[1], frame = Props[2], aniso = Props[3];
  switch (*IDTask) {
    case 1: *AbortFlag = E > 0 && nu > -1 && nu < 0.5 ? 0 : 1; return;
    case 2: {
      double D[kN * kN];
      elastic(E, nu, D);
      for (int i = 0; i < kN; ++i) {
        Sig[i] = SigStart[i];
        for (int j = 0; j < kN; ++j) Sig[i] += D[i + kN * j] * dStrain[j];
      }
      Sig[0] += frame * E * dStrain[0] * dStrain[0] + aniso * E * dStrain[0];
      *Pw = *PwStart + (*iUndrained == 1 ? *BulkWater * (dStrain[0] + dStrain[1] + dStrain[2]) : 0.0);
      *iPlastic = 0;
      return;
    }
    case 3:
    case 6:
      elastic(E, nu, D66);
      D66[0] += aniso * E;
      *BulkWater = *iUndrained == 1 ? kWaterStiffness * E / (3 * (1 - 2 * nu)) : 0.0;
      return;
    case 4: *nStat = 0; return;
    case 5:
      *NonSym = 0;
      *StrsDep = 0;
      *TimeDep = 0;
      *Tangent = 0;
      return;
    default: return;
  }
}

FIXTURE_API void GetModelCount(int* n) { *n = 1; }
FIXTURE_API void GetModelName(const int*, char* out, int length) { put_prefixed("Substepped", out, length); }
FIXTURE_API void GetParamCount(const int*, int* n) { *n = sizeof kParams / sizeof kParams[0]; }
FIXTURE_API void GetParamName(const int*, const int* k, char* out, int) { put_prefixed(kParams[*k - 1][0], out, 255); }
FIXTURE_API void GetParamUnit(const int*, const int* k, char* out, int) { put_prefixed(kParams[*k - 1][1], out, 255); }
