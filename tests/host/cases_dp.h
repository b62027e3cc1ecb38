// Model 1 (Drucker-Prager) material-point cases. With G = 1000, nu = 0.25
// (K = 1666.6666666666667), Alpha = 0.5, Beta = 0.2, C = 10:
// - trial principal stresses -100, -50, -30: P = -60, Q = 62.44997998398398,
//   f = 22.44997998398398, dLambda = f/(3G + K Alpha Beta) = 0.007089467363363362,
//   P' = P - K Beta dLambda = -62.36315578778779 (below the apex bound 20),
//   Q' = Q - 3G dLambda = 41.18157789389389, and the principal stresses
//   P' + (Sigk - P) Q'/Q = -88.74047594350625, -55.76882574885817, -42.58016567099894;
// - hydrostatic trial 30: f = 5, P' = 29.473684210526315 > 20, so the apex 20.
// D11 = 2G(1 - nu)/(1 - 2nu) = 3000 and D12 = 1000 for these parameters, so
// an equal volumetric strain e on all three axes gives 5000 e on each.
// With Alpha = 0 the cone is a cylinder Q = C and the apex bound C/Alpha is
// +inf: from the same trial dLambda = f/3G with f = Q - C, so Q' = C = 10
// and P' = P - K Beta f/3G = -60 - f/9 = -65.827775553775998, the principal
// stresses P' + (Sigk - P) C/Q = -72.232901705979483, -64.226494015725127,
// -61.023930939623384.
#pragma once

#include <cmath>

#include "stress_case.h"

namespace soilhost {

struct DpExpectation {
  StressCase input;
  double sig[6]; // expected Sig after TaskStress
  double pw;     // expected Pw
  int iplastic;  // expected iPlastic
};

// Props of the worked cases: G, nu, Alpha, Beta, C.
#define SOIL_DP_PROPS \
  { 1000, 0.25, 0.5, 0.2, 10, 0, 0, 0, 0, 0 }

inline const DpExpectation kDpCases[] = {
    {{"regular_return", 1, 0, SOIL_DP_PROPS, {-100, -50, -30, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
     {-88.74047594350625, -55.76882574885817, -42.58016567099894, 0, 0, 0},
     0,
     1},
    {{"regular_return_axes_swapped", 1, 0, SOIL_DP_PROPS, {-30, -100, -50, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
     {-42.58016567099894, -88.74047594350625, -55.76882574885817, 0, 0, 0},
     0,
     1},
    {{"apex", 1, 0, SOIL_DP_PROPS, {30, 30, 30, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}}, {20, 20, 20, 0, 0, 0}, 0, 2},
    {{"apex_by_strain", 1, 0, SOIL_DP_PROPS, {0, 0, 0, 0, 0, 0}, 0, {0.006, 0.006, 0.006, 0, 0, 0}},
     {20, 20, 20, 0, 0, 0},
     0,
     2},
    // Elastic: SigStart + D66 dStrain = (-10 + 0.3, -10 + 0.1, -10 + 0.1, 0.2, 0, 0).
    {{"elastic", 1, 0, SOIL_DP_PROPS, {-10, -10, -10, 0, 0, 0}, 0, {1e-4, 0, 0, 2e-4, 0, 0}},
     {-9.7, -9.9, -9.9, 0.2, 0, 0},
     0,
     0},
    // Undrained: Pw = PwStart + BulkWater (sum of the normal strains), BulkWater
    // from TaskElasticStiffness: (2000/3)(1.495/0.010000000000000009 - 1.25/0.5).
    {{"undrained_pw", 1, 1, SOIL_DP_PROPS, {-10, -10, -10, 0, 0, 0}, 5, {1e-4, 0, 0, 2e-4, 0, 0}},
     {-9.7, -9.9, -9.9, 0.2, 0, 0},
     5 + (2000.0 / 3.0) * (1.495 / 0.010000000000000009 - 1.25 / 0.5) * 1e-4,
     0},
    // f = Alpha 0 + 0 - C is exactly the tolerance 0.000001 at zero stress: elastic.
    {{"f_at_tolerance",
      1,
      0,
      {1000, 0.25, 0.5, 0.2, -0.000001, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      0,
      {0, 0, 0, 0, 0, 0}},
     {0, 0, 0, 0, 0, 0},
     0,
     0},
    // Alpha = 0 is accepted: a cylinder, never the apex.
    {{"cylinder_return",
      1,
      0,
      {1000, 0.25, 0, 0.2, 10, 0, 0, 0, 0, 0},
      {-100, -50, -30, 0, 0, 0},
      0,
      {0, 0, 0, 0, 0, 0}},
     {-72.232901705979483, -64.226494015725127, -61.023930939623384, 0, 0, 0},
     0,
     1},
};

// Parameter sets TaskInitState rejects, Props 1 to 5 (G, nu, Alpha, Beta,
// C), with the message the box shows. The checks run in the order nu, G,
// Alpha, Beta, C, then whether the stiffness terms of G are finite.
struct DpRejectCase {
  const char* name;
  double props[5];
  const char* message;
};

constexpr double kDpInf = HUGE_VAL;
inline const double kDpNaN = std::nan("");

inline const DpRejectCase kDpRejectCases[] = {
    // A cone that opens the wrong way; -0 gives the apex bound C/Alpha = -inf.
    {"Alpha_negative", {1000, 0.25, -0.5, 0.2, 10}, " Invalid value for \"Alpha\" (param 3)"},
    {"Alpha_minus_zero", {1000, 0.25, -0.0, 0.2, 10}, " Invalid value for \"Alpha\" (param 3)"},
    {"Alpha_nan", {1000, 0.25, kDpNaN, 0.2, 10}, " Invalid value for \"Alpha\" (param 3)"},
    {"Beta_inf", {1000, 0.25, 0.5, kDpInf, 10}, " Invalid value for \"Beta\" (param 4)"},
    {"C_nan", {1000, 0.25, 0.5, 0.2, kDpNaN}, " Invalid value for \"C\" (param 5)"},
    // D11 = 2G (1 - nu)/(1 - 2 nu) = 3G overflows.
    {"G_overflows_elastic_matrix", {1e308, 0.25, 0.5, 0.2, 10}, " Invalid value for \"G\" (param 1)"},
    // nu = 0: D11 = 2G = 2e307 is finite, the water stiffness
    // (2G/3)(1.495/0.01 - 1) = 99 G is not.
    {"G_overflows_water_stiffness", {1e307, 0, 0.5, 0.2, 10}, " Invalid value for \"G\" (param 1)"},
    // nu = 0.495: D11 = 101 G and K = 99.67 G are finite, the water stiffness
    // is 0, but the divisor 3G + K Alpha Beta = 102.67 G of the return is not.
    {"G_overflows_return_divisor", {1.77e306, 0.495, 1, 1, 10}, " Invalid value for \"G\" (param 1)"},
    // The first invalid parameter in the order of the checks is named.
    {"nu_before_Alpha", {1000, 0.6, -0.5, kDpNaN, kDpNaN}, " Invalid value for \"nu\" (param 2)"},
    {"G_before_Alpha", {0, 0.25, -0.5, kDpNaN, kDpNaN}, " Invalid value for \"G\" (param 1)"},
    {"Alpha_before_Beta", {1000, 0.25, -0.5, kDpNaN, kDpNaN}, " Invalid value for \"Alpha\" (param 3)"},
    {"Beta_before_C", {1000, 0.25, 0.5, kDpNaN, kDpNaN}, " Invalid value for \"Beta\" (param 4)"},
    {"Alpha_before_huge_G", {1e308, 0.25, -0.5, 0.2, 10}, " Invalid value for \"Alpha\" (param 3)"},
};

// Accepted as they are, with Props 10 = K/G of the stored nu.
inline const DpRejectCase kDpAcceptCases[] = {
    {"Alpha_zero", {1000, 0.25, 0, 0.2, 10}, ""},
    {"Alpha_subnormal", {1000, 0.25, 5e-324, 0.2, 10}, ""},
    {"Beta_negative", {1000, 0.25, 0.5, -0.3, 10}, ""},
    {"C_negative", {1000, 0.25, 0.5, 0.2, -10}, ""},
    {"G_huge_but_finite_terms", {1e300, 0.25, 0.5, 0.2, 10}, ""},
};

#undef SOIL_DP_PROPS

} // namespace soilhost
