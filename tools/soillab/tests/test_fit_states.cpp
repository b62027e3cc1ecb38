// A fit of a state-dependent model to tests of different initial states:
// each test's "set" fixes its own initial state while the material's
// parameters are shared, and is refused where it would free or shadow what
// the fit shares; the step-size check of the best fit finds a fit that
// absorbed the integration error of too few substeps; a test run with the
// fit's parameters labels its stresses as the fit did.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using soillab_test::run;

// The hardening fixture's material, and the two specimens' preconsolidation.
constexpr double kKappa = 0.02, kLambda = 0.1, kM = 1.0;
const std::string kLib = std::string(" --lib ") + SOILLAB_HARDENING + " --model Hardening";
const std::string kFixed = " --set nu=0.25 --set e0=0.8 --set pc0=0 --set Tangent=1 --set grid=0 --set nStat=0";
const std::string kFree = " --free kappa=0.005:0.05 --free lambda=0.05:0.3 --free M=0.5:1.5";
// The sheets' noise on q, alternating in sign, in kPa; a parameter recovered
// within this many of its standard errors.
constexpr double kNoise = 0.5;
constexpr double kStandardErrors = 3.0;

std::string work_dir(const std::string& name) { return soillab_test::work_dir(std::string("fit_states/") + name); }

// Drained triaxial tests from p0 100 of specimens preconsolidated to 150
// and 300, every 64th of 1600 steps kept, q with noise: their CSVs are their sheets.
std::string specimens(const std::string& dir, double noise = kNoise) {
  for (const std::string pc : {"150", "300"}) {
    const soillab_test::Outcome o =
        run("triaxial" + kLib + " --props 0.02,0.1,1,0.25,0.8," + pc +
            ",1,0,0 --p0 100 --strain 0.1 --steps 1600 --every 64 --no-plot --name oc" + pc + " --out " + dir);
    EXPECT_EQ(o.status, 0) << o.output;
    const std::string file = dir + "/oc" + pc + ".csv";
    std::ifstream in(file);
    std::string header, line, noisy;
    std::getline(in, header);
    const std::size_t q_column = static_cast<std::size_t>(
        std::count(header.begin(), header.begin() + static_cast<long>(header.find(",q [")), ',') + 1);
    noisy = header + "\n";
    for (int n = 0; std::getline(in, line); ++n) {
      std::vector<std::string> cells;
      std::stringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      if (noise != 0.0) cells[q_column] = std::to_string(std::stod(cells[q_column]) + (n % 2 ? noise : -noise));
      for (std::size_t k = 0; k < cells.size(); ++k) noisy += (k ? "," : "") + cells[k];
      noisy += "\n";
    }
    in.close();
    std::ofstream(file) << noisy;
  }
  return dir;
}

std::string experiment(const std::string& dir, const std::string& name, int substeps, const std::string& set150,
                       const std::string& set300) {
  const std::string file = dir + "/" + name + ".json";
  const std::string common = R"(, "p0": 100, "columns": ["q", "eps_v"], "substeps": )" + std::to_string(substeps);
  std::ofstream(file) << R"({"tests": [{"test": "triaxial", "data": "oc150.csv")" << common << set150 << "},\n"
                      << R"({"test": "triaxial", "data": "oc300.csv")" << common << set300 << "}]}\n";
  return file;
}

json fit_json(const std::string& dir) {
  std::ifstream in(dir + "/fit.json");
  return json::parse(in);
}

TEST(FitStates, EachTestsInitialStateIsItsOwnAndTheMaterialIsShared) {
  const std::string dir = specimens(work_dir("recover"));
  const std::string file =
      experiment(dir, "own_states", 32, R"(, "set": {"pc0": 150})", R"(, "set": {"pc0": 300, "e0": 0.7})");
  const soillab_test::Outcome o = run("fit " + file + kLib + kFixed + kFree + " --no-plot --out " + dir + "/fit", true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("  oc150                   set pc0 150\n"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("warning: the fit depends on the step size"), std::string::npos) << o.output;
  const json j = fit_json(dir + "/fit");
  for (const auto& [name, truth] : {std::pair<const char*, double>{"kappa", kKappa}, {"lambda", kLambda}, {"M", kM}})
    EXPECT_NEAR(j["free"][name]["value"].get<double>(), truth,
                kStandardErrors * j["free"][name]["stderr"].get<double>())
        << name;
  EXPECT_EQ(j["tests"][0]["set"], json({{"pc0", 150.0}}));
  EXPECT_EQ(j["tests"][1]["set"], json({{"e0", 0.7}, {"pc0", 300.0}}));
  EXPECT_TRUE(j["step_check"]["passed"].get<bool>());
  // The same fit with one preconsolidation for both cannot meet either.
  const std::string shared = experiment(dir, "one_state", 32, "", "");
  ASSERT_EQ(run("fit " + shared + kLib + kFixed + kFree + " --no-plot --out " + dir + "/shared").status, 0);
  EXPECT_GT(fit_json(dir + "/shared")["objective"].get<double>(), 100.0 * j["objective"].get<double>());
}

TEST(FitStates, ASetThatWouldFreeOrShadowWhatTheFitSharesIsRefusedFirst) {
  const std::string dir = specimens(work_dir("refused"));
  const struct {
    const char* name;
    const char* set;
    const char* says;
  } cases[] = {
      {"free", R"(, "set": {"kappa": 0.03})",
       "test 1: \"set\" fixes kappa, which --free leaves free: a free parameter is shared by every test; fix it per "
       "test or free it, not both"},
      {"unknown", R"(, "set": {"pc00": 150})", "test 1: \"set\": unknown parameter 'pc00'"},
      {"twice", R"(, "set": {"pc0": 150, "PC0": 160})", "test 1: \"set\" gives pc0 twice"},
      {"not_a_number", R"(, "set": {"pc0": "high"})", "\"set\" of pc0 must be a number"},
      {"empty", R"(, "set": {})", "\"set\" must be an object of parameters fixed for this test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = experiment(dir, c.name, 1, c.set, "");
    const std::string out = dir + "/" + c.name;
    const soillab_test::Outcome o = run("fit " + file + kLib + kFixed + kFree + " --no-plot --out " + out);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists(out + "/fit.json")) << "refused before anything ran";
  }
}

TEST(FitStates, TheStepCheckFindsAFitThatAbsorbedTheIntegrationError) {
  const std::string dir = specimens(work_dir("step_check"));
  const struct {
    int substeps;
    bool passes;
  } cases[] = {{1, false}, {32, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.substeps);
    const std::string file = experiment(dir, "substeps" + std::to_string(c.substeps), c.substeps,
                                        R"(, "set": {"pc0": 150})", R"(, "set": {"pc0": 300})");
    const std::string out = dir + "/fit" + std::to_string(c.substeps);
    const soillab_test::Outcome o = run("fit " + file + kLib + kFixed + kFree + " --no-plot --out " + out, true);
    ASSERT_EQ(o.status, 0) << o.output;
    const json check = fit_json(out)["step_check"];
    EXPECT_TRUE(check["made"].get<bool>());
    EXPECT_EQ(check["passed"].get<bool>(), c.passes) << check.dump();
    const bool warned = o.output.find(
                            "warning: the fit depends on the step size: at half the step (twice the "
                            "substeps)") != std::string::npos &&
                        o.output.find("raise \"substeps\" of the tests until it does not") != std::string::npos;
    EXPECT_EQ(warned, !c.passes) << o.output;
    if (!c.passes) {
      EXPECT_FALSE(check["moved"].empty());
    }
  }
}

TEST(FitStates, ATestWithTheFitsParametersTakesItsUnit) {
  const std::string dir = specimens(work_dir("unit"));
  const std::string file = experiment(dir, "unit", 1, R"(, "set": {"pc0": 150})", R"(, "set": {"pc0": 300})");
  ASSERT_EQ(run("fit " + file + kLib + kFixed + kFree + " --unit kN/m^2 --no-plot --out " + dir + "/fit").status, 0);
  EXPECT_EQ(fit_json(dir + "/fit")["unit"], "kN/m^2");
  const struct {
    const char* unit_option;
    const char* header;
  } cases[] = {{"", "q [kN/m^2]"}, {" --unit MPa", "q [MPa]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit_option);
    const soillab_test::Outcome o = run("triaxial" + kLib + " --params " + dir + "/fit/fit.json" + c.unit_option +
                                        " --steps 5 --no-plot --name t --out " + dir);
    ASSERT_EQ(o.status, 0) << o.output;
    std::ifstream csv(dir + "/t.csv");
    std::string header;
    std::getline(csv, header);
    EXPECT_NE(header.find(c.header), std::string::npos) << header;
  }
}

// Data met exactly (the steps that made them, no noise) leave standard
// errors of rounding, and values with all their digits: the table's columns
// widen to hold them, a value never running into its error.
TEST(FitStates, TheTableHoldsAValueWithEveryDigit) {
  const std::string dir = specimens(work_dir("exact"), 0.0);
  const std::string file = experiment(dir, "exact", 64, R"(, "set": {"pc0": 150})", R"(, "set": {"pc0": 300})");
  const soillab_test::Outcome o = run("fit " + file + kLib + kFixed + kFree + " --no-plot --out " + dir + "/fit", true);
  ASSERT_EQ(o.status, 0) << o.output;
  for (const char* name : {"  kappa ", "  lambda ", "  M "}) {
    const std::size_t at = o.output.find(name);
    ASSERT_NE(at, std::string::npos) << name << o.output;
    const std::string line = o.output.substr(at, o.output.find('\n', at) - at);
    const std::size_t error = line.find("+- ");
    ASSERT_NE(error, std::string::npos) << line;
    EXPECT_EQ(line.substr(error - 2, 2), "  ") << line;
  }
}

} // namespace
