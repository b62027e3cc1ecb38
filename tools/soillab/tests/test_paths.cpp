// Path files: what a well-formed one becomes, and the one-line reason a
// malformed one is refused with.
#include <gtest/gtest.h>

#include "errors.h"
#include "paths.h"

namespace soillab {
namespace {

TEST(PathFile, StagesWithStrainAndStressControl) {
  const Path p = parse_path(R"({"name": "k0", "undrained": true, "p0": 50,
      "stages": [{"steps": 4, "strain": {"11": -0.01}, "stress": {"22": -50, "33": -50}},
                 {"steps": 2, "strain": {"12": 0.002}}]})", "file");
  EXPECT_EQ(p.name, "k0");
  EXPECT_TRUE(p.undrained);
  EXPECT_EQ(p.initial_sig, (Vec6{-50, -50, -50, 0, 0, 0}));
  ASSERT_EQ(p.stages.size(), 2u);
  EXPECT_EQ(p.stages[0].steps, 4);
  EXPECT_EQ(p.stages[0].control.stress, (std::array<bool, 6>{false, true, true, false, false, false}));
  EXPECT_EQ(p.stages[0].control.value, (Vec6{-0.01, -50, -50, 0, 0, 0}));
  EXPECT_EQ(p.stages[1].control.value, (Vec6{0, 0, 0, 0.002, 0, 0}));
}

TEST(PathFile, NameDefaultsToTheFileStem) {
  EXPECT_EQ(parse_path(R"({"stages": [{"steps": 1}]})", "mine").name, "mine");
}

TEST(PathFile, EqualKeysInDifferentObjectsAreNoDuplicates) {
  const Path p = parse_path(R"({"stages": [{"steps": 1, "strain": {"11": 0.1}},
      {"steps": 1, "strain": {"11": 0.1}}]})", "f");
  EXPECT_EQ(p.stages.size(), 2u);
}

TEST(PathFile, StepsInExponentFormAreACount) {
  EXPECT_EQ(parse_path(R"({"stages": [{"steps": 1e3}]})", "f").stages[0].steps, 1000);
}

struct BadPath {
  const char* text;
  const char* message;
};

const BadPath kBadPaths[] = {
    {"[1, 2]", "the path must be a JSON object"},
    {R"({"stages": []})", "\"stages\" must be a non-empty array"},
    {R"({"stage": []})", "unknown key \"stage\" (did you mean 'stages'?) (use name, undrained, p0, initial_stress, stages)"},
    {R"({"stages": [{"steps": 0}]})", "stage 1: the number of steps must be positive (got 0)"},
    {R"({"stages": [{"steps": -3}]})", "stage 1: the number of steps must be positive (got -3)"},
    // Beyond int: refused, not wrapped round to a small or a huge count.
    {R"({"stages": [{"steps": 4294967297}]})",
     "stage 1: the number of steps must be at most 1000000 (got 4294967297)"},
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
    {R"({"stages": [{"steps": 1}, {"steps": 2,)" "\n" R"("steps": 3}]})", "line 2: key \"steps\" is given twice"},
    // Too large for a double: the line and the range, not the JSON library's bare text.
    {"{\"p0\":\n 1e400, \"stages\": [{\"steps\": 1}]}", "line 2: \"p0\": 1e400 is out of range (at most 1e+100 in size)"},
    {R"({"stages": [{"steps": 1e400}]})", "line 1: \"steps\": 1e400 is out of range (a whole number from 1 to 1000000)"},
    // A code 0 in a key must not cut the message.
    {R"({"stages": [{"steps": 1, "strain": {"1\u00001": 1}}]})",
     "unknown component '1\\u00001' (use 11, 22, 33, 12, 23 or 31)"},
    {R"({"stages": [{"steps": 2.5}]})", "stage 1: \"steps\" must be an integer"},
    {R"({"stages": [{"strain": {"11": 0.1}}]})", "stage 1: \"steps\" is missing"},
    {R"({"stages": [{"steps": 1, "strain": {"13": 0.1}}]})",
     "unknown component '13' (use 11, 22, 33, 12, 23 or 31)"},
    {R"({"stages": [{"steps": 1, "strain": {"11": 0.1}, "stress": {"11": -5}}]})",
     "stage 1: component 11 is given twice"},
    {R"({"stages": [{"steps": 1, "stress": {"22": "x"}}]})", "stage 1: stress 22 must be a number"},
    {R"({"p0": 1, "initial_stress": [0,0,0,0,0,0], "stages": [{"steps": 1}]})",
     "give either \"p0\" or \"initial_stress\", not both"},
    {R"({"initial_stress": [0, 0], "stages": [{"steps": 1}]})",
     "\"initial_stress\" must hold six numbers (11, 22, 33, 12, 23, 31)"},
};

TEST(PathFile, MalformedFilesAreRefusedWithTheirReason) {
  for (const BadPath& b : kBadPaths) {
    try {
      parse_path(b.text, "bad");
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), b.message) << b.text;
    }
  }
}

TEST(PathFile, NotJsonAtAll) {
  try {
    parse_path("{ stages", "bad");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("not valid JSON: ", 0), 0u) << e.what();
  }
}

TEST(StandardPaths, NonPositiveStepsAreRefused) {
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
  EXPECT_EQ(rotate_strain({0.01, 0.02, 0.03, 0.004, 0, 0}, R), (Vec6{0.02, 0.01, 0.03, -0.004, 0, 0}));
  EXPECT_EQ(rotate_stress({1, 2, 3, 0, 5, 0}, R), (Vec6{2, 1, 3, 0, 0, -5}));
}

} // namespace
} // namespace soillab
