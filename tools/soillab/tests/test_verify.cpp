// verify on a model not ours: the rotation check held to the model's own
// integration error on each test, a failed check naming the test, step,
// quantity and both values, limits to three digits, and every check in
// verify.json in the output folder.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_soillab.h"
#include "work_files.h"

namespace {

using soillab_test::work_dir;

nlohmann::json read_json(const std::string& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

std::string verify_frame_fixture(const std::string& params, const std::string& dir) {
  return "verify --lib '" + std::string(SOILLAB_FRAME_FIXTURE) + "' --model Substepped --set E=10000 --set nu=0.3 " +
         params + " --out '" + dir + "'";
}

TEST(Verify, AModelsOwnFrameDependentIntegrationErrorPassesTheRotationCheck) {
  // Each step adds frame E dStrain11^2 to Sig11: about 1e-7 of the stresses
  // over a test, in whichever axes dStrain11 is.
  const std::string dir = work_dir("verify_frame_error");
  const soillab_test::Outcome o =
      soillab_test::run(verify_frame_fixture("--set frame=1.5e-4 --set aniso=0", dir), true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("verify: all checks pass"), std::string::npos) << o.output;
  const nlohmann::json j = read_json(dir + "/verify.json");
  EXPECT_TRUE(j["passed"].get<bool>());
  int rotated = 0;
  for (const nlohmann::json& c : j["libraries"][0]["checks"]) {
    const std::string name = c["check"];
    if (name.find("in rotated axes") == std::string::npos) continue;
    ++rotated;
    SCOPED_TRACE(name);
    // Larger than the rounding limit, as large as the error needs, and said where it comes from.
    EXPECT_GT(c["deviation"].get<double>(), 1e-8);
    EXPECT_LE(c["deviation"].get<double>(), c["limit"].get<double>());
    EXPECT_LT(c["limit"].get<double>(), 1e-5);
    EXPECT_NE(c["limit_basis"].get<std::string>().find("x the model's integration error on the test"),
              std::string::npos);
  }
  EXPECT_EQ(rotated, 4);
}

TEST(Verify, AStiffnessThatIsNotIsotropicFailsNamingTheTestStepQuantityAndBothValues) {
  // Linear elastic with D11 one percent stiffer: no integration error, so
  // the rounding limit holds; drained compression to 0.1 gives q = 1.01 E 0.1.
  const std::string dir = work_dir("verify_anisotropic");
  const soillab_test::Outcome o = soillab_test::run(verify_frame_fixture("--set frame=0 --set aniso=0.01", dir), true);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Substepped drained triaxial compression: principal stresses, p', q, Pw in rotated axes"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("1e-10  FAIL (Substepped drained triaxial compression, step 100, q: 1010 against 1002.068"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("verify: some checks FAIL"), std::string::npos);
  const nlohmann::json j = read_json(dir + "/verify.json");
  EXPECT_FALSE(j["passed"].get<bool>());
  bool found = false;
  for (const nlohmann::json& c : j["libraries"][0]["checks"])
    if (c["check"] == "Substepped drained triaxial compression: principal stresses, p', q, Pw in rotated axes") {
      found = true;
      EXPECT_FALSE(c["pass"].get<bool>());
      EXPECT_EQ(c["test"], "Substepped drained triaxial compression");
      EXPECT_EQ(c["step"], 100);
      EXPECT_EQ(c["quantity"], "q");
      EXPECT_NEAR(c["value"].get<double>(), 1010.0, 1e-9);
      EXPECT_NEAR(c["reference"].get<double>(), 1002.068, 1e-3);
      EXPECT_EQ(c["against"], "in rotated axes");
      EXPECT_EQ(c["limit"], 1e-10);
    }
  EXPECT_TRUE(found);
}

TEST(Verify, LimitsHaveThreeDigitsAndEveryCheckIsInVerifyJson) {
  const std::string dir = work_dir("verify_json");
  const soillab_test::Outcome o =
      soillab_test::run("verify --lib '" + std::string(SOILLAB_HARDENING) +
                            "' --model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0 --out '" + dir + "'",
                        true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("files         " + dir + "/verify.json"), std::string::npos) << o.output;
  const nlohmann::json j = read_json(dir + "/verify.json");
  ASSERT_EQ(j["libraries"].size(), 1u);
  EXPECT_EQ(j["model"], "Hardening");
  const nlohmann::json& checks = j["libraries"][0]["checks"];
  // Four triaxial tests of three checks each, and the repeat block.
  EXPECT_EQ(checks.size(), 13u);
  for (const nlohmann::json& c : checks) {
    if (c["check"].get<std::string>().find("as the steps halve") == std::string::npos) continue;
    // The limit, 0.75 x a measured difference, as the table prints it: three digits.
    const double limit = c["limit"];
    char text[32];
    std::snprintf(text, sizeof text, "%.3g  pass", limit);
    EXPECT_NE(o.output.find(text), std::string::npos) << text << "\n" << o.output;
  }
}

} // namespace
