// soillab check: verify, tangent and probe of one library and model in one
// run, one summary and one exit status: 0 when all three pass, 1 when a
// check fails or probe finds something, 2 for a request none can run.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;

using soillab_test::work_dir;

// Both Hardening libraries run with this same request, so a different verdict between those two
// cases can only come from the library. The nine values of --props go by position.
const std::string kFixture =
    "--model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0 --p0 100 --strain 0.05 --steps 20";
// Parameters go by name here. The load has to carry the clay into yielding: that is where the
// elastic matrix and a true tangent part, and so where the planted library's claim fails.
const std::string kClay =
    "--model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 --set nu=0.25 --set e0=1.1 --set pc0=0 --p0 100 "
    "--strain 0.1 --steps 10";

// Each case is one run of the program, judged by exit status and pieces of its output. One failing
// check of three already gives 1; an unknown model gives 2, with a summary row for each check all
// the same.
TEST(Check, RunsTheThreeChecksWithOneSummaryAndOneExitStatus) {
  const std::string hardening = std::string(SOILLAB_HARDENING_DIR) + "/soillab_hardening_";
  const struct {
    const char* name;
    std::string lib, arguments;
    int status;
    // Each text is searched from the start of the output, so their order here is not tested. A
    // leading newline ties a text to the start of a line.
    std::vector<std::string> said;
  } cases[] = {
      {"the continuum-tangent fixture, clean",
       hardening + "fixture.so",
       kFixture,
       0,
       {"== verify\n", "== tangent\n", "== probe\n", "check of model Hardening, ",
        "\n  verify   pass   13 checks pass\n",
        "\n  tangent  pass   the claimed tangent is met, continuum: TaskStiffness gives the continuum tangent",
        "\n  probe    pass   230 cases, 0 findings\n", "check: all three pass"}},
      {"the fixture reading StateVar on entry",
       hardening + "reads_state.so",
       kFixture,
       1,
       {"\n  verify   pass", "\n  tangent  pass",
        "\n  probe    FAIL   230 cases, 1 finding: reads_on_entry 1 (first entry: TaskStress with StateVar filled on "
        "entry)\n",
        "check: 1 of 3 do not pass"}},
      {"the elastic matrix claimed as a tangent",
       std::string(SOILLAB_PLANTED_DIR) + "/planted_elastic_tangent.so",
       kClay,
       1,
       {"\n  tangent  FAIL   model MCC claims a tangent (Tangent = 1), but TaskStiffness misses it, neither the "
        "consistent nor the continuum one",
        "\n  probe    pass", "check: 1 of 3 do not pass"}},
      {"a model the library does not have",
       hardening + "fixture.so",
       "--model Nothing --props 1 --p0 100",
       2,
       {"\n  verify   ended  unknown model 'Nothing'", "\n  tangent  ended", "\n  probe    ended",
        "soillab: unknown model 'Nothing'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir("check_command");
    // The true keeps standard output, merged with standard error; by default only the latter is
    // captured.
    const soillab_test::Outcome o =
        soillab_test::run("check --lib '" + c.lib + "' " + c.arguments + " --out '" + dir + "'", true);
    EXPECT_EQ(o.status, c.status) << o.output;
    for (const std::string& text : c.said)
      EXPECT_NE(o.output.find(text), std::string::npos) << text << "\n" << o.output;
    // This asks for the expected status, not the one received, so a run that wrongly ends with 2
    // still has its files checked.
    if (c.status == 2) continue;
    // Each check's own file, in the one output folder.
    for (const char* file : {"verify.json", "probe.json"}) EXPECT_TRUE(fs::exists(fs::path(dir) / file)) << file;
  }
}

} // namespace
