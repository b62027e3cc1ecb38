// Certain bounds on the principal stresses (principal_below, principal_above),
// the closed-form estimate of the extreme values, and the elastic shortcut
// of both stress updates that rests on them: a trial next to the yield
// surface must get the same iPlastic as the decomposed values give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "UsrMod.h"
#include "elasticity.h"
#include "mc_tens.h"
#include "mymod_mc.h"
#include "mymodel1.h"
#include "usrlib.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rounding of the rotated test stresses below: a few ulp of values of 30.
constexpr double kFrameRounding = 1e-13;
// The estimate may be off by some 1e-8 of the largest stress next to two
// equal values (the arc cosine near +-1); elsewhere by rounding.
constexpr double kEstimateTol = 1e-7;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// T diag(s) T^T with the orthonormal frame (1,2,2)/3, (2,1,-2)/3, (2,-2,1)/3.
void in_frame(const double s[3], double* Sig) {
  const double T[3][3] = {{1, 2, 2}, {2, 1, -2}, {2, -2, 1}}; // T[k]: direction k, times 3
  double S[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += s[k] * T[k][i] * T[k][j];
      S[i][j] = sum / 9.0;
    }
  const double v[6] = {S[0][0], S[1][1], S[2][2], S[0][1], S[1][2], S[2][0]};
  std::copy(v, v + 6, Sig);
}

struct BoundCase {
  const char* name;
  double s[3];   // principal values, ascending
  bool rotated;  // in the frame above, else on the axes (shear-free)
  double offset; // bound = smallest - offset (above) and largest + offset (below)
  bool above;    // smallest - offset certain as a lower bound (never when crossed)
  bool below;    // largest + offset certain as an upper bound
};
const BoundCase kBoundCases[] = {
    {"axes_clear", {-30, -20, -10}, false, 1e-9, true, true},
    {"axes_equal_is_not_strict", {-30, -20, -10}, false, 0.0, false, false},
    {"axes_crossed", {-30, -20, -10}, false, -1e-9, false, false},
    {"rotated_clear", {-30, -20, -10}, true, 1e-9, true, true},
    {"rotated_crossed", {-30, -20, -10}, true, -1e-9, false, false},
    // Two values next to the bound: the last minor shrinks with the square
    // of the distance, so certainty needs more room.
    {"two_equal_near", {-20, -20, -10}, true, 1e-9, false, true},
    {"two_equal_clear", {-20, -20, -10}, true, 1e-4, true, true},
    {"two_equal_crossed", {-20, -20, -10}, true, -1e-9, false, false},
    {"hydrostatic_clear", {-5, -5, -5}, true, 1e-4, true, true},
    {"hydrostatic_crossed", {-5, -5, -5}, true, -1e-9, false, false},
};

TEST(PrincipalBounds, CertainOnlyWhenClearOfTheValues) {
  for (const BoundCase& c : kBoundCases) {
    SCOPED_TRACE(c.name);
    double Sig[6] = {c.s[0], c.s[1], c.s[2], 0, 0, 0};
    if (c.rotated) in_frame(c.s, Sig);
    const double scale = std::max(std::fabs(c.s[0]), std::fabs(c.s[2]));
    // Rotated stresses carry rounding: move the bound past it.
    const double offset = c.offset + (c.rotated ? (c.offset > 0 ? 1 : -1) * kFrameRounding * scale : 0);
    EXPECT_EQ(soil::principal_above(Sig, c.s[0] - offset), c.above);
    EXPECT_EQ(soil::principal_below(Sig, c.s[2] + offset), c.below);
  }
}

TEST(PrincipalBounds, UntestableInputIsNeverCertain) {
  const double nan_shear[6] = {-30, -20, -10, kNaN, 0, 0};
  const double huge[6] = {-3e200, -2e200, -1e200, 0, 0, 0};
  const double tiny[6] = {-3e-200, -2e-200, -1e-200, 0, 0, 0};
  EXPECT_FALSE(soil::principal_above(nan_shear, -1e3));
  EXPECT_FALSE(soil::principal_below(nan_shear, 1e3));
  EXPECT_FALSE(soil::principal_below(huge, 0.0));
  EXPECT_FALSE(soil::principal_above(tiny, -6e-200));
  const double fine[6] = {-30, -20, -10, 0, 0, 0};
  EXPECT_FALSE(soil::principal_below(fine, kNaN));
}

TEST(PrincipalBounds, EstimateOfTheExtremeValues) {
  const double cases[][3] = {{-30, -20, -10}, {-20, -20, -10}, {-30, -10, -10}, {-5, -5, -5}, {-100, 0, 100}};
  for (const auto& s : cases) {
    double Sig[6];
    in_frame(s, Sig);
    double lo = 0.0, hi = 0.0;
    soil::principal_range_estimate(Sig, lo, hi);
    const double scale = std::max(std::fabs(s[0]), std::fabs(s[2]));
    EXPECT_NEAR(lo, s[0], kEstimateTol * scale) << s[0] << " " << s[1] << " " << s[2];
    EXPECT_NEAR(hi, s[2], kEstimateTol * scale) << s[0] << " " << s[1] << " " << s[2];
  }
}

// ---- The elastic shortcut next to the yield surface -------------------------

struct Outcome {
  double Sig[6];
  int iPlastic;
};

Outcome stress(int model, double* Props, const double* trial, double* D66) {
  Outcome r{};
  const double dStrain[6] = {0, 0, 0, 0, 0, 0};
  double StateVar[1] = {0.0};
  double BulkWater = 0.0, Pw = 0.0;
  int nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0, AbortFlag = 0;
  auto routine = model == soil::kModelDP ? soil::mymodel1 : soil::mymod_mc;
  routine(soil::TaskStress, model, 0, 1, 1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, Props, trial, 0.0,
          StateVar, dStrain, D66, BulkWater, r.Sig, Pw, StateVar, r.iPlastic, nStat, NonSym, StrsDep, TimeDep, Tangent,
          AbortFlag);
  return r;
}

void init(int model, double* Props) {
  double D66[36], Sig[6], StateVar[1] = {0.0}, BulkWater = 0.0, Pw = 0.0;
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  int iPlastic = 0, nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0, AbortFlag = 0;
  auto routine = model == soil::kModelDP ? soil::mymodel1 : soil::mymod_mc;
  routine(soil::TaskInitState, model, 0, 1, 1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, Props, zero, 0.0,
          StateVar, zero, D66, BulkWater, Sig, Pw, StateVar, iPlastic, nStat, NonSym, StrsDep, TimeDep, Tangent,
          AbortFlag);
  ASSERT_EQ(AbortFlag, 0);
}

// Relative distances from the surface, either side: the shortcut's margin
// is 1e-9 of the stresses, so the nearest ones must take the full path.
constexpr double kOffsets[] = {-1e-3, -1e-6, -1e-8, -1e-11, 1e-11, 1e-8, 1e-6, 1e-3};

TEST(ElasticShortcut, DruckerPragerNextToTheCone) {
  // G, nu, Alpha, Beta, C. Trial principal values P + Q (-1, 0, 1)/sqrt(3):
  // Q exact from the values, f = Alpha P + Q - C.
  double Props[100] = {1000, 0.25, 0.5, 0.2, 10};
  init(soil::kModelDP, Props);
  double D66[36];
  soil::elastic_d66(Props[0], Props[1], D66);
  constexpr double P = -60.0;
  for (const double offset : kOffsets) {
    for (const bool rotated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << (rotated ? " rotated" : ""));
      const double Q = (10.0 - 0.5 * P) * (1.0 + offset);
      const double d = Q / std::sqrt(3.0);
      const double s[3] = {P - d, P, P + d};
      double trial[6] = {s[0], s[1], s[2], 0, 0, 0};
      if (rotated) in_frame(s, trial);
      // The decomposed values decide: on the axes they are the values above.
      double n1[3], n2[3], n3[3], s1, s2, s3, Pd, Qd;
      soil::prnsig(1, trial, n1, n2, n3, s1, s2, s3, Pd, Qd);
      const bool elastic = 0.5 * Pd + Qd - 10.0 <= 0.000001;
      const Outcome r = stress(soil::kModelDP, Props, trial, D66);
      EXPECT_EQ(r.iPlastic == 0, elastic);
      if (elastic) {
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.Sig[i], trial[i], 1e-13 * 100) << i;
      }
    }
  }
}

TEST(ElasticShortcut, MohrCoulombNextToSurfaceAndCutOff) {
  // G, nu, C, Phi, Psi, Tens: the apex bound C / tan(Phi) = 17.32 > 5, so
  // TensLim = -5.
  double Props[100] = {1000, 0.3, 10, 30, 0, 5};
  init(soil::kModelMC, Props);
  const double sPhi = Props[6], cCosPhi = Props[8];
  double D66[36] = {};
  for (const double offset : kOffsets) {
    for (const bool rotated : {false, true}) {
      for (const bool cut_off : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "offset " << offset << (rotated ? " rotated" : "") << (cut_off ? " cut-off" : " surface"));
        // Tension positive, ascending. On the surface with smin = -100:
        // smax (1 + sPhi)/2 = cCosPhi + smin (1 - sPhi)/2; on the cut-off smax = 5.
        const double smin = cut_off ? -10.0 : -100.0;
        const double smax0 = cut_off ? 5.0 : (cCosPhi + smin * (1 - sPhi) / 2) / ((1 + sPhi) / 2);
        const double smax = smax0 + offset * std::fabs(smin);
        const double s[3] = {smin, (smin + smax) / 2, smax};
        double trial[6] = {s[0], s[1], s[2], 0, 0, 0};
        if (rotated) in_frame(s, trial);
        double n1[3], n2[3], n3[3], s1, s2, s3, P, Q;
        soil::prnsig(1, trial, n1, n2, n3, s1, s2, s3, P, Q);
        const double SigPrTrial[3] = {-s1, -s2, -s3};
        double SigPrNew[3];
        int first = -1;
        soil::mc_tens(2, Props[0], Props[1], sPhi, Props[7], cCosPhi, -5.0, SigPrTrial, SigPrNew, first);
        const Outcome r = stress(soil::kModelMC, Props, trial, D66);
        EXPECT_EQ(r.iPlastic == 0, first == 0);
        if (first == 0) {
          for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_bits(r.Sig[i], trial[i])) << i;
        }
      }
    }
  }
}

} // namespace
