// Shared elasticity: the isotropic matrix, the water stiffness and the
// excess pore pressure.
#include <gtest/gtest.h>

#include "elasticity.h"

namespace {

// D11 = 2G(1 - nu)/(1 - 2nu), D12 = 2G nu/(1 - 2nu); water from nu_u = 0.495,
// whose quotient (1 + nu_u)/(1 - 2 nu_u) is 149.4999999999999 in doubles.
struct ElasticCase {
  const char* name;
  double G, nu, d11, d12, bulk_water;
};
const ElasticCase kCases[] = {
    {"nu_zero", 1000, 0.0, 2000, 0, (2000.0 / 3) * 148.4999999999999},
    {"nu_0_3", 1000, 0.3, 3500, 1500, (2000.0 / 3) * (149.4999999999999 - 3.25)},
    {"nu_0_495", 600, 0.495, 2 * 600 * 0.505 / 0.010000000000000009,
     2 * 600 * 0.495 / 0.010000000000000009, 0.0},
};

TEST(Elasticity, MatrixAndWaterStiffness) {
  for (const ElasticCase& c : kCases) {
    SCOPED_TRACE(c.name);
    double D[36];
    soil::elastic_d66(c.G, c.nu, D);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        const double expected = (i < 3 && j < 3) ? (i == j ? c.d11 : c.d12) : (i == j ? c.G : 0.0);
        EXPECT_NEAR(D[i + 6 * j], expected, 1e-12 * c.d11) << i << "," << j;
        EXPECT_EQ(D[i + 6 * j], D[j + 6 * i]); // symmetric
      }
    const double water = soil::water_stiffness(c.G, c.nu);
    if (c.bulk_water == 0.0)
      EXPECT_EQ(water, 0.0); // the run-time quotient equals the constant exactly
    else
      EXPECT_NEAR(water, c.bulk_water, 1e-12 * c.bulk_water);
  }
}

TEST(Elasticity, ExcessPorePressure) {
  const double dStrain[6] = {1e-3, -2e-3, 5e-4, 7, 7, 7};
  EXPECT_EQ(soil::excess_pw(1, 10.0, 2000.0, dStrain), 10.0 + 2000.0 * (1e-3 - 2e-3 + 5e-4));
  for (int drained : {0, 2, -1}) EXPECT_EQ(soil::excess_pw(drained, 10.0, 2000.0, dStrain), 10.0);
}

} // namespace
