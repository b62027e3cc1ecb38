// The probe's campaign: the model's state count asked in a child of its
// own, then every case and the concurrency check, each in a forked child,
// its report turned into the case's calls, findings and notes.
#include "check/probe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"

#include "check/probe_cases.h"
#include "check/probe_child.h"
#include "check/probe_session.h"
#include "check/probe_windows.h"

namespace soillab {

std::size_t ProbeResult::findings() const {
  std::size_t n = 0;
  for (const ProbeCase& c : cases) n += c.findings.size();
  return n;
}

namespace {

using namespace probing;

// The cases whose task or model number no library offers.
constexpr char kOutOfRangeGroup[] = "range";

// What the catalogue answered, read by the loader into buffers far larger
// than they are said to be: a text written past its length is a finding,
// the other anomalies information.
ProbeCase catalogue_case(const Library& library) {
  ProbeCase c;
  c.group = "catalogue";
  c.name = "its counts and texts";
  c.outcome = "completed";
  for (const std::string& note : library.catalogue_notes()) {
    if (note.find(kWrittenPast) != std::string::npos)
      c.findings.push_back({"write_past_end", note});
    else
      c.notes.push_back(note);
  }
  return c;
}

constexpr double kThreadLimits = 4.0; // case time limits the concurrency check may take

// A case as its child's report and end say it went.
ProbeCase case_from(const PlannedCase& planned, const ChildEnd& end, std::vector<std::string>* counts) {
  ProbeCase c;
  c.group = planned.group;
  c.name = planned.name;
  c.outcome = end.outcome;
  c.detail = end.detail;
  c.seconds = end.seconds;
  std::string last_call;
  for (const auto& [tag, text] : end.lines) {
    if (tag == "CALL") {
      c.calls.push_back(text);
      last_call = text;
    } else if (tag == "FIND") {
      const std::size_t tab = text.find('\t');
      c.findings.push_back({text.substr(0, tab), text.substr(tab + 1)});
    } else if (tag == "NOTE") {
      c.notes.push_back(text);
    } else if (tag == "COUNT" && counts) {
      counts->push_back(text);
    } else if (tag == "ABORT" && c.outcome == "completed") {
      c.outcome = "aborted";
      c.detail = "AbortFlag in " + text;
    }
  }
  const std::string where = last_call.empty() ? "before the first call" : "in " + last_call;
  if (c.outcome == "signal") c.findings.push_back({"crash", "the process died " + where + ": " + c.detail});
  if (c.outcome == "hang") c.findings.push_back({"hang", where + ": " + c.detail});
  if (c.outcome == "exit") {
    // A host cannot survive a library that ends the process: where the
    // call was one a host makes, that is a finding; where the protocol's
    // own numbers were out of range (an unknown task or model), a way of
    // refusing, and said as information.
    std::string text = "the library ends the process " + where + " (" + c.detail + ")";
    if (!end.output.empty()) text += ": " + printable(readable_text(end.output));
    if (planned.group == kOutOfRangeGroup)
      c.notes.push_back(text);
    else
      c.findings.push_back({"exit", text});
  }
  return c;
}

// Where a campaign's cases run: a forked child each on POSIX, this program
// started again for each on Windows (by the index of the case).
class CaseRunner {
 public:
  CaseRunner(const Library& library, const ProbeOptions& o) : library_(library), o_(o) {
#if defined(_WIN32)
    files_ = std::make_unique<CaseFiles>(o.out_dir);
    files_->write_plan(library, o, 0, 0);
#else
    output_file_ = std::make_unique<OutputFile>(o.out_dir);
#endif
  }
  ~CaseRunner() = default;
  CaseRunner(const CaseRunner&) = delete;
  CaseRunner& operator=(const CaseRunner&) = delete;

  // The state count known, the plan carries it.
  void set_counts(int n_stat, int n_models) {
    n_stat_ = n_stat;
#if defined(_WIN32)
    files_->write_plan(library_, o_, n_stat, n_models);
#else
    (void)n_models;
#endif
  }

  ProbeCase run(const PlannedCase& planned, int index, double time_limit, std::vector<std::string>* counts = nullptr) {
#if defined(_WIN32)
    return case_from(planned, files_->run(index, time_limit), counts);
#else
    (void)index;
    const ChildEnd end = run_in_child(
        [&](const Report& report) {
          Session session(library_.entry(), o_, n_stat_, report);
          planned.run(session, report);
        },
        time_limit, *output_file_);
    return case_from(planned, end, counts);
#endif
  }

 private:
  const Library& library_;
  const ProbeOptions& o_;
  int n_stat_ = 0;
#if defined(_WIN32)
  std::unique_ptr<CaseFiles> files_;
#else
  std::unique_ptr<OutputFile> output_file_;
#endif
};

} // namespace

ProbeResult run_probe(const Library& library, const ProbeOptions& given) {
  // The library appends the log's file name to OutputDir as it stands.
  ProbeOptions options = given;
  if (!options.log_dir.empty() && options.log_dir.back() != '/') options.log_dir += '/';
  if (options.log_dir.size() > static_cast<std::size_t>(kMaxOutputDir))
    throw InputError("log directory '" + options.log_dir + "' is longer than " + std::to_string(kMaxOutputDir) +
                     " characters");
  make_folder(options.out_dir);
  // The folder is found unable to take probe.json before the campaign, not after.
  check_writable(options.out_dir, "probe.json");
  CaseRunner runner(library, options);
  ProbeResult result;
  if (!library.catalogue_notes().empty()) result.cases.push_back(catalogue_case(library));
  // What the library keeps, asked in a child too: a crash there is a finding.
  int n_stat = 0;
  std::vector<std::string> counts;
  result.cases.push_back(runner.run(state_count_case(), kStateCountCase, options.time_limit, &counts));
  if (!counts.empty()) n_stat = std::atoi(counts.front().c_str());
  if (n_stat < 0 || n_stat > kMaxStateVars) {
    result.cases.back().findings.push_back({"bad_count", "TaskStateCount answers nStat = " + std::to_string(n_stat) +
                                                             ", outside 0 to " + std::to_string(kMaxStateVars)});
    n_stat = 0;
  }
  // Without a catalogue the library's models are unknown (0): only numbers
  // that no library offers are tried as out of range.
  const int n_models = library.has_catalogue() ? static_cast<int>(library.models().size()) : 0;
  runner.set_counts(n_stat, n_models);
  const std::vector<PlannedCase> planned = cases(options, n_stat, n_models);
  for (std::size_t k = 0; k < planned.size(); ++k)
    result.cases.push_back(runner.run(planned[k], static_cast<int>(k), options.time_limit));
  if (options.threads > 0)
    // A thread-safety fault may take time to show: the check gets four case limits.
    result.cases.push_back(
        runner.run(threads_case(library.entry(), options, n_stat), kThreadsCase, options.time_limit * kThreadLimits));
  return result;
}

} // namespace soillab
