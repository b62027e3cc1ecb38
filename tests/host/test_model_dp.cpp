// Model 1 through the loaded library, as the host calls it.
#include <cmath>

#include "cases_dp.h"
#include "host_test_support.h"

namespace soilhost {
namespace {

// Checks the results of model 1 against worked numbers and tests which parameters it accepts.
// Stress tests pass through run_stress_case, which initialises, asks for the elastic stiffness and
// then for the stress. Parameter tests call TaskInitState directly and compare Props, AbortFlag
// and the message captured from stderr. One library stays loaded for all cases of a test, so the
// opening line and the dump of 17 lines appear once per log, and a last stiffness call flushes the
// log before its lines are counted.
class ModelDP : public testing::TestWithParam<Deliverable> {
 protected:
  void SetUp() override {
    dir = fresh_dir("dp");
    lib = std::make_unique<Loaded>(GetParam());
    // Also covers a library that failed to load, because the lookup then returns null.
    ASSERT_NE(lib->entry, nullptr);
  }
  std::string dir;
  std::unique_ptr<Loaded> lib;
};

// Starts from 1, so the result is at least 1 and a tolerance scaled by it does not shrink to zero
// for an all-zero stress.
double largest_magnitude(const double* v, int n) {
  double m = 1.0;
  for (int k = 0; k < n; ++k) m = std::max(m, std::fabs(v[k]));
  return m;
}

TEST_P(ModelDP, WorkedCases) {
  for (const DpExpectation& e : kDpCases) {
    SCOPED_TRACE(e.input.name);
    const StressResult r = run_stress_case(lib->entry, e.input, dir);
    // After a rejected initialisation the stress fields are just zeros, so comparing them would
    // mislead.
    ASSERT_EQ(r.abort_flag, 0);
    EXPECT_EQ(r.iplastic, e.iplastic);
    const double scale = largest_magnitude(e.sig, 6);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.sig[k], e.sig[k], 1e-12 * scale) << k;
    EXPECT_NEAR(r.pw, e.pw, 1e-12 * std::max(1.0, std::fabs(e.pw)));
  }
}

// Stress matrix R diag(s) R^T of a fixed rotation R, as a stress vector.
void rotated(const double (&s)[3], double* sig) {
  const double a = 0.3, b = -0.7, c = 1.1; // rotation angles about axes 3, 2, 1
  const double Rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const double Ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
  const double Rx[3][3] = {{1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}};
  // Zeroed because the loops below add into them.
  double RzRy[3][3] = {}, R[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) RzRy[i][j] += Rz[i][k] * Ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) R[i][j] += RzRy[i][k] * Rx[k][j];
  double M[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) M[i][j] += R[i][k] * s[k] * R[j][k];
  // Component order 11, 22, 33, 12, 23, 31; the matrix is symmetric, so one of each shear pair is
  // enough.
  const double v[6] = {M[0][0], M[1][1], M[2][2], M[0][1], M[1][2], M[2][0]};
  for (int k = 0; k < 6; ++k) sig[k] = v[k];
}

// The return scales the deviatoric part in the trial's own directions.
TEST_P(ModelDP, RegularReturnKeepsTheTrialDirections) {
  StressCase sc = kDpCases[0].input;
  rotated({-100, -50, -30}, sc.sig_start);
  const StressResult r = run_stress_case(lib->entry, sc, dir);
  double expected[6];
  // The mean goes from -60 to about -62.363, and the deviators -40, 10, 30 all shrink by the
  // factor 0.65943 to -26.377, 6.594, 19.783. Applying the same rotation to both sides tests that
  // the directions are kept.
  rotated({-88.74047594350625, -55.76882574885817, -42.58016567099894}, expected);
  EXPECT_EQ(r.iplastic, 1);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.sig[k], expected[k], 1e-11 * 100) << k;
}

TEST_P(ModelDP, JustAboveTheToleranceIsPlastic) {
  StressCase sc = kDpCases[6].input;
  // Props 5 is C in f = Alpha P + Q - C, so this value lifts f by 0.0000011 compared with C = 0.
  sc.props[4] = -0.0000011;
  const StressResult r = run_stress_case(lib->entry, sc, dir);
  // Any plastic code will do. A rejected initialisation would fail here too, as it leaves iplastic
  // at 0.
  EXPECT_NE(r.iplastic, 0);
}

// The last two fields are read for accepted values only, so rejected rows hold zeros there.
struct NuCase {
  double nu;
  bool accepted;
  double stored_nu;
  double k_over_g;
};
// K/G = (2 + 2 nu)/(3 - 6 nu) for the stored nu.
const NuCase kNuCases[] = {
    {0.499999, true, 0.495, (2 + 2 * 0.495) / (3 - 6 * 0.495)},
    {0.25, true, 0.25, 1.6666666666666667},
    {-0.000001, true, 0.0, 0.6666666666666666},
    {0.4999991, false, 0, 0},
    {-0.0000011, false, 0, 0},
    {double(NAN), false, 0, 0},
};

// The accepted band is slightly wider than the stored one: 0.499999 is taken but stored as 0.495,
// and -0.000001 is stored as 0, while 0.4999991 and -0.0000011 are refused.
TEST_P(ModelDP, PoissonsRatioBand) {
  for (const NuCase& n : kNuCases) {
    SCOPED_TRACE(n.nu);
    Call c;
    c.IDTask = TaskInitState;
    c.iModel = 1;
    c.iElement = 2; // not the first point: no "Props" entry
    c.set_output_dir(dir);
    // The -3.5 in Props 10 must be replaced by K/G on acceptance and must survive a rejection.
    const double props[10] = {1000, n.nu, 0.5, 0.2, 10, 0, 0, 0, 0, -3.5};
    for (int k = 0; k < 10; ++k) c.Props[k] = props[k];
    testing::internal::CaptureStderr();
    c.invoke(lib->entry);
    const std::string said = testing::internal::GetCapturedStderr();
    if (n.accepted) {
      EXPECT_EQ(c.AbortFlag, 0);
      EXPECT_EQ(c.Props[1], n.stored_nu);
      EXPECT_NEAR(c.Props[9], n.k_over_g, 1e-15 * n.k_over_g);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(c.AbortFlag, 1);
      // Compared by bits because a NaN is unequal to itself.
      for (int k = 0; k < 10; ++k) EXPECT_TRUE(same_bits(c.Props[k], props[k])) << k;
      EXPECT_EQ(said, std::string(GetParam().title) + ":  Invalid value for \"nu\" (param 2)\n");
    }
  }
  // Nothing but the first call's lines went to the log.
  Call flush;
  // The output folder can stay empty here, since the log was opened by the first call.
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.invoke(lib->entry);
  EXPECT_EQ(lines_of(read_file(dir + "korbex")).size(), 1u + 17u + 1u);
}

TEST_P(ModelDP, ShearModulusMustBePositiveAndFinite) {
  // Infinity passes a plain "greater than zero" test, and NaN fails every ordered comparison, so
  // both get a case.
  for (double G : {0.0, -1000.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(G);
    Call c;
    c.IDTask = TaskInitState;
    c.iModel = 1;
    c.set_output_dir(dir);
    const double props[10] = {G, 0.3, 0.5, 0.2, 10, 0, 0, 0, 0, -3.5};
    for (int k = 0; k < 10; ++k) c.Props[k] = props[k];
    testing::internal::CaptureStderr();
    c.invoke(lib->entry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(GetParam().title) + ":  Invalid value for \"G\" (param 1)\n");
    EXPECT_EQ(c.AbortFlag, 1);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(same_bits(c.Props[k], props[k])) << k;
  }
}

// Rejected before anything is written or logged, even at the first point:
// the message box, AbortFlag, and Props exactly as passed.
TEST_P(ModelDP, InvalidParametersAreRejected) {
  for (const DpRejectCase& rc : kDpRejectCases) {
    SCOPED_TRACE(rc.name);
    Call c;
    c.IDTask = TaskInitState;
    c.iModel = 1;
    c.set_output_dir(dir);
    for (int k = 0; k < 5; ++k) c.Props[k] = rc.props[k];
    // Distinct non-zero values make a stray write visible; Props 10, where K/G would go, holds
    // 1.125.
    for (int k = 5; k < 100; ++k) c.Props[k] = 0.125 * k;
    // Copied before the call, because the library works on c.Props in place.
    const Call before = c;
    testing::internal::CaptureStderr();
    c.invoke(lib->entry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().title) + ": " + rc.message + "\n");
    EXPECT_EQ(c.AbortFlag, 1);
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(same_bits(c.Props[k], before.Props[k])) << k + 1;
  }
  // Nothing but the first call's lines went to the log.
  Call flush;
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.invoke(lib->entry);
  // A "Props" entry takes two lines, so even one rejected case that logged would raise the count.
  EXPECT_EQ(lines_of(read_file(dir + "korbex")).size(), 1u + 17u + 1u);
}

// Accepted as before: the stored K/G, and a trial outside the cone returns
// onto it (f = Alpha P' + Q' - C = 0 to rounding), cone or cylinder.
TEST_P(ModelDP, EdgeAndUnusualParametersAreAccepted) {
  for (const DpRejectCase& ac : kDpAcceptCases) {
    SCOPED_TRACE(ac.name);
    // With no strain increment the trial stress equals the start stress: P = -60 and Q =
    // sqrt(3900), about 62.45.
    StressCase sc = {ac.name, 1, 0, {}, {-100, -50, -30, 0, 0, 0}, 0, {}};
    for (int k = 0; k < 5; ++k) sc.props[k] = ac.props[k];
    testing::internal::CaptureStderr();
    const StressResult r = run_stress_case(lib->entry, sc, dir, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(r.abort_flag, 0);
    EXPECT_EQ(r.props[9], 1.6666666666666667);
    EXPECT_EQ(r.iplastic, 1);
    const double P = (r.sig[0] + r.sig[1] + r.sig[2]) / 3;
    // Shear terms are left out because the start stress has none and the return keeps its
    // directions.
    const double Q =
        std::sqrt(((r.sig[0] - r.sig[1]) * (r.sig[0] - r.sig[1]) + (r.sig[1] - r.sig[2]) * (r.sig[1] - r.sig[2]) +
                   (r.sig[2] - r.sig[0]) * (r.sig[2] - r.sig[0])) /
                  2);
    EXPECT_NEAR(ac.props[2] * P + Q - ac.props[4], 0.0, 1e-12 * 100);
  }
}

// The "Props" entry: Props 1 to 10 after limiting, at the first point only.
TEST_P(ModelDP, InitStateLogsPropsAtTheFirstPointOnly) {
  // Point 2 goes first, so the entry is shown to depend on the point number and not on being the
  // first call.
  for (int iPoint : {2, 1}) {
    Call c;
    c.IDTask = TaskInitState;
    c.iModel = 1;
    c.iPoint = iPoint;
    c.set_output_dir(dir);
    const double props[10] = {1000, 0.25, 0.5, 0.2, 10, 0, 0, 0, 0, 0};
    for (int k = 0; k < 10; ++k) c.Props[k] = props[k];
    c.invoke(lib->entry);
  }
  Call flush;
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.invoke(lib->entry);
  const auto lines = lines_of(read_file(dir + "korbex"));
  ASSERT_EQ(lines.size(), 1u + 17u + 2u + 1u);
  EXPECT_EQ(lines[18], "Props    1.000E+03  2.500E-01  5.000E-01   2.000E-01  1.000E+01  0.000E+00");
  // Props 10 was passed as 0, so 1.667 shows that the entry is written after K/G has been stored.
  EXPECT_EQ(lines[19], "         0.000E+00  0.000E+00  0.000E+00   1.667E+00");
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ModelDP, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
