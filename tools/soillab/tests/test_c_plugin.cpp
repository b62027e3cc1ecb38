// A plug-in written in C (c_plugin.c), built by the example plug-in's CMake
// function: it loads, shows its catalogue, and its stress-dependent
// stiffness gives the closed form of one drained triaxial step.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "run_soillab.h"

namespace {

using soillab_test::read_csv_columns;
using soillab_test::run;

TEST(CPlugin, BuildsFromCAndMeetsItsClosedForm) {
  const std::string lib = std::string(" --lib ") + SOILLAB_C_PLUGIN;
  const soillab_test::Outcome info = run("info" + lib, true);
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("model 1   NLE"), std::string::npos) << info.output;
  const std::string dir = std::string(SOILLAB_WORK_DIR) + "/c_plugin";
  std::filesystem::remove_all(dir);
  const soillab_test::Outcome o = run("triaxial" + lib +
                                      " --model NLE --set K=500 --set n=0.5 --set nu=0.25 --set pa=100 --p0 200 "
                                      "--strain 0.001 --steps 1 --no-plot --out " + dir);
  ASSERT_EQ(o.status, 0) << o.output;
  // With the lateral stresses held, the axial stress takes Young's modulus
  // at the start: E = K pa (p0/pa)^n.
  const double E = 500.0 * 100.0 * std::sqrt(2.0);
  const auto c = read_csv_columns(dir + "/triaxial_drained_compression_NLE.csv");
  EXPECT_NEAR(c.at("q").back(), E * 0.001, 1e-12 * E * 0.001);
}

} // namespace
