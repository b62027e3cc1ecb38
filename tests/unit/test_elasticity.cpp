// Shared elasticity: the isotropic matrix, the water stiffness and the
// excess pore pressure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "elasticity.h"
#include "usrlib.h"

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
    {"nu_0_495", 600, 0.495, 2 * 600 * 0.505 / 0.010000000000000009, 2 * 600 * 0.495 / 0.010000000000000009, 0.0},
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

// The terms a huge G overflows: for nu = 0.3 the water stiffness
// (2G/3)(149.4999999999999 - 3.25) = 97.5 G before D11 = 3.5 G; for
// nu = 0.495 the water stiffness is 0 and D11 = 101 G is the largest.
struct OverflowCase {
  const char* name;
  double G, nu;
  bool finite;
};
const OverflowCase kOverflowCases[] = {
    {"worked", 1000, 0.3, true},
    {"water_just_finite", 1.84e306, 0.3, true},
    {"water_overflows", 1.85e306, 0.3, false},
    {"d11_just_finite", 1.77e306, 0.495, true},
    {"d11_overflows", 1.79e306, 0.495, false},
    {"G_infinite", std::numeric_limits<double>::infinity(), 0.3, false},
};

TEST(Elasticity, TermsAreFiniteUpToTheirOverflow) {
  for (const OverflowCase& c : kOverflowCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(soil::elastic_terms_finite(c.G, c.nu), c.finite);
  }
}

TEST(Elasticity, ExcessPorePressure) {
  const double dStrain[6] = {1e-3, -2e-3, 5e-4, 7, 7, 7};
  EXPECT_EQ(soil::excess_pw(1, 10.0, 2000.0, dStrain), 10.0 + 2000.0 * (1e-3 - 2e-3 + 5e-4));
  for (int drained : {0, 2, -1}) EXPECT_EQ(soil::excess_pw(drained, 10.0, 2000.0, dStrain), 10.0);
}

// The short elastic trial against the full 6x6 product it stands for: the
// same bits for finite strains (signed zeros included), and NaN wherever the
// full product gives NaN for non-finite ones.
TEST(Elasticity, TrialStressMatchesFullProduct) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  auto full = [](double G, double nu, const double* S0, const double* e, double* S) {
    double D[36], dS[6];
    soil::elastic_d66(G, nu, D);
    soil::matvec(D, 6, e, 6, dS);
    soil::addvec(S0, dS, 1.0, 1.0, 6, S);
  };
  auto check = [&](double G, double nu, const double* S0, const double* e) {
    double want[6], got[6];
    full(G, nu, S0, e, want);
    soil::elastic_trial_stress(G, nu, S0, e, got);
    for (int i = 0; i < 6; ++i) {
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_EQ(std::memcmp(&want[i], &got[i], sizeof(double)), 0) << i << ": " << want[i] << " vs " << got[i];
      }
    }
  };
  // Hand-picked: zeros of both signs in stress and strain, and non-finite strains.
  struct TrialCase {
    const char* name;
    double S0[6], e[6];
  };
  const TrialCase kTrials[] = {
      {"all_zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"negative_zeros", {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}, {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}},
      {"cancelling", {-3500e-3, 0, 0, -1000e-3, 0, 0}, {1e-3, 0, 0, 1e-3, -0.0, 0}},
      {"inf_shear", {1, 2, 3, 4, 5, 6}, {1e-3, 0, 0, inf, 0, 0}},
      {"inf_normal", {1, 2, 3, 4, 5, 6}, {0, -inf, 0, 0, 0, 0}},
      {"nan_normal", {1, 2, 3, 4, 5, 6}, {0, 0, nan, 0, 0, 0}},
      {"nan_shear", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, nan}},
  };
  for (const TrialCase& c : kTrials) {
    SCOPED_TRACE(c.name);
    check(1000.0, 0.3, c.S0, c.e);
  }
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> stress(-500.0, 500.0), strain(-1e-2, 1e-2), nu(-0.99, 0.49), G(1.0, 1e5);
  for (int n = 0; n < 20000; ++n) {
    double S0[6], e[6];
    for (int i = 0; i < 6; ++i) {
      S0[i] = stress(rng);
      e[i] = (n % 7 == i) ? 0.0 : strain(rng); // some exact zeros
    }
    check(G(rng), nu(rng), S0, e);
  }
}

} // namespace
