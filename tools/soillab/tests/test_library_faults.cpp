// A library that crashes, exits, hangs, changes the working folder, returns
// a matrix that is not finite or answers its catalogue oddly
// (hostile_library.cpp, the fault chosen by SOILLAB_HOSTILE), met by the
// command line as a user meets it: a message naming the call, the status
// of a library fault, and no file of the broken run left behind.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "base/errors.h"
#include "run_soillab.h"
#include "work_files.h"

namespace {

namespace fs = std::filesystem;
using soillab_test::Outcome;
using soillab_test::run_shell;

const std::string kLib = std::string(" --lib ") + SOILLAB_HOSTILE;
const std::string kModel = " --model 1 --set E=10000 --set nu=0.3";
const std::string kSteps = " --steps 5";
// A probe case that takes longer than this hangs; the hostile model's take microseconds.
const std::string kTimeLimit = " --time-limit 1";
constexpr int kRunSeconds = 60;

std::string work_dir(const std::string& name) { return soillab_test::work_dir("hostile_" + name); }

std::string read(const std::string& path) { return soillab_test::read_file(path); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// soillab with the fault chosen, in dir when given; standard error, and
// standard output with keep_stdout.
Outcome run_with_fault(const std::string& fault, const std::string& arguments, bool keep_stdout = false,
                       const std::string& dir = "") {
  return run_shell((dir.empty() ? "" : "cd '" + dir + "' && ") + "SOILLAB_HOSTILE=" + fault + " timeout -s KILL " +
                   std::to_string(kRunSeconds) + " '" + SOILLAB_EXE + "' " + arguments +
                   (keep_stdout ? " 2>&1" : " 2>&1 >/dev/null"));
}

// The names of the files in dir, its subfolders' too.
std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool any_temporary(const std::set<std::string>& names) {
  for (const std::string& n : names)
    if (has(n, ".tmp") || has(n, ".lock")) return true;
  return false;
}

std::string fault_message(const std::string& what, const std::string& where) {
  return std::string("soillab: the library '") + SOILLAB_HOSTILE + "' " + what + " in " + where +
         ": the run did not finish; its temporary files were removed\n";
}

std::string matrix_message(const std::string& task) {
  return std::string("soillab: the library '") + SOILLAB_HOSTILE + "' returned a matrix that is not finite in " + task +
         ", step 0: D66 row 6, column 6 is nan\n";
}

// Every command that calls the model meets each fault the same way: the
// message and status 5, and nothing of the run in its folder, not even a
// temporary (the CSV was being written when the library broke off).
TEST(LibraryFaults, EndTheRunWithAMessageTheStatusOfALibraryFaultAndNoFiles) {
  const std::string init = fault_message("ended the process (exit status 0)", "TaskInitState, step 0");
  const std::string crash = fault_message("crashed (SIGSEGV)", "TaskStress, step 2");
  const struct {
    const char* fault;
    std::string command; // the output folder follows
    std::string message;
  } cases[] = {
      {"crash", "triaxial" + kLib + kModel + kSteps + " --no-plot --out", crash},
      {"exit", "triaxial" + kLib + kModel + kSteps + " --no-plot --out",
       fault_message("ended the process (exit status 7)", "TaskStress, step 2")},
      {"exit0_init", "triaxial" + kLib + kModel + kSteps + " --no-plot --out", init},
      {"exit0_init", "tangent" + kLib + kModel + kSteps + " --out", init},
      {"exit0_init", "verify" + kLib + kModel + " --out", init},
      {"crash", "tangent" + kLib + kModel + kSteps + " --out", crash},
      {"crash", "oedometer" + kLib + kModel + kSteps + " --no-plot --record rec.jsonl --out", crash},
      {"nan_matrix", "triaxial" + kLib + kModel + kSteps + " --no-plot --out", matrix_message("TaskElasticStiffness")},
      {"nan_matrix", "triaxial" + kLib + kModel + kSteps + " --constant-p --no-plot --out",
       matrix_message("TaskElasticStiffness")},
      {"nan_matrix", "verify" + kLib + kModel + " --out", matrix_message("TaskElasticStiffness")},
      {"nan_matrix", "tangent" + kLib + kModel + kSteps + " --out", matrix_message("TaskElasticStiffness")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + ": " + c.command);
    const std::string out = work_dir("faults");
    const Outcome o = run_with_fault(c.fault, c.command + " '" + out + "'", false, out);
    EXPECT_EQ(o.status, soillab::kExitLibraryFault);
    EXPECT_EQ(o.output, c.message);
    std::set<std::string> written = files_in(out);
    written.erase("soilmodels.log"); // none: the hostile library keeps no log
    EXPECT_EQ(written, std::set<std::string>());
  }
}

// A stress that is not a number, without AbortFlag: the stage fails as the
// library's fault, the steps before it kept as a failed stage keeps them.
TEST(LibraryFaults, AStressThatIsNotANumberIsTheLibrarysFaultAndKeepsTheStepsBefore) {
  const std::string out = work_dir("nan_stress");
  const Outcome o = run_with_fault("nan_stress", "triaxial" + kLib + kModel + kSteps + " --no-plot --out " + out);
  EXPECT_EQ(o.status, soillab::kExitLibraryFault);
  EXPECT_EQ(o.output,
            "soillab: stage 1, step 2: the library returned a stress or pore pressure that is not a finite number; the "
            "1 steps computed before it are kept in triaxial_drained_compression_HOSTILE.partial.csv\n");
  EXPECT_EQ(files_in(out), (std::set<std::string>{"triaxial_drained_compression_HOSTILE.partial.csv",
                                                  "triaxial_drained_compression_HOSTILE.partial.gp",
                                                  "triaxial_drained_compression_HOSTILE.partial.json"}));
  // tangent the same: the steps before it checked, the status the library's.
  const Outcome tangent = run_with_fault("nan_stress", "tangent" + kLib + kModel + kSteps + " --out " + out);
  EXPECT_EQ(tangent.status, soillab::kExitLibraryFault) << tangent.output;
  EXPECT_TRUE(has(tangent.output, "not a finite number; the 1 steps before it were checked")) << tangent.output;
}

// A fit whose library ends the process part-way leaves no files either.
TEST(LibraryFaults, AFitTheLibraryEndsLeavesNothing) {
  const std::string dir = work_dir("fit");
  // Drained triaxial of a linear elastic sample: q = E eps_a, here E = 10000.
  std::ofstream(dir + "/le.csv") << "eps_a,q\n0.005,50\n0.01,100\n0.02,200\n";
  std::ofstream(dir + "/experiment.json") << R"({"tests": [{"test": "triaxial", "p0": 100, "data": "le.csv"}]})";
  const Outcome o = run_with_fault("exit", "fit " + dir + "/experiment.json" + kLib +
                                               " --model 1 --set nu=0.3 --free E=1000:50000 --starts 2 --no-plot "
                                               "--out " +
                                               dir + "/out");
  EXPECT_EQ(o.status, soillab::kExitLibraryFault) << o.output;
  EXPECT_TRUE(has(o.output, "ended the process (exit status 7) in TaskStress, step ")) << o.output;
  EXPECT_FALSE(fs::exists(dir + "/out") && !fs::is_empty(dir + "/out")) << o.output;
}

// soillab started in the background with the fault, its standard error in
// errors, its process number returned; the test sends it signals and
// collects it with finish().
pid_t start_in_background(const std::string& fault, const std::string& arguments, const std::string& errors) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SOILLAB_HOSTILE", fault.c_str(), 1);
    const std::string command =
        "exec '" + std::string(SOILLAB_EXE) + "' " + arguments + " 2>'" + errors + "' >/dev/null";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The status the process ended with, as a shell shows it (128 + a signal).
int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

constexpr unsigned kSettleMicroseconds = 500000; // for the run to reach the call that hangs

// A call that does not return: the first interrupt asks the run to stop at
// the next call, which never comes; the second ends it, with the signal's
// status and its temporaries removed. tangent, with nothing to keep, ends
// on the first.
TEST(LibraryFaults, AHangIsEndedByTheSecondInterruptOrTheFirstWhenNothingIsKept) {
  const struct {
    const char* command;
    int signals;
  } cases[] = {{"triaxial", 2}, {"tangent", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string out = work_dir("hang"), errors = work_dir("hang_errors") + "/errors.txt";
    const pid_t pid = start_in_background(
        "hang",
        std::string(c.command) + kLib + kModel + kSteps + (c.signals == 2 ? " --no-plot" : "") + " --out " + out,
        errors);
    usleep(kSettleMicroseconds);
    if (c.signals == 2) {
      kill(pid, SIGINT);
      usleep(kSettleMicroseconds);
      EXPECT_TRUE(alive(pid)) << "the first interrupt ended the run";
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 128 + SIGTERM);
    EXPECT_EQ(read(errors), std::string("soillab: SIGTERM while the library '") + SOILLAB_HOSTILE +
                                "' had not returned in TaskStress, step 2: the run did not finish; its temporary "
                                "files were removed\n");
    EXPECT_FALSE(any_temporary(files_in(out)));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// A library that changes the working folder in TaskInitState: the outputs
// still go to the folder named relative to where soillab was started.
TEST(LibraryFaults, AChangeOfWorkingFolderLosesNoOutput) {
  const std::string dir = work_dir("chdir");
  const Outcome o = run_with_fault("chdir", "triaxial" + kLib + kModel + kSteps + " --no-plot --out o", false, dir);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(files_in(dir + "/o"), (std::set<std::string>{"triaxial_drained_compression_HOSTILE.csv",
                                                         "triaxial_drained_compression_HOSTILE.gp",
                                                         "triaxial_drained_compression_HOSTILE.json"}));
}

// A helper process the library forks inside a call, which ends with
// exit(): it is not soillab ending, and it touches none of the run's files.
TEST(LibraryFaults, AHelperTheLibraryForksEndsWithoutEndingTheRun) {
  const std::string out = work_dir("fork_exit");
  const Outcome o = run_with_fault("fork_exit", "triaxial" + kLib + kModel + kSteps + " --no-plot --out " + out);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(files_in(out), (std::set<std::string>{"triaxial_drained_compression_HOSTILE.csv",
                                                  "triaxial_drained_compression_HOSTILE.gp",
                                                  "triaxial_drained_compression_HOSTILE.json"}));
}

// What the catalogue answers outside the protocol is said, bounded and
// readable; nothing crashes for it.
TEST(LibraryFaults, CatalogueAnomaliesAreSaidAsAnswered) {
  const struct {
    const char* fault;
    std::vector<std::string> lines; // each a whole line of info's output
  } cases[] = {
      {"overrun", {"catalogue the name of model 1 was written past the 255 characters given", "model 1   xxxxxxx"}},
      {"nul_padded", {"catalogue the name of model 1 is followed by 4 NUL characters, left out", "model 1   HOSTILE"}},
      {"huge_models", {"catalogue GetModelCount answers 1000000000, outside 0 to 99: none are read"}},
      {"huge_params",
       {"catalogue GetParamCount answers 1000000000 for model 1, outside 0 to 100: none are read",
        "model 1   HOSTILE"}},
      {"latin1",
       {"catalogue the name of model 1 is not UTF-8: shown as 'Mod\u00e8le'", "model 1   Mod\u00e8le",
        "  2  nu  [\u00b0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Outcome o = run_with_fault(c.fault, "info" + kLib, true);
    EXPECT_EQ(o.status, 0) << o.output;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(o.output, "\n" + line + "\n")) << o.output;
  }
}

// Latin-1 in the catalogue reaches every output as the same UTF-8: the
// CSV header, the metadata (valid JSON) and the plot script.
TEST(LibraryFaults, CatalogueTextThatIsNotUtf8IsTheSameReadableTextInEveryOutput) {
  const std::string out = work_dir("latin1");
  const Outcome o = run_with_fault("latin1", "triaxial" + kLib + kModel + kSteps + " --no-plot --out " + out);
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string stem = out + "/triaxial_drained_compression_Mod__le";
  const std::string csv = read(stem + ".csv");
  EXPECT_TRUE(has(csv.substr(0, csv.find('\n')), ",\u00b0T [\u00b0]")) << csv.substr(0, csv.find('\n'));
  const nlohmann::json meta = nlohmann::json::parse(read(stem + ".json"));
  EXPECT_TRUE(has(meta.dump(), "Mod\u00e8le")) << meta.dump();
  EXPECT_TRUE(has(read(stem + ".gp"), "Mod\u00e8le"));
}

struct ProbeRun {
  Outcome outcome;
  nlohmann::json report;
};

ProbeRun probe_with_fault(const std::string& fault, const std::string& out) {
  ProbeRun r;
  r.outcome = run_with_fault(fault, "probe" + kLib + kModel + kTimeLimit + " --out '" + out + "'", true);
  std::ifstream in(out + "/probe.json");
  if (in) r.report = nlohmann::json::parse(in);
  return r;
}

// The findings of a report as "kind: group: case".
std::multiset<std::string> findings(const nlohmann::json& report) {
  std::multiset<std::string> all;
  for (const nlohmann::json& c : report["cases"])
    for (const nlohmann::json& f : c["findings"])
      all.insert(f["kind"].get<std::string>() + ": " + c["group"].get<std::string>() + ": " +
                 c["name"].get<std::string>());
  return all;
}

// A library that ends the process in every call is found, the base path
// first; a helper it forks that holds the pipe open is no hang; a
// catalogue text written past its buffer is a finding. The probe's own
// output file is gone after each.
TEST(LibraryFaults, ProbeFindsAnExitAnOverrunAndNoFalseHangs) {
  const ProbeRun clean = probe_with_fault("none", work_dir("probe_clean"));
  ASSERT_FALSE(clean.report.is_null()) << clean.outcome.output;

  const std::string exits_out = work_dir("probe_exit");
  const ProbeRun exits = probe_with_fault("exit0_all", exits_out);
  EXPECT_EQ(exits.outcome.status, soillab::kExitFailed) << exits.outcome.output;
  const std::multiset<std::string> exit_findings = findings(exits.report);
  EXPECT_EQ(exit_findings.count("exit: base: drained path"), 1u);
  EXPECT_EQ(exit_findings.count("exit: base: TaskStateCount first"), 1u);
  // The line the library printed, whole: its NUL escaped, not the end of it.
  EXPECT_EQ(exits.report["cases"][0]["findings"][0]["text"],
            "the library ends the process in TaskStateCount (exit status 0): refused\\u0000 at once");
  EXPECT_EQ(files_in(exits_out), std::set<std::string>{"probe.json"});

  const std::string fork_out = work_dir("probe_fork");
  const ProbeRun forked = probe_with_fault("fork", fork_out);
  EXPECT_EQ(findings(forked.report), findings(clean.report)) << forked.outcome.output;
  EXPECT_EQ(files_in(fork_out), std::set<std::string>{"probe.json"});

  const ProbeRun overrun = probe_with_fault("overrun", work_dir("probe_overrun"));
  EXPECT_EQ(findings(overrun.report).count("write_past_end: catalogue: its counts and texts"), 1u)
      << overrun.outcome.output;
}

// probe writes its files as the tests' are written: never through a link
// planted at their names, each run under a temporary of its own, whole or
// not at all.
TEST(LibraryFaults, ProbeWritesNothingThroughPlantedLinksAndNothingCutShort) {
  for (const char* planted : {"probe.json", "probe.case-output.tmp"}) {
    SCOPED_TRACE(planted);
    const std::string dir = work_dir("probe_links");
    std::ofstream(dir + "/victim") << "precious";
    fs::create_directory(dir + "/out");
    fs::create_symlink("../victim", dir + "/out/" + planted);
    const ProbeRun r = probe_with_fault("none", dir + "/out");
    EXPECT_FALSE(r.report.is_null()) << r.outcome.output;
    EXPECT_EQ(read(dir + "/victim"), "precious");
  }

  // Two probes into one folder at once: each ends with its own report whole.
  const std::string both = work_dir("probe_two");
  const std::string command = "probe" + kLib + kModel + kTimeLimit + " --out " + both;
  const std::string errors = work_dir("probe_two_errors");
  const pid_t first = start_in_background("none", command, errors + "/1.txt");
  const pid_t second = start_in_background("none", command, errors + "/2.txt");
  EXPECT_EQ(finish(first), soillab::kExitFailed);
  EXPECT_EQ(finish(second), soillab::kExitFailed);
  EXPECT_EQ(files_in(both), std::set<std::string>{"probe.json"});
  EXPECT_TRUE(nlohmann::json::accept(read(both + "/probe.json")));

  // A file system that takes 20 KB: the report does not fit and the probe says so.
  const std::string full = work_dir("probe_full");
  const Outcome o = soillab_test::run_with_file_limit("probe" + kLib + kModel + kTimeLimit + " --out " + full, 40);
  EXPECT_EQ(o.status, soillab::kExitBadInput);
  EXPECT_EQ(o.output, "soillab: cannot write '" + full + "/probe.json': File too large\n");
  EXPECT_TRUE(fs::is_empty(full));
}

} // namespace
