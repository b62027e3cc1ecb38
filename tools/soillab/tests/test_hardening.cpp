// soillab as the host of a model it knows nothing of: the hardening fixture
// (state variables, a stiffness proportional to p', a tangent) run through
// its entry point and catalogue. The call order and the matrices passed, the
// state columns, the closed forms of its normal compression line and
// critical state, the iteration's call counts, and the two kinds of failure.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/library.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "fit/experiment.h"
#include "fit/fit.h"
#include "io/csv_line.h"
#include "io/csv_schema.h"
#include "base/numbers.h"
#include "io/path_file.h"
#include "io/lab_report.h"
#include "run_soillab.h"
#include "work_files.h"

namespace soillab {
namespace {

using nlohmann::json;

// Props of the fixture: kappa, lambda, M, nu, e0, pc0, Tangent, grid, nStat.
constexpr double kKappa = 0.02, kLambda = 0.1, kM = 1.0, kE0 = 0.8;

std::array<double, kProps> fixture_props(double tangent, double grid = 0.0, double n_stat = 0.0) {
  std::array<double, kProps> p{};
  const double values[] = {kKappa, kLambda, kM, 0.25, kE0, 0.0, tangent, grid, n_stat};
  std::copy(std::begin(values), std::end(values), p.begin());
  return p;
}

using soillab_test::work_dir;

int model_of(const Library& library) { return library.resolve_model("Hardening"); }

std::vector<json> read_record(const std::string& file) {
  std::ifstream in(file);
  std::vector<json> calls;
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) calls.push_back(json::parse(line));
  return calls;
}

long long total_calls(const PathRows& r) {
  long long n = 0;
  for (const Row& row : r.rows) n += row.iterations;
  return n;
}

struct OrderCase {
  const char* name;
  const char* library;
  bool undrained;
  bool stress_dependent; // what the model's TaskAttributes says
};

TEST(HardeningFixture, CallsComeInTheHostsOrderWithTheMatrixOfTheStep) {
  const OrderCase cases[] = {
      {"fixture drained", SOILLAB_HARDENING, false, true},
      {"fixture undrained", SOILLAB_HARDENING, true, true},
      {"our elastic-matrix model", SOILLAB_LIB_32B, true, false},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir("order");
    const std::string file = dir + "/calls.jsonl";
    const Library library(c.library);
    const bool ours = std::string(c.library) == SOILLAB_LIB_32B;
    const int model = ours ? 2 : model_of(library);
    std::array<double, kProps> params = fixture_props(1);
    if (ours) {
      const double mc[] = {1000, 0.3, 10, 30, 0, 5};
      params = {};
      std::copy(std::begin(mc), std::end(mc), params.begin());
    }
    PathRows run;
    {
      Recorder recorder(file, c.library, library.export_set());
      MaterialPoint point(library, model, params, c.undrained, dir, &recorder);
      run = run_path(point, triaxial_path(100, 0.01, 4, false, c.undrained));
    }
    ASSERT_FALSE(run.failure) << run.failure->message();
    const std::vector<json> calls = read_record(file);
    ASSERT_GE(calls.size(), 4u);
    // What the library is first, then its initial state from the test's own.
    EXPECT_EQ(calls[0]["task"], "TaskStateCount");
    EXPECT_EQ(calls[1]["task"], "TaskAttributes");
    EXPECT_EQ(calls[2]["task"], "TaskInitState");
    EXPECT_EQ(calls[2]["in"]["SigStart"], json({-100, -100, -100, 0, 0, 0}));
    if (!ours) {
      EXPECT_EQ(calls[2]["out"]["StateVar"], json({100.0, kE0})) << "pc raised to the initial p'";
    }
    std::size_t k = 3;
    json matrix;
    if (!c.stress_dependent) {
      EXPECT_EQ(calls[k]["task"], "TaskElasticStiffness");
      matrix = calls[k++]["out"];
    }
    for (int step = 1; step < static_cast<int>(run.rows.size()); ++step) {
      const PointState& start = run.rows[static_cast<std::size_t>(step) - 1].state;
      const std::vector<double> sig(start.sig.begin(), start.sig.end());
      const std::vector<double> statev(start.statev.begin(), start.statev.begin() + (ours ? 0 : 2));
      if (c.stress_dependent) {
        ASSERT_EQ(calls[k]["task"], "TaskStiffness") << "step " << step;
        EXPECT_EQ(calls[k]["in"]["SigStart"], json(sig)) << "step " << step;
        EXPECT_EQ(calls[k]["in"]["StateVarStart"], json(statev)) << "step " << step;
        matrix = calls[k++]["out"];
      }
      int stress_calls = 0;
      for (; k < calls.size() && calls[k]["task"] == "TaskStress" && calls[k]["in"]["iStep"] == step; ++k) {
        ++stress_calls;
        EXPECT_EQ(calls[k]["in"]["SigStart"], json(sig)) << "step " << step;
        EXPECT_EQ(calls[k]["in"]["StateVarStart"], json(statev)) << "step " << step;
        EXPECT_EQ(calls[k]["in"]["D66"], matrix["D66"]) << "step " << step;
        EXPECT_EQ(calls[k]["in"]["BulkWater"], matrix["BulkWater"]) << "step " << step;
      }
      EXPECT_EQ(stress_calls, run.rows[static_cast<std::size_t>(step)].iterations) << "step " << step;
    }
    EXPECT_EQ(k, calls.size()) << "no call besides these";
    if (c.undrained) {
      EXPECT_GT(matrix["BulkWater"].get<double>(), 0.0);
    }
  }
}

TEST(HardeningFixture, StateVariablesAreColumnsUnderTheirCatalogueNames) {
  const Library library(SOILLAB_HARDENING);
  const int model = model_of(library);
  MaterialPoint point(library, model, fixture_props(1), false, work_dir("columns"), nullptr);
  const LoadingPath path = isotropic_path(100, 200, 2);
  const PathRows r = run_path(point, path);
  ASSERT_FALSE(r.failure);
  TestReport report = test_report(library, model, {}, path, "", library.state_variables(model, point.n_stat()));
  const std::string header = csv_header(report);
  const std::string tail = ",iterations,pc [kPa],e [-]\n";
  ASSERT_GE(header.size(), tail.size());
  EXPECT_EQ(header.substr(header.size() - tail.size()), tail) << header;
  const std::string first = csv_data_line(report, r.rows.front());
  const std::string values = ",0,100,0.8\n"; // no calls for row 0; pc, e as TaskInitState set them
  EXPECT_EQ(first.substr(first.size() - values.size()), values) << first;
  // A model the catalogue does not name, or a library without one: sv1, sv2, ...
  const std::vector<ParamInfo> unnamed = library.state_variables(model + 1, 2);
  EXPECT_EQ(state_column_names(unnamed), (std::vector<std::string>{"sv1", "sv2"}));
  // Every column name unique and trimmed: a catalogue name that would repeat
  // a column of the CSV, or is empty, is numbered instead, and a number the
  // catalogue itself took is made unique.
  const struct {
    std::vector<ParamInfo> state_vars;
    std::vector<std::string> names;
  } cases[] = {
      {{{"q", "kPa"}, {"e", "-"}, {"e", "-"}}, {"sv1", "e", "sv3"}},
      {{{"sv2", "-"}, {"", "-"}}, {"sv2", "sv2_2"}},
      {{{"", "-"}, {"sv1", "-"}}, {"sv1", "sv2"}},
      {{{"  pc", "kPa"}, {"e\t ", "-"}, {"   ", "-"}}, {"pc", "e", "sv3"}},
      {{{"a,b", "-"}, {"a_b", "-"}}, {"a_b", "sv2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(state_column_names(c.state_vars), c.names);
}

// Keeps the state variables the latest call passed in.
class PassedState : public CallObserver {
 public:
  void before(const HostCall& c) override {
    start.assign(c.StateVarStart.begin(), c.StateVarStart.begin() + c.nStat);
    given.assign(c.StateVar.begin(), c.StateVar.begin() + c.nStat);
  }
  void after(const HostCall&) override {}
  std::vector<double> start, given;
};

TEST(HardeningFixture, AStatePassesItsOwnVariablesAndZeroForThoseItLacks) {
  const Library library(SOILLAB_HARDENING);
  PassedState passed;
  MaterialPoint point(library, model_of(library), fixture_props(1), false, work_dir("passed_state"), &passed);
  const PointState initial = point.initialise({-100, -100, -100, 0, 0, 0});
  ASSERT_EQ(initial.statev.size(), 2);
  const Vec6 dstrain = {-1e-4, 0, 0, 0, 0, 0};
  // A copy of the committed state carries pc and e into the call.
  const PointState copied = initial;
  point.call_from(soil::TaskStress, copied, dstrain, 1, 1);
  EXPECT_EQ(passed.start, (std::vector<double>{100.0, kE0}));
  EXPECT_EQ(passed.given, passed.start);
  // A state made by hand holds none: zeros, not what the record kept from the call before.
  PointState bare;
  bare.sig = initial.sig;
  point.call_from(soil::TaskStress, bare, dstrain, 1, 2);
  EXPECT_EQ(passed.start, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(passed.given, passed.start);
}

TEST(HardeningFixture, MoreStateVariablesThanSoillabCarriesAreRefused) {
  const Library library(SOILLAB_HARDENING);
  try {
    MaterialPoint point(library, model_of(library), fixture_props(1, 0.0, kMaxStateVars + 1), false,
                        work_dir("too_many"), nullptr);
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "model Hardening reports 65 state variables (TaskStateCount); soillab carries 0 to 64");
  }
}

TEST(HardeningFixture, IsotropicCompressionFollowsTheNormalCompressionLine) {
  // ln(1 + e) falls by lambda ln(p'/p0) on the normal compression line, and
  // pc is p' there; with and without the model's tangent.
  const Library library(SOILLAB_HARDENING);
  long long calls[2] = {0, 0};
  for (int tangent : {1, 0}) {
    SCOPED_TRACE(tangent ? "tangent" : "elastic matrix and secant updates");
    MaterialPoint point(library, model_of(library), fixture_props(tangent), false, work_dir("ncl"), nullptr);
    EXPECT_EQ(point.tangent(), tangent == 1);
    const PathRows r = run_path(point, isotropic_path(100, 1500, 50));
    ASSERT_FALSE(r.failure) << r.failure->message();
    const PointState& end = r.rows.back().state;
    const double e = (1 + kE0) * std::pow(15.0, -kLambda) - 1;
    EXPECT_NEAR(end.statev[1], e, 1e-12 * e);
    EXPECT_NEAR(end.statev[0], 1500.0, 1e-11 * 1500.0);
    EXPECT_NEAR(-(end.strain[0] + end.strain[1] + end.strain[2]), kLambda * std::log(15.0), 1e-12);
    calls[tangent] = total_calls(r);
    // A few calls per step: the previous step's increment, scaled, is the first guess.
    EXPECT_LE(calls[tangent], 6 * 50);
  }
  EXPECT_LT(calls[1], calls[0]) << "the tangent saves calls";
}

TEST(HardeningFixture, TriaxialTestsEndOnTheCriticalStateLine) {
  const Library library(SOILLAB_HARDENING);
  struct Case {
    bool undrained;
    double strain;
    double ratio_tolerance;
  };
  // Drained, q/p' approaches M and p' = p0 + q/3 approaches 150 as the
  // sample shears on; undrained it gets there within the test.
  for (const Case& c : {Case{false, 1.0, 5e-4}, Case{true, 0.3, 1e-7}}) {
    SCOPED_TRACE(c.undrained ? "undrained" : "drained");
    for (int tangent : {1, 0}) {
      MaterialPoint point(library, model_of(library), fixture_props(tangent), c.undrained, work_dir("cs"), nullptr);
      const PathRows r = run_path(point, triaxial_path(100, c.strain, 200, false, c.undrained));
      ASSERT_FALSE(r.failure) << r.failure->message();
      const PointState& end = r.rows.back().state;
      const double p = -(end.sig[0] + end.sig[1] + end.sig[2]) / 3, q = end.sig[1] - end.sig[0];
      EXPECT_NEAR(q / p, kM, c.ratio_tolerance);
      // On the critical state line of this surface pc is twice p'.
      EXPECT_NEAR(end.statev[0] / p, 2.0, 2 * c.ratio_tolerance);
      if (!c.undrained) {
        EXPECT_NEAR(p, 150.0, 150.0 * c.ratio_tolerance);
      }
      EXPECT_LE(total_calls(r), 5 * 200);
    }
  }
}

TEST(HardeningFixture, AFailureSaysWhetherTheMaterialOrTheIterationGaveOut) {
  const Library library(SOILLAB_HARDENING);
  struct Case {
    const char* name;
    double grid;
    bool material_limit;
    const char* says;
  };
  // Axial stress driven to -390 under a cell pressure of 100: the critical
  // state, q = M p', lies at sig11 = -250, where the sample shears on without
  // end; step 6 asks for -274. Then the same path on a
  // stress update rounded to a grid finer than the stress but far coarser
  // than the tolerance: the material carries more, the iteration cannot
  // settle.
  const LoadingPath beyond = parse_path(R"({"p0": 100, "stages": [{"steps": 10,
      "stress": {"11": -390, "22": -100, "33": -100}}]})",
                                        "beyond");
  const Case cases[] = {
      {"beyond the critical state", 0.0, true, "the material has reached a limit"},
      {"a stress update no iteration can settle", 1.234567e-6, false, "the iteration did not converge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialPoint point(library, model_of(library), fixture_props(1, c.grid), false, work_dir("fail"), nullptr);
    const PathRows r = run_path(point, beyond);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->material_limit, c.material_limit);
    EXPECT_NE(r.failure->message().find(c.says), std::string::npos) << r.failure->message();
    if (c.material_limit) {
      EXPECT_EQ(r.failure->step, 6);
      EXPECT_EQ(r.failure->component, 0);
      EXPECT_NEAR(r.failure->step_reached, -250.0, 1.0);
    } else {
      EXPECT_EQ(r.failure->step, 1);
    }
  }
}

TEST(HardeningFixture, AFitRecoversLambdaFromAMeasuredVoidRatio) {
  // A sheet of e along isotropic compression, from the closed form at lambda = 0.1.
  const std::string dir = work_dir("fit_e");
  {
    std::ofstream sheet(dir + "/iso.csv");
    sheet << "p' [kPa],e [-]\n";
    for (int k = 1; k <= 10; ++k) {
      const double p = 100.0 + 140.0 * k;
      sheet << format_real(p) << ',' << format_real((1 + kE0) * std::pow(p / 100.0, -kLambda) - 1) << '\n';
    }
  }
  std::ofstream(dir + "/experiment.json") << R"({"tests": [{"test": "isotropic", "p0": 100, "data": "iso.csv",
      "columns": ["e"], "substeps": 4}]})";
  const Library library(SOILLAB_HARDENING);
  const int model = model_of(library);
  FitProblem problem = fit_problem(
      library, model,
      ParameterInput{{"kappa=0.02", "M=1", "nu=0.25", "e0=0.8", "pc0=0", "Tangent=1", "grid=0", "nStat=0"}, "", ""},
      {"lambda=0.05:0.2"}, Experiment{});
  problem.log_dir = dir;
  problem.state_vars = fit_state_variables(problem);
  problem.experiment = read_experiment(dir + "/experiment.json", OurModel::None, problem.state_vars);
  FitOptions options;
  options.starts = 2;
  options.threads = 1;
  const FitResult result = fit(problem, options);
  ASSERT_EQ(result.values.size(), 1u);
  EXPECT_NEAR(result.values[0], kLambda, 1e-8);
}

TEST(HardeningFixture, TheCommandLineShowsTheStateAndComparesAMeasuredVoidRatio) {
  const std::string dir = work_dir("cli");
  {
    std::ofstream sheet(dir + "/e.csv");
    sheet << "p' [kPa],e [-]\n";
    for (int p = 200; p <= 1500; p += 100)
      sheet << p << ',' << format_real((1 + kE0) * std::pow(p / 100.0, -kLambda) - 1) << '\n';
  }
  const soillab_test::Outcome o = soillab_test::run(std::string("isotropic --lib ") + SOILLAB_HARDENING +
                                                        " --model Hardening --props 0.02,0.1,1,0.25,0.8,0,1,0,0"
                                                        " --p0 100 --p 1500 --steps 14 --no-plot --name t --data " +
                                                        dir + "/e.csv --out " + dir,
                                                    true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("  state at end  pc 1500"), std::string::npos) << o.output;
  const auto rms = o.output.find("RMS e ");
  ASSERT_NE(rms, std::string::npos) << o.output;
  EXPECT_LT(std::stod(o.output.substr(rms + 6)), 1e-12);
  const json meta = json::parse(std::ifstream(dir + "/t.json"));
  EXPECT_GE(meta["stress_calls"]["total"].get<long long>(), 14);
  EXPECT_EQ(meta["columns"].back()["name"], "e");
  EXPECT_EQ(meta["columns"].back()["meaning"], "state variable 2 after the step, as the model wrote it to StateVar");
}

} // namespace
} // namespace soillab
