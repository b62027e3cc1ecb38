// The entry point as the host sees it: first-call set-up, dispatch, the
// lines it logs for the first material point, the stop path, the shared
// tasks 3 to 6 and where the log goes.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "host_test_support.h"

namespace soilhost {
namespace {

// Drives the entry point of each built library with hand-filled calls and checks both the returned
// arguments and the text log. Every test loads its library anew and gets its own empty folder, so
// the first-call work (opening the log, dumping Props) happens within that test. Outputs
// pre-filled with sentinels show which arguments a task wrote. Log lines wait in a buffer, so a
// test that reads the file first brings about a flush: a stiffness call at the first point,
// unloading the library, or the end of the process. Calls that end the process run in a child.
class EntryPoint : public testing::TestWithParam<Deliverable> {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test calls through a null lib or
  // entry.
  void SetUp() override {
    dir = fresh_dir("entry");
    lib = std::make_unique<Loaded>(GetParam());
    ASSERT_TRUE(lib->library.loaded()) << GetParam().path;
    ASSERT_NE(lib->entry, nullptr) << GetParam().entry_name;
  }
  // Element 1 and point 1 are the defaults of Call, so the result describes the first material
  // point, the one whose attribute and stiffness calls are logged.
  Call first_call(int IDTask, int iModel) {
    Call c;
    c.IDTask = IDTask;
    c.iModel = iModel;
    c.set_output_dir(dir);
    return c;
  }
  // No separator is added because fresh_dir ends the path with '/'. A missing file reads as an
  // empty string.
  std::string log_text() const { return read_file(dir + "korbex"); }

  std::string dir;
  // Held by pointer so that a test can unload the library early with reset() and then look at the
  // log.
  std::unique_ptr<Loaded> lib;
};

// Props 1 to 6 of the dump's first line, the rest zero.
void fill_example_props(Call& c) {
  const double first[] = {1000, 0.25, 0.5, 0.2, 10, 0};
  for (int k = 0; k < 6; ++k) c.Props[k] = first[k];
}

// 16 lines of six values and one of four: the first with the label, the rest
// with columns 1 to 8 blank.
std::string expected_props_dump() {
  // Three fields of 11 characters. substr(1) drops one leading blank, so a full line is 8 + 32 + 1
  // + 33 = 74 characters.
  const std::string zeros3 = "  0.000E+00  0.000E+00  0.000E+00";
  std::string dump = "Props    1.000E+03  2.500E-01  5.000E-01   2.000E-01  1.000E+01  0.000E+00\n";
  for (int line = 0; line < 15; ++line) dump += "        " + zeros3.substr(1) + " " + zeros3 + "\n";
  dump += "         0.000E+00  0.000E+00  0.000E+00   0.000E+00\n";
  return dump;
}

// The state-count task suits the first call because it adds no line of its own, which leaves
// exactly the opening line and the dump before the stiffness line.
TEST_P(EntryPoint, FirstCallOpensTheLogAndDumpsProps) {
  Call c = first_call(TaskStateCount, 2);
  fill_example_props(c);
  c.invoke(lib->entry);
  EXPECT_EQ(c.nStat, 0);

  // Nothing else is logged by a later call of another task.
  Call later = first_call(TaskStress, 2);
  later.IDTask = 99; // not a task: the model does nothing
  later.invoke(lib->entry);
  c.IDTask = TaskStiffness; // flushes the log
  c.invoke(lib->entry);

  const auto lines = lines_of(log_text());
  // Stops the test before lines[1] to lines[17] are indexed in a log that is too short.
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[0], " File 1 opened");
  EXPECT_EQ(lines[1].size(), 74u);
  std::string dump;
  for (int k = 1; k <= 17; ++k) dump += lines[k] + "\n";
  EXPECT_EQ(dump, expected_props_dump());
  ASSERT_EQ(lines.size(), 19u);
  // Index 18 follows 1 opening line and 17 dump lines; a line logged for task 99 would have taken
  // this place.
  EXPECT_EQ(lines[18], " IDTask:  3  iStep,iTer 1 1");
  // Arguments the sentinel-filled calls did not name stay untouched.
  EXPECT_TRUE(same_bits(later.Pw, kRealSentinel));
  EXPECT_EQ(later.iPlastic, kIntSentinel);
  EXPECT_EQ(later.nStat, kIntSentinel);
}

// Unloading the library closes the log: what was buffered reaches the file.
TEST_P(EntryPoint, UnloadingTheLibraryWritesOutTheLog) {
  Call c = first_call(TaskStateCount, 1);
  c.invoke(lib->entry);
  // The 18 lines come to 15 + 16 * 75 + 53 = 1268 bytes with their newlines, which is below the
  // buffer size, so nothing has reached the file yet.
  EXPECT_EQ(read_file(dir + "korbex"), ""); // still in the 4096-byte buffer
  lib.reset();
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], " File 1 opened");
}

TEST_P(EntryPoint, AttributesAndStiffnessAreLoggedForTheFirstPointOnly) {
  Call c = first_call(TaskAttributes, 1);
  // The attributes task prints nStat but does not set it, so the logged 0 is the caller's value;
  // left alone, the sentinel would be printed.
  c.nStat = 0;
  c.invoke(lib->entry);
  for (int flag : {c.NonSym, c.StrsDep, c.TimeDep, c.Tangent}) EXPECT_EQ(flag, 0);

  // Not the first point: (1, 2), and numbers whose sum leaves the int range.
  struct Point {
    int iElement, iPoint;
  };
  // The pair (1, 2) shares its element with the first point, so a check of the element alone would
  // wrongly log it.
  const Point others[] = {{1, 2}, {std::numeric_limits<int>::max(), 1}, {std::numeric_limits<int>::min(), -1}};
  for (const Point& p : others) {
    Call other = first_call(TaskAttributes, 1);
    other.iElement = p.iElement;
    other.iPoint = p.iPoint;
    other.invoke(lib->entry);
    other.IDTask = TaskStiffness;
    other.invoke(lib->entry);
  }

  Call stiffness = first_call(TaskStiffness, 1);
  stiffness.Props[0] = 1000;
  stiffness.Props[1] = 0.3;
  // Step and iteration differ, so swapping them in the log line would show.
  stiffness.iStep = 4;
  stiffness.iTer = 3;
  stiffness.invoke(lib->entry);

  // Read while the library is still loaded: the stiffness line flushed the log.
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 1u + 17u + 5u + 1u);
  const std::vector<std::string> expected = {" nStat   :  0", " NonSym  :  0", " StrsDep :  0",
                                             " TimeDep :  0", " Tangent :  0", " IDTask:  3  iStep,iTer 4 3"};
  // Skips the opening line and the 17 dump lines.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.end()), expected);
}

TEST_P(EntryPoint, InvalidModelNumberLogsAndStopsTheProcess) {
  for (int iModel : {7, 0, -1}) {
    // Each child process writes the same file, so the log of the previous model number has to go
    // first. Removing a file that does not exist is no error.
    std::filesystem::remove(dir + "korbex");
    // The child makes the call and exits; the parent's copy of the library stays uncalled, so the
    // next child again starts with a first call.
    EXPECT_EXIT(
        {
          Call c = first_call(TaskStress, iModel);
          c.invoke(lib->entry);
        },
        testing::ExitedWithCode(1), "invalid model number in UsrMod");
    const auto lines = lines_of(log_text());
    // 18 lines from the first call plus the two of the stop path.
    ASSERT_EQ(lines.size(), 20u) << iModel;
    EXPECT_EQ(lines[0], " File 1 opened");
    EXPECT_EQ(lines[18], " invalid model number in UsrMod " + std::to_string(iModel));
    EXPECT_EQ(lines[19], " IDTask:  2");
  }
}

// Shared elasticity: G = 1000, nu = 0.3 gives D11 = 2000 0.7/0.4 = 3500,
// D12 = 2000 0.3/0.4 = 1500 and the shear diagonal G; the water stiffness is
// (2G/3)((1 + 0.495)/(1 - 0.99) - 1.3/0.4), about 97500.
TEST_P(EntryPoint, StiffnessTasksGiveTheElasticMatrixAndWaterStiffness) {
  for (int iModel : {1, 2}) {
    for (int IDTask : {TaskStiffness, TaskElasticStiffness}) {
      // Only 1 asks for the water stiffness; the other values must give an exact 0, not an
      // untouched sentinel.
      for (int iUndrained : {1, 0, 2, -1}) {
        Call c = first_call(IDTask, iModel);
        c.iUndrained = iUndrained;
        c.Props[0] = 1000;
        c.Props[1] = 0.3;
        c.invoke(lib->entry);
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 6; ++j) {
            const double expected = (i < 3 && j < 3) ? (i == j ? 3500.0 : 1500.0) : (i == j) ? 1000.0 : 0.0;
            EXPECT_NEAR(c.D66[i + 6 * j], expected, 1e-9) << i << "," << j;
          }
        const double nu_u = 0.495;
        const double water = (2000.0 / 3.0) * ((1.0 + nu_u) / (1.0 - 2.0 * nu_u) - (1.0 + 0.3) / (1.0 - 0.6));
        if (iUndrained == 1) {
          EXPECT_NEAR(c.BulkWater, water, 1e-9 * water);
          // Pins the figure independently of the formula above: 2000/3 * (149.5 - 3.25) = 97500.
          EXPECT_NEAR(c.BulkWater, 97500.0, 0.01);
        } else {
          EXPECT_EQ(c.BulkWater, 0.0);
        }
        for (double s : c.Sig) EXPECT_TRUE(same_bits(s, kRealSentinel));
        EXPECT_TRUE(same_bits(c.Pw, kRealSentinel));
        for (int flag : {c.iPlastic, c.nStat, c.NonSym, c.StrsDep, c.TimeDep, c.Tangent}) EXPECT_EQ(flag, kIntSentinel);
        EXPECT_EQ(c.AbortFlag, 0);
      }
    }
  }
}

TEST_P(EntryPoint, CountAndAttributeTasksWriteOnlyTheirOutputs) {
  for (int iModel : {1, 2}) {
    Call count = first_call(TaskStateCount, iModel);
    count.invoke(lib->entry);
    EXPECT_EQ(count.nStat, 0);
    Call attributes = first_call(TaskAttributes, iModel);
    // Moves the call off the first point, so the flags are shown to be set even where nothing is
    // logged.
    attributes.iElement = 3;
    attributes.invoke(lib->entry);
    for (const Call* c : {&count, &attributes}) {
      for (double d : c->D66) EXPECT_TRUE(same_bits(d, kRealSentinel));
      for (double s : c->Sig) EXPECT_TRUE(same_bits(s, kRealSentinel));
      EXPECT_TRUE(same_bits(c->BulkWater, kRealSentinel));
      EXPECT_TRUE(same_bits(c->Pw, kRealSentinel));
      EXPECT_EQ(c->iPlastic, kIntSentinel);
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(c->StateVar[k], kRealSentinel));
    }
    EXPECT_EQ(count.NonSym, kIntSentinel);
    EXPECT_EQ(count.Tangent, kIntSentinel);
    EXPECT_EQ(attributes.nStat, kIntSentinel);
    for (int flag : {attributes.NonSym, attributes.StrsDep, attributes.TimeDep, attributes.Tangent}) EXPECT_EQ(flag, 0);
  }
}

TEST_P(EntryPoint, TaskOutsideTheRangeDoesNothing) {
  for (int IDTask : {0, 7, -3}) {
    Call c = first_call(IDTask, 1);
    c.invoke(lib->entry);
    for (double d : c.D66) EXPECT_TRUE(same_bits(d, kRealSentinel));
    for (double p : c.Props) EXPECT_EQ(p, 0.0);
    EXPECT_EQ(c.nStat, kIntSentinel);
    EXPECT_EQ(c.AbortFlag, 0);
  }
}

TEST_P(EntryPoint, LogSkipsToANumberedNameWhenKorbexCannotBeUsed) {
  // A folder of that name cannot be opened as a file, which forces the library on to the next
  // name.
  std::filesystem::create_directory(dir + "korbex");
  Call c = first_call(TaskStiffness, 1);
  c.invoke(lib->entry);
  const auto lines = lines_of(read_file(dir + "korbex1"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], " File 1 opened");
}

// A folder path that leaves room for only part of "korbex": the name is cut
// at 255 characters.
TEST_P(EntryPoint, LongOutputDirCutsTheNameAt255) {
  // With 249 characters all six of "korbex" fit, 249 + 6 = 255; with 252 only "kor" does.
  for (std::size_t length : {249u, 252u}) {
    std::string deep = dir;
    // Adds folder names of at most 40 characters, short enough for the file system, until one
    // character is left for the closing '/'.
    while (deep.size() < length - 1) {
      const std::size_t room = length - 1 - deep.size();
      deep += std::string(room > 40 ? 40 : room, 'd');
      if (deep.size() < length - 1) deep += '/';
    }
    deep += '/';
    ASSERT_EQ(deep.size(), length);
    std::filesystem::create_directories(deep);
    // Each length needs a library that has not opened its log yet, hence a child. It must exit by
    // itself, since a death test whose statement returns counts as failed.
    EXPECT_EXIT(
        {
          Call c = first_call(TaskStiffness, 1);
          c.set_output_dir(deep);
          c.invoke(lib->entry);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::string expected_name = deep + std::string("korbex").substr(0, 255 - length);
    EXPECT_TRUE(std::filesystem::exists(expected_name)) << expected_name;
  }
}

TEST_P(EntryPoint, UnwritableOutputDirStillAnswersAndSaysWhy) {
  Call c = first_call(TaskElasticStiffness, 2);
  c.set_output_dir("/nonexistent-soilmodels-folder/sub/");
  c.Props[0] = 1000;
  c.Props[1] = 0.3;
  testing::internal::CaptureStderr();
  c.invoke(lib->entry);
  // The second call would repeat the message if the failed opening were reported on every call.
  c.invoke(lib->entry);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(c.D66[0], 3500.0, 1e-9);
  // Needed before the next check: if the path were absent, find and rfind would both return npos
  // and compare equal.
  EXPECT_NE(said.find("/nonexistent-soilmodels-folder/sub/korbex"), std::string::npos) << said;
  // Said once, not per call.
  EXPECT_EQ(said.find("/nonexistent-soilmodels-folder/sub/korbex"),
            said.rfind("/nonexistent-soilmodels-folder/sub/korbex"))
      << said;
}

TEST_P(EntryPoint, EmptyOutputDirWritesTheLogInTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Call c = first_call(TaskStiffness, 1);
  // OutputDir still holds the characters of dir; the length alone makes the folder empty.
  c.OutputDirLen = 0;
  c.invoke(lib->entry);
  // The current folder belongs to the whole process, so it is restored before the check.
  std::filesystem::current_path(previous);
  EXPECT_EQ(lines_of(read_file(dir + "korbex")).at(0), " File 1 opened");
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EntryPoint, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
