// Model 2 through the loaded library, as the host calls it: TaskInitState,
// then TaskStress on the same Props. References are in cases_mc.h.
#include <cmath>
#include <cstring>

#include "cases_mc.h"
#include "host_test_support.h"

namespace soilhost {
namespace {

// Props 7 to 9 for kMcSoilProps: sin 30 deg, sin 0, 10 cos 30 deg, each to rounding.
constexpr double kSinPhi = 0.49999999999999994;
constexpr double kCCosPhi = 8.660254037844387;
// Back-rotation through Jacobi directions costs a few ulps of the largest
// stress (about 300 here); the axis-aligned trials come back to rounding.
constexpr double kRotatedTol = 1e-12;
constexpr double kAlignedTol = 1e-13;

class ModelMC : public testing::TestWithParam<Deliverable> {
 protected:
  void SetUp() override {
    dir = fresh_dir("mc");
    lib = std::make_unique<Loaded>(GetParam());
    ASSERT_TRUE(lib->library.loaded()) << GetParam().path;
    ASSERT_NE(lib->entry, nullptr);
  }
  // Flushes the log through the first point's TaskStiffness and reads it.
  std::vector<std::string> log_lines() {
    Call flush;
    flush.IDTask = TaskStiffness;
    flush.iModel = 2;
    flush.Props[0] = 1000;
    flush.Props[1] = 0.3;
    flush.invoke(lib->entry);
    return lines_of(read_file(dir + "korbex"));
  }
  std::string dir;
  std::unique_ptr<Loaded> lib;
};

// Props 10 to 100 hold values that no task may touch.
void fill_spare_props(Call& c) {
  for (int k = 9; k < 100; ++k) c.Props[k] = 0.125 * k;
}

// The arguments TaskStress leaves alone when drained, and those that no
// model-2 task ever writes.
void expect_untouched_by_stress(const Call& c) {
  for (double d : c.D66) EXPECT_TRUE(same_bits(d, kRealSentinel));
  for (double s : c.StateVar) EXPECT_TRUE(same_bits(s, kRealSentinel));
  for (double s : c.StateVarStart) EXPECT_TRUE(same_bits(s, kRealSentinel));
  for (double h : {c.host8, c.host9, c.host10, c.host11, c.host12}) EXPECT_TRUE(same_bits(h, kRealSentinel));
  for (int flag : {c.nStat, c.NonSym, c.StrsDep, c.TimeDep, c.Tangent}) EXPECT_EQ(flag, kIntSentinel);
  EXPECT_EQ(c.AbortFlag, 0);
}

TEST_P(ModelMC, InitStateStoresSinesAndCohesion) {
  Call c;
  mc_set_props(c, kMcSoilProps);
  fill_spare_props(c);
  Call before = c;
  c.iModel = 2;
  c.IDTask = TaskInitState;
  c.set_output_dir(dir);
  c.invoke(lib->entry);
  EXPECT_DOUBLE_EQ(c.Props[6], kSinPhi);
  EXPECT_EQ(c.Props[7], 0.0);
  EXPECT_DOUBLE_EQ(c.Props[8], kCCosPhi);
  for (int k = 0; k < 100; ++k) {
    if (k < 6 || k > 8) {
      EXPECT_TRUE(same_bits(c.Props[k], before.Props[k])) << "Props " << k + 1;
    }
  }
  expect_untouched_by_stress(c);
  for (double s : c.Sig) EXPECT_TRUE(same_bits(s, kRealSentinel));
  EXPECT_TRUE(same_bits(c.BulkWater, kRealSentinel));
  EXPECT_TRUE(same_bits(c.Pw, kRealSentinel));
  EXPECT_EQ(c.iPlastic, kIntSentinel);
}

// Every worked case, with the trial along the axes and in rotated directions.
TEST_P(ModelMC, WorkedStressCases) {
  struct Frame {
    const char* name;
    const double* R;
    double tol;
  };
  const Frame frames[] = {{"axes", kMcIdentity, kAlignedTol}, {"rotated", kMcRotation, kRotatedTol}};
  for (const Frame& f : frames) {
    for (const McExpectation& e : kMcCases) {
      SCOPED_TRACE(std::string(e.input.name) + " " + f.name);
      Call c;
      mc_set_props(c, e.input.props);
      fill_spare_props(c);
      mc_principal_to_vector(f.R, e.input.sig_start, c.SigStart);
      c.PwStart = 3.5;
      mc_run_point(lib->entry, c, dir);
      EXPECT_EQ(c.iPlastic, e.iplastic);
      double expected[6];
      mc_principal_to_vector(f.R, e.principal, expected);
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(c.Sig[k], expected[k], f.tol) << "Sig " << k + 1;
      EXPECT_EQ(c.Pw, 3.5);
      EXPECT_TRUE(same_bits(c.BulkWater, kRealSentinel)); // drained
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(same_bits(c.Props[k], e.input.props[k]));
      for (int k = 9; k < 100; ++k) EXPECT_EQ(c.Props[k], 0.125 * k);
      expect_untouched_by_stress(c);
    }
  }
}

// The apex bound of the tension: C cos(Phi) / sin(Phi) from the stored
// values, which is C / tan(Phi) = 10 sqrt 3 to rounding.
TEST_P(ModelMC, TensionLimitFollowsTheStoredValues) {
  Call c;
  const double props[10] = {1000, 0.3, 10, 30, 0, 100, 0, 0, 0, 0};
  mc_set_props(c, props);
  const double trial[3] = {150, 160, 170};
  mc_principal_to_vector(kMcIdentity, trial, c.SigStart);
  mc_run_point(lib->entry, c, dir);
  const double limit = c.Props[8] / c.Props[6];
  EXPECT_NEAR(limit, 10 * std::sqrt(3.0), kAlignedTol);
  EXPECT_EQ(c.Sig[0], limit); // s1 is set to the limit itself
  for (int k = 1; k < 3; ++k) EXPECT_NEAR(c.Sig[k], limit, kAlignedTol);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(c.Sig[k], 0.0);
}

// An elastic step returns SigStart + D dStrain exactly, D built from G and
// nu as the elastic matrix is and the product summed in column order. Drained,
// Pw = PwStart and BulkWater is left alone; undrained, BulkWater is written
// back and Pw grows by it times the volumetric strain.
TEST_P(ModelMC, ElasticStepIsTheTrialExactly) {
  for (int iUndrained : {0, 1}) {
    SCOPED_TRACE(iUndrained);
    Call c;
    mc_set_props(c, kMcSoilProps);
    c.iUndrained = iUndrained;
    const double trial[3] = {-100, -90, -80};
    mc_principal_to_vector(kMcRotation, trial, c.SigStart);
    const double dStrain[6] = {1e-4, -2e-4, 5e-5, 3e-4, -1e-4, 2e-4};
    std::memcpy(c.dStrain, dStrain, sizeof dStrain);
    c.PwStart = -2.25;
    Call before = c;
    mc_run_point(lib->entry, c, dir);
    ASSERT_EQ(c.iPlastic, 0);

    const double G = 1000, nu = 0.3;
    const double d11 = 2.0 * G * (1.0 - nu) / (1.0 - 2.0 * nu);
    const double d12 = 2.0 * G * nu / (1.0 - 2.0 * nu);
    for (int i = 0; i < 6; ++i) {
      double dSig = 0.0;
      for (int j = 0; j < 6; ++j) {
        const double Dij = (i < 3 && j < 3) ? (i == j ? d11 : d12) : (i == j ? G : 0.0);
        dSig += Dij * dStrain[j];
      }
      EXPECT_TRUE(same_bits(c.Sig[i], 1.0 * before.SigStart[i] + 1.0 * dSig)) << "Sig " << i + 1;
    }
    if (iUndrained == 1) {
      // (2G/3)(1.495/0.010000000000000009 - 1.3/0.4)
      EXPECT_DOUBLE_EQ(c.BulkWater, (2000.0 / 3) * (149.4999999999999 - 3.25));
      EXPECT_EQ(c.Pw, -2.25 + c.BulkWater * (dStrain[0] + dStrain[1] + dStrain[2]));
    } else {
      EXPECT_TRUE(same_bits(c.BulkWater, kRealSentinel));
      EXPECT_EQ(c.Pw, -2.25);
    }
    expect_untouched_by_stress(c);
  }
}

// Only point 12 of element 87 logs its initialisation: the angles in
// radians, their sines, then Props 1 to 10 with the three stored values.
TEST_P(ModelMC, DiagnosticsPointLogsItsFiveEntries) {
  Call c;
  mc_set_props(c, kMcSoilProps);
  c.iModel = 2;
  c.IDTask = TaskInitState;
  c.set_output_dir(dir);
  const int points[][2] = {{1, 1}, {87, 11}, {86, 12}, {12, 87}, {87, 12}};
  for (const auto& p : points) {
    c.iElement = p[0];
    c.iPoint = p[1];
    c.invoke(lib->entry);
  }
  const std::vector<std::string> lines = log_lines();
  // "File 1 opened", the 17 lines of the Props dump, the five entries, the
  // TaskStiffness line of the flush.
  ASSERT_EQ(lines.size(), 1u + 17u + 6u + 1u);
  EXPECT_EQ(lines[0], " File 1 opened");
  const char* entries[] = {
      " Phi 0.5235987755982988",
      " Psi 0",
      " sPhi 0.49999999999999994",
      " sPsi 0",
      "Props    1.000E+03  3.000E-01  1.000E+01   3.000E+01  0.000E+00  5.000E+00",
      "         5.000E-01  0.000E+00  8.660E+00   0.000E+00",
  };
  for (int k = 0; k < 6; ++k) EXPECT_EQ(lines[18 + k], entries[k]);
  EXPECT_EQ(lines[24].rfind(" IDTask:", 0), 0u) << lines[24];
}

// Rejected before anything is written or logged: the message box, AbortFlag,
// and Props exactly as passed, even at the diagnostics point.
TEST_P(ModelMC, InvalidParametersAreRejected) {
  for (const McRejectCase& rc : kMcRejectCases) {
    SCOPED_TRACE(rc.name);
    Call c;
    mc_set_props(c, kMcSoilProps);
    fill_spare_props(c);
    c.Props[rc.position - 1] = rc.value;
    c.iElement = 87;
    c.iPoint = 12;
    const Call before = c;
    testing::internal::CaptureStderr();
    mc_run_point(lib->entry, c, dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().title) + ": " + rc.message + "\n");
    EXPECT_EQ(c.AbortFlag, 1);
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(same_bits(c.Props[k], before.Props[k])) << k + 1;
    for (double s : c.Sig) EXPECT_TRUE(same_bits(s, kRealSentinel));
    EXPECT_EQ(c.iPlastic, kIntSentinel);
    EXPECT_TRUE(same_bits(c.Pw, kRealSentinel));
  }
  // The first call's own lines, then only the flush.
  EXPECT_EQ(log_lines().size(), 1u + 17u + 1u);
}

// The first invalid parameter in the order G, nu, Phi, Psi is the one named.
TEST_P(ModelMC, FirstInvalidParameterIsNamed) {
  Call c;
  const double props[10] = {0, 0.5, 10, 90, 90, 5, 0, 0, 0, 0};
  mc_set_props(c, props);
  testing::internal::CaptureStderr();
  mc_run_point(lib->entry, c, dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(GetParam().title) + ":  Invalid value for \"G\" (param 1)\n");
  c.Props[0] = 1000;
  c.AbortFlag = 0;
  testing::internal::CaptureStderr();
  mc_run_point(lib->entry, c, dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(GetParam().title) + ":  Invalid value for \"nu\" (param 2)\n");
  c.Props[1] = 0.3;
  c.AbortFlag = 0;
  testing::internal::CaptureStderr();
  mc_run_point(lib->entry, c, dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(GetParam().title) + ":  Invalid value for \"Phi\" (param 4)\n");
  EXPECT_EQ(c.AbortFlag, 1);
}

// With several invalid parameters the first in the order G, nu, C, Phi, Psi,
// Tens is named; whether the stiffness terms of G are finite is asked last,
// once every parameter is valid on its own.
struct OrderCase {
  const char* name;
  double props[6];
  const char* message;
};
const OrderCase kOrderCases[] = {
    {"C_first", {1000, 0.3, kMcNaN, -30, 90, kMcNaN}, " Invalid value for \"C\" (param 3)"},
    {"Phi_before_Psi", {1000, 0.3, 10, -30, 90, kMcNaN}, " Invalid value for \"Phi\" (param 4)"},
    {"Psi_before_Tens", {1000, 0.3, 10, 30, 90, kMcNaN}, " Invalid value for \"Psi\" (param 5)"},
    {"Tens_before_huge_G", {1e200, 0.3, 10, 30, 0, kMcNaN}, " Invalid value for \"Tens\" (param 6)"},
    {"nu_before_huge_G", {1e308, 0.5, 10, 30, 0, 5}, " Invalid value for \"nu\" (param 2)"},
};

TEST_P(ModelMC, FirstInvalidOfSeveralIsNamed) {
  for (const OrderCase& oc : kOrderCases) {
    SCOPED_TRACE(oc.name);
    Call c;
    double props[10] = {};
    for (int k = 0; k < 6; ++k) props[k] = oc.props[k];
    mc_set_props(c, props);
    testing::internal::CaptureStderr();
    mc_run_point(lib->entry, c, dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().title) + ": " + oc.message + "\n");
    EXPECT_EQ(c.AbortFlag, 1);
  }
}

TEST_P(ModelMC, EdgeAndUnusualParametersAreAccepted) {
  for (const McRejectCase& ac : kMcAcceptCases) {
    SCOPED_TRACE(ac.name);
    Call c;
    mc_set_props(c, kMcSoilProps);
    c.Props[ac.position - 1] = ac.value;
    testing::internal::CaptureStderr();
    mc_run_point(lib->entry, c, dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(c.AbortFlag, 0);
    EXPECT_DOUBLE_EQ(c.Props[6], std::sin(c.Props[3] / 57.29577951308232));
    EXPECT_NE(c.iPlastic, kIntSentinel);
  }
}

TEST_P(ModelMC, TaskOutsideTheRangeDoesNothing) {
  for (int IDTask : {0, 7, -1}) {
    Call c;
    mc_set_props(c, kMcSoilProps);
    const Call before = c;
    c.IDTask = IDTask;
    c.iModel = 2;
    c.set_output_dir(dir);
    c.invoke(lib->entry);
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(same_bits(c.Props[k], before.Props[k]));
    for (double s : c.Sig) EXPECT_TRUE(same_bits(s, kRealSentinel));
    EXPECT_TRUE(same_bits(c.BulkWater, kRealSentinel));
    EXPECT_TRUE(same_bits(c.Pw, kRealSentinel));
    EXPECT_EQ(c.iPlastic, kIntSentinel);
    expect_untouched_by_stress(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ModelMC, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
