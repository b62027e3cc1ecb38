// The example Modified Cam-Clay plug-in as a host sees it: loaded with
// dlopen, called with all 31 arguments, driven by hand along
// strain-controlled paths whose ends have closed forms.
//
// With omega = (1 + e_n)/kappa and theta = (1 + e_n)/(lambda - kappa) per
// step, the model moves p' = p'_n exp(omega (depsv - x)) and
// pc = pc_n exp(theta x) (x the plastic volumetric strain), and
// 1 + e = (1 + e_n)(1 - depsv).
//
// Normal compression line: isotropic compression of a normally consolidated
// point keeps p' = pc, so depsv = (lambda/(1 + e_n)) ln(p'/p'_n) per step and
// e - e_n = -lambda ln(p'/p'_n): e = e0 - lambda ln(p'/p'0) after any number
// of steps of any size, q = 0 throughout.
//
// Undrained (depsv = 0 exactly): e is constant, so kappa ln p' + (lambda -
// kappa) ln pc is constant; at the critical state q = M p' and f = 0 give
// pc = 2 p'. Hence p'_f = p'_0 (OCR / 2)^Lambda, Lambda = (lambda - kappa) /
// lambda, OCR = pc_0 / p'_0, and q_f = M p'_f.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/host_library.h"

namespace {

using soilhost::Call;
using soilhost::Library;

constexpr int kInit = 1, kStress = 2, kStiffness = 3, kStateCount = 4, kAttributes = 5;
constexpr int kPc = 0, kE = 1, kEpsvP = 2;

struct Material {
  double kappa, lambda, M, nu, e0, pc0;
};
constexpr Material kClay = {0.02, 0.2, 1.2, 0.25, 1.1, 0.0};

// A point of the plug-in, carried from step to step as a host carries it.
class Point {
 public:
  Point(UserModFunction entry, const Material& m, double p0) : entry_(entry) {
    const double props[] = {m.kappa, m.lambda, m.M, m.nu, m.e0, m.pc0};
    std::copy(std::begin(props), std::end(props), base_.Props);
    base_.iModel = 1;
    Call count = base_;
    count.IDTask = kStateCount;
    count.invoke(entry_);
    n_stat_ = count.nStat;
    for (int i = 0; i < 3; ++i) sig_[i] = -p0;
    Call init = base_;
    init.IDTask = kInit;
    std::copy(sig_.begin(), sig_.end(), init.SigStart);
    init.invoke(entry_);
    EXPECT_EQ(init.AbortFlag, 0);
    state_.assign(init.StateVar, init.StateVar + n_stat_);
  }

  Call call(int task, const std::vector<double>& d_strain) const {
    Call c = base_;
    c.IDTask = task;
    std::copy(sig_.begin(), sig_.end(), c.SigStart);
    std::copy(state_.begin(), state_.end(), c.StateVarStart);
    std::copy(d_strain.begin(), d_strain.end(), c.dStrain);
    c.invoke(entry_);
    return c;
  }

  int step(const std::vector<double>& d_strain) {
    const Call c = call(kStress, d_strain);
    EXPECT_EQ(c.AbortFlag, 0);
    std::copy(c.Sig, c.Sig + 6, sig_.begin());
    state_.assign(c.StateVar, c.StateVar + n_stat_);
    return c.iPlastic;
  }

  int n_stat() const { return n_stat_; }
  double p() const { return -(sig_[0] + sig_[1] + sig_[2]) / 3.0; }
  double q_axial() const { return sig_[1] - sig_[0]; } // s'a - s'r, axis 1 axial, compression positive
  double sv(int k) const { return state_[k]; }

 private:
  UserModFunction entry_;
  Call base_;
  int n_stat_ = 0;
  std::array<double, 6> sig_{};
  std::vector<double> state_;
};

class McPlugin : public testing::Test {
 protected:
  Library lib{MCC_PLUGIN_LIB};
  UserModFunction entry = lib.function<UserModFunction>("User_Mod");
  void SetUp() override { ASSERT_NE(entry, nullptr); }
};

TEST_F(McPlugin, AsksForThreeStateVariablesAndSaysItsMatrixIsAStressDependentTangent) {
  Call c;
  c.iModel = 1;
  c.IDTask = kStateCount;
  c.invoke(entry);
  EXPECT_EQ(c.nStat, 3);
  c.IDTask = kAttributes;
  c.invoke(entry);
  EXPECT_EQ(c.NonSym, 1);
  EXPECT_EQ(c.StrsDep, 1);
  EXPECT_EQ(c.TimeDep, 0);
  EXPECT_EQ(c.Tangent, 1);
}

TEST_F(McPlugin, InitialStateTakesPcFromTheYieldSurfaceThroughTheStartOrFromPc0) {
  struct Case {
    const char* name;
    double pc0, expected_pc;
  };
  const Case cases[] = {{"normally_consolidated", 0.0, 100.0}, {"overconsolidated", 250.0, 250.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Material m = kClay;
    m.pc0 = k.pc0;
    const Point point(entry, m, 100.0);
    EXPECT_DOUBLE_EQ(point.sv(kPc), k.expected_pc);
    EXPECT_EQ(point.sv(kE), m.e0);
    EXPECT_EQ(point.sv(kEpsvP), 0.0);
  }
}

TEST_F(McPlugin, IsotropicCompressionFollowsTheNormalCompressionLine) {
  constexpr double kP0 = 100.0, kStrainPerStep = -1e-3; // each normal component, extension positive
  constexpr int kSteps = 200;
  constexpr double kTolerance = 1e-11;
  Point point(entry, kClay, kP0);
  for (int k = 0; k < kSteps; ++k) {
    EXPECT_EQ(point.step({kStrainPerStep, kStrainPerStep, kStrainPerStep, 0, 0, 0}), 1);
    const double e_line = kClay.e0 - kClay.lambda * std::log(point.p() / kP0);
    ASSERT_NEAR(point.sv(kE), e_line, kTolerance) << "step " << k + 1;
    ASSERT_NEAR(point.sv(kPc) / point.p(), 1.0, kTolerance);
    ASSERT_EQ(point.q_axial(), 0.0);
  }
  // e after the steps from 1 + e = (1 + e_n)(1 - depsv), then p' from the line.
  double e = kClay.e0;
  for (int k = 0; k < kSteps; ++k) e -= (1.0 + e) * (-3.0 * kStrainPerStep);
  EXPECT_NEAR(point.p() / (kP0 * std::exp((kClay.e0 - e) / kClay.lambda)), 1.0, kTolerance);
  // Plastic volumetric strain: (lambda - kappa)/lambda of the total, step by step in ln p'.
  EXPECT_GT(point.sv(kEpsvP), 0.0);
}

TEST_F(McPlugin, UndrainedCompressionEndsAtTheCriticalStateOfItsClosedForm) {
  constexpr double kP0 = 100.0, kAxialPerStep = -1e-3;
  constexpr int kSteps = 600; // 60 % axial strain: q/p' within rounding of M
  constexpr double kTolerance = 1e-9;
  const double big_lambda = (kClay.lambda - kClay.kappa) / kClay.lambda;
  for (const double ocr : {1.0, 2.0, 8.0}) {
    SCOPED_TRACE("OCR " + std::to_string(ocr));
    Material m = kClay;
    m.pc0 = ocr * kP0;
    Point point(entry, m, kP0);
    for (int k = 0; k < kSteps; ++k) point.step({kAxialPerStep, -kAxialPerStep / 2, -kAxialPerStep / 2, 0, 0, 0});
    const double p_f = kP0 * std::pow(ocr / 2.0, big_lambda);
    EXPECT_NEAR(point.p() / p_f, 1.0, kTolerance);
    EXPECT_NEAR(point.q_axial() / (m.M * p_f), 1.0, kTolerance);
    EXPECT_NEAR(point.sv(kPc) / (2.0 * p_f), 1.0, kTolerance);
    EXPECT_EQ(point.sv(kE), m.e0); // no volume change, bit for bit
  }
}

// dSig/ddStrain by central differences of TaskStress, a perturbation per
// component scaled to the increment.
TEST_F(McPlugin, TangentIsTheCentralDifferenceOfTheStressUpdate) {
  constexpr double kRelativeStep = 1e-6, kTolerance = 1e-6;
  struct Case {
    const char* name;
    double pc0;
    std::vector<double> d_strain;
    int plastic;
  };
  const Case cases[] = {
      {"plastic_wet", 0.0, {-2e-3, 5e-4, 5e-4, 1e-3, 0, 5e-4}, 1},
      {"plastic_dry", 600.0, {-4e-2, 2e-2, 2.2e-2, 0, 4e-3, 0}, 1},
      {"plastic_isotropic", 0.0, {-1e-3, -1e-3, -1e-3, 0, 0, 0}, 1},
      {"elastic", 400.0, {-1e-4, 2e-5, 3e-5, 1e-5, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Material m = kClay;
    m.pc0 = k.pc0;
    const Point point(entry, m, 100.0);
    const Call stiffness = point.call(kStiffness, k.d_strain);
    ASSERT_EQ(stiffness.AbortFlag, 0);
    EXPECT_EQ(point.call(kStress, k.d_strain).iPlastic, k.plastic);
    double largest = 0.0;
    for (double d : stiffness.D66) largest = std::max(largest, std::fabs(d));
    const double h = kRelativeStep * *std::max_element(k.d_strain.begin(), k.d_strain.end(),
                                                       [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (int j = 0; j < 6; ++j) {
      std::vector<double> up = k.d_strain, down = k.d_strain;
      up[j] += h;
      down[j] -= h;
      const Call a = point.call(kStress, up), b = point.call(kStress, down);
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(stiffness.D66[i + 6 * j], (a.Sig[i] - b.Sig[i]) / (2 * h), kTolerance * largest)
            << "row " << i + 1 << " column " << j + 1;
    }
  }
}

} // namespace
