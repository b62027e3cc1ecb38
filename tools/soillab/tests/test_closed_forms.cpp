// The closed forms, the invariants and the yield functions soillab checks
// the models against, with their references worked by hand.
#include <cmath>

#include <gtest/gtest.h>

#include "core/closed_forms.h"

namespace soillab {
namespace {

constexpr double kTight = 1e-14; // relative: the references are exact surds, evaluated to 40 digits

struct ClosedFormCase {
  const char* name;
  double computed, expected;
};

// Parameters of the issue: model 2 G 1000, nu 0.3, C 10, Phi 30, Psi 0;
// model 1 Alpha 0.5, C 10; p0 100. With sin 30 = 1/2 and cos 30 = sqrt(3)/2:
// compression q = 4 (50 + 5 sqrt 3) = 200 + 20 sqrt 3, extension a third of it;
// DP compression 60 / (5/6) = 72, extension 60 / (7/6) = 360/7.
// Undrained: K/Ku = (1.3/0.4) / (1.495/0.01) = 1/46, so
// q = 6 (50 + 5 sqrt 3) / (5/2 - 1/46) = 46 (50 + 5 sqrt 3) / 19 and
// Pw = -q (1 - 1/46) / 3 = -15 q / 46.
// Oedometer, nu 0.2, p0 0, strain 0.1: K = 4000/3, p' = 400/3, axial stress
// (3 p' 3/2 + 20 sqrt 3) / (5/2) = 240 + 8 sqrt 3, lateral (3 p' - axial)/2 = 80 - 4 sqrt 3.
const ClosedFormCase kCases[] = {
    {"mc_compression", mc_triaxial_q(10, 30, 100, false), 234.6410161513775458705489268},
    {"mc_extension", mc_triaxial_q(10, 30, 100, true), 78.21367205045918195684964228},
    {"dp_compression", dp_triaxial_q(10, 0.5, 100, false), 72.0},
    {"dp_extension", dp_triaxial_q(10, 0.5, 100, true), 51.42857142857142857142857143},
    {"mc_undrained_q", mc_undrained_q(1000, 0.3, 10, 30, 100), 142.0195624074127251321743504},
    {"mc_undrained_pw", mc_undrained_pw(1000, 0.3, 142.0195624074127251321743504), -46.31072687198241036918728819},
    {"mc_oedometer_lateral", mc_oedometer_lateral(1000, 0.2, 10, 30, 0, 0.1), 73.07179676972449082589021463},
};

TEST(ClosedForms, WorkedValues) {
  for (const ClosedFormCase& c : kCases) EXPECT_NEAR(c.computed, c.expected, kTight * std::fabs(c.expected)) << c.name;
}

// Paths with p' = p0 + r |q| (compression) or p0 - r |q| (extension): r = 1/3
// is the standard test; r = 0 holds p': 6 (50 + 5 sqrt 3) / (3 - 1/2) = 120 +
// 12 sqrt 3 and 6 (50 + 5 sqrt 3) / (3 + 1/2) = (600 + 60 sqrt 3) / 7; r = -1/3
// (dq/dp' = -3) in compression gives 3 - (1/2)(1 - 2) = 7/2 too. Model 1:
// 60 / (1 -+ 0.5 r): 60 with p' held, 90 along dq/dp' = 1.5.
const ClosedFormCase kPathCases[] = {
    {"mc_standard_compression", mc_path_q(10, 30, 100, false, 1.0 / 3.0), 234.6410161513775458705489268},
    {"mc_standard_extension", mc_path_q(10, 30, 100, true, 1.0 / 3.0), 78.21367205045918195684964228},
    {"mc_constant_p_compression", mc_path_q(10, 30, 100, false, 0.0), 140.7846096908265297646348716},
    {"mc_constant_p_extension", mc_path_q(10, 30, 100, true, 0.0), 100.5604354934475101232434522},
    {"mc_slope_minus_3", mc_path_q(10, 30, 100, false, -1.0 / 3.0), 100.5604354934475101232434522},
    {"dp_standard_compression", dp_path_q(10, 0.5, 100, false, 1.0 / 3.0), 72.0},
    {"dp_constant_p", dp_path_q(10, 0.5, 100, true, 0.0), 60.0},
    {"dp_slope_1_5", dp_path_q(10, 0.5, 100, false, 1.0 / 1.5), 90.0},
};

TEST(ClosedForms, StressPathsWorkedValues) {
  for (const ClosedFormCase& c : kPathCases)
    EXPECT_NEAR(c.computed, c.expected, kTight * std::fabs(c.expected)) << c.name;
}

TEST(ClosedForms, APathAlongOrAwayFromTheSurfaceNeverFails) {
  // Model 2's compression line has the slope 6 sin Phi / (3 - sin Phi) = 1.2;
  // model 1's the slope Alpha = 0.5. Paths no steeper never meet them.
  EXPECT_TRUE(std::isnan(mc_path_q(10, 30, 100, false, 1.0 / 1.1)));
  EXPECT_TRUE(std::isnan(mc_path_q(10, 30, 100, false, 1.0)));
  EXPECT_TRUE(std::isnan(dp_path_q(10, 0.5, 100, false, 1.0 / 0.4)));
  EXPECT_FALSE(std::isnan(mc_path_q(10, 30, 100, false, 1.0 / 1.3)));
}

TEST(ClosedForms, UndrainedWithoutFrictionIsTheUndrainedStrength) {
  // Phi = 0: q = 2 C whatever the water stiffness, and Pw = -(1 - K/Ku) q / 3.
  EXPECT_NEAR(mc_undrained_q(1000, 0.3, 10, 0, 100), 20.0, kTight * 20.0);
}

TEST(Invariants, TriaxialStateReadAsGeotechnicalUsersReadIt) {
  // Axial -300, lateral -100 (tension positive): p' = 500/3, q = 200.
  const Invariants inv = invariants({-300, -100, -100, 0, 0, 0});
  EXPECT_DOUBLE_EQ(inv.p, 500.0 / 3.0);
  EXPECT_DOUBLE_EQ(inv.q, 200.0);
  EXPECT_DOUBLE_EQ(inv.principal[0], -300.0);
  EXPECT_DOUBLE_EQ(inv.principal[2], -100.0);
}

TEST(Invariants, PureShearGivesRootThreeTau) {
  const Invariants inv = invariants({0, 0, 0, 10, 0, 0});
  EXPECT_NEAR(inv.q, 10.0 * std::sqrt(3.0), kTight * 20.0);
  EXPECT_NEAR(inv.principal[0], -10.0, kTight * 10.0);
  EXPECT_NEAR(inv.principal[2], 10.0, kTight * 10.0);
}

TEST(YieldFunctions, ZeroOnTheFailureStates) {
  std::array<double, kProps> mc{}, dp{};
  mc[0] = 1000, mc[1] = 0.3, mc[2] = 10, mc[3] = 30, mc[5] = 5;
  dp[0] = 1000, dp[1] = 0.25, dp[2] = 0.5, dp[3] = 0.2, dp[4] = 10;
  const double q = 200 + 20 * std::sqrt(3.0);
  const std::vector<double> f_mc = yield_values(OurModel::MC, mc, {-100 - q, -100, -100, 0, 0, 0});
  EXPECT_NEAR(f_mc[0], 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(f_mc[1], -105.0); // largest principal stress -100 against the cut-off 5
  const std::vector<double> f_dp = yield_values(OurModel::DP, dp, {-172, -100, -100, 0, 0, 0});
  EXPECT_NEAR(f_dp[0], 0.0, 1e-12);
}

TEST(YieldFunctions, CutOffLimitedToTheApex) {
  // Tens 100 lies beyond the apex C / tan Phi = 10 sqrt 3: the cut-off sits there.
  std::array<double, kProps> mc{};
  mc[2] = 10, mc[3] = 30, mc[5] = 100;
  EXPECT_NEAR(yield_values(OurModel::MC, mc, {0, 0, 0, 0, 0, 0})[1], -10 * std::sqrt(3.0), 1e-12);
}

} // namespace
} // namespace soillab
