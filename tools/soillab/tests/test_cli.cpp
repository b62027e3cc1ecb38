// The soillab program as a user runs it: bad input gives one line and status
// 2, a stage that fails keeps what was computed under a name that does not
// look complete, the model's own abort, and a missing gnuplot.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pty.h>

#include <regex>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/atomic_file.h"
#include "base/numbers.h"
#include "run_soillab.h"
#include "work_files.h"
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

using soillab_test::Outcome;
using soillab_test::run;
using soillab_test::run_program;

// The build's dist folder: soillab and the deliverables side by side.
const std::string kDist = fs::path(SOILLAB_EXE).parent_path().string();

using soillab_test::work_dir;

// Starts with a space and ends without one, as do the other argument pieces here, so a test can
// put them together in any order after the command's name.
const std::string kLib = std::string(" --lib ") + SOILLAB_LIB_32B;
// All six parameters of MC, with C=10 and Phi=30. The trap cases that give a parameter twice add a
// second C or phi to this text, so their messages change with these values.
const std::string kMC = " --model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5";

// A FIFO no process writes: opening it for reading would wait for a writer forever.
std::string make_fifo(const std::string& path) {
  // mkfifo fails with EEXIST on a name that is already there, so a file left by an earlier run has
  // to go first.
  fs::remove(path);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
  return path;
}

// A path file of repeat blocks nested depth deep around one stage.
std::string nested_repeats(int depth) {
  // Built from the inside out: each turn wraps the text so far in one more block. Depth 2 gives a
  // repeat holding a repeat holding the one-step stage, and the outermost list of stages is added
  // after the loop.
  std::string stage = R"({"steps": 1})";
  for (int k = 0; k < depth; ++k) stage = R"({"repeat": 1, "stages": [)" + stage + "]}";
  return R"({"stages": [)" + stage + "]}";
}

// The place of the innermost of depth nested stages: 1.1.1 for three.
std::string nested_stage(int depth) {
  // One part is there from the start, so the loop adds depth - 1 more. For the 65 blocks of
  // deep.json this gives 65 ones joined by points, the place the refusal has to name.
  std::string number = "1";
  for (int k = 1; k < depth; ++k) number += ".1";
  return number;
}

// Bad input is found at once: a run that takes longer hangs.
constexpr int kBadInputSeconds = 60;

// The tail shared by the messages about numbers that are not decimal. It holds the closing
// newline, so it must be the last piece of a message.
const std::string kDecimalForm = " (digits, an optional point and exponent, as 1000, 0.3 or 1e-3)\n";

// One refused command line. The expected status is not a field: the loops that use this type, here
// and for compare, ask for 2 in each case.
struct BadInput {
  const char* name;
  // What follows the program's name, quoted as for a shell where a value holds spaces or a $.
  std::string arguments;
  std::string message; // the whole of standard error
};

// The input files are written first, because the cases hold their paths in both the arguments and
// the expected messages. One loop then runs the cases, and the checks after it look for files that
// a wrongly accepted name or link would have made outside the output folder.
TEST(CommandLine, BadInputGivesOneLineAndStatusTwo) {
  const std::string out = " --out " + work_dir("bad");
  const std::string path_file = work_dir("bad_path") + "/broken.json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before soillab opens it. The other inputs are written in the same way.
  std::ofstream(path_file) << R"({"stages": [{"steps": 1, "strain": {"44": 0.1}}]})";
  const std::string escaping_file = fs::path(path_file).parent_path().string() + "/escaping.json";
  // Joined to the output folder as it stands, this name would put escape.csv into the folder
  // above. The check after the loop looks there.
  std::ofstream(escaping_file) << R"({"name": "../escape", "stages": [{"steps": 1}]})";
  const std::string path_dir = fs::path(path_file).parent_path().string();
  const std::string zero_name_file = path_dir + "/zero.json";
  std::ofstream(zero_name_file) << R"({"name": "a\u0000b", "stages": [{"steps": 1}]})";
  const std::string duplicate_file = path_dir + "/duplicate.json";
  std::ofstream(duplicate_file) << "{\"stages\": [{\"steps\": 1,\n\"strain\": {\"11\": -0.02, \"11\": -0.5}}]}";
  const std::string huge_file = path_dir + "/huge.json";
  // 1e400 is valid JSON but larger than the largest double, about 1.8e308, so reading it as a
  // double gives no finite value. The message must still show the number as it was written.
  std::ofstream(huge_file) << R"({"p0": 1e400, "stages": [{"steps": 1}]})";
  // Special files as inputs: none may block or be read without end.
  const std::string fifo = make_fifo(path_dir + "/fifo.csv");
  // The table is named without a folder while the expected message gives its full path: a relative
  // table name is taken from the path file's folder, not from the current one.
  const std::string fifo_table_file = path_dir + "/fifo_table.json";
  std::ofstream(fifo_table_file) << R"({"stages": [{"table": "fifo.csv"}]})";
  const std::string device_table_file = path_dir + "/device_table.json";
  // An absolute table name is used as it is. Reading /dev/zero to its end would go on without end,
  // so the file's kind has to be checked before its contents.
  std::ofstream(device_table_file) << R"({"stages": [{"table": "/dev/zero"}]})";
  const std::string long_line_sheet = path_dir + "/long_line.csv";
  std::ofstream(long_line_sheet) << "eps_a,q\n0," << std::string((1 << 20) + 1, '1') << "\n";
  const std::string deep_file = path_dir + "/deep.json", deepest_file = path_dir + "/deepest.json";
  // The two files stand on either side of the limit: 65 blocks must be refused with the place of
  // the innermost one, and 64 must run, which is checked after the loop.
  std::ofstream(deep_file) << nested_repeats(65);
  std::ofstream(deepest_file) << nested_repeats(64);
  // A dangling link planted at a lock's name: followed, it would create its target.
  const std::string bad_dir = work_dir("bad");
  // The name is the one soillab locks for --name locked: a point, the name, then .lock. A relative
  // target counts from the link's own folder, so following the link would create lock_target
  // beside the output folder, where the last check looks.
  fs::create_symlink("../lock_target", bad_dir + "/.locked.lock");
  // The messages are compared whole, newline included, so a second line, a changed word or a
  // missing hint fails the case. Most cases also pass the output folder, so that a command
  // accepted by mistake would write there and not in the current folder.
  const BadInput cases[] = {
      {"no_entry_point", std::string("info --lib ") + SOILLAB_NO_ENTRY,
       std::string("soillab: library '") + SOILLAB_NO_ENTRY +
           "' exports no known entry point (User_Mod, user_mod or USER_MOD)\n"},
      {"unknown_model", "triaxial" + kLib + " --model XY --set G=1" + out,
       "soillab: unknown model 'XY' (the library offers 1 DP, 2 MC)\n"},
      {"unknown_parameter", "triaxial" + kLib + " --model MC --set Psii=0" + out,
       "soillab: unknown parameter 'Psii' of model MC (did you mean 'Psi'?) (its parameters: G, nu, C, Phi, Psi, "
       "Tens)\n"},
      {"missing_parameter", "triaxial" + kLib + " --model MC --set G=1000" + out,
       "soillab: parameters not given for model MC: nu, C, Phi, Psi, Tens\n"},
      {"set_without_catalogue", std::string("triaxial --lib ") + SOILLAB_LIB_64 + " --model 2 --set G=1000" + out,
       "soillab: the library has no catalogue: give the parameters by position with --props (or name our model, "
       "--model DP or MC, to give them by name)\n"},
      {"zero_steps", "triaxial" + kLib + kMC + " --steps 0" + out,
       "soillab: the number of steps must be positive (got 0)\n"},
      {"negative_steps", "oedometer" + kLib + kMC + " --steps -4" + out,
       "soillab: the number of steps must be positive (got -4)\n"},
      {"malformed_path", "run " + path_file + kLib + kMC + out,
       "soillab: " + path_file + ": unknown component '44' (use 11, 22, 33, 12, 23 or 31)\n"},
      {"missing_path", "run /nonexistent/p.json" + kLib + kMC + out,
       "soillab: cannot read path file '/nonexistent/p.json': No such file or directory\n"},
      {"fifo_path_file", "run " + fifo + kLib + kMC + out,
       "soillab: cannot read path file '" + fifo + "': it is a FIFO, not a regular file\n"},
      {"fifo_table", "run " + fifo_table_file + kLib + kMC + out,
       "soillab: " + fifo_table_file + ": stage 1: cannot read table '" + fifo +
           "': it is a FIFO, not a regular file\n"},
      {"device_table", "run " + device_table_file + kLib + kMC + out,
       "soillab: " + device_table_file +
           ": stage 1: cannot read table '/dev/zero': it is a device, not a regular file\n"},
      {"fifo_sheet", "triaxial" + kLib + kMC + " --data " + fifo + out,
       "soillab: " + fifo + ": cannot read the data file: it is a FIFO, not a regular file\n"},
      {"device_sheet", "triaxial" + kLib + kMC + " --data /dev/zero" + out,
       "soillab: /dev/zero: cannot read the data file: it is a device, not a regular file\n"},
      {"folder_sheet", "triaxial" + kLib + kMC + " --data " + path_dir + out,
       "soillab: " + path_dir + ": cannot read the data file: it is a folder\n"},
      {"long_line_sheet", "triaxial" + kLib + kMC + " --data " + long_line_sheet + out,
       "soillab: " + long_line_sheet + ":2: the line is longer than 1 MiB, the most soillab reads in one line\n"},
      // 64 levels run; the 65th is refused, not a stack overflow.
      {"repeats_nested_too_deep", "run " + deep_file + kLib + kMC + out,
       "soillab: " + deep_file + ": stage " + nested_stage(65) + ": repeat blocks nest at most 64 deep\n"},
      {"not_a_number", "triaxial" + kLib + " --model MC --set G=abc" + out,
       "soillab: parameter G: 'abc' is not a decimal number" + kDecimalForm},
      {"nan_p0", "triaxial" + kLib + kMC + " --p0 nan" + out,
       "soillab: --p0: 'nan' is not a decimal number" + kDecimalForm},
      {"negative_p0", "shear" + kLib + kMC + " --p0 -5" + out, "soillab: --p0 must not be negative\n"},
      {"infinite_strain", "triaxial" + kLib + kMC + " --strain inf" + out,
       "soillab: --strain: 'inf' is not a decimal number" + kDecimalForm},
      {"nan_p", "isotropic" + kLib + kMC + " --p nan" + out,
       "soillab: --p: 'nan' is not a decimal number" + kDecimalForm},
      // Decimal only: CLI11 alone reads 0x10 as sixteen, and strtod reads 0x3e8 as 1000.
      {"hexadecimal_steps", "triaxial" + kLib + kMC + " --steps 0x10" + out,
       "soillab: the number of steps: '0x10' is not a whole number from 1 to 1000000\n"},
      {"fractional_steps", "shear" + kLib + kMC + " --steps 2.5" + out,
       "soillab: the number of steps: '2.5' is not a whole number from 1 to 1000000\n"},
      {"too_many_steps", "triaxial" + kLib + kMC + " --steps 1e12" + out,
       "soillab: the number of steps must be at most 1000000 (got 1e12)\n"},
      {"steps_beyond_a_double", "isotropic" + kLib + kMC + " --steps 1e400" + out,
       "soillab: the number of steps must be at most 1000000 (got 1e400)\n"},
      {"hexadecimal_parameter", "triaxial" + kLib + " --model MC --set G=0x3e8" + out,
       "soillab: parameter G: '0x3e8' is not a decimal number" + kDecimalForm},
      {"hexadecimal_position",
       std::string("triaxial --lib ") + SOILLAB_LIB_64 + " --model 2 --props 1000,0x1,10,30,0,5" + out,
       "soillab: --props value 2: '0x1' is not a decimal number" + kDecimalForm},
      {"parameter_beyond_a_double", "triaxial" + kLib + " --model MC --set G=1e999" + out,
       "soillab: parameter G: '1e999' is too large for a double (at most 1.7976931348623157e+308 in size)\n"},
      {"hexadecimal_tolerance", "compare a.csv b.csv --tol 0x1p-40",
       "soillab: --tol: '0x1p-40' is not a decimal number" + kDecimalForm},
      // Magnitudes whose p', q or elastic stress would overflow are a bad option, not a failed stage.
      {"huge_p0", "triaxial" + kLib + kMC + " --p0 1e308" + out, "soillab: --p0 must be at most 1e+100\n"},
      {"huge_strain", "triaxial" + kLib + kMC + " --strain 1e300" + out, "soillab: --strain must be at most 1e+100\n"},
      {"huge_gamma", "shear" + kLib + kMC + " --gamma 2e100" + out, "soillab: --gamma must be at most 1e+100\n"},
      // Names become file names in the output folder, and reach nothing else.
      {"name_with_command", "triaxial" + kLib + kMC + " --name 'a$(touch injected)'" + out,
       "soillab: the name 'a$(touch injected)' is not a plain file name: use up to 200 letters, "
       "digits, '.', '_' and '-', not starting with '.'\n"},
      {"path_name_leaving_the_folder", "run " + escaping_file + kLib + kMC + out,
       "soillab: the name '../escape' is not a plain file name: use up to 200 letters, digits, "
       "'.', '_' and '-', not starting with '.'\n"},
      // The message names the cause, whole.
      {"name_with_code_zero", "run " + zero_name_file + kLib + kMC + out,
       "soillab: the name 'a\\u0000b' is not a plain file name: use up to 200 letters, digits, "
       "'.', '_' and '-', not starting with '.'\n"},
      {"path_file_is_a_folder", "run " + path_dir + kLib + kMC + out,
       "soillab: cannot read path file '" + path_dir + "': it is a folder\n"},
      {"duplicate_key", "run " + duplicate_file + kLib + kMC + out,
       "soillab: " + duplicate_file + ": line 2: key \"11\" is given twice\n"},
      {"output_folder_under_a_file", "triaxial" + kLib + kMC + " --out " + huge_file + "/out",
       "soillab: cannot create folder '" + huge_file + "/out': Not a directory\n"},
      {"lock_through_a_link", "triaxial" + kLib + kMC + " --steps 5 --name locked" + out,
       "soillab: cannot lock '" + bad_dir + "/.locked.lock': it is a symbolic link, which soillab does not follow\n"},
      {"path_number_too_large", "run " + huge_file + kLib + kMC + out,
       "soillab: " + huge_file + ": line 1: \"p0\": 1e400 is out of range (at most 1e+100 in size)\n"},
  };
  // The checks in the loop are EXPECT, so one wrong message does not hide the cases after it, and
  // the case's name tells which one failed.
  for (const BadInput& c : cases) {
    // The false leaves standard output out of what is compared. The time limit is for the FIFO and
    // device cases, where a program that opened the file and read on would not come back.
    const Outcome o = run(c.arguments, false, "", kBadInputSeconds);
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(o.output, c.message) << c.name;
  }
  // The deepest path that is allowed must run to the end: without this check a limit set too low
  // would still pass the refusal of 65.
  EXPECT_EQ(run("run " + deepest_file + kLib + kMC + " --no-plot" + out).status, 0);
  // A shell that expanded the name in the name_with_command case would have run touch and left
  // this file in the current folder.
  EXPECT_FALSE(fs::exists("injected"));
  // The place that ../escape reaches from the output folder.
  EXPECT_FALSE(fs::exists(fs::path(work_dir("bad")).parent_path() / "escape.csv"));
  // The dangling link's target: it must not have been created, even though the message says that
  // the link was refused.
  EXPECT_FALSE(fs::exists(fs::path(bad_dir).parent_path() / "lock_target"));
}

// One command line with its status and the last line it prints. Only the last line is compared,
// because a model's refusal may be preceded by output of the library itself.
struct Trap {
  const char* name;
  std::string arguments;
  // 2 for bad input, 3 for a refusal by the model, 0 for a run that goes on, with or without a
  // warning.
  int status;
  std::string last_line; // of standard error; "" for none
};

// Mistakes a new user makes, each an error (exit 2), the model's refusal
// with the range it allows (exit 3), or a warning beside a run that goes on.
TEST(CommandLine, SilentTrapsAreErrorsOrWarnings) {
  // The outputs and the path file are kept in separate folders, since a run of p.json writes a
  // metadata file p.json of its own. The last case points --out at the path file's folder to bring
  // that clash about.
  const std::string out = " --out " + work_dir("traps");
  const std::string path_dir = work_dir("traps_path");
  const std::string path_file = path_dir + "/p.json";
  // A valid path with its own count of steps, so that --steps and the clash of names are the only
  // things wrong in the cases that use it.
  std::ofstream(path_file) << R"({"p0": 100, "stages": [{"steps": 2, "strain": {"11": -0.01}}]})";
  // This library exports no catalogue, so its parameters go by position. The number a model takes,
  // its names and its ranges can then be told only when the model is named MC or DP, which is why
  // the case with --model 1 expects the refusal without a range.
  const std::string lib64 = std::string(" --lib ") + SOILLAB_LIB_64;
  // Leaves nu out, so that the case can add 0.499 without giving a parameter twice.
  const std::string dp = " --model DP --set G=1000 --set Alpha=0.5 --set Beta=0.2 --set C=10";
  // Leaves Psi out for the same reason: the case adds 35, and a second Psi would stop the run with
  // status 2 before the warning could appear.
  const std::string mc_but_psi = " --model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Tens=5";
  // Ends with its closing bracket. The no_command case cuts that last character off and goes on
  // with its own ending, so both messages come from this one list.
  const std::string commands =
      "(the commands: info, triaxial, oedometer, isotropic, shear, run, verify, replay, fit, compare, probe, tangent, "
      "check, envelope)";
  // Cases with status 0 that expect a warning must also print nothing else, which the loop checks.
  // The count cases differ on purpose: 3 values for the 6 of MC, 6 for the 5 of DP, and 7 for 6
  // with a library that has a catalogue.
  const Trap cases[] = {
      {"props_fewer_than_the_model_takes", "triaxial" + lib64 + " --model MC --props 1000,0.3,10 --steps 2" + out, 2,
       "soillab: --props holds 3 values; model MC takes 6"},
      {"props_more_than_the_model_takes", "triaxial" + lib64 + " --model dp --props 1000,0.25,0.5,0.2,10,7" + out, 2,
       "soillab: --props holds 6 values; model DP takes 5"},
      {"props_more_than_the_catalogue_has", "triaxial" + kLib + " --model MC --props 1000,0.3,10,30,0,5,1" + out, 2,
       "soillab: --props holds 7 values; model MC takes 6"},
      {"steps_given_to_run", "run " + path_file + kLib + kMC + " --steps 5" + out, 2,
       "soillab: run does not take --steps: the path file gives each stage its steps"},
      {"option_of_another_command", "triaxial" + kLib + kMC + " --unload-to 0.05" + out, 2,
       "soillab: triaxial does not take --unload-to (an option of oedometer)"},
      {"option_of_no_command", "shear" + kLib + kMC + " --gamm 0.1" + out, 2,
       "soillab: shear has no option --gamm (did you mean '--gamma'?) (its options: --lib, --model, --unit, --set, "
       "--props, "
       "--data, --rename, --params, --out, --log-dir, --record, --name, --every, --no-plot, --steps, --p0, --gamma, "
       "--newton, --on-abort)"},
      {"parameter_given_twice", "triaxial" + kLib + kMC + " --set C=20" + out, 2,
       "soillab: parameter C is given twice: C=10 and C=20 (give each parameter once)"},
      {"parameter_given_twice_in_another_case", "triaxial" + kLib + kMC + " --set phi=35" + out, 2,
       "soillab: parameter Phi is given twice: Phi=30 and phi=35 (give each parameter once)"},
      {"nu_limited_by_the_model", "triaxial" + kLib + dp + " --set nu=0.499 --steps 2" + out, 0,
       "soillab: warning: model DP uses nu = 0.495, not the 0.499 given (TaskInitState limits nu to 0 ... 0.495)"},
      {"psi_above_phi", "triaxial" + kLib + mc_but_psi + " --set Psi=35 --steps 2" + out, 0,
       "soillab: warning: Psi = 35 is larger than Phi = 30: the sample dilates more than its friction angle implies "
       "(allowed, but unusual)"},
      {"value_outside_its_range",
       "triaxial" + kLib + " --model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=95 --set Psi=0 --set Tens=5" +
           out,
       3,
       "soillab: model MC rejected its parameters in TaskInitState (AbortFlag = 1): Phi = 95 is outside its allowed "
       "range (from 0 to below 90)"},
      {"value_outside_its_range_by_position", "triaxial" + lib64 + " --model DP --props 0,0.3,0.5,0.2,10" + out, 3,
       "soillab: model DP rejected its parameters in TaskInitState (AbortFlag = 1): G = 0 is outside its allowed "
       "range (above 0)"},
      // By number alone the model is not known to be ours: the refusal as the library gives it.
      {"refusal_by_number_without_ranges", "triaxial" + lib64 + " --model 1 --props 0,0.3,0.5,0.2,10" + out, 3,
       "soillab: model model1 rejected its parameters in TaskInitState (AbortFlag = 1)"},
      {"names_in_any_case",
       "triaxial" + kLib +
           " --model mc --set g=1000 --set NU=0.3 --set c=10 --set phi=30 --set psi=0 --set tens=5 "
           "--steps 2" +
           out,
       0, ""},
      {"model_name_nearest", "triaxial" + kLib + " --model MX --set G=1" + out, 2,
       "soillab: unknown model 'MX' (did you mean 'MC'?) (the library offers 1 DP, 2 MC)"},
      {"unknown_command", "trixial" + kLib + kMC, 2,
       "soillab: unknown command 'trixial' (did you mean 'triaxial'?) " + commands},
      {"no_command", "", 2,
       "soillab: no command given " + commands.substr(0, commands.size() - 1) + "; soillab --help says more)"},
      {"constant_p_undrained", "triaxial" + kLib + kMC + " --constant-p --undrained" + out, 2,
       "soillab: --constant-p steers the effective stress path of a drained test: it does not go with --undrained"},
      {"constant_p_and_slope", "triaxial" + kLib + kMC + " --constant-p --path-slope 2" + out, 2,
       "soillab: give --constant-p or --path-slope, not both"},
      {"zero_slope", "triaxial" + kLib + kMC + " --path-slope 0" + out, 2,
       "soillab: --path-slope 0 would hold q at zero (dq/dp' = 0), which is isotropic loading (soillab isotropic); "
       "for p' held at p0 give --constant-p"},
      {"every_zero", "triaxial" + kLib + kMC + " --every 0" + out, 2, "soillab: --every must be at least 1 (got 0)"},
      {"output_over_the_path_file", "run " + path_file + kLib + kMC + " --out " + path_dir, 2,
       "soillab: " + path_dir + "/p.json would replace '" + path_file +
           "', which this test reads: give another --name or --out"},
  };
  for (const Trap& c : cases) {
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, c.status) << c.name << ": " << o.output;
    std::string last = o.output;
    // The newline that ends the output has to go before the search for the last line, or the
    // search would find that one and leave an empty line.
    if (!last.empty() && last.back() == '\n') last.pop_back();
    // Takes what follows the last newline left, or the whole text when there is none: "a\nb" gives
    // "b" and "b" gives "b". Empty output stays empty, which is what names_in_any_case expects.
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.last_line) << c.name;
    // Only runs that succeed with a warning are held to a single line. Refusals may print more
    // above their last line.
    if (c.status == 0 && !c.last_line.empty()) {
      EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << c.name << ": one warning, " << o.output;
    }
  }
}

// The true takes in standard output, where the version goes. The text is compared whole with the
// build's own version, so the program cannot show a number of its own.
TEST(CommandLine, VersionIsTheProjects) {
  const Outcome o = run("--version", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.output, std::string("soillab ") + SOILLAB_VERSION + "\n");
}

// Declared ahead of its definition further down, because the metadata tests read files with it
// before that point.
std::string file_text(const std::string& path);

// Takes the digest from the system's sha256sum, so that the digests in the metadata are checked
// against a second implementation and not against soillab's own.
std::string sha256sum(const std::string& file) {
  // The path stands in single quotes for the shell, so it must not hold a single quote itself.
  FILE* pipe = popen(("sha256sum '" + file + "'").c_str(), "r");
  // A SHA-256 digest is 64 hexadecimal digits. sha256sum prints the file's name after them, and
  // reading exactly 64 characters leaves that out.
  char digest[65] = {};
  const std::size_t n = std::fread(digest, 1, 64, pipe);
  pclose(pipe);
  // The length is what was really read: when sha256sum prints nothing the result is empty and the
  // comparison with the metadata fails.
  return std::string(digest, n);
}

// NAME.json says what produced the CSV beside it, and the CSV holds row 0,
// every Nth step and the last, each with its stage.
TEST(CommandLine, MetadataBesideTheCsvAndEveryNthStep) {
  const std::string dir = work_dir("metadata");
  // Kept in a string because the metadata must repeat the command line as given. The nu of 0.499
  // is above what the model uses, so the run has one warning to record and a parameter whose given
  // and used values differ.
  const std::string arguments = "triaxial" + kLib +
                                " --model DP --set G=1000 --set nu=0.499 --set Alpha=0.5 --set Beta=0.2 --set C=10 "
                                "--p0 50 --strain 0.1 --steps 10 --every 3 --name m --no-plot --out " +
                                dir;
  const Outcome o = run(arguments);
  ASSERT_EQ(o.status, 0) << o.output;
  std::istringstream csv(file_text(dir + "/m.csv"));
  std::string line;
  std::getline(csv, line);
  // rfind with position 0 looks at the start of the text only, so this asks whether the header
  // begins with these columns. The same form is used throughout for messages whose end varies.
  EXPECT_EQ(line.rfind("step,stage,eps11 [-],", 0), 0u) << line;
  // The step and stage cells of each row, cut before the second comma: "3,1,..." gives "3,1".
  std::vector<std::string> rows;
  while (std::getline(csv, line)) rows.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
  // With 10 steps and every third kept, rows 0, 3, 6 and 9 come from the count, and 10 is there
  // because the last step is kept although 3 does not divide it. Row 0 is the state before the
  // first stage, hence stage 0.
  EXPECT_EQ(rows, (std::vector<std::string>{"0,0", "3,1", "6,1", "9,1", "10,1"}));

  const nlohmann::json j = nlohmann::json::parse(file_text(dir + "/m.json"));
  EXPECT_EQ(j["soillab"], SOILLAB_VERSION);
  // UTC to the second, with the Z. The value changes from run to run, so only its form is checked.
  EXPECT_TRUE(std::regex_match(j["started"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << j["started"];
  EXPECT_EQ(j["command"], std::string(SOILLAB_EXE) + " " + arguments);
  EXPECT_EQ(j["library"], SOILLAB_LIB_32B);
  EXPECT_EQ(j["library_sha256"], sha256sum(SOILLAB_LIB_32B));
  EXPECT_EQ(j["export_set"], "User_Mod, catalogue GetModelCount ... GetStateVarUnit");
  EXPECT_EQ(j["model"], "DP");
  EXPECT_EQ(j["test"], "triaxial");
  // The metadata keeps both values of nu: the one given here, and in initialised the 0.495 that
  // the model limited it to, so a reader can see that the results belong to another value than the
  // one asked for.
  EXPECT_EQ(j["parameters"]["nu"], 0.499);
  EXPECT_EQ(j["initialised"]["nu"], 0.495);
  EXPECT_EQ(j["warnings"].size(), 1u);
  // The options appear with their JSON types, and those not given appear as well: a switch as
  // false and path_slope as null, since a slope of zero would be a value and not an absence.
  for (const auto& [key, value] : {std::pair<const char*, nlohmann::json>{"p0", 50.0},
                                   {"strain", 0.1},
                                   {"steps", 10},
                                   {"extension", false},
                                   {"undrained", false},
                                   {"constant_p", false},
                                   {"path_slope", nullptr},
                                   {"every", 3},
                                   {"no_plot", true}})
    EXPECT_EQ(j["options"][key], value) << key;
  // Five rows were written (0, 3, 6, 9 and 10, without the header) and ten steps were computed, so
  // the two counts must not be mixed up.
  EXPECT_EQ(j["rows"], 5);
  EXPECT_EQ(j["steps"], 10);
  EXPECT_EQ(j["complete"], true);
  // The columns are listed in the CSV's order from index 0, so entry 1 is the stage that follows
  // step in the header.
  EXPECT_EQ(j["columns"][1]["name"], "stage");
  EXPECT_EQ(j["columns"][16]["meaning"], "deviator s'a - s'r = -sig11 + (sig22 + sig33)/2, negative in extension");
  // ASSERT, because the next line reads the first element and needs it to be there.
  ASSERT_EQ(j["checks"].size(), 1u);
  EXPECT_EQ(j["checks"][0]["passed"], true);

  // A run that fails part-way says so in NAME.partial.json, and names what it read.
  const std::string path_dir = work_dir("metadata_path");
  // The same unreachable target as in the failed-stage test below. The path file is in its own
  // folder because a complete run would write its metadata as beyond.json too.
  std::ofstream(path_dir + "/beyond.json") << R"({"p0": 100, "stages": [{"steps": 10,
      "stress": {"11": -400, "22": -100, "33": -100}}]})";
  ASSERT_EQ(run("run " + path_dir + "/beyond.json" + kLib + kMC + " --no-plot --out " + dir).status, 1);
  // The data and the metadata carry the partial name together, and the metadata's csv entry names
  // the partial CSV, so neither can be taken for a complete run.
  const nlohmann::json partial = nlohmann::json::parse(file_text(dir + "/beyond.partial.json"));
  EXPECT_EQ(partial["complete"], false);
  EXPECT_EQ(partial["csv"], "beyond.partial.csv");
  EXPECT_EQ(partial["end"].get<std::string>().rfind("stage 1 cannot reach its target", 0), 0u) << partial["end"];
  // A run that failed still lists its input with the digest, so the path file behind the kept
  // steps can be told apart from a later edit of it.
  EXPECT_EQ(partial["inputs"][0]["file"], path_dir + "/beyond.json");
  EXPECT_EQ(partial["inputs"][0]["sha256"], sha256sum(path_dir + "/beyond.json"));
  // Nothing may stand under the name of a complete run.
  EXPECT_FALSE(fs::exists(dir + "/beyond.json"));
}

// The summary's laboratory names have their CSV columns' signs: eps_v
// compression positive, q = s'a - s'r negative in extension.
TEST(CommandLine, SummaryNamesHaveTheSignsOfTheirColumns) {
  // The same test twice, changed only by --extension, so that q ends positive once and negative
  // once.
  const struct {
    const char* name;
    const char* options;
  } cases[] = {{"compression", ""}, {"extension", " --extension"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir(std::string("summary_signs_") + c.name);
    // The summary goes to standard output, hence the true.
    const Outcome o =
        run("triaxial" + kLib + kMC + " --p0 100 --strain 0.01 --steps 10 --name t --no-plot --out " + dir + c.options,
            true);
    ASSERT_EQ(o.status, 0) << o.output;
    std::istringstream csv(file_text(dir + "/t.csv"));
    // The loop leaves the last row in last: the summary's end values belong to the final step.
    std::string header, line, last;
    std::getline(csv, header);
    while (std::getline(csv, line)) last = line;
    // Finds a cell of the last row by its column's name without the unit: "q [F/L^2]" is looked up
    // as "q". An unknown name gives an index past the end, where at() throws, so a renamed column
    // cannot pass unnoticed.
    auto cell = [&](const std::string& name) {
      std::vector<std::string> names, cells;
      std::string part;
      // Header and row are split in the same way at commas, so a position in one is the same
      // position in the other.
      for (std::istringstream h(header); std::getline(h, part, ',');) names.push_back(part.substr(0, part.find(" [")));
      for (std::istringstream r(last); std::getline(r, part, ',');) cells.push_back(part);
      const auto at = std::find(names.begin(), names.end(), name);
      return std::stod(cells.at(static_cast<std::size_t>(at - names.begin())));
    };
    // Reads a number from the summary's end line. The search starts at "  end " so that the same
    // name printed earlier is not taken. The offset skips the comma, two spaces and the name: for
    // q that is 4 characters, and stod stops at the first character after the number.
    auto summary = [&](const std::string& name) {
      const auto end = o.output.find("  end ");
      return std::stod(o.output.substr(o.output.find(", " + name + " ", end) + name.size() + 3));
    };
    // The tolerance is taken from the size of the value: in extension q is negative, and a
    // negative tolerance could not be met.
    EXPECT_NEAR(summary("q"), cell("q"), 1e-9 * std::fabs(cell("q")));
    EXPECT_NEAR(summary("eps_v"), cell("eps_v"), 1e-6 * std::fabs(cell("eps_v")));
    // Agreement alone would also hold if both signs were wrong, so the sign itself is tied to the
    // kind of test.
    EXPECT_EQ(summary("q") < 0, std::string(c.name) == "extension") << o.output;
  }
}

// A plot's title gives the parameters to six digits and wraps to the
// picture's width: 1800 pixels for a row of three panels, 1400 for two rows
// of two, at most 9 pixels a character.
TEST(CommandLine, PlotTitlesAreReadableAndFitThePicture) {
  // 77 characters, well within the 200 that a name may have, but enough to make the title too long
  // for one line of the narrower picture.
  const std::string long_name = "drained_triaxial_of_the_dense_sand_from_the_north_borehole_at_twelve_metres_B";
  // The lengths follow from the pixels: 1800 / 9 = 200 characters for the row and 1400 / 9 = 155,
  // rounded down, for the grid. Nearly the same title must stay on one line in the first and wrap
  // in the second.
  const struct {
    const char* name;
    const char* options;
    std::size_t line_length;
    bool wrapped;
  } cases[] = {{"row", "", 200, false}, {"grid", " --undrained", 155, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir(std::string("title_") + c.name);
    // G and C are given with more digits than the title may show: 10914.367824851697 has to become
    // 10914.4 and 10.123456789 has to become 10.1235.
    const Outcome o = run("triaxial" + kLib +
                          " --model MC --set G=10914.367824851697 --set nu=0.3 --set C=10.123456789 --set Phi=30"
                          " --set Psi=0 --set Tens=5 --p0 100 --strain 0.01 --steps 5 --no-plot --name " +
                          long_name + " --out " + dir + c.options);
    ASSERT_EQ(o.status, 0) << o.output;
    const std::string script = file_text(dir + "/" + long_name + ".gp");
    // The search starts at "set multiplot" so that the picture's own title is found and not one of
    // a single panel. If either text is missing the result is npos, which the next line catches.
    const auto at = script.find(" title \"", script.find("set multiplot"));
    ASSERT_NE(at, std::string::npos);
    // The text searched for is 8 characters long, so the title begins at at + 8. The length takes
    // off one more than that, for the closing quote before the line's end.
    std::string title = script.substr(at + 8, script.find('\n', at) - at - 9);
    EXPECT_NE(title.find(", G 10914.4 F/L^{2}, nu 0.3, C 10.1235 F/L^{2}, Phi 30 deg,"), std::string::npos) << title;
    // The title as shown: escapes and superscript braces are not printed.
    std::string shown;
    // The line break has to be tested before the single backslash. In the script it is two
    // characters, a backslash and an n, and dropping only the backslash would print the n and lose
    // the break.
    for (std::size_t k = 0; k < title.size(); ++k) {
      if (title.compare(k, 2, "\\n") == 0) {
        shown += '\n';
        // Steps over the n of the pair, which belongs to the line break.
        ++k;
      } else if (title[k] != '\\' && title[k] != '{' && title[k] != '}' && title[k] != '^') {
        shown += title[k];
      }
    }
    std::istringstream lines(shown);
    // Measures each line of the title as printed: counting the markup as well would make a line
    // seem longer than it is in the picture.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), c.line_length) << line;
    // Ties the wrapping to the picture: a title broken without need in the wide one fails as much
    // as a title left whole in the narrow one.
    EXPECT_EQ(shown.find('\n') != std::string::npos, c.wrapped) << shown;
  }
}

// --rename maps a laboratory's header names to soillab's for --data; a
// strain the sheet gives in percent without saying so is warned of.
TEST(CommandLine, RenamedDataColumnsAndAPercentStrainWithoutItsUnit) {
  const std::string dir = work_dir("rename");
  // The two sheets hold the same numbers. This one says in its header that the strain is in
  // percent; the other gives no unit, and so its strain of 1 stands for 100 %.
  std::ofstream(dir + "/lab.csv") << "Axial strain [%],Deviator stress [kPa]\n0,0\n0.5,50\n1,100\n";
  std::ofstream(dir + "/unmarked.csv") << "eps_a,q\n0,0\n0.5,50\n1,100\n";
  const std::string test = "triaxial" + kLib + kMC + " --p0 100 --strain 0.01 --steps 10 --no-plot --out " + dir;
  // The names to replace are given without their units: 'Axial strain' matches the header 'Axial
  // strain [%]', and the percent sign still takes effect, as the lack of a warning shows.
  const Outcome renamed =
      run(test + " --data " + dir + "/lab.csv --rename 'Axial strain=eps_a' --rename 'Deviator stress=q'", true);
  ASSERT_EQ(renamed.status, 0) << renamed.output;
  // The RMS line shows that the sheet was really read and compared with the run, not just
  // accepted.
  EXPECT_NE(renamed.output.find("RMS q"), std::string::npos) << renamed.output;
  EXPECT_EQ(renamed.output.find("warning"), std::string::npos) << renamed.output;

  const Outcome unmarked = run(test + " --data " + dir + "/unmarked.csv");
  EXPECT_EQ(unmarked.status, 0) << unmarked.output;
  EXPECT_NE(unmarked.output.find("soillab: warning: " + dir +
                                 "/unmarked.csv:4: column 1 (eps_a) holds 1, more than a strain of 0.5 can be: if the "
                                 "sheet gives it in percent, write its header 'eps_a [%]'"),
            std::string::npos)
      << unmarked.output;

  // Three mistakes: a rename with no sheet to apply it to, a rename without its equals sign, and
  // one that maps q but leaves the strain under a name soillab does not know. The last message
  // lists the sheet's own header names so the user can see what to map.
  for (const auto& [arguments, message] : std::vector<std::pair<std::string, std::string>>{
           {test + " --rename 'Axial strain=eps_a'", "--rename names columns of the --data sheet"},
           {test + " --data " + dir + "/lab.csv --rename eps_a", "--rename needs HEADER=NAME"},
           {test + " --data " + dir + "/lab.csv --rename 'Deviator stress=q'",
            "no control column 'eps_a' in the header (found: Axial strain, Deviator stress)"}}) {
    SCOPED_TRACE(arguments);
    const Outcome o = run(arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(message), std::string::npos) << o.output;
  }
}

// A run's plot shows the panels of the standard test its path is like, in
// the order of that test.
TEST(CommandLine, RunPlotsChooseTheirPanelsFromThePath) {
  const std::string dir = work_dir("run_panels");
  // The labels are compared as a whole list, so a panel too many, one missing or a changed order
  // all fail. The four backslashes before _v are two in the script, where gnuplot reads them
  // inside double quotes.
  const struct {
    const char* name;
    const char* stages;
    std::vector<std::string> ylabels;
  } cases[] = {
      {"oedometer",
       R"({"steps": 10, "strain": {"11": -0.01}})",
       {"axial effective stress sig'a, compression positive [F/L^{2}]", "radial effective stress sig'r [F/L^{2}]",
        "q = s'a - s'r [F/L^{2}]"}},
      {"isotropic",
       R"({"steps": 10, "stress": {"11": -200, "22": -200, "33": -200}})",
       {"volumetric strain eps\\\\_v, compression positive [-]"}},
      {"cyclic",
       R"({"steps": 10, "strain": {"11": -0.005}, "stress": {"22": -100, "33": -100}},
                    {"steps": 10, "strain": {"11": 0.01}, "stress": {"22": -100, "33": -100}})",
       {"deviator s'a - s'r [F/L^{2}]", "q = s'a - s'r [F/L^{2}]",
        "volumetric strain eps\\\\_v, compression positive [-]", "yield function after the step [F/L^{2}]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".json";
    std::ofstream(path) << R"({"p0": 100, "stages": [)" << c.stages << "]}";
    const Outcome o = run("run " + path + kLib + kMC + " --no-plot --out " + dir + "/out");
    ASSERT_EQ(o.status, 0) << o.output;
    std::istringstream script(file_text(dir + "/out/" + c.name + ".gp"));
    std::vector<std::string> ylabels;
    // The text before the label is 14 characters long with its opening quote, so the label starts
    // at 14, and taking 15 off the line's length drops the closing quote as well. Lines that set
    // other things are passed over.
    for (std::string line; std::getline(script, line);)
      if (line.rfind("  set ylabel \"", 0) == 0) ylabels.push_back(line.substr(14, line.size() - 15));
    EXPECT_EQ(ylabels, c.ylabels);
  }
}

// On a terminal a run longer than a second shows its progress on standard
// error, and clears the line when it ends.
TEST(CommandLine, ProgressLineOnATerminal) {
  const std::string dir = work_dir("progress");
  // Ten million steps: well over the second before the line appears, on any
  // machine (the driver makes about three million a second on a fast one).
  std::ofstream(dir + "/long.json") << R"({"p0": 100, "stages": [{"repeat": 10, "stages": [{"steps": 1000000,
      "strain": {"11": -0.0001}, "stress": {"22": -100, "33": -100}}]}]})";
  // Standard output goes to /dev/null, so the terminal gets standard error alone. With every
  // millionth step kept, the CSV of ten million steps stays at row 0 and ten more rows.
  const std::string command = "'" + std::string(SOILLAB_EXE) + "' run " + dir + "/long.json" + kLib + kMC +
                              " --every 1000000 --no-plot --out " + dir + "/out >/dev/null";
  int terminal = -1;
  // Starts a child whose standard streams are a new pseudo-terminal and gives the parent the other
  // end. A pipe would not do: the progress line is shown only when standard error is a terminal.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit leaves out the exit handlers and the
    // buffered output that the child copied from the test program.
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Reads until the child's end is closed. On Linux that shows as an error (EIO) and not as an end
  // of file, so the loop ends on zero and on negative results alike. Reading before waiting
  // matters too: a child that fills the terminal's buffer would block, and waitpid would not
  // return.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  close(terminal);
  // The status is the shell's, which passes on that of soillab, the one command it runs.
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << shown;
  // The first thing shown has to be the progress line, starting with the carriage return that lets
  // each new text overwrite the one before.
  EXPECT_EQ(shown.rfind("\rsoillab: step ", 0), 0u) << shown;
  // The total counts the repeats: 10 times 1000000 steps, not the million of the one stage in the
  // file.
  EXPECT_NE(shown.find(" of 10000000 ("), std::string::npos) << shown;
  // back() needs at least one character.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '\r') << "the line is cleared at the end";
}

// A CSV's cells by row, the header first.
std::vector<std::vector<std::string>> csv_cells(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(file_text(file));
  for (std::string line; std::getline(in, line);) {
    // Adds the row before it is filled, so an empty line gives a row without cells and the row
    // numbers stay those of the file.
    rows.emplace_back();
    std::istringstream cells(line);
    // Splits at each comma and knows nothing of quotes. An empty cell after a final comma is not
    // counted, because getline finds nothing left to read there.
    for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
  }
  return rows;
}

// The examples of the README, as it runs them.
TEST(Examples, PathFilesRunAndMeanWhatTheySay) {
  const std::string dir = work_dir("examples");
  const std::string examples = std::string(SOILLAB_EXAMPLES) + "/paths/";
  for (const char* example : {"cyclic_triaxial", "constant_p", "tabulated"}) {
    // Run without --no-plot, so gnuplot must be installed for the picture files checked below to
    // exist.
    const Outcome o = run("run " + examples + example + ".json" + kLib + kMC + " --out " + dir);
    ASSERT_EQ(o.status, 0) << example << ": " << o.output;
    for (const char* ending : {".csv", ".json", ".gp", ".png", ".svg"})
      EXPECT_TRUE(fs::exists(dir + "/" + example + ending)) << example << ending;
  }
  // Loading, then three cycles of unloading and reloading: stages 1 to 7 as run.
  const auto cyclic = csv_cells(dir + "/cyclic_triaxial.csv");
  // A header, the initial state, 50 steps of loading and three cycles of 200: 652 lines. The sum
  // is left written out so that each part can be checked against the example file.
  ASSERT_EQ(cyclic.size(), 1u + 1 + 50 + 3 * 200);
  EXPECT_EQ(cyclic[0][1], "stage");
  // Index 0 is the header and index 1 is step 0, so index 51 is step 50, the last of the loading,
  // and index 52 is the first step of stage 2.
  EXPECT_EQ(cyclic[51][1], "1");
  EXPECT_EQ(cyclic[52][1], "2");
  // One stage of loading and two for each of three cycles: 1 + 3 * 2 = 7. The stages of a repeat
  // are numbered as they run, not as they stand in the file.
  EXPECT_EQ(cyclic.back()[1], "7");
  // p' held is triaxial --constant-p: the same calls, the same stresses.
  const Outcome held = run("triaxial" + kLib + kMC + " --constant-p --strain 0.1 --steps 100 --name held --out " + dir);
  ASSERT_EQ(held.status, 0) << held.output;
  // The cells are compared as text, so the two runs must agree to the last printed digit and not
  // just within a tolerance.
  const auto a = csv_cells(dir + "/constant_p.csv"), b = csv_cells(dir + "/held.csv");
  ASSERT_EQ(a.size(), b.size());
  // Starts at 1 to leave out the header. Only the first 15 columns are compared, and a[0][c] gives
  // the column's name when they differ.
  for (std::size_t r = 1; r < a.size(); ++r)
    for (std::size_t c = 0; c < 15; ++c) EXPECT_EQ(a[r][c], b[r][c]) << "row " << r << ", column " << a[0][c];
  // Forty readings of two substeps, one stage, ending at the last reading's strain.
  const auto tabulated = csv_cells(dir + "/tabulated.csv");
  // 1 header, 1 initial state and 80 steps: the substeps are written as rows of their own, not
  // only the readings.
  ASSERT_EQ(tabulated.size(), 1u + 1 + 40 * 2);
  EXPECT_EQ(tabulated.back()[1], "1");
  // Column 2 is eps11, the first after step and stage. It is negative because the CSV's tensor
  // components take compression as negative.
  EXPECT_DOUBLE_EQ(std::stod(tabulated.back()[2]), -0.2);
  EXPECT_NEAR(std::stod(tabulated.back()[9]), -150.0, 1e-9 * 150.0); // the cell pressure, to the Newton tolerance
}

// The count is read back from the summary, not from the status alone: a run that took 010 as eight
// steps would end with status 0 as well.
TEST(CommandLine, CountsAreReadInDecimal) {
  const std::string out = " --out " + work_dir("decimal");
  // 010 is ten, not the octal eight; 1e1 is ten as well.
  for (const char* steps : {"010", "1e1"}) {
    const Outcome o = run("triaxial" + kLib + kMC + " --steps " + steps + out, true);
    EXPECT_EQ(o.status, 0) << steps << ": " << o.output;
    EXPECT_NE(o.output.find("drained, 10 steps, "), std::string::npos) << steps << ": " << o.output;
  }
}

TEST(CommandLine, MissingLibraryNamesTheFile) {
  const Outcome o = run("info --lib /nonexistent/soilmodels.so");
  EXPECT_EQ(o.status, 2);
  // Only the start is compared, since the rest of the line is the reason given by the system's
  // loader and differs between systems.
  EXPECT_EQ(o.output.rfind("soillab: cannot load library '/nonexistent/soilmodels.so': ", 0), 0u) << o.output;
  // The first newline is also the last character, so the loader's reason has not brought in a
  // second line.
  EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << "one line: " << o.output;
}

TEST(CommandLine, BareLibraryNameIsAFileInThisFolder) {
  // Searched on the system's library path, libc.so.6 would load (and export no entry point).
  const std::string dir = work_dir("bare_lib");
  // The copy makes the bare name exist in the folder that the runs below are given as their
  // current one.
  fs::copy_file(SOILLAB_LIB_32B, dir + "/soilmodels32b.so");
  const Outcome found = run("info --lib soilmodels32b.so", true, dir);
  EXPECT_EQ(found.status, 0) << found.output;
  // The name is shown as it was given, without a note: the note about which file is loaded belongs
  // to libraries found beside soillab.
  EXPECT_EQ(found.output.rfind("library   soilmodels32b.so\nexports   User_Mod, catalogue", 0), 0u) << found.output;
  // Units as text shows them: the catalogue's F/L^2# without its markup.
  EXPECT_NE(found.output.find("model 2   MC\n  1  G  [F/L^2]\n  2  nu  [-]\n"), std::string::npos) << found.output;
  // The character that marks up the catalogue's units must not appear anywhere in the listing, not
  // only at the two parameters checked above.
  EXPECT_EQ(found.output.find('#'), std::string::npos) << found.output;
  // The system's loader would find this name by itself. The refusal shows that a bare name is
  // looked for in the current folder and among the installed libraries and nowhere else.
  const Outcome system = run("info --lib libc.so.6", false, dir);
  EXPECT_EQ(system.status, 2);
  EXPECT_EQ(system.output.rfind(
                "soillab: no library 'libc.so.6' in the current folder or in " + kDist + "; installed there: ", 0),
            0u)
      << system.output;
}

// soillab finds the libraries installed with it: in its build's dist folder
// beside it, or in PREFIX/lib/soilmodels when it runs as PREFIX/bin/soillab.
TEST(CommandLine, BareLibraryNameFallsBackToTheInstalledLibraries) {
  // Builds an installed tree by hand, with the program in bin and the libraries in lib/soilmodels,
  // so that the search relative to the program is tested without a real installation.
  const std::string prefix = work_dir("installed");
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/lib/soilmodels");
  // copy_file takes the permissions along with the contents, so the copy can be run.
  fs::copy_file(SOILLAB_EXE, prefix + "/bin/soillab");
  for (const char* lib : {SOILLAB_LIB_32B, SOILLAB_LIB_64})
    fs::copy_file(lib, prefix + "/lib/soilmodels/" + fs::path(lib).filename().string());
  const std::string installed = prefix + "/lib/soilmodels";
  // The current folder for these runs. It holds no library at first, so whatever is found must
  // come from beside the program.
  const std::string elsewhere = work_dir("installed_elsewhere");
  // The program to run and the folder in which it must find its libraries. Each check below is
  // made for both layouts, and the expected texts are built from folder.
  struct Layout {
    const char* name;
    std::string program, folder;
  } layouts[] = {{"build", SOILLAB_EXE, kDist}, {"prefix", prefix + "/bin/soillab", installed}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // info without --lib lists what is installed, each library with the entry point it exports and
    // whether it has a catalogue.
    const Outcome listed = run_program(l.program, "info", true, elsewhere);
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output.rfind("libraries in " + l.folder + "\n", 0), 0u) << listed.output;
    EXPECT_NE(listed.output.find("\n  soilmodels32b.so  User_Mod, catalogue GetModelCount ... GetStateVarUnit\n"),
              std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("\n  soilmodels64.so   USER_MOD, no catalogue\n"), std::string::npos) << listed.output;

    const Outcome found = run_program(l.program, "info --lib soilmodels32b.so", true, elsewhere);
    EXPECT_EQ(found.status, 0) << found.output;
    // The note comes first and gives the full path, so a user who typed a bare name can see which
    // file was loaded. The listing then shows that path and not the name typed.
    EXPECT_EQ(found.output.rfind("soillab: note: --lib soilmodels32b.so: loading " + l.folder +
                                     "/soilmodels32b.so\nlibrary   " + l.folder + "/soilmodels32b.so\n",
                                 0),
              0u)
        << found.output;

    // The name lacks one letter. The parameter given is not enough for a model, but the library is
    // looked up first, so the message is about the name.
    const Outcome misspelt =
        run_program(l.program, "triaxial --lib soilmodel32b.so --model 1 --props 1", false, elsewhere);
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_EQ(misspelt.output.rfind("soillab: no library 'soilmodel32b.so' in the current folder or in " + l.folder +
                                        " (did you mean 'soilmodels32b.so'?); installed there: ",
                                    0),
              0u)
        << misspelt.output;

    // The help names the real folder for this layout, so the text has to be made when the program
    // runs and cannot be fixed when it is built.
    const Outcome help = run_program(l.program, "fit --help", true, elsewhere);
    EXPECT_NE(help.output.find("looked for in the current folder, then in " + l.folder), std::string::npos)
        << help.output;
  }
  // A file of that name in the current folder comes first.
  fs::copy_file(SOILLAB_NO_ENTRY, elsewhere + "/soilmodels32b.so");
  // The copy in the current folder is a library without an entry point under the good library's
  // name. The refusal therefore shows which of the two was loaded; a good library here would leave
  // that open.
  const Outcome own = run_program(prefix + "/bin/soillab", "info --lib soilmodels32b.so", false, elsewhere);
  EXPECT_EQ(own.status, 2);
  EXPECT_EQ(own.output,
            "soillab: library 'soilmodels32b.so' exports no known entry point (User_Mod, user_mod or "
            "USER_MOD)\n");
  // A folder without libraries.
  for (const auto& entry : fs::directory_iterator(installed)) fs::remove(entry.path());
  // Uses the installed layout only, whose folder belongs to this test and can be emptied. Emptying
  // the build's dist folder would break the other tests.
  const Outcome none = run_program(prefix + "/bin/soillab", "info", false, elsewhere);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.output, "soillab: no library installed beside soillab (none in " + installed + "): give --lib FILE\n");
}

// The library named here does not exist either, yet what is checked is just that a wrong option
// gives the program's usual form: its name first, one line, status 2.
TEST(CommandLine, UnknownOptionIsBadInput) {
  const Outcome o = run("triaxial --lib x --model 1 --bogus");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.output.rfind("soillab: ", 0), 0u);
  EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << o.output;
}

TEST(CommandLine, FailedStageKeepsItsStepsUnderAPartialName) {
  const std::string dir = work_dir("partial");
  // The path file beside the outputs would be NAME.json: it lives in a folder of its own.
  const std::string path_file = work_dir("partial_path") + "/beyond.json";
  // The axial stress goes from -100 to -400 in ten steps of -30, with the other two held at -100.
  // After 7 steps it is at -310, and the eighth asks for -340, which the material cannot carry.
  std::ofstream(path_file) << R"({"p0": 100, "stages": [{"steps": 10,
      "stress": {"11": -400, "22": -100, "33": -100}}]})";
  // An earlier complete run of the same name must not survive as if it were this one.
  std::ofstream(dir + "/beyond.csv") << "stale\n";
  const Outcome o = run("run " + path_file + kLib + kMC + " --out " + dir);
  // 1 is for a stage that fails during the run, apart from 2 for bad input and 3 for the model's
  // abort.
  EXPECT_EQ(o.status, 1);
  // The numbers follow from the path: seven steps of 30 lead from -100 to -310, and 210 of the 300
  // asked is the 70 %. The text breaks off where the message gives details found within the step;
  // its end is checked separately below.
  EXPECT_EQ(o.output.rfind("soillab: stage 1 cannot reach its target (the material has reached a limit: it "
                           "cannot carry the stress asked): at step 8 component 11 got no further than -310 of "
                           "the target -400 (70 % of the way from -100); within the step it reached ",
                           0),
            0u)
      << o.output;
  const std::string tail =
      " stress calls, the step cut into as many as 1024 parts; the 7 steps computed before it are kept in "
      "beyond.partial.csv\n";
  // Without enough characters the subtraction in the next line would wrap around, because sizes
  // are unsigned, and substr would throw.
  ASSERT_GE(o.output.size(), tail.size());
  EXPECT_EQ(o.output.substr(o.output.size() - tail.size()), tail) << o.output;
  // The stale file of the complete name must be gone, or a reader would take the earlier run's
  // data for the result of this one.
  EXPECT_FALSE(fs::exists(dir + "/beyond.csv"));
  std::ifstream csv(dir + "/beyond.partial.csv");
  int lines = 0;
  for (std::string line; std::getline(csv, line);) ++lines;
  EXPECT_EQ(lines, 1 + 8); // header, the initial state, steps 1 to 7
  // The steps were first written to a temporary file, which must have been renamed to the partial
  // name and not copied and left.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Two file contents and what compare must say of them. 0 stands for a match and 1 for a
// difference; files that cannot be compared end with 2 and are tested separately.
struct CompareCase {
  const char* name;
  std::string a, b;    // the two files
  std::string options; // after the two file names
  int status;
  std::string output; // standard output and error
};

// compare is what the Windows-against-native checks rest on: a NaN or an
// infinity must be seen, whichever file holds it.
TEST(Compare, NonFiniteCellsDifferUnlessTheSameInBoth) {
  const std::string dir = work_dir("compare");
  const std::string header = "step,q [U]\n";
  const std::string plain = header + "0,0\n1,100\n2,200\n";
  // Differences are relative to the largest size in the column: in infinity_in_both 200 against
  // 100 gives 100 / 200 = 0.5. Cells that are not finite are counted apart from that number, so a
  // file can differ with a largest difference of 0, and --tol 1 does not excuse a column of NaN.
  // The sign of a NaN does not matter, that of an infinity does.
  const CompareCase cases[] = {
      {"same", plain, plain, "", 0, "largest relative difference 0, limit 1e-12: match\n"},
      {"nan_in_one", plain, header + "0,0\n1,nan\n2,200\n", "", 1,
       "non-finite difference at step 1, column q [U]: 100 against nan (1 cell in all)\n"
       "largest relative difference 0, limit 1e-12: DIFFER\n"},
      {"column_of_nan", header + "0,nan\n1,nan\n2,-nan\n", plain, " --tol 1", 1,
       "non-finite difference at step 0, column q [U]: nan against 0 (3 cells in all)\n"
       "largest relative difference 0, limit 1: DIFFER\n"},
      {"nan_in_both", header + "0,0\n1,nan\n2,200\n", header + "0,0\n1,-nan\n2,200\n", "", 0,
       "largest relative difference 0, limit 1e-12: match\n"},
      {"opposite_infinities", header + "0,0\n1,inf\n2,200\n", header + "0,0\n1,-inf\n2,200\n", "", 1,
       "non-finite difference at step 1, column q [U]: inf against -inf (1 cell in all)\n"
       "largest relative difference 0, limit 1e-12: DIFFER\n"},
      // An infinity in both files leaves the column's scale to its finite values.
      {"infinity_in_both", header + "0,inf\n1,100\n2,200\n", header + "0,inf\n1,100\n2,100\n", "", 1,
       "largest relative difference 0.5 (column q [U], step 2), limit 1e-12: DIFFER\n"},
      {"byte_order_mark", "\xEF\xBB\xBF" + plain, plain, "", 0, "largest relative difference 0, limit 1e-12: match\n"},
  };
  for (const CompareCase& c : cases) {
    const std::string a = dir + "/" + c.name + "_a.csv", b = dir + "/" + c.name + "_b.csv";
    // Binary, so that the bytes of the byte order mark and the line ends reach the file unchanged.
    std::ofstream(a, std::ios::binary) << c.a;
    std::ofstream(b, std::ios::binary) << c.b;
    const Outcome o = run("compare " + a + " " + b + c.options, true);
    EXPECT_EQ(o.status, c.status) << c.name;
    EXPECT_EQ(o.output, c.output) << c.name;
  }
}

// Refusals end with status 2, so a script can tell a table that could not be read from two tables
// that differ, which gives 1.
TEST(Compare, RefusesWhatItCannotCompare) {
  const std::string dir = work_dir("compare_bad");
  const std::string good = dir + "/good.csv", hex = dir + "/hex.csv";
  // The two files hold the same value, 16 in decimal and 0x10 in hexadecimal. A reader that let
  // strtod take both would report a match, so the refusal cannot be confused with a difference.
  std::ofstream(good) << "step,q [U]\n0,16\n";
  std::ofstream(hex) << "step,q [U]\n0,0x10\n";
  const std::string zero = dir + "/zero.csv";
  // The length of 17 is given because a string made from the pointer alone would end at the zero:
  // 11 characters of header with its newline, 3 for "0,1", the zero, the 2 and the newline. The
  // literal is split in two because \0 followed directly by 2 would be read as one octal escape.
  std::ofstream(zero, std::ios::binary) << std::string(
      "step,q [U]\n0,1\0"
      "2\n",
      17);
  const std::string fifo = make_fifo(dir + "/fifo.csv");
  const BadInput cases[] = {
      {"negative_tolerance", "compare " + good + " " + good + " --tol -1e-9",
       "soillab: --tol must not be negative (got -1e-09)\n"},
      {"folder", "compare " + dir + " " + good, "soillab: cannot read '" + dir + "': it is a folder\n"},
      {"hexadecimal_cell", "compare " + good + " " + hex, "soillab: " + hex + ":2: not a number: '0x10'\n"},
      {"code_zero", "compare " + good + " " + zero, "soillab: " + zero + ":2: not a number: '1\\u00002'\n"},
      {"fifo", "compare " + fifo + " " + good,
       "soillab: cannot read '" + fifo + "': it is a FIFO, not a regular file\n"},
      {"device", "compare " + good + " /dev/zero",
       "soillab: cannot read '/dev/zero': it is a device, not a regular file\n"},
  };
  for (const BadInput& c : cases) {
    // The same time limit as for the other bad input: a FIFO without a writer would otherwise hold
    // up the whole test program.
    const Outcome o = run(c.arguments, false, "", kBadInputSeconds);
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(o.output, c.message) << c.name;
  }
}

// A table a spreadsheet saved with semicolons or tabs, quoted or not, is read
// as its comma twin: the same run's CSV matches it, and a changed value is
// found in the column and row it is in.
TEST(Compare, ReadsSheetsWithSemicolonsAndTabs) {
  const std::string dir = work_dir("compare_sheets");
  // ASSERT, because the table this run writes is the input of the first two cases.
  ASSERT_EQ(run("triaxial" + kLib + kMC + " --p0 100 --strain 0.01 --steps 10 --name t --no-plot --out " + dir).status,
            0);
  const std::string text = file_text(dir + "/t.csv");
  // Takes the text by value, so the original stays as it is and can serve as the comma twin.
  auto with = [](std::string t, char separator) {
    std::replace(t.begin(), t.end(), ',', separator);
    return t;
  };
  // Tabs between the cells, and the header's cells in double quotes.
  const std::string tabs = with(text, '\t');
  const std::size_t header_end = tabs.find('\n');
  // Each tab in the header becomes a quote, a tab and a quote, and the two outer quotes are added
  // by hand: step, tab, stage turns into "step", tab, "stage". The rows below stay unquoted, so
  // one file holds both forms.
  const std::string quoted_tabs = "\"" + std::regex_replace(tabs.substr(0, header_end), std::regex("\t"), "\"\t\"") +
                                  "\"" + tabs.substr(header_end);
  const std::string header = "step,q [U]\n";
  // The third case shows that the cells are really split: 200 against 150 in a column whose
  // largest value is 200 gives 50 / 200 = 0.25, reported with its column and step. Two matches
  // alone could also come from a reader that took in nothing.
  const struct {
    const char* name;
    std::string a, b; // b as the sheet
    int status;
    std::string output;
  } cases[] = {
      {"semicolons", text, with(text, ';'), 0, "largest relative difference 0, limit 1e-12: match\n"},
      {"quoted_tabs", text, quoted_tabs, 0, "largest relative difference 0, limit 1e-12: match\n"},
      {"changed_value", header + "0,0\n1,100\n2,200\n", "step;q [U]\n0;0\n1;100\n2;150\n", 1,
       "largest relative difference 0.25 (column q [U], step 2), limit 1e-12: DIFFER\n"},
  };
  for (const auto& c : cases) {
    const std::string a = dir + "/" + c.name + "_a.csv", b = dir + "/" + c.name + "_b.csv";
    std::ofstream(a, std::ios::binary) << c.a;
    std::ofstream(b, std::ios::binary) << c.b;
    const Outcome o = run("compare " + a + " " + b, true);
    EXPECT_EQ(o.status, c.status) << c.name;
    EXPECT_EQ(o.output, c.output) << c.name;
  }
}

TEST(CommandLine, ReplayMakesItsLogFolder) {
  const std::string dir = work_dir("replay_log");
  const std::string record = dir + "/calls.jsonl";
  // The record has to exist before it can be replayed, so a failure here ends the test.
  ASSERT_EQ(run("triaxial" + kLib + kMC + " --steps 2 --out " + dir + " --record " + record).status, 0);
  // None of the three levels exists, so making just the last one would fail.
  const std::string logs = dir + "/not/yet/there";
  // The calls were recorded with one library and are replayed with another, and the results must
  // still be equal exactly.
  const Outcome o = run("replay " + record + " --lib " + SOILLAB_LIB_32A + " --log-dir " + logs, true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("replay matches the record exactly"), std::string::npos) << o.output;
  std::ifstream log(logs + "/korbex");
  std::string first;
  std::getline(log, first);
  // The log's first line with its leading space shows that the library really opened its log in
  // the new folder, and not that the folder was merely made.
  EXPECT_EQ(first, " File 1 opened");
}

// Reads the file as bytes, without changing line ends. A file that is missing gives an empty
// string and no error, so tests that compare two files first check that the expected text is not
// empty.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One signal and what it must leave behind.
struct InterruptCase {
  const char* name;
  int signal;
  // 128 plus the signal's number, as a shell reports it: 128 + 2 = 130 for SIGINT and 128 + 15 =
  // 143 for SIGTERM.
  int status;
  // Besides going on the command line, a text that is not empty tells the end of the test that
  // there is a record to check.
  std::string options;
  bool plots; // gnuplot renders the partial plots
};

// An interrupt part-way through a long run: the steps computed are kept as
// for a failed stage, no temporary file stays, the library is unloaded (its
// log complete) and the status is the signal's.
TEST(Interrupt, LongRunKeepsItsStepsAndEndsWithTheSignalsStatus) {
  // The log a complete run of the same test leaves: the library writes it
  // out when it is unloaded, which a process ended by the signal never does.
  const std::string reference = work_dir("interrupt_reference");
  // Two steps are enough for a reference: the log is compared with that of a run of up to a
  // million steps, so it must not depend on how many were computed.
  ASSERT_EQ(run("triaxial" + kLib + kMC + " --steps 2 --no-plot --out " + reference).status, 0);
  const std::string complete_log = file_text(reference + "/korbex");
  // An empty reference would equal a log that was not written at all, and the comparison at the
  // end would prove nothing.
  ASSERT_FALSE(complete_log.empty());

  const InterruptCase cases[] = {
      {"sigint", SIGINT, 130, "", true},
      {"sigterm", SIGTERM, 143, " --no-plot --record calls.jsonl", false},
  };
  for (const InterruptCase& c : cases) {
    const std::string dir = work_dir(std::string("interrupt_") + c.name);
    // An earlier run's files of the same name, complete and partial.
    for (const char* file : {"t.csv", "t.gp", "t.png", "t.svg", "t.partial.png", "t.partial.svg"})
      std::ofstream(dir + "/" + file) << "an earlier run\n";
    // exec replaces the shell with soillab, so the pid from fork is soillab's own and the signal
    // reaches it and not a shell in between. The cd brings the relative names, --out . and
    // calls.jsonl, into this case's folder.
    const std::string command = "cd '" + dir + "' && exec '" + SOILLAB_EXE + "' triaxial" + kLib + kMC +
                                " --steps 1000000 --name t --out ." + c.options + " >stdout.txt 2>stderr.txt";
    // Forked by hand because the test needs the pid while the program is still running, to send it
    // the signal.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Rows reach the temporary CSV (t.csv.PID-N.tmp) as they are computed:
    // once some are there the run is under way.
    constexpr std::uintmax_t kUnderWay = 65536; // some hundred rows
    // The size of the run's temporary CSV, or 0 while there is none. The error codes keep the scan
    // from throwing when a file disappears between being listed and being measured.
    auto written = [&] {
      std::uintmax_t size = 0;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("t.csv.", 0) == 0 && entry.path().extension() == ".tmp") size = entry.file_size(error);
      }
      return size;
    };
    // Looks every 10 ms, at most 6000 times, which makes about a minute. Waiting for rows and not
    // for a fixed time lets the signal arrive during the steps on slow and fast machines alike.
    for (int wait = 0; wait < 6000 && written() < kUnderWay; ++wait) usleep(10000);
    ASSERT_GE(written(), kUnderWay) << c.name << ": no rows written";
    kill(pid, c.signal);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    // The program must catch the signal, tidy up and leave by itself. A process killed by the
    // signal would have a shell report the same 130 or 143, so the status alone would not tell the
    // two apart.
    ASSERT_TRUE(WIFEXITED(raw)) << c.name << " ended by a signal";
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;

    const std::string message = file_text(dir + "/stderr.txt");
    const std::string head =
        std::string("soillab: interrupted (") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + ") after step ";
    const std::string tail = " of 1000000; the steps computed are kept in t.partial.csv\n";
    ASSERT_EQ(message.rfind(head, 0), 0u) << c.name << ": " << message;
    // Makes sure that something stands between the two fixed parts, so that the number can be read
    // below.
    ASSERT_GT(message.size(), head.size() + tail.size()) << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
    // stol stops at the space after the number, so the rest of the message does not matter. The
    // step differs from run to run and is checked against the CSV next.
    const long steps = std::stol(message.substr(head.size()));

    // Header, row 0 and one whole row per step, the last the step named.
    const std::string csv = file_text(dir + "/t.partial.csv");
    // One newline for the header, one for row 0 and one for each step: a message that says step
    // 500 needs 502 lines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), steps + 2) << c.name;
    ASSERT_EQ(csv.back(), '\n');
    // The search starts two characters before the end to pass over the final newline, and so finds
    // the one before the last row; the row starts just after it.
    const std::size_t last_row = csv.rfind('\n', csv.size() - 2) + 1;
    EXPECT_EQ(csv.substr(last_row, csv.find(',', last_row) - last_row), std::to_string(steps)) << c.name;

    // The earlier run's complete files must go, or they would stand beside the partial ones as if
    // they were this run's result.
    for (const char* gone : {"t.csv", "t.gp", "t.png", "t.svg"}) EXPECT_FALSE(fs::exists(dir + "/" + gone)) << gone;
    EXPECT_TRUE(fs::exists(dir + "/t.partial.gp")) << c.name;
    // The earlier partial plots were planted too. With plotting on they must have been drawn anew,
    // and with --no-plot they must be gone, since they would show other data than the new CSV.
    for (const char* plot : {"t.partial.png", "t.partial.svg"}) {
      EXPECT_EQ(fs::exists(dir + "/" + plot), c.plots) << c.name << " " << plot;
      if (c.plots) {
        EXPECT_NE(file_text(dir + "/" + plot), "an earlier run\n") << plot;
      }
    }
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // The library writes its log out only when it is unloaded, so equal logs show that the
    // interrupted run still unloaded it.
    EXPECT_EQ(file_text(dir + "/korbex"), complete_log) << c.name;
    // Only the second case records its calls. The final newline shows that the record was not cut
    // off in the middle of a call.
    if (!c.options.empty()) {
      const std::string record = file_text(dir + "/calls.jsonl");
      ASSERT_FALSE(record.empty());
      EXPECT_EQ(record.back(), '\n') << "the record ends with a whole call";
    }
  }
}

// A refused parameter set in TaskInitState, and a stress that overflows in
// TaskStress (model 1 with G = 1e300): exit 3 with the line that says where.
TEST(CommandLine, ModelAbortEndsTheTestWithTheModelsMessage) {
  // The two cases stop the run at different places: the first before any step, when the parameters
  // are handed over, the second during step 1, when the values themselves look acceptable but the
  // stress is no longer finite.
  const struct {
    const char* name;
    const char* parameters;
    const char* library_says; // the model's own message ("" when it shows none)
    const char* soillab_says;
  } cases[] = {
      {"init_state", "--set G=1000 --set nu=0.6", " Invalid value for \"nu\" (param 2)",
       "soillab: model DP rejected its parameters in TaskInitState (AbortFlag = 1): nu = 0.6 "
       "is outside its allowed range (from -1e-06 to 0.499999)\n"},
      {"stress", "--set G=1e300 --set nu=0.25", "",
       "soillab: model DP set AbortFlag = 1 in TaskStress in step 1: the stress it returned is not finite\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work_dir(std::string("abort_") + c.name);
    const Outcome o = run("triaxial" + kLib + " --model DP " + c.parameters +
                          " --set Alpha=0.5 --set Beta=0.2 --set C=10 --out " + dir);
    EXPECT_EQ(o.status, 3);
    // Searching for an empty text succeeds at position 0, so the case without a message from the
    // library passes this line without a branch of its own.
    EXPECT_NE(o.output.find(c.library_says), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(c.soillab_says), std::string::npos) << o.output;
    // The CSV begun before the first call is gone with the run.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "korbex") << entry.path();
  }
}

TEST(CommandLine, UnwritableOutputFolderIsFoundBeforeAnyStep) {
  // The library's log goes to a folder that can be written. Its absence at the end then means that
  // the library was not called, and not that the log could not be made.
  const std::string logs = work_dir("unwritable_logs");
  // A folder that exists and cannot be written, also for a test run as root.
  std::string folder = work_dir("unwritable");
  // Permission bits do not stop root, so a folder with its write bit removed would still be
  // writable there. /sys refuses new files even to root.
  if (geteuid() == 0)
    folder = "/sys";
  else
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string file = "triaxial_drained_compression_MC.csv.tmp";
  errno = 0;
  // Tries the same kind of creation from the test itself, to learn the system's reason on this
  // machine, which need not be the same for /sys and for a folder without write permission.
  std::FILE* probe = std::fopen((folder + "/" + file).c_str(), "wb");
  // Kept at once, because later library calls may change errno.
  const std::string why = std::strerror(errno);
  ASSERT_EQ(probe, nullptr) << folder << " can be written";
  const Outcome o = run("triaxial" + kLib + kMC + " --out " + folder + " --log-dir " + logs);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.output, "soillab: cannot write in the output folder '" + folder +
                          "' (creating a temporary file for triaxial_drained_compression_MC.csv): " + why + "\n");
  // No call reached the library, which opens its log at the first.
  EXPECT_FALSE(fs::exists(logs + "/korbex"));
  // Gives the folder its permissions back so that it can be cleared or used again later. /sys was
  // not changed.
  if (folder != "/sys") fs::permissions(folder, fs::perms::owner_all);
}

TEST(CommandLine, NoPlotWritesTheCsvAndTheScriptAndRemovesOlderPlots) {
  const std::string dir = work_dir("no_plot");
  // Plots from an earlier run under the same name. If they stayed, they would be shown beside a
  // CSV they were not drawn from.
  for (const char* ext : {".png", ".svg"}) std::ofstream(dir + "/t" + ext) << "an older run's plot\n";
  const Outcome o = run("triaxial" + kLib + kMC + " --steps 10 --name t --no-plot --out " + dir, true);
  EXPECT_EQ(o.status, 0) << o.output;
  // The command is given complete with the change of folder, because the script names its files
  // relative to where it lies.
  EXPECT_NE(o.output.find("files         " + dir + "/t.csv " + dir + "/t.json " + dir +
                          "/t.gp\n              "
                          "--no-plot: render the plot with  cd '" +
                          dir + "' && gnuplot t.gp\n"),
            std::string::npos)
      << o.output;
  EXPECT_TRUE(fs::exists(dir + "/t.csv"));
  EXPECT_TRUE(fs::exists(dir + "/t.json"));
  EXPECT_TRUE(fs::exists(dir + "/t.gp"));
  EXPECT_FALSE(fs::exists(dir + "/t.png"));
  EXPECT_FALSE(fs::exists(dir + "/t.svg"));
}

TEST(CommandLine, WithoutGnuplotTheScriptIsWrittenAndTheWayToRenderIt) {
  const std::string dir = work_dir("no_gnuplot");
  // No --name is given, so the files take the name made from the test and the model, which the
  // checks below spell out.
  const Outcome o = run("triaxial" + kLib + kMC + " --steps 10 --out " + dir, true);
  ASSERT_EQ(o.status, 0) << o.output;
  // Shows that gnuplot works here and that the picture exists now, without which its absence after
  // the second run would mean nothing.
  EXPECT_TRUE(fs::exists(dir + "/triaxial_drained_compression_MC.png"));

  // The same test with no gnuplot on the PATH.
  const std::string bare = dir; // where the run with gnuplot left its plots
  // Only the program gets the empty PATH: the shell still finds env by its own, and soillab is
  // started by its path. 2>&1 brings both streams into the one pipe.
  const std::string command = "env PATH=/nonexistent '" + std::string(SOILLAB_EXE) + "' triaxial" + kLib + kMC +
                              " --steps 10 --out " + bare + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // pclose gives the command's status: a run without gnuplot still succeeds, as its results are
  // complete.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(text.find("gnuplot was not found: render the plot with  cd '" + bare +
                      "' && gnuplot triaxial_drained_compression_MC.gp"),
            std::string::npos)
      << text;
  // The plots of the run before (with gnuplot) are gone: they belong to other results.
  EXPECT_FALSE(fs::exists(bare + "/triaxial_drained_compression_MC.png"));
  EXPECT_FALSE(fs::exists(bare + "/triaxial_drained_compression_MC.svg"));
  EXPECT_TRUE(fs::exists(bare + "/triaxial_drained_compression_MC.csv"));
  EXPECT_TRUE(fs::exists(bare + "/triaxial_drained_compression_MC.gp"));
}

using soillab::format_real;

// Two runs on one name at once, with different parameters and long enough
// to overlap: the CSV is one run's, whole, the metadata the same run's, and
// nothing temporary is left.
TEST(CommandLine, TwoRunsOnOneNameLeaveTheFilesOfOneOfThem) {
  const std::string dir = work_dir("one_name");
  // Everything but Phi, which is the one thing the two runs differ in. 50000 steps make them long
  // enough to run at the same time.
  const std::string base = "triaxial" + kLib +
                           " --model MC --set G=1000 --set nu=0.3 --set C=10 --set Psi=0 --set Tens=5"
                           " --steps 50000 --name t";
  const double friction[] = {30, 35};
  std::string alone[2]; // the CSV of each run on its own
  for (int k = 0; k < 2; ++k) {
    const std::string own = dir + "/alone" + std::to_string(k);
    // Each run is first made alone in a folder of its own. The same input gives the same CSV, so
    // these serve as the whole, unmixed results to compare with.
    ASSERT_EQ(run(base + " --no-plot --set Phi=" + format_real(friction[k]) + " --out " + own).status, 0);
    alone[k] = file_text(own + "/t.csv");
  }
  // If both friction angles gave the same CSV, the test could not tell whose file was kept.
  ASSERT_NE(alone[0], alone[1]);
  const std::string out = dir + "/both";
  // The command of one run for the shell. Errors are appended with >>, because both runs write to
  // the same file and a plain > would let one empty what the other wrote.
  auto one = [&](int k) {
    return "'" + std::string(SOILLAB_EXE) + "' " + base + " --set Phi=" + format_real(friction[k]) + " --out " + out +
           " >/dev/null 2>>" + dir + "/errors";
  };
  // Both are started in the background and waited for by their own pids, since a wait without one
  // would hide a failure. Both must succeed: the run that comes second has to wait its turn or
  // replace the files, not give up.
  const std::string both = one(0) + " & a=$!; " + one(1) + " & b=$!; wait $a || exit 1; wait $b || exit 1";
  int seen[2] = {0, 0};
  // Which run comes last is a matter of timing, so the race is run five times over the files of
  // the trial before.
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    // The time limit ends a pair of runs that wait for each other's lock for good. The commands
    // hold single quotes and are put inside single quotes again, so each one is written as '\'':
    // close, an escaped quote, open.
    ASSERT_EQ(
        std::system(("timeout -s KILL 120 sh -c '" + std::regex_replace(both, std::regex("'"), "'\\''") + "'").c_str()),
        0)
        << file_text(dir + "/errors");
    const std::string csv = file_text(out + "/t.csv");
    // A CSV with rows of both runs, or one cut short, equals neither and gives -1.
    const int which = csv == alone[0] ? 0 : csv == alone[1] ? 1 : -1;
    ASSERT_GE(which, 0) << "t.csv is neither run's";
    ++seen[which];
    const nlohmann::json meta = nlohmann::json::parse(file_text(out + "/t.json"));
    // The metadata must come from the run whose CSV was kept: files replaced one by one without a
    // common lock could leave the CSV of one and the JSON of the other.
    EXPECT_EQ(meta["parameters"]["Phi"], friction[which]);
    // The 50000 steps and row 0.
    EXPECT_EQ(meta["rows"], 50001);
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(entry.path().extension(), ".tmp") << name;
      EXPECT_NE(name.front(), '.') << name; // the lock file goes with the lock
    }
  }
  // Only noted in the test report, not checked: either run may win, even in all five trials.
  RecordProperty("runs_kept", std::to_string(seen[0]) + " of Phi 30, " + std::to_string(seen[1]) + " of Phi 35");
}

// Writes that fail say why, as the system does: a file-size limit stands
// in for a full disk, and works whoever runs the test.
TEST(CommandLine, AFailedWriteGivesTheSystemsReason) {
  const std::string dir = work_dir("write_fails");
  // 20000 rows are more than the limit allows, so the write fails part-way through the run and not
  // when the file is opened. The last argument is the limit.
  const Outcome o = soillab_test::run_with_file_limit(
      "triaxial" + kLib + kMC + " --steps 20000 --name t --out " + dir + "/out --log-dir " + dir + "/logs", 8);
  // A failed write ends with 2, like an output folder that cannot be used.
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.output, "soillab: cannot write '" + dir + "/out/t.csv': File too large\n");
  // Neither a cut-off CSV nor a temporary file may stay. The output folder itself must exist, or
  // the iterator would throw.
  for (const auto& entry : fs::directory_iterator(dir + "/out")) ADD_FAILURE() << "left behind: " << entry.path();

  // The one writer under every file but the CSV stream; /dev/full is a full disk.
  try {
    // Opening /dev/full succeeds and writing to it gives ENOSPC, so the error has to be noticed at
    // the write or the flush. 64 KiB is more than a usual stream buffer holds.
    soillab::write_whole_file("/dev/full", std::string(1 << 16, 'x'), "/dev/full");
    // Reached only if nothing was thrown, which would mean that the lost data went unnoticed.
    ADD_FAILURE() << "a write to /dev/full succeeded";
  } catch (const soillab::InputError& e) {
    EXPECT_STREQ(e.what(), "cannot write '/dev/full': No space left on device");
  }
}

} // namespace

#if !defined(_WIN32)
// A run's temporary file is its own: a link planted under the name, or a file
// already there, is left as it is and the creation fails.
TEST(AtomicFiles, ANewFileIsNeverOneThereAlreadyNorALinksTarget) {
  const std::string dir = work_dir("new_file");
  std::ofstream(dir + "/victim") << "precious";
  // The target counts from the link's own folder, so planted.tmp leads to the victim beside it.
  // Opening that name for writing in the usual way would empty the victim.
  fs::create_symlink("victim", dir + "/planted.tmp");
  EXPECT_EQ(soillab::create_new_file(dir + "/planted.tmp"), nullptr);
  EXPECT_EQ(soillab::create_new_file(dir + "/victim"), nullptr);
  // A null result is not enough: the file could have been emptied before the refusal, so its
  // contents are checked too.
  EXPECT_EQ(file_text(dir + "/victim"), "precious");
  // The counterpart of the refusals: a free name must give a stream that can be written.
  std::FILE* fresh = soillab::create_new_file(dir + "/fresh.tmp");
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(std::fputs("mine", fresh), 0);
  // Closing writes out the buffered text, which has to happen before the file is read back.
  std::fclose(fresh);
  EXPECT_EQ(file_text(dir + "/fresh.tmp"), "mine");
}
#endif
