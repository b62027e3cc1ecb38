// probe against libraries with known faults: the example plug-in with one
// planted fault per build (planted_faults.cpp), its clean build, the
// example itself and the three deliverables, each run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "run_soillab.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kMccSet =
    "--model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 --set nu=0.25 --set e0=1.1 "
    "--set pc0=0";
// Short enough for the hang to cost little, long enough for every case of the clean build.
const char* const kTimeLimit = "--time-limit 0.3";

struct ProbeRun {
  soillab_test::Outcome outcome;
  json report;
};

ProbeRun probe(const std::string& name, const std::string& lib, const std::string& arguments) {
  const fs::path dir = fs::path(SOILLAB_WORK_DIR) / ("probe_" + name);
  fs::remove_all(dir);
  ProbeRun r;
  r.outcome = soillab_test::run("probe --lib '" + lib + "' " + arguments + " --out '" + dir.string() + "'", true);
  std::ifstream in(dir / "probe.json");
  if (in) r.report = json::parse(in);
  return r;
}

// The findings of a run as "kind: case: text".
std::vector<std::string> findings(const json& report) {
  std::vector<std::string> all;
  for (const json& c : report["cases"])
    for (const json& f : c["findings"])
      all.push_back(f["kind"].get<std::string>() + ": " + c["group"].get<std::string>() + ": " +
                    c["name"].get<std::string>() + ": " + f["text"].get<std::string>());
  return all;
}

bool any_contains(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  for (const std::string& l : lines)
    if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
  return false;
}

struct PlantedCase {
  const char* build;
  const char* kind;     // the finding that names the fault
  const char* evidence; // a piece of its text or its case
};
const PlantedCase kPlanted[] = {
    {"crash_on_nonfinite", "crash: increment: dStrain 11=nan", "in TaskStress: signal 11"},
    {"hang_on_large_step", "hang: increment: dStrain 12=1e+06:", "TaskStress: no end after 0.3 s"},
    {"write_past_state", "write_past_end: base: drained path",
     "TaskStress wrote StateVar element 4, 1 past the end of its 3"},
    {"write_not_owned", "write_not_owned: base: drained path",
     "TaskStress wrote D66 element 1 and 35 more, which it does not own"},
    {"nan_parameter", "nonfinite_from_finite: parameter: kappa=0",
     "TaskStiffness returned D66 element 1 and 35 more non-finite from finite input"},
};

TEST(Probe, FindsAndNamesEachPlantedFault) {
  for (const PlantedCase& k : kPlanted) {
    SCOPED_TRACE(k.build);
    const ProbeRun r = probe(k.build, std::string(SOILLAB_PLANTED_DIR) + "/planted_" + k.build + ".so",
                             std::string(kMccSet) + " " + kTimeLimit);
    EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
    const std::vector<std::string> found = findings(r.report);
    EXPECT_TRUE(any_contains(found, k.kind, k.evidence)) << r.outcome.output;
    // The table on standard output names it too.
    const std::string kind = std::string(k.kind).substr(0, std::string(k.kind).find(':'));
    EXPECT_NE(r.outcome.output.find(kind), std::string::npos);
  }
}

// The hardening fixture's builds with a fault probe looks for, each found
// and named; the builds without one found clean.
TEST(Probe, FindsAModelReadingAnOutputOnEntryAndAcceptedParametersThatMakeNoMaterial) {
  const std::string props = "--model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0";
  const struct {
    const char* build;
    const char* kind; // empty: nothing found
    const char* evidence;
  } builds[] = {
      {"reads_state", "reads_on_entry: entry: TaskStress with StateVar filled on entry",
       "TaskStress reads StateVar on entry: at the base state, Sig element 1 is"},
      {"zero_shear", "elastic_matrix: parameter: G=0",
       "the smallest eigenvalue of its symmetric part is -1.54748e-12 against 15000 the largest in size, not positive "
       "definite, for parameters TaskInitState accepted"},
      {"adds_to_matrix", "reads_on_entry: entry: TaskStiffness with D66 filled on entry",
       "TaskStiffness reads D66 on entry: at the base state, D66 element 1 is"},
      {"fixture", "", ""},
      {"shear", "", ""},
      // Pw left as it was passed in a drained step: no dependence.
      {"leaves_pw", "", ""},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.build);
    const ProbeRun r = probe(std::string("hardening_") + b.build,
                             std::string(SOILLAB_HARDENING_DIR) + "/soillab_hardening_" + b.build + ".so", props);
    const std::vector<std::string> found = findings(r.report);
    if (*b.kind == '\0') {
      EXPECT_EQ(r.outcome.status, 0) << r.outcome.output;
      EXPECT_EQ(found, std::vector<std::string>());
      continue;
    }
    EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
    EXPECT_EQ(found.size(), 1u) << r.outcome.output;
    EXPECT_TRUE(any_contains(found, b.kind, b.evidence)) << r.outcome.output;
  }
}

// A fault that shows in many cases is one line of the table, with its count
// and the first case; probe.json has every finding and the same count.
TEST(Probe, GroupsItsFindingsOneLinePerKind) {
  const ProbeRun r = probe("grouped", std::string(SOILLAB_PLANTED_DIR) + "/planted_crash_on_nonfinite.so",
                           std::string(kMccSet) + " " + kTimeLimit);
  ASSERT_EQ(r.outcome.status, 1) << r.outcome.output;
  std::size_t crashes = 0;
  for (const std::string& f : findings(r.report)) crashes += f.rfind("crash: ", 0) == 0 ? 1 : 0;
  EXPECT_GT(crashes, 5u);
  ASSERT_EQ(r.report["kinds"].size(), 1u) << r.report["kinds"].dump();
  EXPECT_EQ(r.report["kinds"][0]["kind"], "crash");
  EXPECT_EQ(r.report["kinds"][0]["count"], crashes);
  EXPECT_EQ(r.report["kinds"][0]["first_case"], "increment: dStrain 11=nan");
  EXPECT_EQ(r.report["findings"], crashes);
  // The kind padded to "finding", the count to "count ".
  const std::string line = "crash    " + std::to_string(crashes) +
                           std::string(6 - std::to_string(crashes).size(), ' ') +
                           "increment: dStrain 11=nan: the process died in TaskStress";
  EXPECT_NE(r.outcome.output.find("\n" + line), std::string::npos) << r.outcome.output;
  EXPECT_EQ(r.outcome.output.find("\ncrash ", r.outcome.output.find(line) + 1), std::string::npos) << r.outcome.output;
}

// The clean build through the same wrapper, the example itself, and the
// build whose tangent is the elastic matrix (a fault for a tangent check,
// not for probe) come out with nothing found.
TEST(Probe, FindsNothingInTheCleanBuildsOfTheExample) {
  const struct {
    const char* name;
    std::string lib;
  } clean[] = {{"planted_clean", std::string(SOILLAB_PLANTED_DIR) + "/planted_clean.so"},
               {"planted_elastic_tangent", std::string(SOILLAB_PLANTED_DIR) + "/planted_elastic_tangent.so"},
               {"example", SOILLAB_EXAMPLE_PLUGIN}};
  for (const auto& c : clean) {
    SCOPED_TRACE(c.name);
    const ProbeRun r = probe(c.name, c.lib, std::string(kMccSet) + " --threads 4");
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.output;
    EXPECT_TRUE(findings(r.report).empty());
    EXPECT_NE(r.outcome.output.find(", 0 findings"), std::string::npos) << r.outcome.output;
    EXPECT_GT(r.report["cases"].size(), 100u);
  }
}

// Our deliverables set AbortFlag when TaskStress's result is not finite
// (a non-finite increment or start, or model 1's G = 1e300, whose stresses
// overflow), and the probe takes that for the library reporting the
// failure: each model of each deliverable comes out with nothing found. An
// iModel other than 1 or 2 ends the process by design: information, not a
// crash.
TEST(Probe, FindsNothingInTheDeliverables) {
  const struct {
    const char* name;
    const char* lib;
  } libs[] = {{"soilmodels64", SOILLAB_LIB_64}, {"soilmodels32a", SOILLAB_LIB_32A}, {"soilmodels32b", SOILLAB_LIB_32B}};
  const struct {
    const char* model;
    const char* props;
  } models[] = {{"1", "1000,0.3,0.5,0.2,10"}, {"2", "1000,0.3,10,30,0,5"}};
  for (const auto& lib : libs)
    for (const auto& m : models) {
      SCOPED_TRACE(std::string(lib.name) + " model " + m.model);
      const ProbeRun r = probe(std::string(lib.name) + "_" + m.model, lib.lib,
                               std::string("--model ") + m.model + " --props " + m.props);
      EXPECT_EQ(r.outcome.status, 0) << r.outcome.output;
      EXPECT_EQ(findings(r.report), std::vector<std::string>());
      // The cases that reach a non-finite stress end with AbortFlag.
      std::set<std::string> aborted_in_stress;
      for (const json& c : r.report["cases"])
        if (c["outcome"] == "aborted" && c["detail"].get<std::string>().find("TaskStress") != std::string::npos)
          aborted_in_stress.insert(c["group"].get<std::string>() + ": " + c["name"].get<std::string>());
      for (const char* expected : {"increment: dStrain 11=nan", "increment: dStrain 12=-inf", "start: SigStart 11=inf",
                                   "start: PwStart=nan undrained"})
        EXPECT_EQ(aborted_in_stress.count(expected), 1u) << expected;
      EXPECT_NE(
          r.outcome.output.find("range: iModel 100: the library ends the process in TaskStateCount (exit status 1)"),
          std::string::npos)
          << r.outcome.output;
    }
}

// As every other command: a bare --lib name not in the current folder is
// one of the libraries installed beside soillab.
TEST(Probe, LooksABareLibraryNameUpAmongTheInstalledOnes) {
  const fs::path dir = fs::path(SOILLAB_WORK_DIR) / "probe_installed";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string installed = (fs::path(SOILLAB_LIB_64).parent_path() / "soilmodels64.so").string();
  const soillab_test::Outcome o = soillab_test::run(
      "probe --lib soilmodels64.so --model 1 --props 1000,0.3,0.5,0.2,10 --out '" + dir.string() + "'", true,
      dir.string());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("probe " + installed + ", model "), std::string::npos) << o.output;
}

TEST(Probe, RefusesABaseSetItCannotReadAndATimeLimitOfZero) {
  EXPECT_EQ(
      soillab_test::run(std::string("probe --lib '") + SOILLAB_EXAMPLE_PLUGIN + "' --model MCC --set kappa=1").status,
      2);
  EXPECT_EQ(
      soillab_test::run(std::string("probe --lib '") + SOILLAB_EXAMPLE_PLUGIN + "' " + kMccSet + " --time-limit 0")
          .status,
      2);
}

} // namespace
