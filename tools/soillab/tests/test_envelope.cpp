// Response envelopes through a loaded library: an elastic model's stress
// responses are its stiffness times the strain increments and its strain
// responses the compliance times the stress increments; every probe starts
// from the same state whatever was probed before it; a start that is not
// axisymmetric needs a plane named.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;
using soillab_test::read_csv_columns;
using soillab_test::run;

constexpr double kE = 1000.0, kNu = 0.3;
// Relative: a probe solved to the Newton's 1e-12, a closed form to rounding.
constexpr double kClosedForm = 1e-10;

std::string work_dir(const std::string& name) { return soillab_test::work_dir(std::string("envelope/") + name); }

std::string write(const std::string& file, const std::string& text) {
  std::ofstream(file) << text;
  return file;
}

TEST(Envelope, AnElasticModelsResponsesAreItsStiffnessAndCompliance) {
  const std::string dir = work_dir("elastic");
  const soillab_test::Outcome o = run(std::string("envelope --lib ") + SOILLAB_FOREIGN +
                                          " --model LE --set E=1000 --set nu=0.3 --p0 100 --stress-size 2 --no-plot "
                                          "--out " +
                                          dir,
                                      true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("16 directions in the Rendulic plane, strain increments of 1e-04, stress increments of 2"),
            std::string::npos)
      << o.output;
  const auto c = read_csv_columns(dir + "/envelope_LE.csv");
  ASSERT_EQ(c.at("direction").size(), 32u);
  const double lambda = kE * kNu / ((1 + kNu) * (1 - 2 * kNu)), two_g = kE / (1 + kNu);
  for (std::size_t n = 0; n < 32; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(c.at("stress_probe")[n], n < 16 ? 0.0 : 1.0);
    EXPECT_EQ(c.at("converged")[n], 1.0);
    const double e[3] = {c.at("deps11")[n], c.at("deps22")[n], c.at("deps33")[n]};
    const double s[3] = {c.at("dsig11")[n], c.at("dsig22")[n], c.at("dsig33")[n]};
    const double trace = e[0] + e[1] + e[2];
    for (int i = 0; i < 3; ++i) {
      const double size = n < 16 ? kE * 1e-4 : 2.0;
      EXPECT_NEAR(s[i], lambda * trace + two_g * e[i], kClosedForm * size) << "component " << i;
    }
    // The increment lies in the Rendulic plane, of its size.
    const double in =
        n < 16 ? std::hypot(c.at("deps_x")[n], c.at("deps_y")[n]) : std::hypot(c.at("dsig_x")[n], c.at("dsig_y")[n]);
    EXPECT_NEAR(in, n < 16 ? 1e-4 : 2.0, 1e-15 * (n < 16 ? 1.0 : 1e4));
    EXPECT_DOUBLE_EQ(c.at("deps_y")[n], (e[1] + e[2]) / std::sqrt(2.0));
  }
  for (const char* file : {"/envelope_LE.json", "/envelope_LE.gp"}) EXPECT_TRUE(fs::exists(dir + file)) << file;
}

TEST(Envelope, EveryProbeStartsFromTheSameStateWhateverWasProbedBefore) {
  const std::string dir = work_dir("same_state");
  const std::string path = write(dir + "/loaded.json",
                                 R"({"p0": 100, "stages": [{"steps": 10, "strain": {"11": -0.01},
                                     "stress": {"22": -100, "33": -100}}]})");
  const std::string base = std::string("envelope --lib ") + SOILLAB_HARDENING +
                           " --model Hardening --props 0.02,0.1,1,0.25,0.8,0,1,0,0 --path " + path +
                           " --no-plot --out " + dir;
  ASSERT_EQ(run(base + " --directions 16 --name sixteen --record " + dir + "/calls.jsonl").status, 0);
  // The record of every probe's calls replays through the library as it was.
  const soillab_test::Outcome replay =
      run("replay " + dir + "/calls.jsonl --lib " + SOILLAB_HARDENING + " --log-dir " + dir, true);
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_NE(replay.output.find("replay matches the record exactly"), std::string::npos) << replay.output;
  ASSERT_EQ(run(base + " --directions 8 --name eight").status, 0);
  const auto sixteen = read_csv_columns(dir + "/sixteen.csv");
  const auto eight = read_csv_columns(dir + "/eight.csv");
  for (const auto& [name, values] : eight) {
    if (name == "direction") continue;
    for (std::size_t n = 0; n < values.size(); ++n) {
      // Direction k of 8 is direction 2k - 1 of 16, in either kind of probe.
      const std::size_t m = (n / 8) * 16 + 2 * (n % 8);
      EXPECT_TRUE(values[n] == sixteen.at(name)[m] || (std::isnan(values[n]) && std::isnan(sixteen.at(name)[m])))
          << name << " row " << n;
    }
  }
  // Loaded on the surface: loading directions are plastic, unloading ones elastic.
  double plastic = 0.0;
  for (double ip : eight.at("iPlastic")) plastic += ip;
  EXPECT_GT(plastic, 0.0);
  EXPECT_LT(plastic, 16.0);
}

TEST(Envelope, APlaneIsNamedWhereTheStartIsNotAxisymmetric) {
  const std::string dir = work_dir("plane");
  const std::string path = write(
      dir + "/skew.json", R"({"p0": 100, "stages": [{"steps": 5, "stress": {"11": -100, "22": -120, "33": -100}}]})");
  const std::string base =
      std::string("envelope --lib ") + SOILLAB_FOREIGN + " --model LE --set E=1000 --set nu=0.3 --no-plot --out " + dir;
  const struct {
    std::string options;
    int status;
    const char* says;
  } cases[] = {
      {" --path " + path, 2, "the start state is not axisymmetric about axis 1"},
      {" --path " + path + " --plane 11,22", 0, "16 directions in the plane 11-22"},
      {" --plane 11,11", 2, "the plane names component 11 twice"},
      {" --plane 11", 2, "the plane takes rendulic or two components, e.g. 11,22"},
      {" --directions 1", 2, "--directions must be at least 2"},
      {" --strain-size 0", 2, "the strain increment's size must be above 0"},
      {" --path " + path + " --p0 50", 2, "--path starts from the end of the path file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const soillab_test::Outcome o = run(base + c.options, true);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
  }
}

} // namespace
