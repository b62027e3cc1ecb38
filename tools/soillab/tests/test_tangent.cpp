// soillab tangent: the model's matrix against the central difference of
// TaskStress at each step's increment. A right consistent tangent passes,
// an elastic matrix behind Tangent = 1 fails naming the step and the entry,
// a continuum tangent misses the consistent one by the order of the step,
// and a model without a tangent is reported, not failed.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/tangent.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/point.h"
#include "run_soillab.h"
#include "work_files.h"

namespace soillab {
namespace {

using soillab_test::read_csv_columns;

using soillab_test::work_dir;

std::string planted(const std::string& name) { return std::string(SOILLAB_PLANTED_DIR) + "/planted_" + name + ".so"; }

const std::string kClay = "--model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 --set nu=0.25 --set e0=1.1";
// The hardening fixture (kappa, lambda, M, nu, e0, pc0, Tangent, grid, nStat)
// with its elastic-plastic tangent.
const std::string kFixture = "--model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0";
const std::string kMC = "--model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5";
const std::string kDP = "--model DP --set G=1000 --set nu=0.25 --set Alpha=0.5 --set Beta=0.2 --set C=10";

// Off the apex of the fixture's ellipse (q = 50 at p' = 116.7, on the
// surface), a drained compression in ten steps of the given axial strain.
std::string fixture_path(const std::string& dir, const std::string& step) {
  const std::string file = dir + "/fixture_" + step + ".json";
  std::ofstream(file) << R"({"name": "off_apex", "initial_stress": [-150, -100, -100, 0, 0, 0],
    "stages": [{"steps": 10, "strain": {"11": -)"
                      << step << R"(}, "stress": {"22": -100, "33": -100}}]})";
  return file;
}

// Overconsolidated: elastic loading, first yield, plastic hardening, then
// elastic unloading.
std::string reloading_path(const std::string& dir) {
  const std::string file = dir + "/reloading.json";
  std::ofstream(file) << R"({"name": "reloading", "p0": 100, "stages": [
    {"steps": 40, "strain": {"11": -0.04}, "stress": {"22": -100, "33": -100}},
    {"steps": 10, "strain": {"11": 0.004}, "stress": {"22": -100, "33": -100}}]})";
  return file;
}

struct CommandCase {
  const char* name;
  std::string arguments;
  int status;
  std::vector<std::string> said; // on standard output or error
};

TEST(Tangent, PassesARightTangentFailsAClaimedOneThatIsMissedAndReportsTheRest) {
  const std::string dir = work_dir("tangent_cases");
  const std::string mcc = std::string("--lib '") + SOILLAB_EXAMPLE_PLUGIN + "' " + kClay;
  const CommandCase cases[] = {
      {"example, drained triaxial",
       mcc + " --set pc0=0 --p0 100 --strain 0.3 --steps 30",
       0,
       {"Tangent = 1", "the claimed tangent is met: every compared step within 0.0001, as the consistent tangent",
        "for a host    TaskStiffness gives the consistent tangent of the increment"}},
      {"example, undrained triaxial",
       mcc + " --set pc0=0 --p0 100 --strain 0.1 --steps 20 --undrained",
       0,
       {"the claimed tangent is met"}},
      {"example, overconsolidated, reloaded and unloaded",
       mcc + " --set pc0=300 --path '" + reloading_path(dir) + "'",
       0,
       {"the claimed tangent is met"}},
      {"example's clean build through the planted wrapper",
       "--lib '" + planted("clean") + "' " + kClay + " --set pc0=0 --p0 100 --strain 0.3 --steps 30",
       0,
       {"the claimed tangent is met"}},
      // The elastic matrix at the start: K = (1 + e0) p'/kappa = 10500,
      // G = 3K(1 - 2nu)/(2(1 + nu)) = 6300, D11 = K + 4G/3 = 18900.
      {"planted elastic tangent",
       "--lib '" + planted("elastic_tangent") + "' " + kClay + " --set pc0=0 --p0 100 --strain 0.3 --steps 30",
       1,
       {"the claimed tangent is missed at 30 of 30 steps (tolerance 0.0001), neither the consistent nor the "
        "continuum one",
        "for a host    TaskStiffness meets neither tangent",
        "soillab: model MCC claims a tangent (Tangent = 1), but TaskStiffness misses it, neither the consistent nor "
        "the continuum one: step 2 (stage 1), row 1 (sig11), column 1 (eps11), 20422 against"}},
      {"fixture, steps of 1e-7",
       std::string("--lib '") + SOILLAB_HARDENING + "' " + kFixture + " --path '" + fixture_path(dir, "1e-6") + "'",
       0,
       {"the claimed tangent is met"}},
      // The fixture's continuum tangent misses the consistent one of these
      // steps by a percent, and meets the continuum one.
      {"fixture, steps of 1e-4",
       std::string("--lib '") + SOILLAB_HARDENING + "' " + kFixture + " --path '" + fixture_path(dir, "1e-3") + "'",
       0,
       {"the claimed tangent is met: every compared step within 0.0001, as the continuum tangent",
        "for a host    TaskStiffness gives the continuum tangent (the limit at zero increment), not the consistent "
        "one of the increment: a host's Newton iteration with it converges, but linearly"}},
      {"fixture, normally consolidated, 50 steps of 0.001",
       std::string("--lib '") + SOILLAB_HARDENING + "' " + kFixture + " --p0 100 --strain 0.05 --steps 50",
       0,
       {"as the continuum tangent"}},
      // Elastic steps alone cannot tell the two apart.
      {"fixture, overconsolidated, elastic steps only",
       std::string("--lib '") + SOILLAB_HARDENING + "' --model Hardening --props 0.02,0.1,1.0,0.25,0.8,1000,1,0,0 " +
           "--p0 100 --strain 1e-5 --steps 5",
       0,
       {"as both tangents, which its steps do not tell apart",
        "no step tells the consistent tangent from the continuum one"}},
      {"our MC, no tangent",
       std::string("--lib '") + SOILLAB_LIB_32B + "' " + kMC + " --p0 100 --strain 0.2 --steps 10",
       0,
       {"Tangent = 0", "TaskElasticStiffness once", "plastic steps 6: the model's matrix is 0.615385",
        "no tangent claimed (Tangent = 0): reported, not checked"}},
      {"our DP, no tangent",
       std::string("--lib '") + SOILLAB_LIB_64 + "' " + kDP + " --p0 100 --strain 0.2 --steps 10",
       0,
       {"plastic steps 9: the model's matrix is 0.521226"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const soillab_test::Outcome o = soillab_test::run("tangent " + c.arguments + " --out '" + dir + "'", true);
    EXPECT_EQ(o.status, c.status) << o.output;
    for (const std::string& text : c.said)
      EXPECT_NE(o.output.find(text), std::string::npos) << text << "\n" << o.output;
  }
}

TEST(Tangent, TheCsvHasAHeaderOfNamesAndUnitsAndARowPerStep) {
  const std::string dir = work_dir("tangent_csv");
  const soillab_test::Outcome o =
      soillab_test::run("tangent --lib '" + planted("elastic_tangent") + "' " + kClay +
                        " --set pc0=0 --p0 100 --strain 0.3 --steps 30 --unit kPa --out '" + dir + "'");
  ASSERT_EQ(o.status, 1) << o.output;
  const std::string file = dir + "/triaxial_drained_compression_MCC_tangent.csv";
  std::ifstream in(file);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header,
            "step,stage,iPlastic [-],difference [-],row,column,model_entry [kPa],numerical_entry [kPa],"
            "largest_entry [kPa],perturbation [-],compared,continuum_difference [-],continuum_row,continuum_column,"
            "continuum_model_entry [kPa],continuum_entry [kPa],continuum_compared");
  const auto c = read_csv_columns(file);
  ASSERT_EQ(c.at("step").size(), 30u);
  EXPECT_EQ(c.at("step").front(), 1.0);
  EXPECT_EQ(c.at("step").back(), 30.0);
  EXPECT_EQ(c.at("model_entry")[0], 18900.0);
  EXPECT_EQ(c.at("row")[0], 1.0);
  EXPECT_EQ(c.at("column")[0], 1.0);
  // 1e-4 of the step's largest increment, the axial 0.01.
  EXPECT_DOUBLE_EQ(c.at("perturbation")[0], 1e-6);
  for (std::size_t k = 0; k < 30; ++k) {
    EXPECT_EQ(c.at("iPlastic")[k], 1.0);
    EXPECT_EQ(c.at("compared")[k], 1.0);
    EXPECT_NEAR(c.at("difference")[k],
                std::fabs(c.at("model_entry")[k] - c.at("numerical_entry")[k]) / c.at("largest_entry")[k], 1e-12);
  }
}

TEST(Tangent, RefusesOptionsThatDoNotGoTogether) {
  const std::string mcc = std::string("tangent --lib '") + SOILLAB_EXAMPLE_PLUGIN + "' " + kClay + " --set pc0=0 ";
  const std::string dir = work_dir("tangent_refused");
  const struct {
    std::string arguments, message;
  } cases[] = {
      {"--path '" + reloading_path(dir) + "' --p0 50",
       "soillab: --path runs the path file's stages: give --p0 to the triaxial test, without --path"},
      {"--tol -1", "soillab: --tol must be a relative difference of 0 or more"},
      {"--every 2", "soillab: tangent does not take --every"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const soillab_test::Outcome o = soillab_test::run(mcc + c.arguments + " --out '" + dir + "'");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
}

// The checks of one step, by hand from an initialised point.
struct StepCheck {
  Library library;
  int model;
  MaterialPoint point;
  PointState start;
  StepCheck(const std::string& file, const std::array<double, kProps>& props, const Vec6& sig)
      : library(file),
        model(library.resolve_model(library.models().front().name)),
        point(library, model, props, false, work_dir("tangent_step"), nullptr, kUnloggedElement),
        start(point.initialise(sig)) {}
};

std::array<double, kProps> props_of(const std::vector<double>& values) {
  std::array<double, kProps> p{};
  std::copy(values.begin(), values.end(), p.begin());
  return p;
}

TEST(Tangent, AContinuumTangentMissesTheConsistentOneByTheOrderOfTheStepAndMeetsTheContinuumOne) {
  // The fixture's TaskStiffness is the elastic-plastic tangent at the start;
  // the step's own tangent moves away from it in proportion to the step,
  // while the limit at zero increment is the fixture's matrix whatever the
  // step. The example's consistent tangent is the other way about.
  StepCheck fixture(SOILLAB_HARDENING, props_of({0.02, 0.1, 1.0, 0.25, 0.8, 0, 1, 0, 0}), {-150, -100, -100, 0, 0, 0});
  StepCheck example(SOILLAB_EXAMPLE_PLUGIN, props_of({0.02, 0.2, 1.2, 0.25, 1.1, 0}), {-150, -100, -100, 0, 0, 0});
  double previous = 0.0, previous_example = 0.0;
  for (const double axial : {-4e-4, -2e-4, -1e-4}) {
    SCOPED_TRACE(axial);
    const Vec6 dstrain{axial, -0.3 * axial, -0.3 * axial, 0, 0, 0};
    const TangentStep f = check_step(fixture.point, fixture.start, dstrain, 1);
    EXPECT_EQ(f.iPlastic, 1);
    EXPECT_EQ(f.continuum_iPlastic, 1);
    EXPECT_TRUE(f.continuum.compared);
    EXPECT_LT(f.continuum.difference, 1e-6);
    EXPECT_EQ(f.met(kDefaultTangentTolerance), TangentMet::Continuum);
    if (previous > 0.0) {
      EXPECT_NEAR(previous / f.consistent.difference, 2.0, 0.05);
    }
    previous = f.consistent.difference;
    const TangentStep e = check_step(example.point, example.start, dstrain, 1);
    EXPECT_EQ(e.iPlastic, 1);
    EXPECT_LT(e.consistent.difference, 1e-7);
    EXPECT_EQ(e.met(kDefaultTangentTolerance), TangentMet::Consistent);
    if (previous_example > 0.0) {
      EXPECT_NEAR(previous_example / e.continuum.difference, 2.0, 0.05);
    }
    previous_example = e.continuum.difference;
  }
}

TEST(Tangent, AStepThatEndsOnTheYieldSurfaceIsNotCompared) {
  // Isotropic from p' = 100 to pc0 = 200, elastic: p' = 100 exp((1 + e0)/kappa depsv).
  StepCheck example(SOILLAB_EXAMPLE_PLUGIN, props_of({0.02, 0.2, 1.2, 0.25, 1.1, 200}), {-100, -100, -100, 0, 0, 0});
  const double to_surface = -std::log(2.0) * 0.02 / 2.1 / 3.0;
  const TangentStep on = check_step(example.point, example.start, {to_surface, to_surface, to_surface, 0, 0, 0}, 1);
  EXPECT_FALSE(on.consistent.compared);
  const double half = to_surface / 2.0;
  const TangentStep inside = check_step(example.point, example.start, {half, half, half, 0, 0, 0}, 1);
  EXPECT_TRUE(inside.consistent.compared);
  EXPECT_TRUE(inside.continuum.compared);
  EXPECT_EQ(inside.iPlastic, 0);
  EXPECT_LT(inside.consistent.difference, 1e-7);
  // The stiffness grows with p' along the step: the increment's tangent is
  // not the start's.
  EXPECT_GT(inside.continuum.difference, 0.1);
}

} // namespace
} // namespace soillab
