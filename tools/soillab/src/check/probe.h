// A robustness campaign against any library that speaks the protocol: from
// a valid base set, every case (a parameter at a limit, a hostile strain
// increment, a non-finite start, a task out of order or out of range) runs
// in a child process with a time limit, every array framed by sentinels.
// What it looks for: a crash, a hang, a write past an array or into an
// argument the task does not own, a non-finite output from finite input, a
// non-finite output without AbortFlag from non-finite input.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "core/host_call.h"
#include "core/library.h"

namespace soillab {

// The most threads the concurrency check starts.
inline constexpr unsigned kMaxProbeThreads = 256;

struct ProbeOptions {
  int model = 0;
  std::array<double, kProps> props{};   // the base set, Props as a host passes them
  std::vector<std::string> param_names; // the parameters given, in Props order
  double p0 = 100.0;                    // isotropic start, compression positive
  double time_limit = 2.0;              // seconds a case may take
  unsigned threads = 0;                 // 0: no concurrency check
  bool reentrant = false;               // differences under threads are findings
  std::string out_dir = "out";          // probe.json
  std::string log_dir;                  // the library's log (OutputDir)
};

// One finding or note of a case.
struct ProbeEntry {
  std::string kind; // crash, hang, write_past_end, write_not_owned, nonfinite_from_finite, nonfinite_without_abort
  std::string text;
};

struct ProbeCase {
  std::string group, name;
  std::vector<std::string> calls; // the calls made, in order, as far as the case got
  std::string outcome;            // completed, aborted, exit, signal, hang
  std::string detail;             // the task that aborted, the exit status, the signal, the time
  std::vector<ProbeEntry> findings;
  std::vector<std::string> notes;
  double seconds = 0.0;
};

struct ProbeResult {
  std::vector<ProbeCase> cases;
  std::size_t findings() const;
};

// Runs every case, each in a child process: forked on POSIX, this program
// started again on Windows.
ProbeResult run_probe(const Library& library, const ProbeOptions& options);

// The findings of one kind: how many, and the first case that has one.
struct FindingKind {
  std::string kind;
  std::size_t count = 0;
  std::string first_case, first_text;
};
// The kinds found, in the order their first cases ran.
std::vector<FindingKind> finding_kinds(const ProbeResult& result);

// The table of findings, a line per kind, and the information; writes probe.json into the
// output folder and returns its path.
void print_probe(const ProbeResult& result, const Library& library, const ProbeOptions& options, std::ostream& out);
std::string write_probe_json(const ProbeResult& result, const Library& library, const ProbeOptions& options);

} // namespace soillab
