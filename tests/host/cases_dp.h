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
#pragma once

#include "stress_case.h"

namespace soilhost {

struct DpExpectation {
  StressCase input;
  double sig[6];   // expected Sig after TaskStress
  double pw;       // expected Pw
  int iplastic;    // expected iPlastic
};

// Props of the worked cases: G, nu, Alpha, Beta, C.
#define SOIL_DP_PROPS {1000, 0.25, 0.5, 0.2, 10, 0, 0, 0, 0, 0}

inline const DpExpectation kDpCases[] = {
    {{"regular_return", 1, 0, SOIL_DP_PROPS, {-100, -50, -30, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
     {-88.74047594350625, -55.76882574885817, -42.58016567099894, 0, 0, 0}, 0, 1},
    {{"regular_return_axes_swapped", 1, 0, SOIL_DP_PROPS, {-30, -100, -50, 0, 0, 0}, 0,
      {0, 0, 0, 0, 0, 0}},
     {-42.58016567099894, -88.74047594350625, -55.76882574885817, 0, 0, 0}, 0, 1},
    {{"apex", 1, 0, SOIL_DP_PROPS, {30, 30, 30, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
     {20, 20, 20, 0, 0, 0}, 0, 2},
    {{"apex_by_strain", 1, 0, SOIL_DP_PROPS, {0, 0, 0, 0, 0, 0}, 0,
      {0.006, 0.006, 0.006, 0, 0, 0}},
     {20, 20, 20, 0, 0, 0}, 0, 2},
    // Elastic: SigStart + D66 dStrain = (-10 + 0.3, -10 + 0.1, -10 + 0.1, 0.2, 0, 0).
    {{"elastic", 1, 0, SOIL_DP_PROPS, {-10, -10, -10, 0, 0, 0}, 0,
      {1e-4, 0, 0, 2e-4, 0, 0}},
     {-9.7, -9.9, -9.9, 0.2, 0, 0}, 0, 0},
    // Undrained: Pw = PwStart + BulkWater (sum of the normal strains), BulkWater
    // from TaskElasticStiffness: (2000/3)(1.495/0.010000000000000009 - 1.25/0.5).
    {{"undrained_pw", 1, 1, SOIL_DP_PROPS, {-10, -10, -10, 0, 0, 0}, 5,
      {1e-4, 0, 0, 2e-4, 0, 0}},
     {-9.7, -9.9, -9.9, 0.2, 0, 0},
     5 + (2000.0 / 3.0) * (1.495 / 0.010000000000000009 - 1.25 / 0.5) * 1e-4, 0},
    // f = Alpha 0 + 0 - C is exactly the tolerance 0.000001 at zero stress: elastic.
    {{"f_at_tolerance", 1, 0, {1000, 0.25, 0.5, 0.2, -0.000001, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
     {0, 0, 0, 0, 0, 0}, 0, 0},
};

#undef SOIL_DP_PROPS

} // namespace soilhost
