// Path files: what a well-formed one becomes, and the one-line reason a
// malformed one is refused with.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "core/path_runner.h"
#include "core/path_shape.h"
#include "core/rotation.h"
#include "core/standard_tests.h"
#include "io/path_file.h"

namespace soillab {
namespace {

// Feeds JSON text to parse_path and checks either the LoadingPath it builds or the exact
// InputError message it refuses the text with. Table tests first write CSV files under
// SOILLAB_WORK_DIR and pass that directory as the last argument, against which a stage's table
// name is resolved. Further tests cover step counts of the ready-made paths, rotation of strain
// and stress, and the shape path_shape derives from a parsed path.
TEST(PathFile, StagesWithStrainAndStressControl) {
  const LoadingPath p = parse_path(R"({"name": "k0", "undrained": true, "p0": 50,
      "stages": [{"steps": 4, "strain": {"11": -0.01}, "stress": {"22": -50, "33": -50}},
                 {"steps": 2, "strain": {"12": 0.002}}]})",
                                   "file");
  EXPECT_EQ(p.name, "k0");
  EXPECT_TRUE(p.undrained);
  // p0 is positive in compression while stress components are negative in compression, so 50
  // becomes -50 on the three normal components and leaves the shears at zero.
  EXPECT_EQ(p.initial_sig, (Vec6{-50, -50, -50, 0, 0, 0}));
  ASSERT_EQ(p.stages.size(), 2u);
  EXPECT_EQ(p.stages[0].steps, 4);
  // Components run 11, 22, 33, 12, 23, 31. True marks a stress target; a component the stage does
  // not name stays strain controlled.
  EXPECT_EQ(p.stages[0].control.stress, (std::array<bool, 6>{false, true, true, false, false, false}));
  // Strains and stresses share one array, and the flags above tell which a slot holds: -0.01 is a
  // strain, the two -50 are stresses.
  EXPECT_EQ(p.stages[0].control.value, (Vec6{-0.01, -50, -50, 0, 0, 0}));
  // Slot 3 is component 12. The other slots are zero: nothing carries over from the stage before.
  EXPECT_EQ(p.stages[1].control.value, (Vec6{0, 0, 0, 0.002, 0, 0}));
}

TEST(PathFile, NameDefaultsToTheFileStem) {
  // The second argument supplies the name when the JSON has none.
  EXPECT_EQ(parse_path(R"({"stages": [{"steps": 1}]})", "mine").name, "mine");
}

// The duplicate check works per object: "steps", "strain" and "11" recur here, but each time in an
// object of its own.
TEST(PathFile, EqualKeysInDifferentObjectsAreNoDuplicates) {
  const LoadingPath p = parse_path(R"({"stages": [{"steps": 1, "strain": {"11": 0.1}},
      {"steps": 1, "strain": {"11": 0.1}}]})",
                                   "f");
  EXPECT_EQ(p.stages.size(), 2u);
}

TEST(PathFile, StepsInExponentFormAreACount) {
  // The JSON library reads 1e3 as a floating-point number, so the count has to be accepted by its
  // whole value and not by its JSON type; 2.5 is refused in the rows below.
  EXPECT_EQ(parse_path(R"({"stages": [{"steps": 1e3}]})", "f").stages[0].steps, 1000);
}

struct BadPath {
  const char* text;
  // The complete text of what(), so rewording a message in the parser means changing its row here.
  const char* message;
};

// Stages are counted from 1 in the messages. The limit on the whole path is separate from the
// limit on each count: repeats of 1000000 and 1000 around 2 steps are each allowed, but multiply
// to 2000000000, above 1000000000.
const BadPath kBadPaths[] = {
    {"[1, 2]", "the path must be a JSON object"},
    {R"({"stages": []})", "\"stages\" must be a non-empty array"},
    {R"({"stage": []})",
     "unknown key \"stage\" (did you mean 'stages'?) (use name, undrained, p0, initial_stress, stages)"},
    {R"({"stages": [{"steps": 0}]})", "stage 1: the number of steps must be positive (got 0)"},
    {R"({"stages": [{"steps": -3}]})", "stage 1: the number of steps must be positive (got -3)"},
    // Beyond int: refused, not wrapped round to a small or a huge count.
    {R"({"stages": [{"steps": 4294967297}]})", "stage 1: the number of steps must be at most 1000000 (got 4294967297)"},
    {R"({"stages": [{"steps": 18446744073709551615}]})",
     "stage 1: the number of steps must be at most 1000000 (got 18446744073709551615)"},
    {R"({"stages": [{"steps": 1e12}]})", "stage 1: the number of steps must be at most 1000000 (got 1000000000000)"},
    // Magnitudes whose p', q or elastic stress would overflow.
    {R"({"p0": 1e308, "stages": [{"steps": 1}]})", "\"p0\" must be at most 1e+100 in size"},
    {R"({"initial_stress": [0, 0, -2e100, 0, 0, 0], "stages": [{"steps": 1}]})",
     "\"initial_stress\" component 3 must be at most 1e+100 in size"},
    {R"({"stages": [{"steps": 1, "strain": {"12": 1e101}}]})", "stage 1: strain 12 must be at most 1e+100 in size"},
    // A key given twice anywhere, with its line: JSON itself would keep the last.
    {"{\"stages\": [{\"steps\": 1,\n  \"strain\": {\"11\": -0.02, \"11\": -0.5}}]}",
     "line 2: key \"11\" is given twice"},
    {"{\"stages\": [{\"steps\": 1}],\n\"p0\": 1,\n\"stages\": []}", "line 3: key \"stages\" is given twice"},
    {R"({"p0": 1, "p0": 2, "stages": [{"steps": 1}]})", "line 1: key \"p0\" is given twice"},
    {R"({"stages": [{"steps": 1}, {"steps": 2,)"
     "\n"
     R"("steps": 3}]})",
     "line 2: key \"steps\" is given twice"},
    // Too large for a double: the line and the range, not the JSON library's bare text.
    {"{\"p0\":\n 1e400, \"stages\": [{\"steps\": 1}]}",
     "line 2: \"p0\": 1e400 is out of range (at most 1e+100 in size)"},
    {R"({"stages": [{"steps": 1e400}]})",
     "line 1: \"steps\": 1e400 is out of range (a whole number from 1 to 1000000)"},
    // A code 0 in a key must not cut the message.
    {R"({"stages": [{"steps": 1, "strain": {"1\u00001": 1}}]})",
     "unknown component '1\\u00001' (use 11, 22, 33, 12, 23 or 31)"},
    {R"({"stages": [{"steps": 2.5}]})", "stage 1: \"steps\" must be an integer"},
    {R"({"stages": [{"strain": {"11": 0.1}}]})", "stage 1: \"steps\" is missing"},
    {R"({"stages": [{"steps": 1, "strain": {"13": 0.1}}]})", "unknown component '13' (use 11, 22, 33, 12, 23 or 31)"},
    {R"({"stages": [{"steps": 1, "strain": {"11": 0.1}, "stress": {"11": -5}}]})",
     "stage 1: component 11 is given twice"},
    {R"({"stages": [{"steps": 1, "stress": {"22": "x"}}]})", "stage 1: stress 22 must be a number"},
    {R"({"p0": 1, "initial_stress": [0,0,0,0,0,0], "stages": [{"steps": 1}]})",
     "give either \"p0\" or \"initial_stress\", not both"},
    {R"({"initial_stress": [0, 0], "stages": [{"steps": 1}]})",
     "\"initial_stress\" must hold six numbers (11, 22, 33, 12, 23, 31)"},
    // Repeat blocks, named by their place: stage 2.1 is the first of the block at stage 2.
    {R"({"stages": [{"steps": 1}, {"repeat": 0, "stages": [{"steps": 1}]}]})",
     "stage 2: \"repeat\" must be a whole number from 1 to 1000000 (got 0)"},
    {R"({"stages": [{"repeat": 2.5, "stages": [{"steps": 1}]}]})",
     "stage 1: \"repeat\" must be a whole number from 1 to 1000000"},
    {R"({"stages": [{"repeat": 2, "stages": [{"steps": 1}, {"step": 1}]}]})",
     "stage 1.2: unknown key \"step\" (did you mean 'steps'?) (use steps, strain, stress, hold, ratio)"},
    {R"({"stages": [{"repeat": 2, "stages": []}]})", "stage 1: \"stages\" must be a non-empty array"},
    {R"({"stages": [{"repeat": 2}]})", "stage 1: a repeat block needs \"stages\": the stages it runs"},
    {R"({"stages": [{"stages": [{"steps": 1}]}]})",
     "stage 1: a block of \"stages\" needs \"repeat\": how often it runs"},
    {R"({"stages": [{"repeat": 2, "stages": [{"steps": 1}], "steps": 3}]})",
     "stage 1: unknown key \"steps\" (use repeat, stages) in a repeat block"},
    {R"({"stages": [{"repeat": 1000000, "stages": [{"repeat": 1000, "stages": [{"steps": 2}]}]}]})",
     "the path runs more than 1000000000 steps in all, repeats counted; soillab runs at most that many"},
    // Invariant and ratio controls.
    {R"({"stages": [{"steps": 1, "hold": {"p": 100}}]})",
     "stage 1: \"hold\" takes p' and q, not \"p\" (did you mean 'p''?)"},
    {R"({"stages": [{"steps": 1, "hold": {}}]})", "stage 1: \"hold\" must be an object such as {\"p'\": 100}"},
    {R"({"stages": [{"steps": 1, "strain": {"22": 0.1}, "hold": {"p'": 100}}]})",
     "stage 1: component 22 is given in \"strain\" and in \"hold\" (\"hold\" finds the strains of the lateral "
     "components 22 and 33)"},
    {R"({"stages": [{"steps": 1, "strain": {"11": 0.1}, "hold": {"p'": 100, "q": 5}}]})",
     "stage 1: component 11 is given in \"strain\" and in \"hold\" (holding p' and q finds the strains of 11, 22 "
     "and 33)"},
    {R"({"stages": [{"steps": 1, "hold": {"q": "x"}}]})", "stage 1: hold q must be a number"},
    {R"({"stages": [{"steps": 1, "ratio": {"33": 0.5}}]})",
     "stage 1: \"ratio\" \"33\" must name two components, as \"33/11\""},
    {R"({"stages": [{"steps": 1, "ratio": {"33/33": 0.5}}]})",
     "stage 1: \"ratio\" \"33/33\" names one component twice"},
    {R"({"stages": [{"steps": 1, "ratio": {"33/14": 0.5}}]})", "unknown component '14' (use 11, 22, 33, 12, 23 or 31)"},
    {R"({"stages": [{"steps": 1, "stress": {"33": -5}, "ratio": {"33/11": 0.5}}]})",
     "stage 1: component 33 is given in \"stress\" and in \"ratio\" (a ratio i/j finds the strain of i)"},
    {R"({"stages": [{"steps": 1, "ratio": {"33/11": 0.5}, "hold": {"p'": 10}}]})",
     "stage 1: component 33 is given in \"ratio\" and in \"hold\" (\"hold\" finds the strains of the lateral "
     "components 22 and 33)"},
    // Table stages take their steps from the file.
    {R"({"stages": [{"table": "t.csv", "steps": 4}]})",
     "stage 1: a table's rows are its steps: give \"substeps\" to divide each row, not \"steps\""},
    {R"({"stages": [{"table": "t.csv", "strain": {"11": 0.1}}]})",
     "stage 1: \"strain\" does not go with \"table\": the table's columns control the stage"},
    {R"({"stages": [{"table": "t.csv", "substep": 2}]})",
     "stage 1: unknown key \"substep\" (did you mean 'substeps'?) (use table, substeps)"},
    {R"({"stages": [{"table": 5}]})", "stage 1: \"table\" must name a CSV file (relative to the path file)"},
    {R"({"stages": [{"table": "/nonexistent/t.csv"}]})",
     "stage 1: cannot read table '/nonexistent/t.csv': No such file or directory"},
};

TEST(PathFile, MalformedFilesAreRefusedWithTheirReason) {
  for (const BadPath& b : kBadPaths) {
    try {
      parse_path(b.text, "bad");
      // Reached when the parser accepts the text; the loop goes on, so one run shows every row
      // that fails.
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const InputError& e) {
      // The comparison ends at the first code 0, so a raw one inside the message would cut it
      // short and fail the row that expects the escaped form.
      EXPECT_STREQ(e.what(), b.message) << b.text;
    }
  }
}

TEST(PathFile, RepeatBlocksNestAndCountTheirSteps) {
  const LoadingPath p = parse_path(R"({"stages": [{"steps": 3}, {"repeat": 4, "stages": [{"steps": 2},
      {"repeat": 3, "stages": [{"steps": 5}]}]}]})",
                                   "f");
  // A repeat block counts as one stage here: it is kept as a block with its count, not unrolled
  // into copies.
  ASSERT_EQ(p.stages.size(), 2u);
  EXPECT_EQ(p.stages[1].repeat, 4);
  ASSERT_EQ(p.stages[1].block.size(), 2u);
  EXPECT_EQ(p.stages[1].block[1].repeat, 3);
  // Inner repeats multiply before outer ones: 2 + 3 * 5 = 17 steps a round, 4 rounds make 68, and
  // the first stage's 3 bring the total to 71.
  EXPECT_EQ(total_steps(p), 3 + 4 * (2 + 3 * 5));
}

TEST(PathFile, HoldAndRatioBecomeWeightedStressControls) {
  const LoadingPath p = parse_path(R"({"stages": [{"steps": 2, "strain": {"11": -0.01}, "hold": {"p'": 100}},
      {"steps": 2, "hold": {"p'": 100, "q": 30}}, {"steps": 2, "stress": {"11": -50}, "ratio": {"33/11": 0.5}}]})",
                                   "f");
  // p' held: 22 finds p' (compression positive), 33 keeps the lateral stresses equal; effective stress.
  const StepControl& held = p.stages[0].control;
  // Holding p' takes over the two lateral components, while 11 remains driven by its strain.
  EXPECT_EQ(held.stress, (std::array<bool, 6>{false, true, true, false, false, false}));
  // Slot 1 holds the target p' = 100 and slot 2 the target 0 for the difference of the lateral
  // stresses.
  EXPECT_EQ(held.value, (Vec6{-0.01, 100, 0, 0, 0, 0}));
  // The negative weights turn the sign round: stresses of -100 on the three axes give 3 * 100 / 3
  // = 100, the positive p' the user wrote.
  EXPECT_EQ(held.weight[1], (Vec6{-1.0 / 3, -1.0 / 3, -1.0 / 3, 0, 0, 0}));
  // sig22 - sig33 is driven to the zero in slot 2 of the values.
  EXPECT_EQ(held.weight[2], (Vec6{0, 1, -1, 0, 0, 0}));
  EXPECT_TRUE(held.effective[1] && held.effective[2]);
  // The name is the user's key and not the component, so text about this control can speak of p'
  // where slot 1 would suggest 22.
  EXPECT_EQ(p.stages[0].control_name[1], "p'");
  // p' and q held: 11 finds q = s'a - s'r.
  EXPECT_EQ(p.stages[1].control.weight[0], (Vec6{-1, 0.5, 0.5, 0, 0, 0}));
  // For example, sig11 = -120 with -90 on both lateral axes meets both targets: q = 120 - 45 - 45
  // = 30 and p' = 300 / 3 = 100.
  EXPECT_EQ(p.stages[1].control.value[0], 30);
  // sig33 - 0.5 sig11 = 0, on the stress a "stress" control acts on.
  const StepControl& ratio = p.stages[2].control;
  // With sig11 at its target of -50, sig33 = -25 satisfies the row: 25 - 25 = 0.
  EXPECT_EQ(ratio.weight[2], (Vec6{-0.5, 0, 1, 0, 0, 0}));
  // Unlike the held p' above, a ratio is not marked as acting on effective stress.
  EXPECT_FALSE(ratio.effective[2]);
  // Component 11 is an ordinary stress target in this stage; the ratio takes a weighted row for 33
  // alone.
  EXPECT_FALSE(ratio.combined(0));
  EXPECT_EQ(p.stages[2].control_name[2], "ratio 33/11 (sig33 - 0.5 sig11)");
}

struct BadTable {
  const char* name;
  const char* text;
  // A std::string because the loop below searches its start and joins it to the file name.
  std::string message; // after "table 'DIR/NAME.csv', "
};

TEST(PathFile, TableRowsAreReadWithTheirLinesAndBadOnesRefused) {
  const std::string dir = std::string(SOILLAB_WORK_DIR) + "/tables";
  // Directories left by an earlier run are no error, so the test can be repeated in the same
  // place.
  std::filesystem::create_directories(dir);
  // Comment and blank lines passed over, units in the header allowed.
  std::ofstream(dir + "/good.csv")
      << "# a logger's export\neps11 [-],sig22 [kPa],sig33\n-0.001,-100,-100\n\n-0.002,-110,-100\n";
  // The name in the JSON is bare; dir is what leads the parser to the file just written.
  const LoadingPath p = parse_path(R"({"stages": [{"table": "good.csv", "substeps": 3}]})", "f", dir);
  const StageTable& t = *p.stages[0].table;
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.lines, (std::vector<long>{3, 5}));
  // Maps each component to its column in the file, counted from 0; -1 means the table has no
  // column for it.
  EXPECT_EQ(t.column, (std::array<int, 6>{0, 1, 2, -1, -1, -1}));
  // The header decides the kind of control: eps11 gives a strain, sig22 and sig33 give stresses.
  EXPECT_FALSE(t.stress[0]);
  EXPECT_TRUE(t.stress[1] && t.stress[2]);
  // Indices start at 0: this is sig22 in the second row.
  EXPECT_EQ(t.at(1, 1), -110);
  // Each row is divided into its substeps: 2 rows of 3 make 6 steps.
  EXPECT_EQ(total_steps(p), 6);
  const BadTable cases[] = {
      {"unknown_column", "eps_11,sig22\n0,0\n",
       "line 1: column 1 'eps_11' is not a table column (did you mean 'eps11'?) "
       "(use eps11 ... eps31 for total strains, sig11 ... sig31 for stress targets)"},
      {"both", "eps22,sig22\n0,0\n",
       "line 1: component 22 has both a strain and a stress column: a row sets one of them"},
      {"twice", "eps22,eps22\n0,0\n", "line 1: 'eps22' is given twice"},
      {"cells", "eps11,sig22\n0,0\n-0.1\n", "line 3: 1 cells, but the header has 2"},
      {"not_a_number", "eps11,sig22\n0,0\n-0.1,abc\n",
       "line 3: column 2 (sig22): 'abc' is not a finite decimal number"},
      {"hexadecimal", "eps11,sig22\n0x1,0\n", "line 2: column 1 (eps11): '0x1' is not a finite decimal number"},
      {"too_large", "eps11,sig22\n1e101,0\n", "line 2: column 1 (eps11): 1e101 must be at most 1e+100 in size"},
      {"no_rows", "eps11,sig22\n# nothing yet\n", "has no rows below its header"},
  };
  for (const BadTable& c : cases) {
    const std::string file = dir + "/" + c.name + ".csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before parse_path opens it.
    std::ofstream(file) << c.text;
    try {
      // The plain stage in front moves the table to second place, so the message must carry the
      // stage's real position.
      parse_path(std::string(R"({"stages": [{"steps": 1}, {"table": ")") + c.name + ".csv\"}]}", "f", dir);
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const InputError& e) {
      // Searching backwards from position 0 tests for a prefix. A message about a line follows a
      // comma; one about the whole file, such as "has no rows", follows a space.
      const std::string at = c.message.rfind("line ", 0) == 0 ? ", " : " ";
      EXPECT_EQ(e.what(), "stage 2: table '" + file + "'" + at + c.message) << c.name;
    }
  }
}

TEST(PathFile, NotJsonAtAll) {
  try {
    parse_path("{ stages", "bad");
    FAIL();
  } catch (const InputError& e) {
    // The prefix is soillab's own; what follows is left unchecked and is printed if the check
    // fails.
    EXPECT_EQ(std::string(e.what()).rfind("not valid JSON: ", 0), 0u) << e.what();
  }
}

TEST(StandardPaths, NonPositiveStepsAreRefused) {
  // Zero is the nearest refused value and -1 stands for the negatives. The other arguments stay
  // the same, so the step count is what varies.
  for (int steps : {0, -1}) {
    EXPECT_THROW(triaxial_path(100, 0.1, steps, false, false), InputError);
    EXPECT_THROW(oedometer_path(0, 0.1, 0.05, steps), InputError);
    EXPECT_THROW(isotropic_path(0, 100, steps), InputError);
    EXPECT_THROW(shear_path(100, 0.1, steps), InputError);
  }
}

TEST(Rotation, StrainRotatesAsATensorWithEngineeringShear) {
  // 90 degrees about axis 3: axis 1 goes to axis 2; gamma12 changes sign.
  const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  // The normal strains of axes 1 and 2 swap. The tensor shear is half of gamma12: 0.002 becomes
  // R12 * R21 * 0.002 = -0.002, which doubles back to -0.004.
  EXPECT_EQ(rotate_strain({0.01, 0.02, 0.03, 0.004, 0, 0}, R), (Vec6{0.02, 0.01, 0.03, -0.004, 0, 0}));
  // Stress shears carry no factor of two. The 5 on component 23 moves to 31 as R33 * R12 * 5 = -5,
  // and the sign shows which way the axes turned.
  EXPECT_EQ(rotate_stress({1, 2, 3, 0, 5, 0}, R), (Vec6{2, 1, 3, 0, 0, -5}));
}

} // namespace
} // namespace soillab

namespace soillab {
namespace {

// The shape of a path of the user's, which chooses the panels of its plot.
TEST(PathShapes, ArePickedFromWhatThePathHolds) {
  const std::string dir = (std::filesystem::path(SOILLAB_WORK_DIR) / "path_shapes").string();
  std::filesystem::create_directories(dir);
  // Axial strain goes out and comes back with no lateral column, so the reversal alone must not
  // make the path Cyclic.
  std::ofstream(dir + "/oedometer.csv") << "eps11\n-0.01\n-0.02\n-0.01\n";
  // The first row has zero lateral strain and the second does not, so the shape cannot be told
  // from the first row alone.
  std::ofstream(dir + "/lateral.csv") << "eps11,eps22\n-0.01,0\n-0.02,0.001\n";
  const struct {
    const char* name;
    // Just the entries of the "stages" array; the loop below adds the object around them and the
    // starting stress.
    std::string stages;
    PathShape shape;
  } cases[] = {
      {"oedometer, load and unload", R"({"steps": 10, "strain": {"11": -0.02}}, {"steps": 5, "strain": {"11": 0.01}})",
       PathShape::OedometerLike},
      {"oedometer from a table", R"({"table": "oedometer.csv"})", PathShape::OedometerLike},
      {"a lateral strain in a table", R"({"table": "lateral.csv"})", PathShape::General},
      {"a lateral strain", R"({"steps": 10, "strain": {"11": -0.02, "22": 0.001}})", PathShape::General},
      {"a lateral stress", R"({"steps": 10, "strain": {"11": -0.02}, "stress": {"22": -100}})", PathShape::General},
      {"isotropic stresses", R"({"steps": 10, "stress": {"11": -200, "22": -200, "33": -200}},
                                {"steps": 10, "stress": {"11": -100, "22": -100, "33": -100}})",
       PathShape::IsotropicLike},
      {"isotropic strains", R"({"steps": 10, "strain": {"11": -0.01, "22": -0.01, "33": -0.01}})",
       PathShape::IsotropicLike},
      {"unequal stresses", R"({"steps": 10, "stress": {"11": -200, "22": -100, "33": -100}})", PathShape::General},
      {"cyclic by a repeat block", R"({"steps": 10, "strain": {"11": -0.01}, "stress": {"22": -100, "33": -100}},
          {"repeat": 2, "stages": [{"steps": 10, "strain": {"11": 0.02}, "stress": {"22": -100, "33": -100}},
                                   {"steps": 10, "strain": {"11": -0.02}, "stress": {"22": -100, "33": -100}}]})",
       PathShape::Cyclic},
      {"cyclic by stress targets", R"({"steps": 10, "stress": {"11": -150, "22": -100, "33": -100}},
                                      {"steps": 10, "stress": {"11": -120, "22": -100, "33": -100}})",
       PathShape::Cyclic},
      {"one way", R"({"steps": 10, "strain": {"11": -0.01}, "stress": {"22": -100, "33": -100}},
                     {"steps": 10, "strain": {"11": -0.01}, "stress": {"22": -100, "33": -100}})",
       PathShape::General},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start at p0 = 100 means -100 on each axis, equal to the lateral targets of the cyclic
    // rows. With stress targets, 11 then goes from -100 to -150 and back to -120, a reversal under
    // constant lateral stress.
    const LoadingPath p = parse_path(R"({"p0": 100, "stages": [)" + c.stages + "]}", "shape", dir);
    EXPECT_EQ(path_shape(p), c.shape);
  }
}

} // namespace
} // namespace soillab
