// Another maker's models through soillab: nothing of our two models is
// applied to them (no yield function, failure line, closed form or range),
// verify runs the checks that hold for every model, and the stress unit is
// the catalogue's or the user's. Our own models keep their facts, by name.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/library.h"
#include "core/units.h"
#include "core/model_facts.h"
#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;
using namespace soillab;
using soillab_test::Outcome;
using soillab_test::run;

// Starts with a space so that it can follow the subcommand directly. The std::string wrapper is
// needed because two C strings cannot be joined with +.
const std::string kForeign = std::string(" --lib ") + SOILLAB_FOREIGN;
const std::string kLe = " --model LE --set E=10000 --set nu=0.3";
// This MC takes nu, Phi and E in that order, so E is its third parameter. It shares its name, but
// not its parameters, with our MC, so recognition by name alone would show up in the tests that
// use it.
const std::string kOther = " --model MC --set nu=0.3 --set Phi=30 --set E=10000";

using soillab_test::work_dir;

std::string read(const std::string& path) { return soillab_test::read_file(path); }

std::string first_line(const std::string& path) {
  std::istringstream s(read(path));
  std::string line;
  std::getline(s, line);
  return line;
}

// Plain, case-sensitive substring search. An empty part is found in every text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(OurModels, AreRecognisedByNameAndParametersNeverByNumber) {
  // The same bare library is opened twice because choose_model leaves its mark on the Library it
  // is given: a name chosen on one object must not influence what the other reports after a choice
  // by number.
  Library ours(SOILLAB_LIB_32A), foreign(SOILLAB_FOREIGN), bare(SOILLAB_LIB_64), bare_by_number(SOILLAB_LIB_64);
  EXPECT_EQ(our_model(ours, 1), OurModel::DP);
  EXPECT_EQ(our_model(ours, 2), OurModel::MC);
  EXPECT_EQ(our_model(foreign, 1), OurModel::None);
  EXPECT_EQ(our_model(foreign, 2), OurModel::None) << "our MC's name, another model's parameters";
  // Without a catalogue: a number says nothing, our name says which.
  EXPECT_EQ(choose_model(bare_by_number, "2"), 2);
  EXPECT_EQ(our_model(bare_by_number, 2), OurModel::None);
  // The name is accepted in lower case, and the label comes back as MC.
  EXPECT_EQ(choose_model(bare, "mc"), 2);
  EXPECT_EQ(our_model(bare, 2), OurModel::MC);
  EXPECT_EQ(bare.model_label(2), "MC");
  EXPECT_EQ(our_model(bare, 1), OurModel::None) << "only the model named is taken as ours";
  // A catalogue's names are its own: "DP" is not taken from a library that names no such model.
  EXPECT_THROW(choose_model(foreign, "DP"), InputError);
}

TEST(OurModels, StressUnitIsThatOfAStressLikeParameter) {
  const Library foreign(SOILLAB_FOREIGN), ours(SOILLAB_LIB_32B), bare(SOILLAB_LIB_64);
  EXPECT_EQ(foreign.stress_unit(1), "F/L^2#"); // E, the first parameter
  EXPECT_EQ(foreign.stress_unit(2), "kN/m^2"); // E, the third: nu and Phi are not stresses
  EXPECT_EQ(ours.stress_unit(2), "F/L^2#");    // G
  EXPECT_EQ(bare.stress_unit(2), "F/L^2");     // no catalogue
  // The rule is about dimension, not spelling: 1/F mentions a force and is still no stress, and an
  // empty unit counts as none.
  const std::pair<const char*, bool> units[] = {{"F/L^2#", true}, {"kPa", true},  {"MN/m^2", true}, {"psi", true},
                                                {"-", false},     {"deg", false}, {"1/F", false},   {"", false}};
  for (const auto& [unit, stress] : units) EXPECT_EQ(is_stress_unit(unit), stress) << unit;
  // The trailing # belongs to the catalogue's notation and is dropped for display, which is why
  // the LE cases further down expect F/L^2 although stress_unit returns F/L^2#.
  EXPECT_EQ(plain_unit("F/L^2#"), "F/L^2");
}

// One soillab run and what it should leave behind. The stem is the base name shared by the .csv,
// .gp and .json files and ends in the model's label; the unit is the plain form, without #.
struct ForeignTest {
  const char* name;
  std::string arguments;
  const char* stem;
  const char* unit; // in the CSV header
};

// No yield-function column, no failure or K0 line, no closed-form check, no
// warning: a model not ours gets the columns and panels of every model.
TEST(ForeignModels, GetNoYieldFunctionFailureLineOrClosedForm) {
  // Created once for all four cases. They can share it because their stems differ, so no run
  // overwrites another's files.
  const std::string out = work_dir("foreign_tests");
  const ForeignTest cases[] = {
      {"drained", "triaxial" + kForeign + kLe + " --steps 20", "triaxial_drained_compression_LE", "F/L^2"},
      {"undrained", "triaxial" + kForeign + kOther + " --undrained --steps 20", "triaxial_undrained_compression_MC",
       "kN/m^2"},
      {"oedometer", "oedometer" + kForeign + kOther + " --steps 20", "oedometer_MC", "kN/m^2"},
      {"isotropic", "isotropic" + kForeign + kLe + " --steps 20", "isotropic_LE", "F/L^2"},
  };
  for (const ForeignTest& c : cases) {
    const Outcome o = run(c.arguments + " --no-plot --out " + out, true);
    ASSERT_EQ(o.status, 0) << c.name << ": " << o.output;
    EXPECT_FALSE(has(o.output, "warning")) << c.name << ": " << o.output;
    EXPECT_FALSE(has(o.output, "closed-form check")) << c.name << ": " << o.output;
    EXPECT_TRUE(has(o.output, std::string("stresses in ") + c.unit)) << c.name << ": " << o.output;
    const std::string base = out + "/" + c.stem;
    const std::string header = first_line(base + ".csv");
    EXPECT_TRUE(has(header, std::string("q [") + c.unit + "]")) << c.name << ": " << header;
    // The comma ties the search to the start of a column name, so any column beginning with f is
    // caught, while an f inside another name or unit is not.
    EXPECT_FALSE(has(header, ",f")) << c.name << ": " << header;
    // The plot script is written even with --no-plot, so its text can be checked without drawing
    // anything.
    const std::string script = read(base + ".gp");
    EXPECT_FALSE(has(script, "failure")) << c.name;
    EXPECT_FALSE(has(script, "K0")) << c.name;
    const nlohmann::json meta = nlohmann::json::parse(read(base + ".json"));
    // Both lists have to be written even when there is nothing in them: meta is const, and
    // operator[] on a const json needs the key to exist.
    EXPECT_TRUE(meta["checks"].empty()) << c.name;
    EXPECT_TRUE(meta["warnings"].empty()) << c.name;
  }
}

// --unit labels every stress, in the CSV, the plot, the summary and the
// metadata; strains keep their [-].
TEST(ForeignModels, UnitGivenByTheUserLabelsEveryStress) {
  const std::string out = work_dir("foreign_unit");
  const Outcome o =
      run("triaxial" + kForeign + kOther + " --undrained --steps 5 --unit kPa --no-plot --out " + out, true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(has(o.output, "stresses in kPa")) << o.output;
  const std::string base = out + "/triaxial_undrained_compression_MC";
  // Compared as a whole line, so the order of the columns is fixed as well as their units. Adding,
  // renaming or moving a column means changing this text. Step, stage and iterations carry no
  // unit, and iPlastic keeps [-] like the strains.
  EXPECT_EQ(first_line(base + ".csv"),
            "step,stage,eps11 [-],eps22 [-],eps33 [-],eps12 [-],eps23 [-],eps31 [-],sig11 [kPa],sig22 [kPa],sig33 "
            "[kPa],sig12 [kPa],sig23 [kPa],sig31 [kPa],Pw [kPa],p' [kPa],q [kPa],iPlastic [-],sigtot11 [kPa],sigtot22 "
            "[kPa],sigtot33 [kPa],sigtot12 [kPa],sigtot23 [kPa],sigtot31 [kPa],eps_a [-],eps_v [-],eps_r [-],u "
            "[kPa],iterations");
  const std::string script = read(base + ".gp");
  EXPECT_TRUE(has(script, "deviator q = s'a - s'r [kPa]")) << script;
  EXPECT_FALSE(has(script, "kN")) << "no stress label keeps the catalogue's unit, nor the stiffness E in the title";
  // E is a stress too, so it takes the user's label. Its number stays 10000, which is right here
  // because 1 kN/m^2 equals 1 kPa.
  EXPECT_TRUE(has(script, "E 10000 kPa")) << script;
  const nlohmann::json meta = nlohmann::json::parse(read(base + ".json"));
  EXPECT_EQ(meta["stress_unit"], "kPa");
  EXPECT_EQ(meta["options"]["unit"], "kPa");
  for (const auto& column : meta["columns"]) {
    if (column["name"] == "q" || column["name"] == "Pw") {
      EXPECT_EQ(column["unit"], "kPa");
    }
  }
}

TEST(ForeignModels, UnitThatWouldBreakTheCsvHeaderIsRefused) {
  const std::string rule =
      "a unit is at most 32 characters, without commas, semicolons, brackets, quotes or "
      "control characters (kPa, kN/m^2)\n";
  const struct {
    const char* given; // as the shell passes it
    std::string message;
  } cases[] = {
      {"'k,Pa'", "soillab: --unit 'k,Pa': " + rule},
      {"\"k'Pa\"", "soillab: --unit 'k'Pa': " + rule},
      // Latin-1, not UTF-8: refused before anything runs, shown readable.
      {"\"$(printf '\\260C')\"",
       "soillab: --unit '\u00b0C' is not UTF-8 text: give it in UTF-8, as a terminal types it\n"},
  };
  for (const auto& c : cases) {
    const std::string out = work_dir("foreign_bad_unit");
    const Outcome o = run("triaxial" + kForeign + kLe + " --unit " + c.given + " --out " + out);
    EXPECT_EQ(o.status, 2) << c.given;
    EXPECT_EQ(o.output, c.message) << c.given;
    EXPECT_TRUE(fs::is_empty(out)) << c.given;
  }
}

TEST(ForeignModels, RefusalIsTheLibrarysAbortFlagWithoutInventedRanges) {
  const std::string out = " --out " + work_dir("foreign_refusal");
  // nu = -1 is outside our DP's and MC's ranges and outside this model's too.
  for (const std::string& args : {"triaxial" + kForeign + " --model LE --set E=10000 --set nu=-1",
                                  "triaxial" + kForeign + " --model MC --set nu=0.3 --set Phi=30 --set E=0"}) {
    const Outcome o = run(args + out);
    EXPECT_EQ(o.status, 3) << o.output;
    // The line break is part of the searched text: nothing, such as a hint at permitted values,
    // may follow the flag on that line.
    EXPECT_TRUE(has(o.output, "rejected its parameters in TaskInitState (AbortFlag = 1)\n")) << o.output;
    EXPECT_FALSE(has(o.output, "range")) << o.output;
  }
}

TEST(ForeignModels, VerifyRunsTheChecksForEveryModelAndSaysItHasNoClosedForm) {
  const std::string out = " --out " + work_dir("foreign_verify");
  const Outcome refused = run("verify" + kForeign + out);
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(has(refused.output, "is not one of our deliverables (its catalogue offers 1 LE, 2 MC)"))
      << refused.output;

  const Outcome o = run("verify" + kForeign + kOther + out, true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(has(o.output, "model MC is not one of ours: soillab has no closed form for it")) << o.output;
  EXPECT_FALSE(has(o.output, "peak q")) << o.output;
  for (const char* check : {"MC drained triaxial compression: end state as the steps halve (100, 200, 400)",
                            "MC undrained triaxial compression: stresses on their controls along the path",
                            "MC constant-p' triaxial compression: principal stresses, p', q, Pw in rotated axes",
                            "MC cyclic triaxial: a repeat block against its stages written out"})
    EXPECT_TRUE(has(o.output, check)) << check;
  EXPECT_TRUE(has(o.output, "verify: all checks pass")) << o.output;

  const Outcome without_model = run("verify" + kForeign + " --set E=1" + out);
  EXPECT_EQ(without_model.status, 2) << without_model.output;
}

// Our deliverable without a catalogue: the facts by our model's name, none by its number.
TEST(OurModels, WithoutACatalogueGetTheirFactsByNameOnly) {
  const std::string out = work_dir("bare_by_name");
  const std::string lib = std::string(" --lib ") + SOILLAB_LIB_64;
  // The values go by position through --props, since a library without a catalogue has no
  // parameter names for --set to use. Both runs below share them, so the way the model is chosen
  // is the only difference.
  const std::string props = " --props 1000,0.3,10,30,0,5 --steps 20 --no-plot --out " + out;
  const Outcome named = run("triaxial" + lib + " --model MC" + props, true);
  ASSERT_EQ(named.status, 0) << named.output;
  EXPECT_TRUE(has(named.output, "peak q, drained triaxial compression")) << named.output;
  EXPECT_TRUE(has(first_line(out + "/triaxial_drained_compression_MC.csv"), ",f_MC [F/L^2],f_T [F/L^2],"));
  EXPECT_TRUE(has(read(out + "/triaxial_drained_compression_MC.gp"), "failure line, compression"));

  // Choosing by number still runs the test and exits with 0; only our facts are left out. The
  // label becomes model2, so these files sit beside those of the named run without replacing them.
  const Outcome numbered = run("triaxial" + lib + " --model 2" + props, true);
  ASSERT_EQ(numbered.status, 0) << numbered.output;
  EXPECT_FALSE(has(numbered.output, "closed-form check")) << numbered.output;
  EXPECT_FALSE(has(first_line(out + "/triaxial_drained_compression_model2.csv"), "f_MC"));
  EXPECT_FALSE(has(read(out + "/triaxial_drained_compression_model2.gp"), "failure"));
}

// A fit of a model not ours: the generic advice, the user's unit in its tables.
TEST(ForeignModels, FitLabelsItsTablesWithTheUnitGiven) {
  const std::string dir = work_dir("foreign_fit");
  // Drained triaxial of a linear elastic sample: q = E eps_a, here E = 10000.
  std::ofstream(dir + "/le.csv") << "eps_a,q\n0.005,50\n0.01,100\n0.02,200\n";
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before soillab reads it. The data sheet is given by its bare name and lies beside this file.
  std::ofstream(dir + "/experiment.json") << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "le.csv"}]})";
  // Each LE parameter is either fixed or free: nu is set, and E is searched between 1000 and
  // 50000, a bracket that holds the expected 10000.
  const Outcome o =
      run("fit " + dir + "/experiment.json" + kForeign +
              " --model LE --set nu=0.3 --free E=1000:50000 --starts 2 --no-plot --unit kPa --out " + dir + "/out",
          true);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(has(o.output, "stresses in kPa")) << o.output;
  const nlohmann::json j = nlohmann::json::parse(read(dir + "/out/fit.json"));
  // The tolerance is relative: 1e-6 of 10000 allows E to be off by 0.01.
  EXPECT_NEAR(j["parameters"]["E"].get<double>(), 10000.0, 1e-6 * 10000.0);
  EXPECT_EQ(j["stress_unit"], "kPa");
  // The table takes its name from the data sheet, le.csv. That sheet's header gives no units, so
  // the kPa here comes from --unit.
  EXPECT_EQ(first_line(dir + "/out/fit_le.csv"), "eps_a [-],q [kPa],q_fit [kPa],q_residual [kPa]");
  EXPECT_TRUE(has(read(dir + "/out/report.html"), "<td>kPa</td>"));
}

} // namespace
