// A probe case in a process of its own on Windows: the plan of the
// campaign in a file, this program started again for each case, its report
// read from a file after it ended, crashed or ran out of time.
#if defined(_WIN32)
#include "check/probe_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/process.h"
#include "base/temporaries.h"
#include "check/probe_cases.h"
#include "check/probe_session.h"

namespace soillab::probing {

namespace {

// Together with the wait below, this bounds the pauses at 40 times 50 ms, 2 s for each file.
constexpr int kRemoveTries = 40;
constexpr DWORD kRemoveWaitMs = 50;
constexpr unsigned long kExceptionCodes = 0xC0000000UL; // exit codes from here on are exceptions

std::string exception_name(unsigned long code) {
  switch (code) {
    case 0xC0000005UL: return "access violation";
    case 0xC00000FDUL: return "stack overflow";
    case 0xC0000094UL: return "integer division by zero";
    case 0xC000001DUL: return "illegal instruction";
    case 0xC0000409UL: return "stack buffer overrun";
    case 0xC0000374UL: return "heap corruption";
    default: return "exception";
  }
}

// Padded to eight digits, so 5 gives 0x00000005. The width holds for the next item written only,
// which is why it is set after the prefix.
std::string hex(unsigned long code) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << code;
  return s.str();
}

} // namespace

// The plan carries the options to the child, the report brings its lines back, and the output file
// takes what it prints. write_plan must come before the first run, as the child parses the plan on
// starting.
CaseFiles::CaseFiles(const std::string& dir)
    : plan_(temporary_name(dir + "/probe.case-plan")),
      report_(temporary_name(dir + "/probe.case-report")),
      output_(temporary_name(dir + "/probe.case-output")) {}

CaseFiles::~CaseFiles() {
  // The system may hold a file of an ended process a moment longer, and
  // delete it only once that is closed: tried again until it is gone.
  for (const std::string* file : {&plan_, &report_, &output_}) {
    // The test is whether the name still exists, not what remove returned. A file that was never
    // created ends the loop at once.
    for (int k = 0; k < kRemoveTries && GetFileAttributesA(file->c_str()) != INVALID_FILE_ATTRIBUTES; ++k) {
      std::remove(file->c_str());
      if (GetFileAttributesA(file->c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(kRemoveWaitMs);
    }
    forget_temporary(*file);
  }
}

void CaseFiles::write_plan(const Library& library, const ProbeOptions& o, int n_stat, int n_models) const {
  // probe_case_main reads these keys back under the same names, so a key must be changed in both
  // places.
  nlohmann::json j;
  j["library"] = library.path();
  j["model"] = o.model;
  j["props"] = std::vector<double>(o.props.begin(), o.props.end());
  j["param_names"] = o.param_names;
  j["p0"] = o.p0;
  j["time_limit"] = o.time_limit;
  j["threads"] = o.threads;
  j["reentrant"] = o.reentrant;
  j["log_dir"] = o.log_dir;
  j["n_stat"] = n_stat;
  j["n_models"] = n_models;
  std::ofstream out(plan_, std::ios::binary | std::ios::trunc);
  out << j.dump();
  // Flushing here brings out a failed open or a full disk before a child is started on an
  // incomplete plan.
  if (!out.flush()) throw InputError("cannot write the probe's plan of its cases, " + plan_);
}

ChildEnd CaseFiles::run(int index, double time_limit) const {
  const auto started = std::chrono::steady_clock::now();
  // The plan, the index and the report reach probe_case_main as its three arguments, in this
  // order.
  const LimitedEnd ended =
      run_limited(own_program(), {kProbeCaseArgument, plan_, std::to_string(index), report_}, output_, time_limit);
  ChildEnd end;
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!ended.started) throw std::runtime_error("cannot start a process for a probe case");
  std::ifstream in(report_, std::ios::binary);
  std::string line;
  bool completed = false;
  while (std::getline(in, line)) {
    // Split at the first space only, so the text keeps its own spaces. A line without a space is
    // all tag, with empty text.
    const std::size_t space = line.find(' ');
    const std::string tag = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    // The child writes END after the case body has returned, so its absence shows that the process
    // ended earlier.
    if (tag == "END") completed = true;
    end.lines.emplace_back(tag, rest);
  }
  in.close();
  std::ifstream out_in(output_, std::ios::binary);
  std::getline(out_in, end.output);
  // The file is read in binary, which leaves the carriage return of a Windows line end in place.
  if (!end.output.empty() && end.output.back() == '\r') end.output.pop_back();
  out_in.close();
  // The time limit is tested first, since the exit code of a process stopped for it says nothing
  // about the case. Exception codes come next, then a missing END.
  if (ended.timed_out) {
    end.outcome = "hang";
    std::ostringstream d;
    d << "no end after " << std::setprecision(3) << time_limit << " s";
    end.detail = d.str();
  } else if (ended.code >= kExceptionCodes) {
    end.outcome = "signal";
    end.detail = "exception " + hex(ended.code) + " (" + exception_name(ended.code) + ")";
  } else if (!completed) {
    // Even status 0 lands here when END is missing, as when the library itself calls exit(0).
    end.outcome = "exit";
    end.detail = "exit status " + std::to_string(ended.code);
  } else {
    end.outcome = "completed";
  }
  return end;
}

void probe_case_main(const std::vector<std::string>& args) {
  // A fault ends this process with its code, no dialog waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Every path out of this function is _Exit, so no destructors or exit handlers run, and a fault
  // in the library's own cleanup cannot change the result of the case.
  if (args.size() != 3) std::_Exit(kExitBadInput);
  // Emptied on opening, because run passes the same report path for each index.
  const int fd = _open(args[2].c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) std::_Exit(kExitBadInput);
  // Made before the try block so that the handler can still report why the case did not run.
  const Report report(fd);
  try {
    std::ifstream in(args[0], std::ios::binary);
    const nlohmann::json j = nlohmann::json::parse(in);
    ProbeOptions o;
    o.model = j["model"];
    const std::vector<double> props = j["props"];
    // Bounded by the shorter of the two; parameters the plan does not hold keep their defaults.
    std::copy_n(props.begin(), std::min(props.size(), o.props.size()), o.props.begin());
    o.param_names = j["param_names"].get<std::vector<std::string>>();
    o.p0 = j["p0"];
    o.time_limit = j["time_limit"];
    o.threads = j["threads"];
    o.reentrant = j["reentrant"];
    o.log_dir = j["log_dir"];
    const int n_stat = j["n_stat"], n_models = j["n_models"];
    const int index = std::stoi(args[1]);
    const Library library(j["library"].get<std::string>());
    PlannedCase planned = index == kStateCountCase ? state_count_case()
                          : index == kThreadsCase  ? threads_case(library.entry(), o, n_stat)
                                                   : PlannedCase{};
    // An index from 0 up picks from the list of cases, which is built anew here from the plan. It
    // names the same case in parent and child only while cases gives the same order for the same
    // options.
    if (index >= 0) {
      std::vector<PlannedCase> all = cases(o, n_stat, n_models);
      if (index >= static_cast<int>(all.size())) std::_Exit(kExitBadInput);
      planned = std::move(all[static_cast<std::size_t>(index)]);
    }
    // The state count case gets no state variables, so StateVar is all guard and any write to it
    // there is reported as past the end.
    Session session(library.entry(), o, index == kStateCountCase ? 0 : n_stat, report);
    planned.run(session, report);
  } catch (const std::exception& e) {
    // No END follows, so run sees an early exit, with this note among the lines to explain it.
    report.line("NOTE", std::string("the case's process could not run it: ") + e.what());
    std::_Exit(kExitInternal);
  }
  report.line("END", "");
  std::_Exit(0);
}

} // namespace soillab::probing

#endif
