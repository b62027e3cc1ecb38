// soillab as a host of the built deliverables: the failure values of the
// issue through each of them, the CSV header, a stage that cannot reach its
// target, and record and replay.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/closed_forms.h"
#include "core/digest.h"
#include "base/errors.h"
#include "core/library.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "io/csv_line.h"
#include "io/gnuplot_text.h"
#include "base/numbers.h"
#include "io/path_file.h"
#include "io/lab_plot.h"
#include "io/lab_report.h"
#include "work_files.h"

namespace soillab {
namespace {

// The Newton iteration meets its stress targets to 1e-9 relative; the peak
// q inherits that, well inside the 1e-6 the closed forms are held to.
constexpr double kPeakTolerance = 1e-8;

using soillab_test::work_dir;

std::array<double, kProps> props(std::initializer_list<double> values) {
  std::array<double, kProps> p{};
  std::size_t k = 0;
  for (double v : values) p[k++] = v;
  return p;
}

double peak_q(const PathRows& r) {
  double q = 0.0;
  for (const Row& row : r.rows) q = std::max(q, invariants(row.state.sig).q);
  return q;
}

struct PeakCase {
  const char* library;
  int model;
  std::array<double, kProps> params;
  double expected; // from the closed forms of the issue
};

TEST(ThroughTheLibrary, DrainedTriaxialCompressionPeaksAtTheClosedForm) {
  const auto mc = props({1000, 0.3, 10, 30, 0, 5});
  const auto dp = props({1000, 0.25, 0.5, 0.2, 10});
  // 2 (C cos Phi + p0 sin Phi) / (1 - sin Phi) = 200 + 20 sqrt 3; (C + Alpha p0) / (1 - Alpha/3) = 72.
  const double q_mc = 234.6410161513775458705489268;
  const PeakCase cases[] = {
      {SOILLAB_LIB_32B, 2, mc, q_mc}, {SOILLAB_LIB_32A, 2, mc, q_mc}, {SOILLAB_LIB_64, 2, mc, q_mc},
      {SOILLAB_LIB_32B, 1, dp, 72.0}, {SOILLAB_LIB_32A, 1, dp, 72.0}, {SOILLAB_LIB_64, 1, dp, 72.0},
  };
  const std::string log = work_dir("peaks");
  for (const PeakCase& c : cases) {
    const Library library(c.library);
    MaterialPoint point(library, c.model, c.params, false, log, nullptr);
    const PathRows r = run_path(point, triaxial_path(100, 0.2, 100, false, false));
    ASSERT_FALSE(r.failure) << c.library;
    EXPECT_NEAR(peak_q(r), c.expected, kPeakTolerance * c.expected) << c.library << " model " << c.model;
    // The lateral stress stays at the cell pressure, to the Newton tolerance.
    EXPECT_NEAR(r.rows.back().state.sig[1], -100.0, 1e-9 * 100.0);
    EXPECT_EQ(r.rows.back().state.iPlastic, 1);
  }
}

TEST(ThroughTheLibrary, UnconfinedCompressionHoldsAZeroCellPressure) {
  // p0 = 0: the lateral targets are zero, measured against the stresses that
  // act. Model 2 peaks at 2 C cos Phi / (1 - sin Phi) = 20 sqrt 3; model 1,
  // with Beta 2.9, dilates strongly and needs many iterations a step.
  const double q_mc = 34.64101615137754587054892683;
  struct Unconfined {
    int model;
    std::array<double, kProps> params;
    double expected;
  };
  const Unconfined cases[] = {
      {2, props({1000, 0.3, 10, 30, 0, 5}), q_mc},
      {1, props({1000, 0.25, 0.5, 2.9, 10}), 10.0 / (1.0 - 0.5 / 3.0)},
  };
  const Library library(SOILLAB_LIB_32B);
  const std::string log = work_dir("unconfined");
  for (const Unconfined& c : cases) {
    MaterialPoint point(library, c.model, c.params, false, log, nullptr);
    const PathRows r = run_path(point, triaxial_path(0, 0.05, 50, false, false));
    ASSERT_FALSE(r.failure) << "model " << c.model << ": " << r.failure->message();
    EXPECT_NEAR(peak_q(r), c.expected, kPeakTolerance * c.expected) << "model " << c.model;
    EXPECT_LE(std::fabs(r.rows.back().state.sig[1]), 1e-12 * c.expected);
  }
}

TEST(ThroughTheLibrary, LibraryWithoutCatalogueIsUsedByPosition) {
  const Library library(SOILLAB_LIB_64);
  EXPECT_FALSE(library.has_catalogue());
  EXPECT_EQ(library.export_set(), "USER_MOD, no catalogue");
  EXPECT_EQ(library.resolve_model("2"), 2);
  EXPECT_THROW(library.resolve_model("MC"), InputError);
  EXPECT_THROW(library.resolve_model("0"), InputError);
  EXPECT_THROW(library.resolve_model("100"), InputError);
}

TEST(ThroughTheLibrary, CatalogueNamesModelsAndParameters) {
  const Library library(SOILLAB_LIB_32A);
  ASSERT_EQ(library.models().size(), 2u);
  EXPECT_EQ(library.models()[1].name, "MC");
  EXPECT_EQ(library.models()[1].params[3].name, "Phi");
  EXPECT_EQ(library.models()[1].params[3].unit, "deg");
  EXPECT_EQ(library.resolve_model("DP"), 1);
  EXPECT_EQ(library.stress_unit(2), "F/L^2#");
}

TEST(ThroughTheLibrary, CsvHeaderAndInitialRowOfAnUndrainedTest) {
  const Library library(SOILLAB_LIB_32B);
  const auto mc = props({1000, 0.3, 10, 30, 0, 5});
  MaterialPoint point(library, 2, mc, true, work_dir("csv"), nullptr);
  const LoadingPath path = triaxial_path(100, 0.1, 10, false, true);
  const PathRows r = run_path(point, path);
  TestReport report = test_report(library, 2, mc, path, "", {});
  report.name = "t";
  std::string header = csv_header(report), first = csv_data_line(report, r.rows.front());
  ASSERT_EQ(header.back(), '\n');
  ASSERT_EQ(first.back(), '\n');
  header.pop_back();
  first.pop_back();
  const std::string u = " [F/L^2]"; // the catalogue's "F/L^2#" without its markup
  EXPECT_EQ(header, "step,stage,eps11 [-],eps22 [-],eps33 [-],eps12 [-],eps23 [-],eps31 [-],sig11" + u + ",sig22" + u +
                        ",sig33" + u + ",sig12" + u + ",sig23" + u + ",sig31" + u + ",Pw" + u + ",p'" + u + ",q" + u +
                        ",iPlastic [-],f_MC" + u + ",f_T" + u + ",sigtot11" + u + ",sigtot22" + u + ",sigtot33" + u +
                        ",sigtot12" + u + ",sigtot23" + u + ",sigtot31" + u + ",eps_a [-],eps_v [-],eps_r [-],u" + u +
                        ",iterations");
  // Isotropic 100 at rest: f_MC = -C cos Phi - p0 sin Phi in 64-bit arithmetic,
  // where sin 30 deg is 0.49999999999999994 (exactly: -58.66025403784438646...,
  // in its shortest exact form -58.66025403784438);
  // f_T = -100 - 5.
  EXPECT_EQ(first,
            "0,0,0,0,0,0,0,0,-100,-100,-100,0,0,0,0,100,0,0,-58.66025403784438,-105,"
            "-100,-100,-100,0,0,0,0,0,0,0,0");
  // Undrained: the total lateral stress holds the cell pressure, the effective one does not.
  const PointState& end = r.rows.back().state;
  EXPECT_NEAR(end.sig[1] + end.pw, -100.0, 1e-9 * 100.0);
  EXPECT_LT(end.pw, 0.0);
}

TEST(ThroughTheLibrary, PlotsOfLongRunsDrawEveryNthRow) {
  const Library library(SOILLAB_LIB_32B);
  const LoadingPath path = triaxial_path(100, 0.1, 10, false, false);
  TestReport report = test_report(library, 2, props({1000, 0.3, 10, 30, 0, 5}), path, "", {});
  report.name = "t";
  report.ours = OurModel::None;
  // Rows in the digest, and what the plot commands read of the CSV.
  struct Thinning {
    std::size_t rows;
    int every; // --every: the CSV holds row 0, every Nth step and the last
    const char* data;
  };
  const Thinning cases[] = {{101, 1, "data skip 1 using"},
                            {5000, 1, "data skip 1 using"},
                            {5001, 1, "data skip 1 every 2 using"},
                            {300001, 1, "data skip 1 every 61 using"},
                            // 30,001 rows in the CSV.
                            {300001, 10, "data skip 1 every 7 using"},
                            {300001, 100, "data skip 1 using"}};
  for (const Thinning& c : cases) {
    TestDigest digest;
    Row row;
    for (std::size_t k = 0; k < c.rows; ++k) digest.add(row);
    report.run = digest;
    report.every = c.every;
    const std::string script = gnuplot_script(report, "t");
    // Three panels of a drained triaxial test: q and eps_v against eps_a, and the stress path.
    std::size_t count = 0;
    for (std::size_t at = script.find(c.data); at != std::string::npos; at = script.find(c.data, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << c.rows << " rows:\n" << script;
  }
}

// Every text enters a gnuplot script through one quoting function: nothing
// in it ends the string or the line, or runs in backquotes; enhanced text
// shows its markup characters as written.
TEST(GnuplotText, NoTextEndsItsStringAndMarkupIsShownAsWritten) {
  const struct {
    const char* name;
    std::string script, expected;
  } cases[] = {
      {"plain", gp_string("t.csv"), "\"t.csv\""},
      {"quote and backslash", gp_string("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {"line end", gp_string("a\nprint system('touch PWNED')"), "\"a\\nprint system('touch PWNED')\""},
      {"backquotes", gp_string("`touch PWNED`"), "\"\\140touch PWNED\\140\""},
      {"control characters", gp_string(std::string("a\rb\0c\x7f", 6)), "\"a\\015b\\000c\\177\""},
      {"enhanced markup", gp_text("eps_a {x}^2 @&~\\"), "\"eps\\\\_a \\\\{x\\\\}\\\\^2 \\\\@\\\\&\\\\~\\\\\\\\\""},
      {"shown control character", gp_text("a\nb"), "\"a\\\\\\\\u000ab\""},
      {"unit", gp_label("q", "F/L^2#"), "\"q [F/L^{2}]\""},
      {"unit with markup and quotes", gp_label("s", "k\"N_m\\^-1"), "\"s [k\\\"N\\\\_m\\\\\\\\^{-1}]\""},
      {"non-ASCII and <",
       gp_text("\xc2\xb0"
               "C <b>"),
       "\"\xc2\xb0"
       "C <b>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.script, c.expected) << c.name;
}

TEST(ThroughTheLibrary, StageBeyondFailureKeepsTheStepsBeforeIt) {
  // Axial stress driven to -400 under a cell pressure of 100: q would be 300,
  // beyond the 234.64 the material can carry.
  const LoadingPath path = parse_path(R"({"p0": 100, "stages": [{"steps": 10,
      "stress": {"11": -400, "22": -100, "33": -100}}]})",
                                      "beyond");
  const Library library(SOILLAB_LIB_32B);
  MaterialPoint point(library, 2, props({1000, 0.3, 10, 30, 0, 5}), false, work_dir("beyond"), nullptr);
  const PathRows r = run_path(point, path);
  ASSERT_TRUE(r.failure);
  // Steps 1 to 7 reach q = 210 at most; step 8 asks for 240.
  EXPECT_EQ(r.failure->stage, 1);
  EXPECT_EQ(r.failure->step, 8);
  EXPECT_EQ(r.failure->component, 0);
  EXPECT_EQ(r.rows.size(), 8u);
  EXPECT_NEAR(r.failure->reached, -310.0, 1e-9 * 310.0);
  // Then where the failing step's parts got to: the strength under a cell
  // pressure of 100, -(100 Nphi + 2 C sqrt(Nphi)) with Nphi = 3, within the
  // last part's 2^-10 of the step's 30.
  const std::string stage_part =
      "stage 1 cannot reach its target (the material has reached a limit: it cannot carry the stress asked): at "
      "step 8 component 11 got no further than -310 of the target -400 (70 % of the way from -100); within the step "
      "it reached ";
  const std::string message = r.failure->message();
  EXPECT_EQ(message.substr(0, stage_part.size()), stage_part) << message;
  EXPECT_NE(message.find(" against -340 after "), std::string::npos) << message;
  EXPECT_NE(message.find(" stress calls, the step cut into as many as 1024 parts"), std::string::npos) << message;
  EXPECT_NEAR(r.failure->step_reached, -(300.0 + 20.0 * std::sqrt(3.0)), 30.0 / 1024);
}

struct InvariantCase {
  const char* name;
  int model;
  LoadingPath path;
  double expected; // peak q: the closed form, worked by hand below
};

// Drained triaxial paths along which p' moves with |q| as p0 + r |q|
// (compression) or p0 - r |q| (extension), r = 0 with p' held, 1/S along
// dq/dp' = S. On the surface: model 2, q = 6 (c cos Phi + p' sin Phi) / (3 -+
// sin Phi), so q = 6 (c cos Phi + p0 sin Phi) / (3 -+ sin Phi (1 + 6 r)); with
// C 10, Phi 30 that is 6 (50 + 5 sqrt 3) / 2.5 = 120 + 12 sqrt 3 with p' held
// in compression, (600 + 60 sqrt 3) / 7 in extension and along S = -3 in
// compression. Model 1: q = (C + Alpha p0) / (1 -+ Alpha r): 60 with p' held,
// 60 / (1 - 1/3) = 90 along S = 1.5.
TEST(ThroughTheLibrary, InvariantControlledPathsFailAtTheirClosedForms) {
  const auto mc = props({1000, 0.3, 10, 30, 0, 5});
  const auto dp = props({1000, 0.25, 0.5, 0.2, 10});
  const double held_compression = 140.7846096908265297646348716, held_extension = 100.5604354934475101232434522;
  const LoadingPath hold_file = parse_path(R"({"p0": 100, "stages": [{"steps": 100, "strain": {"11": -0.1},
      "hold": {"p'": 100}}]})",
                                           "hold");
  const InvariantCase cases[] = {
      {"mc_constant_p_compression", 2, triaxial_path(100, 0.1, 100, false, false, LateralControl::ConstantP),
       held_compression},
      {"mc_constant_p_extension", 2, triaxial_path(100, 0.1, 100, true, false, LateralControl::ConstantP),
       held_extension},
      {"mc_slope_minus_3", 2, triaxial_path(100, 0.1, 100, false, false, LateralControl::Slope, -3.0), held_extension},
      {"mc_slope_3_is_the_standard_test", 2, triaxial_path(100, 0.2, 100, false, false, LateralControl::Slope, 3.0),
       234.6410161513775458705489268},
      {"mc_hold_in_a_path_file", 2, hold_file, held_compression},
      {"dp_constant_p_compression", 1, triaxial_path(100, 0.1, 100, false, false, LateralControl::ConstantP), 60.0},
      {"dp_constant_p_extension", 1, triaxial_path(100, 0.1, 100, true, false, LateralControl::ConstantP), 60.0},
      {"dp_slope_1_5", 1, triaxial_path(100, 0.1, 100, false, false, LateralControl::Slope, 1.5), 90.0},
  };
  const Library library(SOILLAB_LIB_32B);
  const std::string log = work_dir("invariant");
  for (const InvariantCase& c : cases) {
    MaterialPoint point(library, c.model, c.model == 2 ? mc : dp, false, log, nullptr);
    const PathRows r = run_path(point, c.path);
    ASSERT_FALSE(r.failure) << c.name << ": " << r.failure->message();
    EXPECT_NEAR(peak_q(r), c.expected, kPeakTolerance * c.expected) << c.name;
    const Vec6& sig = r.rows.back().state.sig;
    EXPECT_NEAR(sig[1], sig[2], 1e-12 * 100.0) << c.name << ": the lateral stresses stay equal";
    if (c.path.lateral == LateralControl::ConstantP || c.path.kind == TestKind::PathFile) {
      EXPECT_NEAR(invariants(sig).p, 100.0, 1e-12 * 200.0) << c.name;
    }
    if (c.path.kind == TestKind::Triaxial) {
      const std::vector<Check> checks =
          closed_form_checks(c.path, our_model(library, c.model), point.props(), TestDigest(r.rows));
      ASSERT_EQ(checks.size(), 1u) << c.name;
      EXPECT_TRUE(checks[0].pass()) << c.name << ": " << checks[0].name << " " << checks[0].deviation;
    }
  }
}

TEST(ThroughTheLibrary, HeldInvariantsAndRatiosMeetTheirElasticClosedForms) {
  const Library library(SOILLAB_LIB_32B);
  const std::string log = work_dir("held");
  const auto mc = props({1000, 0.3, 10, 30, 0, 5});
  // p' and q held, no strain prescribed: with K and G alone, eps_v = 0 and
  // eps11 = -q / (3 G) (compression negative), eps22 = eps33 = q / (6 G).
  MaterialPoint point(library, 2, mc, false, log, nullptr);
  const PathRows held = run_path(point, parse_path(R"({"p0": 100, "stages": [{"steps": 10,
      "hold": {"p'": 100, "q": 50}}]})",
                                                   "held"));
  ASSERT_FALSE(held.failure) << held.failure->message();
  const PointState& end = held.rows.back().state;
  EXPECT_NEAR(end.strain[0], -50.0 / 3000.0, 1e-12);
  EXPECT_NEAR(end.strain[1], 50.0 / 6000.0, 1e-12);
  EXPECT_NEAR(end.strain[2], 50.0 / 6000.0, 1e-12);
  // sig22 = sig33 = K0 sig11 with the elastic K0 = nu / (1 - nu) is the
  // oedometer's path: the lateral strains stay zero.
  const double k0 = 0.3 / 0.7;
  MaterialPoint oedometric(library, 2, mc, false, log, nullptr);
  char text[256];
  std::snprintf(text, sizeof text, R"({"stages": [{"steps": 10, "strain": {"11": -0.01},
      "ratio": {"22/11": %.17g, "33/11": %.17g}}]})",
                k0, k0);
  const PathRows k0_path = run_path(oedometric, parse_path(text, "k0"));
  ASSERT_FALSE(k0_path.failure) << k0_path.failure->message();
  const PointState& k0_end = k0_path.rows.back().state;
  EXPECT_NEAR(k0_end.strain[1], 0.0, 1e-12 * 0.01);
  EXPECT_NEAR(k0_end.strain[2], 0.0, 1e-12 * 0.01);
  EXPECT_NEAR(k0_end.sig[1], k0 * k0_end.sig[0], 1e-12 * std::fabs(k0_end.sig[0]));
  // Controls that depend on one another cannot find the strains they leave free.
  MaterialPoint singular(library, 2, mc, false, log, nullptr);
  try {
    run_path(singular, parse_path(R"({"p0": 10, "stages": [{"steps": 2, "ratio": {"22/33": 1, "33/22": 1}}]})", "s"));
    ADD_FAILURE() << "dependent controls accepted";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "stage 1: its stress controls depend on one another, so the strains they leave free "
                 "cannot be found (ratio 22/33 (sig22 - 1 sig33), ratio 33/22 (sig33 - 1 sig22))");
  }
}

// A repeat block runs its stages exactly as they would run written out, and
// the stage column counts the stages as run.
TEST(ThroughTheLibrary, RepeatBlockEqualsItsLonghandBitForBit) {
  const std::string cycle = R"({"steps": 7, "strain": {"11": -0.12}, "stress": {"22": -100, "33": -100}},
                               {"steps": 5, "strain": {"11": 0.12}, "hold": {"p'": 100}})";
  const LoadingPath repeated = parse_path(R"({"p0": 100, "stages": [{"steps": 2, "strain": {"11": -0.001}},
      {"repeat": 3, "stages": [)" + cycle + "]}]}",
                                          "r");
  const LoadingPath longhand = parse_path(
      R"({"p0": 100, "stages": [{"steps": 2, "strain": {"11": -0.001}}, )" + cycle + ", " + cycle + ", " + cycle + "]}",
      "l");
  const Library library(SOILLAB_LIB_32B);
  const std::string log = work_dir("repeat");
  for (int model : {1, 2}) {
    const auto params = model == 2 ? props({1000, 0.3, 10, 30, 0, 5}) : props({1000, 0.25, 0.5, 0.2, 10});
    MaterialPoint a(library, model, params, false, log, nullptr), b(library, model, params, false, log, nullptr);
    const PathRows x = run_path(a, repeated), y = run_path(b, longhand);
    ASSERT_FALSE(x.failure || y.failure) << "model " << model;
    ASSERT_EQ(x.rows.size(), 1u + 2 + 3 * 12);
    ASSERT_EQ(x.rows.size(), y.rows.size());
    for (std::size_t k = 0; k < x.rows.size(); ++k) {
      EXPECT_EQ(x.rows[k].state.strain, y.rows[k].state.strain) << k;
      EXPECT_EQ(x.rows[k].state.sig, y.rows[k].state.sig) << k;
      EXPECT_EQ(x.rows[k].state.iPlastic, y.rows[k].state.iPlastic) << k;
      EXPECT_EQ(x.rows[k].stage, y.rows[k].stage) << k;
    }
    // Stages 1 to 7 as run: one, then three cycles of two.
    EXPECT_EQ(x.rows[2].stage, 1);
    EXPECT_EQ(x.rows[3].stage, 2);
    EXPECT_EQ(x.rows.back().stage, 7);
  }
}

// A table of total strains and stress targets is the triaxial test it writes down.
TEST(ThroughTheLibrary, TableEqualsTheTriaxialTestItTabulates) {
  const std::string dir = work_dir("table");
  std::ofstream table(dir + "/triaxial.csv");
  table << "eps11,sig22 [F/L^2],sig33 [F/L^2]\n";
  for (int k = 1; k <= 50; ++k) table << format_real(-0.2 * k / 50) << ",-100,-100\n";
  table.close();
  const Library library(SOILLAB_LIB_32B);
  const auto mc = props({1000, 0.3, 10, 30, 5, 5});
  struct TableCase {
    int substeps, steps;
  };
  for (const TableCase& c : {TableCase{1, 50}, TableCase{2, 100}}) {
    MaterialPoint a(library, 2, mc, false, dir, nullptr), b(library, 2, mc, false, dir, nullptr);
    const PathRows tabulated =
        run_path(a, parse_path(R"({"p0": 100, "stages": [{"table": "triaxial.csv", "substeps": )" +
                                   std::to_string(c.substeps) + "}]}",
                               "t", dir));
    const PathRows standard = run_path(b, triaxial_path(100, 0.2, c.steps, false, false));
    ASSERT_FALSE(tabulated.failure) << tabulated.failure->message();
    ASSERT_EQ(tabulated.rows.size(), standard.rows.size());
    double d = 0.0;
    for (std::size_t k = 0; k < standard.rows.size(); ++k)
      for (int i = 0; i < kComponents; ++i) {
        d = std::max(d, std::fabs(tabulated.rows[k].state.strain[i] - standard.rows[k].state.strain[i]) / 0.2);
        d = std::max(d, std::fabs(tabulated.rows[k].state.sig[i] - standard.rows[k].state.sig[i]) / 300.0);
      }
    EXPECT_LE(d, 1e-9) << c.substeps << " substeps";
    EXPECT_EQ(tabulated.rows.back().stage, 1) << "a table is one stage";
  }
}

// A fit runs a standard test along its data rows as a series of stages, one
// per row; taken along ends spread evenly over the test, the series is the
// test as the command line runs it, row by row (the oedometer's loading).
TEST(ThroughTheLibrary, StandardTestAlongASeriesOfEndsIsTheTestItself) {
  const Library library(SOILLAB_LIB_32B);
  const std::string log = work_dir("series");
  const auto mc = props({1000, 0.3, 10, 30, 5, 5});
  constexpr int kStepsPerEnd = 4, kEnds = 5;
  struct SeriesCase {
    TestKind kind;
    bool undrained;
    double from, to; // the test's control at its start and at its last end
    LoadingPath standard;
  };
  const int steps = kStepsPerEnd * kEnds;
  const SeriesCase cases[] = {
      {TestKind::Triaxial, false, 0.0, 0.2, triaxial_path(100, 0.2, steps, false, false)},
      {TestKind::Triaxial, true, 0.0, 0.2, triaxial_path(100, 0.2, steps, false, true)},
      {TestKind::Oedometer, false, 0.0, 0.2, oedometer_path(100, 0.2, 0.0, steps)},
      {TestKind::Isotropic, false, 100, 300, isotropic_path(100, 300, steps)},
      {TestKind::Shear, false, 0.0, 0.2, shear_path(100, 0.2, steps)},
  };
  for (const SeriesCase& c : cases) {
    std::vector<double> ends;
    for (int k = 1; k <= kEnds; ++k) ends.push_back(c.from + (c.to - c.from) * k / kEnds);
    const LoadingPath series = standard_test_series(c.kind, 100, c.undrained, ends, kStepsPerEnd);
    EXPECT_EQ(total_steps(series), steps);
    EXPECT_EQ(series.undrained, c.standard.undrained);
    MaterialPoint a(library, 2, mc, c.undrained, log, nullptr), b(library, 2, mc, c.undrained, log, nullptr);
    const PathRows along = run_path(a, series), standard = run_path(b, c.standard);
    const std::string name = default_test_name(c.standard);
    ASSERT_FALSE(along.failure) << name << ": " << along.failure->message();
    ASSERT_EQ(along.rows.size(), static_cast<std::size_t>(steps) + 1) << name;
    ASSERT_GE(standard.rows.size(), along.rows.size()) << name;
    double d = 0.0;
    for (std::size_t k = 0; k < along.rows.size(); ++k) {
      for (int i = 0; i < kComponents; ++i) {
        d = std::max(d, std::fabs(along.rows[k].state.strain[i] - standard.rows[k].state.strain[i]));
        d = std::max(d, std::fabs(along.rows[k].state.sig[i] - standard.rows[k].state.sig[i]) / 300.0);
      }
      d = std::max(d, std::fabs(along.rows[k].state.pw - standard.rows[k].state.pw) / 300.0);
    }
    EXPECT_LE(d, 1e-9) << name;
    // Each end a stage of its own.
    EXPECT_EQ(along.rows.back().stage, kEnds) << name;
  }
}

TEST(RecordReplay, SameCallsThroughAnotherBuildMatchAndATamperedOneIsFound) {
  const std::string dir = work_dir("record");
  const std::string file = dir + "/calls.jsonl";
  {
    const Library library(SOILLAB_LIB_32B);
    Recorder recorder(file, SOILLAB_LIB_32B, library.export_set());
    MaterialPoint point(library, 2, props({1000, 0.3, 10, 30, 0, 5}), true, dir, &recorder);
    run_path(point, triaxial_path(100, 0.1, 5, false, true));
  }
  std::ostringstream out;
  EXPECT_EQ(replay(file, SOILLAB_LIB_32A, dir, 0.0, out), 0) << out.str();
  EXPECT_NE(out.str().find("replay matches the record exactly"), std::string::npos) << out.str();

  // Change the recorded Pw of the first TaskStress call: the replay names it.
  std::ifstream in(file);
  std::ostringstream tampered;
  std::string line;
  bool changed = false;
  while (std::getline(in, line)) {
    if (!changed && line.find("\"task\":\"TaskStress\"") != std::string::npos) {
      const auto out_at = line.find("\"out\":");
      const auto pw_at = line.find("\"Pw\":", out_at);
      const auto end = line.find(',', pw_at);
      line = line.substr(0, pw_at) + "\"Pw\":-1.5" + line.substr(end);
      changed = true;
    }
    tampered << line << '\n';
  }
  ASSERT_TRUE(changed);
  std::ofstream(file) << tampered.str();
  std::ostringstream again;
  EXPECT_EQ(replay(file, SOILLAB_LIB_64, dir, 0.0, again), 1);
  EXPECT_NE(again.str().find("first difference: call 5 (TaskStress, iStep 1, iTer 1), Pw recorded -1.5"),
            std::string::npos)
      << again.str();
}

} // namespace
} // namespace soillab
