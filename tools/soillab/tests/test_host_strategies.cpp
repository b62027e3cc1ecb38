// The host's strategies through a loaded library: the three iterations
// reach the same states at their own costs, the CSV counts the matrix calls
// only when a strategy is chosen, an AbortFlag in a trial is said as one and
// can cut the step instead, a test from p0 = 0 says so when the model aborts
// there, and another model's iPlastic is reported as its own.
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "core/library.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/standard_tests.h"
#include "fit/sweep.h"
#include "run_soillab.h"
#include "work_files.h"

namespace soillab {
namespace {

using soillab_test::read_csv_columns;
using soillab_test::run;

// The hardening fixture: kappa, lambda, M, nu, e0, pc0, Tangent, grid, nStat.
const std::string kHardening =
    std::string(" --lib ") + SOILLAB_HARDENING + " --model Hardening --props 0.02,0.1,1,0.25,0.8,0,1,0,0";
const std::string kCoarse =
    std::string(" --lib ") + SOILLAB_PLANTED_DIR +
    "/planted_abort_on_coarse_step.so --model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 "
    "--set nu=0.25 --set e0=1.1 --set pc0=0";
// The states the strategies converge to: each to the Newton's 1e-12 of the
// stresses, which leaves the free strains this close.
constexpr double kSameState = 1e-9;

std::string work_dir(const std::string& name) { return soillab_test::work_dir(std::string("strategies/") + name); }

std::string text_of(const std::string& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostStrategies, TheThreeIterationsReachOneStateAtTheirOwnCost) {
  const Library library(SOILLAB_HARDENING);
  const int model = library.resolve_model("Hardening");
  std::array<double, kProps> props{};
  const double values[] = {0.02, 0.1, 1.0, 0.25, 0.8, 0.0, 1.0, 0.0, 0.0};
  std::copy(std::begin(values), std::end(values), props.begin());
  const LoadingPath path = triaxial_path(100, 0.1, 40, false, false);
  struct Run {
    NewtonStrategy newton;
    PathRows rows;
    long long stress_calls = 0, matrix_calls = 0;
  } runs[] = {{NewtonStrategy::Broyden, {}}, {NewtonStrategy::Tangent, {}}, {NewtonStrategy::Elastic, {}}};
  for (Run& r : runs) {
    MaterialPoint point(library, model, props, false, SOILLAB_WORK_DIR, nullptr, kUnloggedElement);
    point.set_strategy({r.newton, AbortPolicy::Stop, true});
    r.rows = run_path(point, path);
    ASSERT_FALSE(r.rows.failure) << strategy_name(r.newton) << ": " << r.rows.failure->message();
    for (const Row& row : r.rows.rows) {
      r.stress_calls += row.iterations;
      r.matrix_calls += row.stiffness_calls;
    }
  }
  const std::vector<Row>& broyden = runs[0].rows.rows;
  for (const Run& r : runs) {
    SCOPED_TRACE(strategy_name(r.newton));
    ASSERT_EQ(r.rows.rows.size(), broyden.size());
    for (std::size_t n = 0; n < broyden.size(); ++n)
      for (int k = 0; k < kComponents; ++k)
        EXPECT_NEAR(r.rows.rows[n].state.strain[k], broyden[n].state.strain[k], kSameState) << "row " << n;
  }
  // Broyden asks the matrix once a step (the fixture's depends on the state);
  // the full Newton once more for every iteration that missed; the initial
  // stiffness asks its elastic matrix once a step that missed, and needs
  // the most stress calls for it.
  const long long steps = static_cast<long long>(broyden.size()) - 1;
  EXPECT_EQ(runs[0].matrix_calls, steps);
  EXPECT_EQ(runs[1].matrix_calls, runs[1].stress_calls);
  EXPECT_GT(runs[2].stress_calls, runs[1].stress_calls);
  EXPECT_GT(runs[2].stress_calls, runs[0].stress_calls);
}

TEST(HostStrategies, TheCsvCountsMatrixCallsOnlyWhenAStrategyIsChosen) {
  const std::string dir = work_dir("columns");
  const std::string base = "triaxial" + kHardening + " --p0 100 --strain 0.05 --steps 20 --no-plot --out " + dir;
  ASSERT_EQ(run(base + " --name plain").status, 0);
  const soillab_test::Outcome chosen = run(base + " --name tangent --newton tangent", true);
  ASSERT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_NE(chosen.output.find("  iteration     tangent (on abort: stop): "), std::string::npos) << chosen.output;
  const auto plain = read_csv_columns(dir + "/plain.csv");
  const auto tangent = read_csv_columns(dir + "/tangent.csv");
  EXPECT_EQ(plain.count("stiffness_calls"), 0u);
  ASSERT_EQ(tangent.count("stiffness_calls"), 1u);
  EXPECT_EQ(tangent.at("stiffness_calls").front(), 0.0); // row 0
  for (std::size_t n = 1; n < tangent.at("iterations").size(); ++n)
    EXPECT_EQ(tangent.at("stiffness_calls")[n], tangent.at("iterations")[n]) << "step " << n;
  const std::string metadata = text_of(dir + "/tangent.json");
  EXPECT_NE(metadata.find("\"newton\": \"tangent\""), std::string::npos);
  const soillab_test::Outcome wrong = run(base + " --newton secant");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("--newton takes broyden, tangent, elastic (got 'secant')"), std::string::npos)
      << wrong.output;
}

// A model that gives up on a coarse increment: in a trial of the iteration
// (the triaxial's lateral strains are guessed) or at the increment a step
// prescribes (the oedometer's strains all are). Cut on an abort, the step
// is done in parts small enough.
TEST(HostStrategies, AnAbortInATrialIsSaidAsOneAndCuttingTheStepGetsPastIt) {
  const struct {
    const char* name;
    std::string test;
    const char* where;
  } cases[] = {
      {"trial", "triaxial --p0 100 --strain 0.3 --steps 3",
       "set AbortFlag = 1 in TaskStress in step 1: in iteration 1, a trial of the host's iteration, not a converged "
       "state, at dStrain (-0.1, 0, 0, 0, 0, 0); take more steps (smaller increments), or let the host cut the step "
       "on an abort (on-abort cut)"},
      {"prescribed", "oedometer --p0 100 --strain 0.1 --unload-to 0.05 --steps 2",
       "set AbortFlag = 1 in TaskStress in step 1: at the step's increment, dStrain (-0.05, 0, 0, 0, 0, 0); take more "
       "steps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir(std::string("abort_") + c.name);
    const soillab_test::Outcome stopped = run(c.test + kCoarse + " --no-plot --out " + dir);
    EXPECT_EQ(stopped.status, 3);
    EXPECT_NE(stopped.output.find(c.where), std::string::npos) << stopped.output;
    const soillab_test::Outcome cut = run(c.test + kCoarse + " --no-plot --on-abort cut --name cut --out " + dir);
    ASSERT_EQ(cut.status, 0) << cut.output;
    const auto csv = read_csv_columns(dir + "/cut.csv");
    EXPECT_EQ(csv.at("step").back(), c.test.rfind("triaxial", 0) == 0 ? 3.0 : 4.0);
    EXPECT_GT(csv.at("iterations")[1], 4.0) << "the step was cut into parts";
  }
  // Parts that abort down to the smallest end the stage, with the model's last word.
  const soillab_test::Outcome every =
      run("triaxial --p0 100 --strain 30 --steps 1" + kCoarse + " --on-abort cut --no-plot --out " + work_dir("cut"));
  EXPECT_EQ(every.status, 1);
  EXPECT_NE(every.output.find("soillab: stage 1, step 1: the model set AbortFlag in every part of the step, cut into "
                              "as many as 1024 parts, the last: model MCC set AbortFlag = 1 in TaskStress in step 1: "
                              "in iteration "),
            std::string::npos)
      << every.output;
}

TEST(HostStrategies, ATestFromZeroStressSaysSoWhenTheModelAbortsThere) {
  const struct {
    const char* test;
    bool says_p0;
  } cases[] = {{"isotropic", true}, {"oedometer", true}, {"isotropic --p0 0 --p 50", true}, {"triaxial --p0 0", false}};
  const std::string dir = work_dir("zero_stress");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    const soillab_test::Outcome o = run(std::string(c.test) + kHardening + " --no-plot --out " + dir);
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.output.find("rejected its parameters in TaskInitState (AbortFlag = 1)"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("the test started from p0 = 0, zero stress") != std::string::npos, c.says_p0) << o.output;
  }
}

TEST(ModelFreeWords, AnotherModelsIPlasticIsCountedAsItsOwn) {
  const std::string dir = work_dir("words");
  const soillab_test::Outcome theirs =
      run("triaxial" + kHardening + " --p0 100 --strain 0.05 --steps 10 --no-plot --out " + dir, true);
  ASSERT_EQ(theirs.status, 0);
  EXPECT_NE(theirs.output.find("  steps         iPlastic 0 / 1 / other as the model reports it: 0 / 10 / 0;"),
            std::string::npos)
      << theirs.output;
  EXPECT_EQ(theirs.output.find(" elastic, "), std::string::npos);
  EXPECT_NE(text_of(dir + "/triaxial_drained_compression_Hardening.json")
                .find("\"meaning\": \"as the model returned it, the model's own\""),
            std::string::npos);
  const soillab_test::Outcome ours =
      run(std::string("triaxial --lib ") + SOILLAB_LIB_32B +
              " --model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5 --steps 10 "
              "--no-plot --out " +
              dir,
          true);
  EXPECT_NE(ours.output.find(" elastic, "), std::string::npos) << ours.output;
}

// Rows of a run whose q rises to a plateau at step 6, each step reporting
// iPlastic 1 as a model without a yield surface may: the failure of any
// other model is where q peaks; ours fail at their first plastic step.
TEST(ModelFreeWords, TheSweepsFailureIsThePeakOfQForAnotherModel) {
  std::vector<Row> rows;
  for (int n = 0; n <= 10; ++n) {
    Row r;
    r.step = n;
    const double q = 10.0 * std::min(n, 6);
    // Drained compression from p' 100: sig11 = -(100 + q), the lateral at -100.
    r.state.sig = {-(100.0 + q), -100.0, -100.0, 0.0, 0.0, 0.0};
    r.state.iPlastic = n == 0 ? 0 : 1;
    rows.push_back(r);
  }
  SweepRow theirs, ours;
  summarise(TestKind::Triaxial, rows, 0, false, theirs);
  summarise(TestKind::Triaxial, rows, 0, true, ours);
  EXPECT_DOUBLE_EQ(theirs.p_at_failure, 100.0 + 60.0 / 3.0);
  EXPECT_DOUBLE_EQ(ours.p_at_failure, 100.0 + 10.0 / 3.0);
  EXPECT_EQ(theirs.steps_plastic, 10);
  // A q still rising at the last step has no peak, nor has q/p' then.
  rows.resize(6);
  SweepRow rising;
  summarise(TestKind::Triaxial, rows, 0, false, rising);
  EXPECT_TRUE(std::isnan(rising.p_at_failure));
}

} // namespace
} // namespace soillab
