// The example Modified Cam-Clay plug-in through soillab's command line,
// against its closed forms. Per call the model moves
// 1 + e = (1 + e_n)(1 - depsv), p' = p'_n exp((1 + e_n)/kappa (depsv - x))
// and pc = pc_n exp((1 + e_n)/(lambda - kappa) x), x the plastic part of
// depsv, so that along any path
//   e = e0 - kappa ln(p'/p'0) - (lambda - kappa) ln(pc/pc0)
// holds to rounding. Normally consolidated (pc0 = p'0):
// - isotropic compression keeps pc = p': e = e0 - lambda ln(p'/p'0);
// - at the critical state q = M p' and the yield surface give pc = 2 p';
//   the drained triaxial test (dq/dp' = 3) gets there at p' = 3 p'0/(3 - M);
// - without volume change e stays e0, so that p'_f = p'0 / 2^Lambda,
//   Lambda = (lambda - kappa)/lambda, and q_f = M p'_f.
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_soillab.h"
#include "work_files.h"

namespace {

using soillab_test::read_csv_columns;
using soillab_test::run;

constexpr double kKappa = 0.02, kLambda = 0.2, kM = 1.2, kE0 = 1.1, kP0 = 100.0;
const std::string kClay =
    " --model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 --set nu=0.25 --set e0=1.1 --set pc0=0";

using soillab_test::work_dir;

using Columns = std::map<std::string, std::vector<double>>;

// The test's CSV, after the run succeeded.
Columns run_test(const std::string& dir, const std::string& arguments) {
  const soillab_test::Outcome o =
      run(arguments + " --lib '" + SOILLAB_EXAMPLE_PLUGIN + "'" + kClay + " --no-plot --name t --out '" + dir + "'");
  EXPECT_EQ(o.status, 0) << o.output;
  return read_csv_columns(dir + "/t.csv");
}

// The relation of e, p' and pc that every row meets, normally consolidated.
void expect_on_the_state_line(const Columns& c) {
  ASSERT_FALSE(c.at("e").empty());
  for (std::size_t k = 0; k < c.at("e").size(); ++k) {
    const double p = c.at("p'")[k], pc = c.at("pc")[k];
    EXPECT_NEAR(c.at("e")[k], kE0 - kKappa * std::log(p / kP0) - (kLambda - kKappa) * std::log(pc / kP0), 1e-12)
        << "row " << k;
  }
}

TEST(ExamplePlugin, IsotropicCompressionFollowsTheNormalCompressionLine) {
  const Columns c = run_test(work_dir("example_ncl"), "isotropic --p0 100 --p 400 --steps 50");
  ASSERT_EQ(c.at("e").size(), 51u);
  for (std::size_t k = 0; k < c.at("e").size(); ++k) {
    const double p = c.at("p'")[k];
    EXPECT_NEAR(c.at("e")[k], kE0 - kLambda * std::log(p / kP0), 1e-12) << "row " << k;
    EXPECT_NEAR(c.at("pc")[k] / p, 1.0, 1e-12) << "row " << k;
    EXPECT_NEAR(c.at("q")[k], 0.0, 1e-12 * p); // stress controlled: to the iteration's rounding
  }
  EXPECT_NEAR(c.at("p'").back(), 400.0, 1e-9);
}

TEST(ExamplePlugin, DrainedTriaxialEndsOnTheCriticalStateLine) {
  // 200 % axial strain: q/p' within 3e-7 of M.
  const Columns c = run_test(work_dir("example_drained"), "triaxial --p0 100 --strain 2 --steps 200");
  expect_on_the_state_line(c);
  const double p = c.at("p'").back();
  EXPECT_NEAR(c.at("q").back() / p, kM, 1e-6);
  EXPECT_NEAR(p / (3.0 * kP0 / (3.0 - kM)), 1.0, 1e-6);
  EXPECT_NEAR(c.at("pc").back() / (2.0 * p), 1.0, 1e-6);
}

TEST(ExamplePlugin, UndrainedEndPointIsTheClosedForm) {
  const double p_f = kP0 / std::pow(2.0, (kLambda - kKappa) / kLambda);
  {
    SCOPED_TRACE("no volume change, strain controlled");
    const std::string dir = work_dir("example_undrained_path");
    const std::string path = dir + "/constant_volume.json";
    std::ofstream(path) << R"({"name": "constant_volume", "p0": 100,
      "stages": [{"steps": 600, "strain": {"11": -0.6, "22": 0.3, "33": 0.3}}]})";
    const soillab_test::Outcome o = run("run '" + path + "' --lib '" + SOILLAB_EXAMPLE_PLUGIN + "'" + kClay +
                                        " --no-plot --name t --out '" + dir + "/out'");
    ASSERT_EQ(o.status, 0) << o.output;
    const Columns c = read_csv_columns(dir + "/out/t.csv");
    EXPECT_NEAR(c.at("p'").back() / p_f, 1.0, 1e-9);
    EXPECT_NEAR(c.at("q").back() / (kM * p_f), 1.0, 1e-9);
    EXPECT_NEAR(c.at("pc").back() / (2.0 * p_f), 1.0, 1e-9);
    EXPECT_EQ(c.at("e").back(), kE0);
  }
  {
    // The undrained test's water is not quite rigid (an undrained Poisson's
    // ratio of 0.495): the volume changes a little, the end is still a
    // critical state, and p' lies within a fraction of a percent of p'_f.
    SCOPED_TRACE("triaxial --undrained");
    const Columns c = run_test(work_dir("example_undrained"), "triaxial --p0 100 --strain 1 --steps 200 --undrained");
    expect_on_the_state_line(c);
    const double p = c.at("p'").back();
    EXPECT_NEAR(c.at("q").back() / p, kM, 1e-9);
    EXPECT_NEAR(c.at("pc").back() / (2.0 * p), 1.0, 1e-9);
    EXPECT_NEAR(p / p_f, 1.0, 2e-3);
  }
}

} // namespace
