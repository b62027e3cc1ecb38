// The Mohr-Coulomb return with tension cut-off on its own: each region and
// each kind of return, the tension-limit corrections, the log lines they
// write (and do not write) and the stop on an invalid region code.
//
// Material of the worked cases: G = 1000, nu = 0.3 (a = G/b = 2500,
// b = 0.4), cohesion 10 and friction angle 30 deg (sPhi = 0.5,
// cCosPhi = 5 sqrt 3 = 8.660254037844387), no dilatancy, TensLim = -5.
// Stresses compression positive, most compressive first. Writing c for
// cCosPhi, the references below are closed forms in that double value,
// evaluated to 17 digits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "mc_tens.h"
#include "usrlib.h"

namespace {

struct Material {
  double G, nu, sPhi, sPsi, cCosPhi, TensLim;
};
constexpr Material kSoil{1000, 0.3, 0.5, 0.0, 8.660254037844387, -5};

// Results near 300 carry a few ulps (5.7e-14 each) of rounding.
constexpr double kRounding = 1e-12;

struct ReturnCase {
  const char* name;
  Material m;
  int iArea;
  double trial[3];
  double expected[3];
  int iPlastic;
  const char* log; // everything the call writes to the log
};

const ReturnCase kReturns[] = {
    // fme = 10 - 45 - c = -43.66025403784439, fte = -5 - 80 = -85: inside both.
    {"elastic", kSoil, 2, {100, 90, 80}, {100, 90, 80}, 0, ""},
    // fme = 37.5 - c, rm = (1000, 0, -1000), Hm = 1000: (300 - fme, 100, 50 + fme).
    {"surface_general", kSoil, 2, {300, 100, 50}, {271.16025403784437, 100, 78.83974596215562}, 1, ""},
    // Adjusted (300, 55, 55); fme = 33.75 - c, rm = (1000, -500, -500), Hm = 625:
    // (300 - 1.6 fme, 55 + 0.8 fme, 55 + 0.8 fme).
    {"surface_edge_minor", kSoil, 1, {300, 60, 50}, {259.856406460551, 75.07179676972449, 75.07179676972449}, 1, ""},
    // Adjusted (295, 295, 50); fme = 36.25 - c, rm = (500, 500, -1000), Hm = 875:
    // (295 - 4 fme/7, 295 - 4 fme/7, 50 + 8 fme/7).
    {"surface_edge_major", kSoil, 3, {300, 290, 50}, {279.2344308787682, 279.2344308787682, 81.53113824246356}, 1, ""},
    // Surface alone leaves s3 = -70 + (40 - c) below the limit; cut-off alone,
    // lambda = 65/3500 along rt = -(1500, 1500, 3500): (-50 + 195/7, -60 + 195/7, -5).
    {"cut_off_general", kSoil, 2, {-50, -60, -70}, {-22.142857142857142, -32.142857142857146, -5}, 2, ""},
    // Adjusted (-50, -65, -65); lambda = 60/2500 along rt = -(1500, 2500, 2500)
    // gives (-14, -5, -5), accepted; s1 is then past the limit and moved to it.
    {"cut_off_edge_minor", kSoil, 1, {-50, -60, -70}, {-5, -5, -5}, 2, ""},
    // Both single returns fail; the corner solves fm = ft = 0 with
    // det = 3500*1000 - 1000*2250: (4c - 15, 1.2c - 20, -5).
    {"corner_general", kSoil, 2, {10, -20, -30}, {19.64101615137755, -9.607695154586736, -5}, 2, ""},
    // sPhi = 0.7, cCosPhi = 1: adjusted (2.5, 2.5, -80), fme = 67.375, fte = 75;
    // det = 3500*925 - 1000*2750 = 487500, lambda_m = 29562.5/487500,
    // lambda_t = 2000/487500: (-65/3, -65/3, -5). s1 ends 50/3 past the limit,
    // which region 3 reports but leaves.
    {"corner_edge_major",
     {1000, 0.3, 0.7, 0.0, 1.0, -5},
     3,
     {30, -25, -80},
     {-21.666666666666668, -21.666666666666668, -5},
     2,
     " FT1 positive !!!\n"},
};

class McTensLog : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/soilmodels-mc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    int codes[256];
    for (std::size_t k = 0; k < dir_.size(); ++k) codes[k] = static_cast<unsigned char>(dir_[k]);
    const int n = static_cast<int>(dir_.size());
    soil::openlog(codes, n);
    ASSERT_FALSE(soil::log_file_name().empty());
  }
  static std::string log_text() {
    soil::flush_log();
    std::ifstream in(std::string(soil::log_file_name()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void run(const Material& m, int iArea, const double* trial, double* out, int& iPlastic) {
    soil::mc_tens(iArea, m.G, m.nu, m.sPhi, m.sPsi, m.cCosPhi, m.TensLim, trial, out, iPlastic);
  }
  std::string dir_;
};

class WorkedReturn : public McTensLog, public testing::WithParamInterface<ReturnCase> {};

TEST_P(WorkedReturn, ResultKindAndLog) {
  const ReturnCase& c = GetParam();
  const double trial[3] = {c.trial[0], c.trial[1], c.trial[2]};
  double out[3] = {-1, -1, -1};
  int iPlastic = -1;
  run(c.m, c.iArea, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, c.iPlastic);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(out[k], c.expected[k], kRounding) << "component " << k + 1;
    EXPECT_EQ(trial[k], c.trial[k]) << "trial modified";
  }
  // An edge return moves its averaged pair together, bit for bit.
  if (c.iArea == 1) {
    EXPECT_EQ(out[1], out[2]);
  }
  if (c.iArea == 3) {
    EXPECT_EQ(out[0], out[1]);
  }
  EXPECT_EQ(log_text(), c.log);
}

INSTANTIATE_TEST_SUITE_P(McTens, WorkedReturn, testing::ValuesIn(kReturns),
                         [](const testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

TEST_F(McTensLog, ElasticTrialIsReturnedExactly) {
  const double trial[3] = {100.1, 90.3, 80.7};
  double out[3];
  int iPlastic = -1;
  run(kSoil, 2, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], trial[k]);
}

// On an edge an elastic result is the adjusted trial: the averaged pair.
TEST_F(McTensLog, ElasticEdgeReturnsAdjustedTrial) {
  const double trial[3] = {100, 90, 81};
  double out[3];
  int iPlastic = -1;
  run(kSoil, 1, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 0);
  EXPECT_EQ(out[0], 100.0);
  EXPECT_EQ(out[1], 85.5);
  EXPECT_EQ(out[2], 85.5);
  run(kSoil, 3, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 0);
  EXPECT_EQ(out[0], 95.0);
  EXPECT_EQ(out[1], 95.0);
  EXPECT_EQ(out[2], 81.0);
  EXPECT_EQ(log_text(), "");
}

// Region 3's cut-off correction moves both averaged stresses. Adjusted
// trial (-50, -50, -70): the surface return (Hm = 875) leaves s3 below the
// limit; the cut-off return, lambda = 65/3500, gives s1 = s2 = -50 + 195/7,
// accepted but past the limit, so both go to -5.
TEST_F(McTensLog, CutOffOnEdgeMajorMovesThePair) {
  const double trial[3] = {-40, -60, -70};
  double out[3];
  int iPlastic = -1;
  run(kSoil, 3, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 2);
  EXPECT_EQ(out[0], -5.0);
  EXPECT_EQ(out[1], -5.0);
  EXPECT_NEAR(out[2], -5.0, kRounding);
  EXPECT_EQ(log_text(), "");
}

// The region-1 corner moves s1 to the limit after its test. sPhi = 0.9,
// cCosPhi = 1, adjusted trial (-60, -65, -65): the surface return
// (Hm = 525) ends at s2 = s3 = -10, the cut-off return at s1 = -24 with
// fm > 0. The corner puts s2 = s3 on the limit and, from fm = 0,
// s1 = (2c - 5 (1 + sPhi)) / (1 - sPhi) = -75: reported, then moved.
TEST_F(McTensLog, CornerOnEdgeMinorReportsThenMovesS1) {
  const Material m{1000, 0.3, 0.9, 0.0, 1.0, -5};
  const double trial[3] = {-60, -60, -70};
  double out[3];
  int iPlastic = -1;
  run(m, 1, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 2);
  EXPECT_EQ(out[0], -5.0);
  EXPECT_EQ(out[1], out[2]);
  EXPECT_NEAR(out[1], -5.0, kRounding);
  EXPECT_EQ(log_text(), " FT1 positive !!!\n");
}

// fme exactly equal to its tolerance: not elastic (strict), and not large
// enough for the surface-alone return (strict), so the corner follows
// although fte = -5 is well inside. sPhi = 0, c = 0: fme = (s1 - s3)/2 = x
// with x = x 1e-10 + 1e-10 in doubles. The corner (det = 2.5e6) then pulls
// s1 and s3 to -5 and s2 to -3 + 0.4x: lambda_m = (3500x + 5000)/2.5e6,
// lambda_t = -(5000 + 1000x)/2.5e6.
TEST_F(McTensLog, YieldValueEqualToToleranceTakesTheCorner) {
  const double x = 1.0000000001000001e-10;
  ASSERT_EQ(x * 1e-10 + 1e-10, x);
  const Material m{1000, 0.3, 0.0, 0.0, 0.0, -5};
  const double trial[3] = {2 * x, x, 0};
  double out[3];
  int iPlastic = -1;
  run(m, 2, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 2);
  EXPECT_NEAR(out[0], -5.0, kRounding);
  EXPECT_NEAR(out[1], -3.0 + 0.4 * x, kRounding);
  EXPECT_NEAR(out[2], -5.0, kRounding);
  EXPECT_EQ(log_text(), "");
}

// Accepted returns whose values exceed the absolute bound 1e-10 but not
// their tolerance. G = 1024, nu = 0.25 (a = 2048, b = 0.5), sPhi = 0.5,
// sPsi = 0, c = 0, all exact in doubles: rm = (1024, 0, -1024), Hm = 1024,
// so the surface return from (4X, 2X, 0) with fme = X lands on (3X, 2X, X)
// with fm = 0 and ft = TensLim - X = d, tolerated since TolT ~ X 1e-10.
struct FinalLineCase {
  const char* name;
  double X, d;
  const char* line;
};
const FinalLineCase kFinalLines[] = {
    {"fits", 1e7, 0.0009765625, "fm>0 or ft>0, iarea:    2   0.00000   0.00098\n"},
    {"too_wide", 1e16, 262144, "fm>0 or ft>0, iarea:    2   0.00000**********\n"},
};

TEST_F(McTensLog, FinalLineAfterAcceptedReturn) {
  for (const FinalLineCase& c : kFinalLines) {
    SCOPED_TRACE(c.name);
    const Material m{1024, 0.25, 0.5, 0.0, 0.0, c.X + c.d};
    const double trial[3] = {4 * c.X, 2 * c.X, 0};
    double out[3];
    int iPlastic = -1;
    const std::size_t before = log_text().size();
    run(m, 2, trial, out, iPlastic);
    EXPECT_EQ(iPlastic, 1);
    EXPECT_EQ(out[0], 3 * c.X);
    EXPECT_EQ(out[1], 2 * c.X);
    EXPECT_EQ(out[2], c.X);
    EXPECT_EQ(log_text().substr(before), c.line);
  }
}

// G = 0 leaves no direction to return along: every multiplier divides by
// zero, the corner ends in NaN and fails its test. The result stands, the
// block says why, and NaN is not > 1e-10, so no final line follows.
// fme = (10 + 30)/2 + (30 - 10)/4 - c, fte = -5 + 30.
TEST_F(McTensLog, FailedCornerWritesAreaBlock) {
  const Material m{0, 0.3, 0.5, 0.0, 8.660254037844387, -5};
  const double trial[3] = {10, -20, -30};
  double out[3];
  int iPlastic = -1;
  run(m, 2, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 2);
  for (double v : out) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(log_text(),
            " Area:  2\n"
            " fme :  16.33974596215561\n"
            " fte :  25\n"
            " fm  :  NaN\n"
            " ft  :  NaN\n");
}

// Tresca (sPhi = sPsi = 0, cCosPhi = C): rm = G (1, 0, -1), Hm = G, so the
// surface return takes (s1 - s3)/2 - C off each extreme stress.
TEST_F(McTensLog, TrescaReturn) {
  const Material m{1000, 0.3, 0.0, 0.0, 10, -5};
  const double trial[3] = {100, 50, 40};
  double out[3];
  int iPlastic = -1;
  run(m, 2, trial, out, iPlastic);
  EXPECT_EQ(iPlastic, 1);
  EXPECT_NEAR(out[0], 80, kRounding);
  EXPECT_EQ(out[1], 50);
  EXPECT_NEAR(out[2], 60, kRounding);
}

using McTensDeathTest = McTensLog;

TEST_F(McTensDeathTest, InvalidRegionStops) {
  for (int iArea : {0, 4}) {
    SCOPED_TRACE(iArea);
    const double trial[3] = {300, 100, 50};
    double out[3];
    int iPlastic = -1;
    EXPECT_EXIT(run(kSoil, iArea, trial, out, iPlastic), testing::ExitedWithCode(1),
                "^ incorrect iArea in MC_Tens \n$");
  }
}

} // namespace

// The friction the return can resolve. A result it accepts with ft up to
// TolT (about 1e-10 of the trial) may lie past the apex, on the all but
// flat surface, by TolT (1 + sPhi)/(1 - sPhi); the range ends where that
// factor reaches 1e10, so that the slide stays below the trial stress:
// sPhi < (1 - 1e-10)/(1 + 1e-10), whose last double is 0.99999999979999998
// (the correctly rounded sine of 89.998854084521341 degrees).
TEST(McTensParameters, FrictionIsResolvedUpToTheEndOfTheRange) {
  constexpr double kLastResolved = 0.99999999979999998;
  EXPECT_TRUE(soil::mc_tens_resolves_friction(kLastResolved));
  EXPECT_FALSE(soil::mc_tens_resolves_friction(std::nextafter(kLastResolved, 2.0)));
  for (double sPhi : {0.0, -0.0, 0.5, 0.9999}) EXPECT_TRUE(soil::mc_tens_resolves_friction(sPhi));
  for (double sPhi : {1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(soil::mc_tens_resolves_friction(sPhi));
}

// Every term the return is set up from must be finite. For the worked
// material the largest is the corner determinant's product Ht Hm = 3.5 G^2
// (region 2: Ht = 2G (1 - nu)/b = 3.5 G, Hm = G), which overflows once G
// passes sqrt(DBL_MAX/3.5) = 7.1667e153, long before the elastic matrix.
TEST(McTensParameters, TermsAreFiniteUpToTheirOverflow) {
  const Material& m = kSoil;
  EXPECT_TRUE(soil::mc_tens_terms_finite(m.G, m.nu, m.sPhi, m.sPsi));
  EXPECT_TRUE(soil::mc_tens_terms_finite(7.166e153, m.nu, m.sPhi, m.sPsi));
  EXPECT_FALSE(soil::mc_tens_terms_finite(7.168e153, m.nu, m.sPhi, m.sPsi));
  EXPECT_FALSE(soil::mc_tens_terms_finite(std::numeric_limits<double>::infinity(), m.nu, m.sPhi, m.sPsi));
}
