// Principal stresses (prnsig, eig_3, eig_3a) and the back-rotation (carsig):
// closed-form cases, then properties over seeded random stress vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "usrlib.h"

namespace {

constexpr int kWithDirections = 1;
constexpr double kSentinel = -777.25;
constexpr double kRoundingTol = 4e-16; // a few ulp of values of order one
constexpr double kPropertyTol = 1e-12; // relative, for the random vectors
constexpr int kRandomVectors = 4000;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Principal {
  double n[3][3]; // n[k] is the k-th direction
  double s[3];
  double P, Q;
};

Principal run_prnsig(const double* sig, int iOpt = kWithDirections) {
  Principal r{};
  for (auto& v : r.n)
    for (double& x : v) x = kSentinel;
  soil::prnsig(iOpt, sig, r.n[0], r.n[1], r.n[2], r.s[0], r.s[1], r.s[2], r.P, r.Q);
  return r;
}

void expect_axis(const double* n, int axis, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(n[i], i == axis ? 1.0 : 0.0) << what << " component " << i;
}

// Stress vectors whose principal values and directions are exact: no
// rotation runs, so every output is checked for equality.
struct AxisCase {
  const char* name;
  double sig[6];
  double s[3]; // expected ascending values
  int axis[3]; // axis (0-based) of each direction
  double P, Q;
};
// P = sum / 3 (64-bit flavour), Q = sqrt(((s1-s2)^2 + (s2-s3)^2 + (s3-s1)^2) / 2).
const AxisCase kAxisCases[] = {
    {"zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 1, 2}, 0.0, 0.0},
    // (-10, -30, -20): Q = sqrt((400 + 100 + 100) / 2) = sqrt(300).
    {"no_shear", {-10, -30, -20, 0, 0, 0}, {-30, -20, -10}, {1, 2, 0}, -20.0, std::sqrt(300.0)},
    {"hydrostatic", {-7.5, -7.5, -7.5, 0, 0, 0}, {-7.5, -7.5, -7.5}, {0, 1, 2}, -7.5, 0.0},
    // Equal values keep their axis order: (5, 1, 5) sorts to axes 2, 1, 3.
    // Q = sqrt((16 + 0 + 16) / 2) = 4.
    {"ties_keep_axis_order", {5, 1, 5, 0, 0, 0}, {1, 5, 5}, {1, 0, 2}, 11.0 / 3.0, 4.0},
    // Sum 5: sum / 3 = 1.6666666666666667 differs from sum * (1/3) in the
    // last bit, so this pins the 64-bit flavour's division.
    {"mean_by_division", {1, 2, 2, 0, 0, 0}, {1, 2, 2}, {0, 1, 2}, 5.0 / 3.0, 1.0},
};

TEST(Prnsig, ExactCasesWithoutRotation) {
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(c.name);
    const Principal r = run_prnsig(c.sig);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r.s[k], c.s[k]) << k;
      expect_axis(r.n[k], c.axis[k], "direction");
    }
    EXPECT_TRUE(same_bits(r.P, c.P)) << r.P << " vs " << c.P;
    EXPECT_TRUE(same_bits(r.Q, c.Q)) << r.Q << " vs " << c.Q;
  }
}

TEST(Prnsig, PureShearIsOneRotationOfPairOneTwo) {
  // theta = 0, t = 1, cs = sn = 1/sqrt(2): values -tau, tau, 0 on the
  // diagonal, sorted to (-tau, 0, tau); P = 0, Q = sqrt(3) tau.
  constexpr double tau = 2.5;
  const double sig[6] = {0, 0, 0, tau, 0, 0};
  const Principal r = run_prnsig(sig);
  const double h = 1.0 / std::sqrt(2.0);
  const double expected_n[3][3] = {{h, -h, 0}, {0, 0, 1}, {h, h, 0}};
  EXPECT_NEAR(r.s[0], -tau, tau * kRoundingTol);
  EXPECT_NEAR(r.s[1], 0.0, tau * kRoundingTol);
  EXPECT_NEAR(r.s[2], tau, tau * kRoundingTol);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.n[k][i], expected_n[k][i], kRoundingTol) << k << i;
  EXPECT_NEAR(r.P, 0.0, tau * kRoundingTol);
  EXPECT_NEAR(r.Q, std::sqrt(3.0) * tau, tau * kRoundingTol);
}

TEST(Prnsig, GeneralStressToRounding) {
  // Reference from a separate transcription of the rotation steps in Python
  // (IEEE doubles, correctly rounded sqrt): three sweeps of the pairs (1,2),
  // (2,3), (1,3), column step then row step. The library's rotations reach
  // the same decomposition with fewer operations (and set a rotated entry
  // to zero outright), so it agrees to a few units of rounding of the
  // largest value, 44.27.
  const double sig[6] = {-12.5, 3.25, -40, 7.5, -2, 11};
  const Principal r = run_prnsig(sig);
  const double s[3] = {-0x1.6229d97c37879p+5, -0x1.6b3b91a70d9a7p+3, 0x1.97c5ef2fd7708p+2};
  const double n[3][3] = {
      {-0x1.61baf50ef3646p-2, 0x1.80476a63eb8fap-4, 0x1.de131c2aad3a4p-1},
      {0x1.b39b4c3304275p-1, -0x1.8de291c6a58e4p-2, 0x1.6a492566d9f06p-2},
      {0x1.95828c73a1151p-2, 0x1.d5512c6e671e5p-1, 0x1.bdad859cd1cc6p-5},
  };
  const double scale = 44.27;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.s[k], s[k], scale * kRoundingTol) << k;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.n[k][i], n[k][i], kRoundingTol) << k << i;
  }
  EXPECT_NEAR(r.P, -0x1.06aaaaaaaaaacp+4, scale * kRoundingTol);
  EXPECT_NEAR(r.Q, 0x1.6415920b0b19dp+5, scale * kRoundingTol);
}

TEST(Prnsig, ValuesOnlyLeavesDirectionsUntouched) {
  const double sig[6] = {-12.5, 3.25, -40, 7.5, -2, 11};
  const Principal full = run_prnsig(sig, kWithDirections);
  for (const int iOpt : {0, 2, -1}) {
    const Principal r = run_prnsig(sig, iOpt);
    for (const auto& v : r.n)
      for (const double x : v) EXPECT_TRUE(same_bits(x, kSentinel)) << iOpt;
    // Same iteration without V: the same values bit for bit.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(r.s[k], full.s[k])) << iOpt << " " << k;
    EXPECT_TRUE(same_bits(r.P, full.P));
    EXPECT_TRUE(same_bits(r.Q, full.Q));
  }
}

TEST(Prnsig, InputIsNotModified) {
  const double original[6] = {-12.5, 3.25, -40, 7.5, -2, 11};
  double sig[6];
  std::copy(original, original + 6, sig);
  run_prnsig(sig);
  run_prnsig(sig, 0);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_bits(sig[i], original[i]));
}

TEST(Eig3a, FineToleranceAgreesWithStandard) {
  const double sig[6] = {-12.5, 3.25, -40, 7.5, -2, 11};
  double s0[3], s1[3], P0, Q0, P1, Q1;
  soil::eig_3a(0, sig, s0[0], s0[1], s0[2], P0, Q0);
  soil::eig_3a(1, sig, s1[0], s1[1], s1[2], P1, Q1);
  const double scale = 40.0;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s1[k], s0[k], scale * kPropertyTol);
  EXPECT_NEAR(P1, P0, scale * kPropertyTol);
  EXPECT_NEAR(Q1, Q0, scale * kPropertyTol);
}

TEST(Prnsig, NonFiniteInputEndsAfterTheSweepLimit) {
  // NaN never passes the convergence test: the loop must still end.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double sig[6] = {1, 2, 3, nan, 0, 0};
  const Principal r = run_prnsig(sig);
  EXPECT_TRUE(std::isnan(r.P));
}

// ---- Back-rotation ---------------------------------------------------------

TEST(Carsig, EqualValuesGiveHydrostaticStress) {
  // An orthonormal frame with rational components: (1,2,2)/3, (2,1,-2)/3,
  // (2,-2,1)/3.
  const double n1[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  const double n2[3] = {2.0 / 3, 1.0 / 3, -2.0 / 3};
  const double n3[3] = {2.0 / 3, -2.0 / 3, 1.0 / 3};
  constexpr double p = -4.0;
  double sig[6];
  soil::carsig(p, p, p, n1, n2, n3, sig);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sig[i], p, std::fabs(p) * kRoundingTol * 4) << i;
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(sig[i], 0.0, std::fabs(p) * kRoundingTol * 4) << i;
}

TEST(Carsig, UsesDirectionsAsPassed) {
  // Not normalised: sum of s_k n_k n_k^T. 2 (1,1,0)(1,1,0)^T + 3 e3 e3^T.
  const double n1[3] = {1, 1, 0};
  const double n2[3] = {0, 0, 0};
  const double n3[3] = {0, 0, 1};
  double sig[6];
  soil::carsig(2.0, 5.0, 3.0, n1, n2, n3, sig);
  const double expected[6] = {2, 2, 3, 2, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sig[i], expected[i]) << i;
}

TEST(Carsig, ShearFromLowerTriangleInComponentOrder) {
  // Axis-aligned frame permuted: directions e2, e3, e1 carry 1, 2, 3.
  const double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
  double sig[6];
  soil::carsig(1.0, 2.0, 3.0, e2, e3, e1, sig);
  const double expected[6] = {3, 1, 2, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sig[i], expected[i]) << i;
}

// ---- Properties over random stresses ---------------------------------------

TEST(PrincipalProperties, RandomStressVectors) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> component(-1.0, 1.0);
  std::uniform_int_distribution<int> decade(-3, 6);
  for (int trial = 0; trial < kRandomVectors; ++trial) {
    const double scale = std::pow(10.0, decade(rng));
    double sig[6];
    for (double& x : sig) x = scale * component(rng);
    // Every tenth vector with a shear component exactly zero: a skipped pair.
    // With equal normals of pair (1, 2) a rotation of it would be 0 / 0.
    if (trial % 10 == 0) sig[3 + trial % 3] = 0.0;
    if (trial % 30 == 0) sig[1] = sig[0];
    double amax = 0.0;
    for (const double x : sig) amax = std::max(amax, std::fabs(x));
    const double tol = kPropertyTol * amax;
    SCOPED_TRACE(trial);

    const Principal r = run_prnsig(sig);
    ASSERT_LE(r.s[0], r.s[1]);
    ASSERT_LE(r.s[1], r.s[2]);

    // Orthonormal directions.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        const double dot = r.n[a][0] * r.n[b][0] + r.n[a][1] * r.n[b][1] + r.n[a][2] * r.n[b][2];
        ASSERT_NEAR(dot, a == b ? 1.0 : 0.0, kPropertyTol) << a << b;
      }

    // A n_k = s_k n_k with A built from sig.
    const double A[3][3] = {{sig[0], sig[3], sig[5]}, {sig[3], sig[1], sig[4]}, {sig[5], sig[4], sig[2]}};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) {
        const double an = A[i][0] * r.n[k][0] + A[i][1] * r.n[k][1] + A[i][2] * r.n[k][2];
        ASSERT_NEAR(an, r.s[k] * r.n[k][i], tol) << k << i;
      }

    // Invariants: P = trace / 3, Q = sqrt(3 J2).
    const double trace = sig[0] + sig[1] + sig[2];
    ASSERT_NEAR(r.P, trace / 3.0, tol);
    const double j2 = ((sig[0] - sig[1]) * (sig[0] - sig[1]) + (sig[1] - sig[2]) * (sig[1] - sig[2]) +
                       (sig[2] - sig[0]) * (sig[2] - sig[0])) /
                          6.0 +
                      sig[3] * sig[3] + sig[4] * sig[4] + sig[5] * sig[5];
    ASSERT_NEAR(r.Q, std::sqrt(3.0 * j2), tol);

    // Back-rotation reproduces the stress.
    double back[6];
    soil::carsig(r.s[0], r.s[1], r.s[2], r.n[0], r.n[1], r.n[2], back);
    for (int i = 0; i < 6; ++i) ASSERT_NEAR(back[i], sig[i], tol) << i;
    // Element by element M(i, j) = sum over k = 1, 2, 3 of T(i, k) W(k, j),
    // W(k, j) = s_k n_k(j); shear from the lower triangle (2,1), (3,2), (3,1).
    auto m = [&r](int i, int j) {
      return r.n[0][i] * (r.s[0] * r.n[0][j]) + r.n[1][i] * (r.s[1] * r.n[1][j]) + r.n[2][i] * (r.s[2] * r.n[2][j]);
    };
    const double by_element[6] = {m(0, 0), m(1, 1), m(2, 2), m(1, 0), m(2, 1), m(2, 0)};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(back[i], by_element[i]) << i;

    // Values only: the same values, bit for bit.
    const Principal v = run_prnsig(sig, 0);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(same_bits(v.s[k], r.s[k]));
  }
}

} // namespace
