// The fit as an engineer uses it: noisy drained triaxial sheets made from
// closed forms at three cell pressures give back the parameters of either
// model within a few standard errors; one cell pressure cannot separate
// cohesion and friction and says so; bad sheets and options name their
// file, line and column; parameters the model refuses turn the optimiser
// back instead of ending the fit.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/parameters.h"
#include "fit/experiment.h"
#include "fit/fit.h"
#include "fit/least_squares.h"
#include "fit/fit_report.h"
#include "fixtures.h"
#include "io/measured.h"
#include "base/numbers.h"
#include "base/sha256.h"
#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;
using namespace soillab;

std::string work_dir(const std::string& name) { return soillab_test::work_dir("fit_" + name); }

using soillab_test::Outcome;

// Both output streams: the fit's table goes to standard output.
soillab_test::Outcome run(const std::string& arguments) { return soillab_test::run(arguments, true); }

const fixtures::Truth kMcTruth{fixtures::kModelMC, 5000, 0.3, 10, 30, 10};
const fixtures::Truth kDpTruth{fixtures::kModelDP, 5000, 0.3, 0.6, 0.3, 10};

FitProblem problem_for(const Library& library, const std::string& experiment, int model,
                       const std::vector<std::string>& sets, const std::vector<std::string>& free) {
  FitProblem p;
  p.library = &library;
  p.model = model;
  std::vector<std::string> names;
  for (const std::string& f : free) {
    p.free.push_back(parse_free_parameter(library, model, f));
    names.push_back(p.free.back().name);
  }
  const ParameterSet set = assemble_parameters(library, model, ParameterInput{sets, "", ""}, names);
  p.props = set.props;
  p.param_names = set.names;
  p.ours = our_model(library, model);
  p.experiment = read_experiment(experiment, p.ours, {});
  p.log_dir = fs::path(experiment).parent_path().string();
  return p;
}

struct Recovery {
  const char* name;
  fixtures::Truth truth;
  std::vector<std::string> sets, free;
  std::vector<double> truth_values;    // in the order of free
  std::vector<double> relative_limits; // how close each must come, whatever its standard error
};

TEST(Fit, RecoversTheParametersOfEitherModelFromThreeNoisyTests) {
  const Recovery cases[] = {
      {"MC",
       kMcTruth,
       {"Tens=5"},
       {"G=1000:50000", "nu=0.05:0.45", "C=0:50", "Phi=15:45", "Psi=0:20"},
       {5000, 0.3, 10, 30, 10},
       {0.02, 0.02, 0.1, 0.01, 0.02}},
      {"DP",
       kDpTruth,
       {},
       {"G=1000:50000", "nu=0.05:0.45", "Alpha=0:1.5", "Beta=0:1", "C=0:50"},
       {5000, 0.3, 0.6, 0.3, 10},
       {0.03, 0.03, 0.01, 0.02, 0.05}},
  };
  const Library library(SOILLAB_LIB_32B);
  for (const Recovery& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string experiment =
        fixtures::write_experiment(work_dir(std::string("recover_") + c.name), c.truth, {50, 100, 200}, {});
    const FitProblem problem = problem_for(library, experiment, c.truth.model, c.sets, c.free);
    const FitResult r = fit(problem, FitOptions{});
    EXPECT_TRUE(r.converged) << r.stopped;
    EXPECT_GE(r.reached_best, 2);
    EXPECT_EQ(std::count(r.stopped_early.begin(), r.stopped_early.end(), true), 0);
    for (std::size_t k = 0; k < c.free.size(); ++k) {
      SCOPED_TRACE(problem.free[k].name);
      ASSERT_TRUE(r.stderr_of[k].has_value());
      const double se = *r.stderr_of[k];
      EXPECT_TRUE(std::isfinite(se) && se > 0.0) << se;
      EXPECT_LE(std::fabs(r.values[k] - c.truth_values[k]), 4.0 * se) << r.values[k] << " +- " << se;
      EXPECT_LE(std::fabs(r.values[k] / c.truth_values[k] - 1.0), c.relative_limits[k]) << r.values[k];
    }
    // A correlation matrix: symmetric, unit diagonal, entries within [-1, 1].
    ASSERT_EQ(r.correlation.rows(), 5);
    for (Eigen::Index i = 0; i < 5; ++i) {
      EXPECT_NEAR(r.correlation(i, i), 1.0, 1e-12);
      for (Eigen::Index j = 0; j < 5; ++j) {
        EXPECT_NEAR(r.correlation(i, j), r.correlation(j, i), 1e-12);
        EXPECT_LE(std::fabs(r.correlation(i, j)), 1.0 + 1e-12);
        // The covariance behind it, in the parameters' units: the standard
        // errors squared on its diagonal, the correlation scaled by them off it.
        EXPECT_NEAR(r.covariance(i, j), r.correlation(i, j) * *r.stderr_of[i] * *r.stderr_of[j],
                    1e-9 * *r.stderr_of[i] * *r.stderr_of[j]);
      }
    }
    // The scatter of the sheets: q to about its noise of 2, eps_v to 2e-5.
    for (const TestFit& t : r.tests)
      for (const ColumnFit& col : t.columns) EXPECT_LT(col.rms, col.name == "q" ? 3.0 : 3e-5) << col.name;
    for (const std::string& w : r.warnings) ADD_FAILURE() << "unexpected warning: " << w;
  }
}

TEST(Fit, OneCellPressureCannotSeparateCohesionAndFriction) {
  const std::string dir = work_dir("one_pressure");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {100}, {});
  const Library library(SOILLAB_LIB_32B);
  const FitProblem problem = problem_for(library, experiment, fixtures::kModelMC, {"Tens=5"},
                                         {"G=1000:50000", "nu=0.05:0.45", "C=0:50", "Phi=15:45", "Psi=0:20"});
  const FitResult r = fit(problem, FitOptions{});
  bool named = false;
  for (const std::string& w : r.warnings)
    named = named || (w.find("C and Phi") != std::string::npos && w.find("other cell pressures") != std::string::npos);
  EXPECT_TRUE(named) << "no warning names C and Phi together";
  // The elastic and dilatancy parameters stay well determined.
  EXPECT_NEAR(r.values[0], 5000, 100);
  EXPECT_NEAR(r.values[4], 10, 0.2);
}

// Bounds in a warning read as the user wrote them: 0.05 and 0.15 are not
// exact doubles, and 17 digits would show their noise.
TEST(Fit, ABoundReachedIsNamedAsTheUserWroteIt) {
  const std::string experiment = fixtures::write_experiment(work_dir("at_bound"), kMcTruth, {100}, {});
  const Library library(SOILLAB_LIB_32B);
  const FitProblem problem = problem_for(library, experiment, fixtures::kModelMC,
                                         {"Tens=5", "G=5000", "C=10", "Phi=30", "Psi=10"}, {"nu=0.05:0.15"});
  const FitResult r = fit(problem, FitOptions{2, 0, 1});
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_NE(r.warnings[0].find("nu = 0.15 is at its upper bound (0.05:0.15): no standard error"), std::string::npos)
      << r.warnings[0];
}

// A sheet whose strains are in percent without the unit saying so is fitted
// as written, and the fit's warnings say what to write.
TEST(Fit, APercentStrainWithoutItsUnitIsAmongTheFitsWarnings) {
  const std::string dir = work_dir("unmarked_percent");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {100}, {});
  std::ifstream in(dir + "/cd100.csv");
  std::string header, rest;
  std::getline(in, header);
  std::getline(in, rest, '\0');
  in.close();
  std::ofstream(dir + "/cd100.csv") << "time [s],eps_a,q [kPa],eps_v [%],remark\n" << rest;
  const Library library(SOILLAB_LIB_32B);
  const FitProblem problem = problem_for(library, experiment, fixtures::kModelMC,
                                         {"Tens=5", "G=5000", "nu=0.3", "C=10", "Psi=10"}, {"Phi=15:45"});
  const FitResult r = fit(problem, FitOptions{2, 0, 1});
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings[0].rfind(dir + "/cd100.csv:", 0), 0u) << r.warnings[0];
  EXPECT_NE(r.warnings[0].find(": column 2 (eps_a) holds 6, more than a strain of 0.5 can be: if the sheet gives it "
                               "in percent, write its header 'eps_a [%]'"),
            std::string::npos)
      << r.warnings[0];
}

TEST(Fit, ParametersTheModelRefusesTurnTheOptimiserBack) {
  // nu = 0.48 lies close to the edge of the model's range: bounds reaching
  // to 0.7 put several starts where TaskInitState refuses, and the
  // optimiser's steps towards 0.5 are refused too.
  fixtures::Truth truth = kMcTruth;
  truth.nu = 0.48;
  const std::string experiment = fixtures::write_experiment(work_dir("infeasible"), truth, {50, 100, 200}, {});
  const Library library(SOILLAB_LIB_32B);
  const FitProblem problem = problem_for(library, experiment, fixtures::kModelMC, {"Tens=5", "C=10", "Psi=10"},
                                         {"G=1000:50000", "nu=0.3:0.7", "Phi=15:45"});
  const FitResult r = fit(problem, FitOptions{});
  EXPECT_TRUE(r.converged) << r.stopped;
  EXPECT_GT(r.infeasible, 0);
  EXPECT_NEAR(r.values[1], 0.48, 0.005);
  EXPECT_NEAR(r.values[2], 30, 0.1);
}

// Three tests of known parameters: each profile interval holds its fitted
// value; G and nu, which the elastic part of the curves gives linearly, get
// the linearised interval, 1.96 standard errors either side. A bound
// inside the interval leaves that side open.
TEST(Fit, ProfileIntervalsHoldTheFitAndMatchTheLinearisedErrorWhereNearlyLinear) {
  const std::string experiment = fixtures::write_experiment(work_dir("intervals"), kMcTruth, {50, 100, 200}, {});
  const Library library(SOILLAB_LIB_32B);
  FitOptions options;
  options.intervals = true;
  const FitProblem problem = problem_for(library, experiment, fixtures::kModelMC, {"Tens=5"},
                                         {"G=1000:50000", "nu=0.05:0.45", "C=0:50", "Phi=15:45", "Psi=0:20"});
  const FitResult r = fit(problem, options);
  ASSERT_EQ(r.intervals.size(), 5u);
  const bool nearly_linear[] = {true, true, false, false, false};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(problem.free[k].name);
    const ProfileInterval& i = r.intervals[k];
    ASSERT_TRUE(i.computed && i.lo && i.hi);
    EXPECT_LT(*i.lo, r.values[k]);
    EXPECT_GT(*i.hi, r.values[k]);
    const double linear = 1.96 * *r.stderr_of[k];
    // Every interval is of the size the linearised error gives; those
    // nearly linear, to a few percent on either side.
    const double limit = nearly_linear[k] ? 0.05 : 0.5;
    EXPECT_NEAR(r.values[k] - *i.lo, linear, limit * linear) << *i.lo << " " << r.values[k];
    EXPECT_NEAR(*i.hi - r.values[k], linear, limit * linear) << *i.hi << " " << r.values[k];
  }
  // Without --intervals the fit is the same and has none.
  const FitResult plain = fit(problem, FitOptions{});
  EXPECT_EQ(plain.values, r.values);
  EXPECT_EQ(plain.evaluations, r.evaluations);
  EXPECT_TRUE(plain.intervals.empty());

  // G's lower bound just below the fitted value: the profile meets it first.
  const double g = r.values[0], g_se = *r.stderr_of[0];
  const FitProblem bounded =
      problem_for(library, experiment, fixtures::kModelMC, {"Tens=5"},
                  {"G=" + format_real(g - g_se) + ":50000", "nu=0.05:0.45", "C=0:50", "Phi=15:45", "Psi=0:20"});
  const FitResult b = fit(bounded, options);
  ASSERT_TRUE(b.intervals[0].computed);
  EXPECT_FALSE(b.intervals[0].lo.has_value());
  ASSERT_TRUE(b.intervals[0].hi.has_value());
  EXPECT_NEAR(*b.intervals[0].hi, *r.intervals[0].hi, 0.01 * g_se);
}

struct Screening {
  const char* what;
  double objective, last_decrease, best, iterations_left;
  bool stops;
};

// The screening stops a start only when it is far above the best and its
// fall could not bring it down to the best within its budget.
TEST(Fit, TheScreeningStopsOnlyStartsThatCannotComeDown) {
  const Screening cases[] = {
      {"far above, stalled", 50.0, 1e-3, 0.1, 100, true},
      {"far above, still rising", 50.0, -1.0, 0.1, 100, true},
      {"far above, falling fast enough to cross", 50.0, 1.0, 0.1, 100, false},
      {"far above, falling, but its budget too short", 50.0, 0.1, 0.1, 100, true},
      {"not far enough above (100 times)", 10.0, 0.0, 0.1, 100, false},
      {"the best itself", 0.1, 0.0, 0.1, 100, false},
      {"data met exactly: a start at rounding counts as at the best", 1e-20, 0.0, 0.0, 100, false},
      {"data met exactly, a start well off them", 1e-6, 0.0, 0.0, 100, true},
  };
  for (const Screening& c : cases)
    EXPECT_EQ(screened_out(c.objective, c.last_decrease, c.best, c.iterations_left), c.stops) << c.what;
}

TEST(Fit, StartDesignCoversEveryBoundOnceAndKeepsTheGivenStart) {
  std::vector<FreeParameter> free(2);
  free[0] = {0, "G", 1000, 9000, std::nullopt};
  free[1] = {1, "nu", 0.1, 0.4, 0.25};
  const auto points = start_design(free, 8, 7);
  ASSERT_EQ(points.size(), 8u);
  std::vector<int> slices(8, 0);
  for (const auto& x : points) {
    EXPECT_GT(x[0], 1000);
    EXPECT_LT(x[0], 9000);
    ++slices[static_cast<int>((x[0] - 1000) / 1000)];
  }
  for (int s : slices) EXPECT_EQ(s, 1); // one start in each eighth of the range
  EXPECT_EQ(points[0][1], 0.25);
  EXPECT_EQ(start_design(free, 8, 7), points); // seeded: the same design again
}

TEST(MeasuredData, PercentTextColumnsSeparatorsAndAByteOrderMark) {
  const std::string dir = work_dir("sheet");
  const std::string file = dir + "/sheet.csv";
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF"
                                           "\"time [s]\";\"eps_a [%]\";q [kPa];remark\r\n"
                                           "0;0;1.5;seated\r\n# a comment\r\n60;0.5;40;ok\r\n\r\n";
  const MeasuredData d = read_measured(file, "eps_a", {"q", "eps_v"});
  ASSERT_EQ(d.rows(), 2u);
  EXPECT_EQ(d.control.values[1], 0.005);
  ASSERT_EQ(d.observed.size(), 1u);
  EXPECT_EQ(d.observed[0].values[0], 1.5); // a seating deviator is data like any other
  EXPECT_EQ(d.lines[1], 4);
  EXPECT_EQ(d.ignored, (std::vector<std::string>{"time [s]", "remark"}));
}

// A sheet as a laboratory exports it: its own header names mapped to
// soillab's, the units in brackets still read; a strain in percent without
// its unit is warned of, by file, line and column.
TEST(MeasuredData, RenamedHeadersAndStrainsThatLookLikePercent) {
  const std::string dir = work_dir("renamed_sheet");
  const std::string file = dir + "/sheet.csv";
  std::ofstream(file) << "Axial strain [%],Deviator stress [kPa],Volumetric strain\n0,0,0\n0.5,40,0.1\n15,90,2.5\n";
  const ColumnRenames renames = {{"Axial strain", "eps_a"}, {"Deviator stress", "q"}, {"Volumetric strain", "eps_v"}};
  const MeasuredData d = read_measured(file, "eps_a", {"q", "eps_v"}, renames);
  ASSERT_EQ(d.rows(), 3u);
  EXPECT_EQ(d.control.values[2], 0.15); // [%] still converts
  ASSERT_EQ(d.observed.size(), 2u);
  EXPECT_EQ(d.observed[0].name, "q");
  EXPECT_EQ(d.observed[0].values[2], 90.0);
  EXPECT_EQ(d.observed[1].values[2], 2.5); // taken as written, and warned of
  EXPECT_EQ(
      d.warnings,
      (std::vector<std::string>{file + ":4: column 3 (eps_v) holds 2.5, more than a strain of 0.5 can be: if the sheet "
                                       "gives it in percent, write its header 'Volumetric strain [%]'"}));

  // The edge: 0.5 itself is a plausible strain, in either sign.
  std::ofstream(dir + "/edge.csv") << "eps_a,q,eps_v\n0,0,0\n0.5,10,-0.5\n";
  EXPECT_TRUE(read_measured(dir + "/edge.csv", "eps_a", {"q", "eps_v"}).warnings.empty());

  ColumnRenames options;
  add_column_rename(options, "Axial strain=eps_a", "--rename");
  EXPECT_EQ(options.at("Axial strain"), "eps_a");
  for (const char* bad : {"Axial strain", "=eps_a", "Axial strain="}) {
    SCOPED_TRACE(bad);
    ColumnRenames none;
    EXPECT_THROW(add_column_rename(none, bad, "--rename"), InputError);
  }
  EXPECT_THROW(add_column_rename(options, "Axial strain=eps_v", "--rename"), InputError);
}

// The digits a standard error supports: two of the error, the value to the
// same decimal place, never fewer than whole units.
TEST(FitReport, ValuesToTheDigitsTheirStandardErrorSupports) {
  const struct {
    double value, error;
    const char *value_text, *error_text;
  } cases[] = {
      {10914.367824851697, 234.17398, "10914", "234"}, // whole units at the least
      {0.30071, 0.012345, "0.301", "0.012"},
      {29.98412, 0.02449, "29.984", "0.024"},
      {10.0949, 0.0698, "10.095", "0.070"}, // a trailing zero is a digit the error supports
      {-0.00042, 0.0031, "-0.0004", "0.0031"},
      {-0.00001, 0.0031, "0.0000", "0.0031"}, // no negative zero
      {1.5e-7, 2.26e-9, "0.0000001500", "0.0000000023"},
      {5000, 0.0, "5000", "0"}, // no error to round by: six digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_text);
    const auto [value, error] = value_and_error_text(c.value, c.error);
    EXPECT_EQ(value, c.value_text);
    EXPECT_EQ(error, c.error_text);
  }
}

struct BadCase {
  const char* name;
  std::string arguments;
  std::string message; // a part of standard error that names the cause
};

TEST(FitCommand, BadInputExitsTwoNamingFileLineAndColumn) {
  const std::string dir = work_dir("bad");
  const std::string good = fixtures::write_experiment(dir, kMcTruth, {50, 100}, {});
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir + "/" + name;
  };
  auto experiment = [&](const std::string& name, const std::string& sheet) {
    return file(name + ".json", "{\"tests\": [{\"test\": \"triaxial\", \"p0\": 100, \"data\": \"" + sheet + "\"}]}");
  };
  file("no_control.csv", "strain,q\n0,0\n0.01,10\n");
  file("word.csv", "eps_a,q\n0,0\n0.01,ten\n");
  file("infinite.csv", "eps_a,q\n0,0\n0.01,inf\n");
  file("empty.csv", "");
  file("constant.csv", "eps_a,q\n0.01,0\n0.01,10\n");
  file("short_row.csv", "eps_a,q\n0,0\n0.01\n");
  file("code_zero.csv", std::string("eps_a,q\n0,0\n0.01,2\0"
                                    "5\n",
                                    21));
  file("too_large.csv", "eps_a,q\n0,0\n0.01,1e200\n");
  fs::create_directories(dir + "/folder.csv");
  const std::string fifo = dir + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto named = [&](const std::string& file_name, const std::string& test_name) {
    return file(file_name, "{\"tests\": [{\"test\": \"triaxial\", \"p0\": 100, \"data\": \"cd100.csv\", \"name\": " +
                               nlohmann::json(test_name).dump() + "}]}");
  };
  const std::string lib = std::string(" --lib ") + SOILLAB_LIB_32B + " --model MC --out " + dir + "/out";
  const std::string mc = " --set Tens=5 --set Psi=0 --set nu=0.3 --set G=5000";
  const std::string free = " --free C=0:50 --free Phi=15:45";
  const BadCase cases[] = {
      {"no_control", experiment("no_control", "no_control.csv") + lib + mc + free,
       dir + "/no_control.csv:1: no control column 'eps_a' in the header (found: strain, q)"},
      {"not_a_number", experiment("word", "word.csv") + lib + mc + free,
       dir + "/word.csv:3: column 2 (q): 'ten' is not a finite decimal number"},
      {"not_finite", experiment("infinite", "infinite.csv") + lib + mc + free,
       dir + "/infinite.csv:3: column 2 (q): 'inf' is not a finite decimal number"},
      {"empty", experiment("empty", "empty.csv") + lib + mc + free, dir + "/empty.csv: the data file is empty"},
      {"constant_control", experiment("constant", "constant.csv") + lib + mc + free,
       dir + "/constant.csv:1: the control column 'eps_a' never changes"},
      {"short_row", experiment("short_row", "short_row.csv") + lib + mc + free,
       dir + "/short_row.csv:3: 1 cells, but the header has 2"},
      {"missing_sheet", experiment("missing", "nowhere.csv") + lib + mc + free,
       dir + "/nowhere.csv: cannot read the data file: No such file or directory"},
      // The message goes on past a code 0 in the cell.
      {"code_zero", experiment("code_zero", "code_zero.csv") + lib + mc + free,
       dir + "/code_zero.csv:3: column 2 (q): '2\\u00005' is not a finite decimal number\n"},
      {"too_large", experiment("too_large", "too_large.csv") + lib + mc + free,
       dir + "/too_large.csv:3: column 2 (q): 1e200 must be at most 1e+100 in size\n"},
      {"folder_sheet", experiment("folder", "folder.csv") + lib + mc + free,
       dir + "/folder.csv: cannot read the data file: it is a folder\n"},
      {"fifo_sheet", experiment("fifo", "fifo.csv") + lib + mc + free,
       fifo + ": cannot read the data file: it is a FIFO, not a regular file\n"},
      {"device_sheet", experiment("device", "/dev/zero") + lib + mc + free,
       "/dev/zero: cannot read the data file: it is a device, not a regular file\n"},
      {"bounds_reversed", good + lib + mc + " --free C=50:0 --free Phi=15:45",
       "--free C: the lower bound 50 must be below the upper bound 0"},
      {"equal_bounds", good + lib + mc + " --free C=5:5 --free Phi=15:45",
       "--free C: the lower bound 5 must be below the upper bound 5"},
      {"start_outside", good + lib + mc + " --free C=0:50:60 --free Phi=15:45",
       "--free C: the start 60 lies outside its bounds 0:50"},
      {"bounds_overflow", good + lib + mc + " --free C=-1e308:1e308 --free Phi=15:45",
       "--free C lower bound: -1e308 must be at most 1e+100 in size (the bounds go from -1e+100 to 1e+100)"},
      {"huge_bound", good + lib + mc + " --free C=0:2e100 --free Phi=15:45",
       "--free C upper bound: 2e100 must be at most 1e+100 in size"},
      {"unknown_parameter", good + lib + mc + " --free Cc=0:50 --free Phi=15:45",
       "unknown parameter 'Cc' of model MC (did you mean 'C'?)"},
      {"fixed_and_free", good + lib + mc + " --set C=10 --free C=0:50 --free Phi=15:45",
       "parameters both fixed and free: C"},
      {"neither", good + lib + " --set Tens=5 --set nu=0.3 --set G=5000" + free,
       "parameters not given for model MC: Psi"},
      {"unknown_test",
       file("kind.json", R"({"tests": [{"test": "triaxal", "p0": 1, "data": "cd50.csv"}]})") + lib + mc + free,
       dir + "/kind.json: test 1: unknown test \"triaxal\" (did you mean 'triaxial'?)"},
      {"unknown_key",
       file("key.json", R"({"tests": [{"test": "triaxial", "p0": 1, "data": "cd50.csv", "wieght": 2}]})") + lib + mc +
           free,
       dir + "/key.json: test 1: unknown key \"wieght\" (did you mean 'weight'?)"},
      {"huge_p0",
       file("huge_p0.json", R"({"tests": [{"test": "triaxial", "p0": 1e300, "data": "cd50.csv"}]})") + lib + mc + free,
       dir + "/huge_p0.json: test 1: \"p0\" must be at most 1e+100 in size (got 1e+300)"},
      {"huge_weight",
       file("huge_weight.json", R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "weight": 1e308}]})") +
           lib + mc + free,
       dir + "/huge_weight.json: test 1: \"weight\" must be at most 1e+100 in size (got 1e+308)"},
      {"huge_sigma",
       file("huge_sigma.json",
            R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "sigma": {"q": 1e200}}]})") +
           lib + mc + free,
       dir + "/huge_sigma.json: test 1: \"sigma\" of q must be at most 1e+100 in size (got 1e+200)"},
      {"out_of_range_number",
       file("huge_number.json", R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "weight": 1e400}]})") +
           lib + mc + free,
       dir + "/huge_number.json: line 1: \"weight\": 1e400 is out of range (at most 1e+100 in size)"},
      {"unknown_column",
       file("column.json", R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "columns": ["Q"]}]})") +
           lib + mc + free,
       "\"columns\" names 'Q', not a column of a triaxial test (did you mean 'q'?)"},
      {"not_decimal", good + lib + mc + " --free C=0:0x32 --free Phi=15:45",
       "--free C upper bound: '0x32' is not a decimal number"},
      {"rename_absent",
       file("rename_absent.json",
            R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "rename": {"Axial strain": "eps_a"}}]})") +
           lib + mc + free,
       dir + "/cd50.csv:1: rename 'Axial strain': no such column in the header (found: time, eps_a, q, eps_v, remark)"},
      {"rename_to_unread",
       file("rename_unread.json",
            R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "rename": {"q": "Q"}}]})") +
           lib + mc + free,
       dir + "/cd50.csv:1: rename 'q': 'Q' is not a column this test reads (use eps_a, q, eps_v, eps_r, p', u"},
      // A test's name is part of its file names and of the gnuplot script:
      // refused before the fit runs.
      {"name_with_a_slash", named("slash.json", "50/100 kPa") + lib + mc + free,
       dir + "/slash.json: test 1: \"name\" '50/100 kPa' holds a path separator ('/'): a test's name becomes part of "
             "its file names, in the output folder\n"},
      {"name_leaving_the_folder", named("leaving.json", "sub/../../cd100") + lib + mc + free,
       dir + "/leaving.json: test 1: \"name\" 'sub/../../cd100' holds a path separator ('/')"},
      {"name_with_a_backslash", named("backslash.json", "a\\b") + lib + mc + free,
       dir + "/backslash.json: test 1: \"name\" 'a\\b' holds a path separator ('\\')"},
      {"name_of_a_folder", named("dots.json", "..") + lib + mc + free,
       dir + "/dots.json: test 1: \"name\" '..' is not a name: it would name a folder\n"},
      {"name_with_a_line_end", named("line_end.json", "a\nprint system('touch PWNED')") + lib + mc + free,
       dir + "/line_end.json: test 1: \"name\" 'a\\u000aprint system('touch PWNED')' holds a control character\n"},
      {"name_too_long", named("long.json", std::string(65, 'n')) + lib + mc + free,
       dir + "/long.json: test 1: \"name\" '" + std::string(64, 'n') +
           "...' is longer than 64 bytes: it becomes part of the test's file names\n"},
      {"file_name_too_long",
       named("long_file.json", std::string(64, 'n')) + lib + mc + free + " --name " + std::string(170, 's'),
       "the fit's file name '" + std::string(170, 's') + "_" + std::string(64, 'n') +
           ".csv' is longer than 223 bytes, more than a file system takes with a temporary suffix: give a shorter "
           "name to the fit or to its test\n"},
      {"rename_not_text",
       file("rename_number.json",
            R"({"tests": [{"test": "triaxial", "p0": 50, "data": "cd50.csv", "rename": {"q": 1}}]})") +
           lib + mc + free,
       "\"rename\" of 'q' must be a column name"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Bad input is found at once: a run that takes longer hangs.
    const Outcome o = soillab_test::run("fit " + c.arguments, true, "", 60);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  EXPECT_FALSE(fs::exists(dir + "/out/PWNED"));
  EXPECT_FALSE(fs::exists("PWNED"));
}

// A test whose every start fails at its first evaluation: the stage's two
// ratios depend on one another. The job's outcome is the one-thread outcome
// at every thread count: exit status 2 and the same message.
TEST(FitCommand, AFailingWorkerGivesTheOneThreadOutcomeAtEveryThreadCount) {
  const std::string dir = work_dir("failing_worker");
  std::ofstream(dir + "/path.json", std::ios::binary)
      << R"({"p0": 100, "stages": [{"steps": 10, "strain": {"11": -0.01}, "ratio": {"22/33": 1, "33/22": 1}}]})";
  std::ofstream(dir + "/data.csv", std::ios::binary) << "step,q\n1,10\n2,20\n3,30\n4,40\n5,50\n";
  std::ofstream(dir + "/experiment.json", std::ios::binary)
      << R"({"tests": [{"test": "run", "path": "path.json", "data": "data.csv"}]})";
  const std::string arguments = "fit " + dir + "/experiment.json --lib " + SOILLAB_LIB_32B +
                                " --model MC --set nu=0.3 --set C=10 --set Psi=5 --set Tens=5"
                                " --free Phi=15:45 --free G=1000:50000 --out " +
                                dir + "/out --threads ";
  const Outcome one = soillab_test::run(arguments + "1", false, "", 60);
  ASSERT_EQ(one.status, 2) << one.output;
  EXPECT_NE(one.output.find("stage 1: its stress controls depend on one another"), std::string::npos) << one.output;
  for (const char* threads : {"4", "15", "0"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const Outcome o = soillab_test::run(arguments + threads, false, "", 60);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_EQ(o.output, one.output);
  }
}

std::string read(const std::string& path) { return soillab_test::read_file(path); }

TEST(FitCommand, WritesItsFilesAndTheParametersRoundTripThroughATest) {
  const std::string dir = work_dir("files");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {50, 100, 200}, {});
  const std::string out = dir + "/out";
  const std::string lib = std::string(" --lib ") + SOILLAB_LIB_32B;
  const Outcome o = run("fit " + experiment + lib +
                        " --model MC --set Tens=5 --free G=1000:50000 --free nu=0.05:0.45"
                        " --free C=0:50 --free Phi=15:45 --free Psi=0:20 --out " +
                        out);
  ASSERT_EQ(o.status, 0) << o.output;
  const nlohmann::json j = nlohmann::json::parse(read(out + "/fit.json"));
  for (const char* key : {"model", "library", "parameters", "free", "correlation", "tests", "objective", "evaluations",
                          "starts", "converged", "warnings", "seconds"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["parameters"]["Tens"], 5.0);
  EXPECT_EQ(j["correlation"]["names"].size(), 5u);
  EXPECT_EQ(j["covariance"]["names"], j["correlation"]["names"]);
  for (std::size_t k = 0; k < 5; ++k) {
    const std::string name = j["covariance"]["names"][k].get<std::string>();
    const double se = j["free"][name]["stderr"].get<double>();
    EXPECT_NEAR(j["covariance"]["matrix"][k][k].get<double>(), se * se, 1e-12 * se * se) << name;
  }
  EXPECT_EQ(j["starts"]["run"], 8);
  for (const char* name : {"fit_cd50.csv", "fit_cd100.csv", "fit_cd200.csv", "fit.gp", "report.html", "fit_q_eps_a.png",
                           "fit_q_eps_a.svg", "fit_eps_v_eps_a.png", "fit_eps_v_eps_a.svg"})
    EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
  for (const auto& entry : fs::directory_iterator(out)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  // No point of the fit is the host's first, whose TaskAttributes the library logs.
  EXPECT_EQ(read(out + "/korbex").find("nStat"), std::string::npos);
  const std::string html = read(out + "/report.html");
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src=\""), std::string::npos); // nothing outside the page
  // The report says when and by what it was made, the parameters' units,
  // what a scale is; no catalogue markup shows.
  const std::string made = "<p>soillab " SOILLAB_VERSION ", ";
  const auto made_at = html.find(made);
  ASSERT_NE(made_at, std::string::npos);
  const std::string date = html.substr(made_at + made.size(), 20); // 2026-01-31T12:00:00Z
  EXPECT_TRUE(date.size() == 20 && date[4] == '-' && date[7] == '-' && date[10] == 'T' && date[19] == 'Z') << date;
  EXPECT_EQ(html.compare(made_at + made.size() + 20, 25, "; stresses in F/L^2.</p>\n"), 0);
  EXPECT_NE(html.find("<tr><td>G</td><td>F/L^2</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>Phi</td><td>deg</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>Tens</td><td>F/L^2</td><td class=\"n\">5</td>"), std::string::npos);
  EXPECT_NE(html.find("The scale of a column is what its residuals are divided by"), std::string::npos);
  EXPECT_EQ(html.find("L^2#"), std::string::npos);
  // The colour key runs from deep blue, white text on it, to deep red.
  EXPECT_NE(html.find("<th>colour key</th><td class=\"n\" style=\"background:rgb(0,0,255);color:#fff\">-1</td>"),
            std::string::npos);
  EXPECT_NE(html.find("style=\"background:rgb(255,255,255);color:#000\">0</td>"), std::string::npos);
  // Each test's colour is given, and the overlays draw it; no yellow.
  const std::string script = read(out + "/fit.gp");
  for (const char* colour : {"#0072B2", "#D55E00", "#009E73"}) {
    SCOPED_TRACE(colour);
    EXPECT_NE(html.find(std::string("<span style=\"color:") + colour + "\">"), std::string::npos);
    EXPECT_NE(script.find(std::string("lc rgb \"") + colour + "\" title"), std::string::npos);
  }
  EXPECT_EQ(script.find(" lc 5 "), std::string::npos);
  // The overlays raise the 2 of the catalogue's F/L^2#, as the test plots do.
  EXPECT_NE(script.find("set ylabel \"deviator stress q = s'a - s'r [F/L^{2}]\"\n"), std::string::npos) << script;
  EXPECT_NE(script.find("set xlabel \"axial strain eps\\\\_a, compression positive [-]\"\n"), std::string::npos);
  EXPECT_EQ(script.find('#', script.find("do for")), script.find("lc rgb \"#") + 8) << "no markup but the colours";
  // The side-by-side file is itself a sheet of its test: measured q, fitted q.
  std::istringstream side(read(out + "/fit_cd100.csv"));
  std::string header;
  std::getline(side, header);
  EXPECT_EQ(header, "eps_a [-],q [F/L^2],q_fit [F/L^2],q_residual [F/L^2],eps_v [-],eps_v_fit [-],eps_v_residual [-]");

  // The fitted parameters drive a test; --data prints the RMS the fit reported.
  const Outcome t = run("triaxial" + lib + " --model MC --params " + out +
                        "/fit.json --p0 100 --strain 0.06 --steps 60"
                        " --data " +
                        dir + "/cd100.csv --out " + dir + "/check");
  ASSERT_EQ(t.status, 0) << t.output;
  const double rms = j["tests"][1]["rms"]["q"].get<double>();
  const auto at = t.output.find("RMS q");
  ASSERT_NE(at, std::string::npos) << t.output;
  EXPECT_NEAR(std::stod(t.output.substr(at + 5)), rms, 1e-5 * rms);
  EXPECT_TRUE(fs::exists(dir + "/check/triaxial_drained_compression_MC.data.csv"));
  EXPECT_NE(read(dir + "/check/triaxial_drained_compression_MC.gp").find("title \"measured\""), std::string::npos);
}

TEST(FitCommand, IntervalsGoIntoFitJsonAndTheTableAnOpenSideAsNull) {
  const std::string dir = work_dir("intervals_command");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {50, 100, 200}, {});
  // nu's fitted value is about 0.2997 with a standard error of about 4e-4:
  // a lower bound of 0.2995 lies inside its interval.
  const Outcome o = run("fit " + experiment + " --lib " + SOILLAB_LIB_32B +
                        " --model MC --set Tens=5 --free G=1000:50000 --free nu=0.2995:0.45"
                        " --free C=0:50 --free Phi=15:45 --free Psi=0:20 --intervals --no-plot --out " +
                        dir + "/out");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("95 % profile interval"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("[open, "), std::string::npos) << o.output;
  const nlohmann::json j = nlohmann::json::parse(read(dir + "/out/fit.json"));
  for (const char* name : {"G", "C", "Phi", "Psi"}) {
    const nlohmann::json& f = j["free"][name];
    ASSERT_TRUE(f.contains("interval")) << name;
    ASSERT_EQ(f["interval"].size(), 2u);
    EXPECT_LT(f["interval"][0].get<double>(), f["value"].get<double>()) << name;
    EXPECT_GT(f["interval"][1].get<double>(), f["value"].get<double>()) << name;
  }
  EXPECT_TRUE(j["free"]["nu"]["interval"][0].is_null());
  EXPECT_GT(j["free"]["nu"]["interval"][1].get<double>(), j["free"]["nu"]["value"].get<double>());
  EXPECT_NE(read(dir + "/out/report.html").find("95 % profile interval"), std::string::npos);
}

// A folder holds one fit: the files of the fit before that the new one does
// not write go as the new one's are put in place.
TEST(FitCommand, AOneTestFitRemovesTheFilesOfTheThreeTestFitBefore) {
  const std::string dir = work_dir("two_fits");
  const std::string three = fixtures::write_experiment(dir, kMcTruth, {50, 100, 200}, {});
  const std::string one = dir + "/one.json";
  std::ofstream(one) << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "cd100.csv", "columns": ["q"]}]})";
  const std::string out = dir + "/out";
  const std::string options = std::string(" --lib ") + SOILLAB_LIB_32B +
                              " --model MC --set Tens=5 --set Psi=0 --set nu=0.3 --set G=5000 --free C=0:50"
                              " --free Phi=15:45 --starts 2 --log-dir " +
                              dir + "/logs --out " + out;
  ASSERT_EQ(run("fit " + three + options).status, 0);
  for (const char* name : {"fit_cd50.csv", "fit_cd200.csv", "fit_eps_v_eps_a.png", "fit_eps_v_eps_a.svg"})
    ASSERT_TRUE(fs::exists(out + "/" + name)) << name;
  const Outcome o = run("fit " + one + options);
  ASSERT_EQ(o.status, 0) << o.output;
  const nlohmann::json j = nlohmann::json::parse(read(out + "/fit.json"));
  std::set<std::string> listed, present;
  for (const auto& name : j["files"]) listed.insert(name.get<std::string>());
  for (const auto& entry : fs::directory_iterator(out)) present.insert(entry.path().filename().string());
  const std::set<std::string> written = {"fit_cd100.csv",   "fit.gp",      "fit_q_eps_a.png",
                                         "fit_q_eps_a.svg", "report.html", "fit.json"};
  EXPECT_EQ(listed, written);
  EXPECT_EQ(present, written);

  // A file of the fit before that this one reads is kept: here the
  // side-by-side CSV, itself a sheet, of the test at 100.
  const std::string again = out + "/again.json";
  std::ofstream(again) << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "fit_cd100.csv", "columns": ["q"]}]})";
  const Outcome a = run("fit " + again + options);
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_TRUE(fs::exists(out + "/fit_cd100.csv"));
  EXPECT_TRUE(fs::exists(out + "/fit_fit_cd100.csv"));
}

// A fit of one test, its log kept out of the output folder, written into OUT.
std::string small_fit(const std::string& dir) {
  return "fit " + fixtures::write_experiment(dir, kMcTruth, {100}, {}) + " --lib " + SOILLAB_LIB_32B +
         " --model MC --set Tens=5 --set Psi=0 --set nu=0.3 --set G=5000 --free C=0:50"
         " --free Phi=15:45 --starts 2 --log-dir " +
         dir + "/logs --out ";
}

// --name is the stem of every file of a fit, its JSON and report included
// (the default keeps fit.json and report.html): fits under two names share
// a folder, and a fit again under one name replaces that one's files only.
TEST(FitCommand, TheNameIsTheStemOfEveryFileOfTheFit) {
  const std::string dir = work_dir("stems");
  const std::string out = dir + "/out";
  auto files = [&] {
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(out)) present.insert(entry.path().filename().string());
    return present;
  };
  ASSERT_EQ(run(small_fit(dir) + out).status, 0);
  const std::set<std::string> default_files = files();
  EXPECT_EQ(default_files,
            (std::set<std::string>{"fit.json", "report.html", "fit_cd100.csv", "fit.gp", "fit_q_eps_a.png",
                                   "fit_q_eps_a.svg", "fit_eps_v_eps_a.png", "fit_eps_v_eps_a.svg"}));
  ASSERT_EQ(run(small_fit(dir) + out + " --name mc").status, 0);
  std::set<std::string> both = default_files;
  for (const char* name : {"mc.json", "mc_report.html", "mc_cd100.csv", "mc.gp", "mc_q_eps_a.png", "mc_q_eps_a.svg",
                           "mc_eps_v_eps_a.png", "mc_eps_v_eps_a.svg"})
    both.insert(name);
  EXPECT_EQ(files(), both);
  const nlohmann::json j = nlohmann::json::parse(read(out + "/mc.json"));
  EXPECT_EQ(j["files"].size(), 8u);
  EXPECT_NE(read(out + "/mc_report.html").find("<svg"), std::string::npos);

  // The same name again without plots: its stale plots go, the other fit's stay.
  ASSERT_EQ(run(small_fit(dir) + out + " --name mc --no-plot").status, 0);
  for (const char* gone : {"mc_q_eps_a.png", "mc_q_eps_a.svg", "mc_eps_v_eps_a.png", "mc_eps_v_eps_a.svg"})
    both.erase(gone);
  EXPECT_EQ(files(), both);
}

// Every character of a test's name but those refused is taken, and shown as
// written: quoted in the gnuplot script so that nothing in it runs,
// escaped in the report.
TEST(FitCommand, ATestNameOfAnyOtherCharactersIsShownAsWrittenAndRunsNothing) {
  const std::string dir = work_dir("shown_names");
  fixtures::write_experiment(dir, kMcTruth, {100}, {});
  const std::string name = "cd 100 <b> \"q\" `touch PWNED` \xc3\xa9";
  const std::string experiment = dir + "/named.json";
  std::ofstream(experiment)
      << nlohmann::json{{"tests", {{{"test", "triaxial"}, {"p0", 100}, {"data", "cd100.csv"}, {"name", name}}}}}.dump();
  const std::string out = dir + "/out";
  const Outcome o = run("fit " + experiment + " --lib " + SOILLAB_LIB_32B +
                        " --model MC --set Tens=5 --set Psi=0 --set nu=0.3 --set G=5000 --free C=0:50"
                        " --free Phi=15:45 --starts 2 --log-dir " +
                        dir + "/logs --out " + out);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(fs::exists(out + "/fit_" + name + ".csv"));
  const std::string script = read(out + "/fit.gp");
  EXPECT_NE(script.find("\"fit_cd 100 <b> \\\"q\\\" \\140touch PWNED\\140 \xc3\xa9.csv\".suffix"), std::string::npos)
      << script;
  EXPECT_NE(script.find("title \"cd 100 <b> \\\"q\\\" \\140touch PWNED\\140 \xc3\xa9 measured\""), std::string::npos)
      << script;
  EXPECT_EQ(script.find('`'), std::string::npos);
  EXPECT_NE(read(out + "/report.html").find("cd 100 &lt;b&gt; &quot;q&quot; `touch PWNED` \xc3\xa9"),
            std::string::npos);
  // gnuplot ran the script in the output folder, and drew it.
  EXPECT_FALSE(fs::exists(out + "/PWNED"));
  EXPECT_FALSE(fs::exists("PWNED"));
  if (!fs::exists(out + "/fit_q_eps_a.svg")) GTEST_SKIP() << "no gnuplot: " << o.output;
  EXPECT_NE(read(out + "/fit_q_eps_a.svg").find("PWNED"), std::string::npos) << "the name, shown";
}

// A fit removes only what a fit under its own stem wrote and that is still
// as it was written: fit.json keeps a digest of each file beside its list.
// A name another stem's fit wrote is not taken: that fit is refused, before
// it runs.
TEST(FitCommand, AFitRemovesOnlyFilesItsStemWroteAndTakesNoOtherStemsNames) {
  const std::string dir = work_dir("own_files");
  const std::string out = dir + "/out";
  ASSERT_EQ(run(small_fit(dir) + out).status, 0);
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(read(out + "/fit.json"));
  ASSERT_TRUE(j.contains("file_sha256"));
  std::set<std::string> digested;
  for (const auto& [name, digest] : j["file_sha256"].items()) {
    digested.insert(name);
    EXPECT_EQ(digest, soillab::file_sha256(out + "/" + name)) << name;
  }
  std::set<std::string> listed;
  for (const auto& name : j["files"]) listed.insert(name.get<std::string>());
  listed.erase("fit.json");
  EXPECT_EQ(digested, listed);

  // A fit.json that lists files no fit of its stem writes, or that a fit
  // under another stem wrote (fit_x's CSV, named as the stem fit's would
  // be), digests and all; and a plot changed since it was written.
  std::ofstream(out + "/notes.txt") << "my notes\n";
  std::ofstream(out + "/mc.json") << "{}\n";
  ASSERT_EQ(run(small_fit(dir) + out + " --name fit_x --no-plot").status, 0);
  for (const char* foreign : {"notes.txt", "mc.json", "fit_x_cd100.csv"}) {
    j["files"].push_back(foreign);
    j["file_sha256"][foreign] = soillab::file_sha256(out + "/" + foreign);
  }
  std::ofstream(out + "/fit.json") << j.dump(2);
  std::ofstream(out + "/fit_q_eps_a.svg") << "<svg>edited</svg>\n";
  ASSERT_EQ(run(small_fit(dir) + out + " --no-plot").status, 0);
  for (const char* kept : {"notes.txt", "mc.json", "fit_x_cd100.csv", "fit_q_eps_a.svg"})
    EXPECT_TRUE(fs::exists(out + "/" + kept)) << kept;
  for (const char* gone : {"fit_q_eps_a.png", "fit_eps_v_eps_a.png", "fit_eps_v_eps_a.svg"})
    EXPECT_FALSE(fs::exists(out + "/" + gone)) << gone;

  // Stems that meet: a_b's test cd100 and a's test b_cd100 would share a_b_cd100.csv.
  ASSERT_EQ(run(small_fit(dir) + out + " --name a_b --no-plot").status, 0);
  const std::string written = read(out + "/a_b_cd100.csv");
  const std::string meeting = dir + "/meeting.json";
  std::ofstream(meeting) << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "cd100.csv", "name": "b_cd100"}]})";
  const Outcome o = run("fit " + meeting + " --lib " + SOILLAB_LIB_32B +
                        " --model MC --set Tens=5 --set Psi=0 --set nu=0.3 --set G=5000 --free C=0:50"
                        " --free Phi=15:45 --starts 2 --name a --no-plot --log-dir " +
                        dir + "/logs --out " + out);
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("soillab: this fit would replace '" + out +
                          "/a_b_cd100.csv', which the fit named 'a_b' wrote (a_b.json lists it): give this fit "
                          "another name\n"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("objective"), std::string::npos) << "refused before the fit ran: " << o.output;
  EXPECT_EQ(read(out + "/a_b_cd100.csv"), written);
  EXPECT_FALSE(fs::exists(out + "/a.json"));
}

// A write that fails names the file and the system's reason; a file-size
// limit stands in for a full disk, and works whoever runs the test.
TEST(FitCommand, AFitThatCannotWriteItsFilesSaysWhy) {
  const std::string dir = work_dir("cannot_write");
  const Outcome o = soillab_test::run_with_file_limit(small_fit(dir) + dir + "/out", 4);
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("\nsoillab: cannot write '" + dir + "/out/fit_cd100.csv': File too large\n"),
            std::string::npos)
      << o.output;
  for (const auto& entry : fs::directory_iterator(dir + "/out")) ADD_FAILURE() << "left behind: " << entry.path();
}

TEST(FitCommand, AFitIntoAReadOnlyFolderSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "run as root, for whom permissions do not stop a write";
  const std::string dir = work_dir("read_only");
  const std::string locked = dir + "/locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome o = run(small_fit(dir) + locked);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.output.find("cannot write in the output folder '" + locked +
                          "' (creating a temporary file for fit.json): Permission denied"),
            std::string::npos)
      << o.output;
}

TEST(FitCommand, AFitThatFindsNothingFeasibleExitsOneAndKeepsTheEarlierFit) {
  const std::string dir = work_dir("nothing_feasible");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {100}, {});
  // Residuals of q scaled by 1e-300: each is finite, their squares are not;
  // weighted 1e100 besides, the residuals themselves overflow.
  const std::string overflowing = dir + "/overflowing.json", residual_overflows = dir + "/residual_overflows.json";
  std::ofstream(overflowing, std::ios::binary)
      << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "cd100.csv", "sigma": {"q": 1e-300}}]})";
  std::ofstream(residual_overflows, std::ios::binary)
      << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "cd100.csv", "weight": 1e100, "sigma": {"q": 1e-300}}]})";
  const std::string out = dir + "/out";
  const std::string options =
      " --lib " + std::string(SOILLAB_LIB_32B) +
      " --model MC --set Tens=5 --set C=10 --set Psi=10 --set Phi=30 --set G=5000 --starts 3 --out " + out;
  ASSERT_EQ(run("fit " + experiment + options + " --free nu=0.1:0.45").status, 0);
  const std::string earlier = read(out + "/fit.json");
  const struct {
    const char* name;
    std::string arguments, message;
  } cases[] = {
      // Every Poisson's ratio from 0.5 up is refused by the model.
      {"refused", experiment + options + " --free nu=0.5:0.9", "the fit failed: no start of the 3 was feasible"},
      {"objective_overflows", overflowing + options + " --free nu=0.1:0.45",
       "the fit failed: no start of the 3 reached a finite objective"},
      {"residual_overflows", residual_overflows + options + " --free nu=0.1:0.45",
       "the fit failed: no start of the 3 was feasible: every one was refused by the model or could not run its tests; "
       "the first: test 1 (" +
           dir + "/cd100.csv): the scaled residual of q is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run("fit " + c.arguments);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("soillab: " + c.message), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("converged"), std::string::npos) << o.output;
    EXPECT_EQ(read(out + "/fit.json"), earlier);
    for (const auto& entry : fs::directory_iterator(out)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST(FitCommand, AnInterruptedFitWritesNothingAndExitsWithTheSignalsStatus) {
  const std::string dir = work_dir("interrupted");
  const std::string experiment = fixtures::write_experiment(dir, kMcTruth, {50, 100, 200}, {});
  const std::string out = dir + "/out";
  fs::create_directories(out);
  std::ofstream(out + "/fit.json") << "an earlier fit\n";
  // A thousand starts on one thread: long enough to be interrupted.
  const std::string command = std::string("exec '") + SOILLAB_EXE + "' fit " + experiment + " --lib " +
                              SOILLAB_LIB_32B +
                              " --model MC --set Tens=5 --free G=1000:50000 --free nu=0.05:0.45 --free C=0:50"
                              " --free Phi=15:45 --free Psi=0:20 --starts 1000 --threads 1 --out " +
                              out + " >" + dir + "/stdout.txt 2>" + dir + "/stderr.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The library opens its log at the first call: the fit is then under way.
  for (int wait = 0; wait < 6000 && !fs::exists(out + "/korbex"); ++wait) usleep(10000);
  usleep(200000);
  kill(pid, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  const std::string last_line =
      "soillab: the fit was interrupted (SIGINT); nothing was written, an earlier fit's files are as they were\n";
  const std::string message = read(dir + "/stderr.txt");
  ASSERT_GE(message.size(), last_line.size()) << message;
  EXPECT_EQ(message.substr(message.size() - last_line.size()), last_line);
  EXPECT_EQ(read(out + "/fit.json"), "an earlier fit\n");
  for (const auto& entry : fs::directory_iterator(out)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

} // namespace
