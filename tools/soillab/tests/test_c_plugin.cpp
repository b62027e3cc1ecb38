// A plug-in written in C (c_plugin.c), built by the example plug-in's CMake
// function: it loads, shows its catalogue, and its stress-dependent
// stiffness gives the closed form of one drained triaxial step. And what
// info shows of a model beyond its parameters.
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
                                      "--strain 0.001 --steps 1 --no-plot --out " +
                                      dir);
  ASSERT_EQ(o.status, 0) << o.output;
  // With the lateral stresses held, the axial stress takes Young's modulus
  // at the start: E = K pa (p0/pa)^n.
  const double E = 500.0 * 100.0 * std::sqrt(2.0);
  const auto c = read_csv_columns(dir + "/triaxial_drained_compression_NLE.csv");
  EXPECT_NEAR(c.at("q").back(), E * 0.001, 1e-12 * E * 0.001);
}

TEST(Info, ShowsTheStateVariablesAndTheAttributesOfEachModel) {
  const struct {
    std::string lib;
    const char* states;
    const char* attributes;
  } cases[] = {
      {SOILLAB_HARDENING, "  state variables  pc [kPa], e [-]\n",
       "  attributes       nStat 2, NonSym 0, StrsDep 1, TimeDep 0, Tangent 0 (TaskStateCount and TaskAttributes "
       "with every parameter 0)\n"},
      {SOILLAB_C_PLUGIN, "  state variables  none in the catalogue\n",
       "  attributes       nStat 0, NonSym 0, StrsDep 1,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lib);
    const std::string dir = std::string(SOILLAB_WORK_DIR) + "/info_log";
    std::filesystem::create_directories(dir);
    const soillab_test::Outcome o = run("info --lib " + c.lib + " --log-dir " + dir, true);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find(c.states), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(c.attributes), std::string::npos) << o.output;
  }
}

} // namespace
