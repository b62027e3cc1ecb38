// The probe's cases on Windows, where there is no fork: each case is this
// program started again with a hidden argument that names the campaign's
// plan (a file) and the case, its report written line by line to a file
// that outlives a crash.
#pragma once

#include <string>
#include <vector>

#include "check/probe.h"
#include "check/probe_child.h"

namespace soillab::probing {

// The hidden first argument of a case's process.
inline constexpr char kProbeCaseArgument[] = "--probe-case";
// The index of the state-count case and of the concurrency check, beside
// those of cases().
inline constexpr int kStateCountCase = -1;
inline constexpr int kThreadsCase = -2;

// The files of a campaign's cases: names of the run's own in the output
// folder, on the list of temporaries from the start, removed at the end.
class CaseFiles {
 public:
  explicit CaseFiles(const std::string& dir);
  ~CaseFiles();
  CaseFiles(const CaseFiles&) = delete;
  CaseFiles& operator=(const CaseFiles&) = delete;
  // What a case's process needs to rebuild its case.
  void write_plan(const Library& library, const ProbeOptions& options, int n_stat, int n_models) const;
  // Runs case index of the plan in a process of its own, ended when
  // time_limit seconds are up.
  ChildEnd run(int index, double time_limit) const;

 private:
  std::string plan_, report_, output_;
};

// The process of one case: PLAN INDEX REPORT after the hidden argument.
// Ends the process.
[[noreturn]] void probe_case_main(const std::vector<std::string>& args);

} // namespace soillab::probing
