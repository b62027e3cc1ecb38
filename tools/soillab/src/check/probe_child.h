// A probe case's child process: the body runs in a fork with its standard
// output and error in a file, reporting line by line through a pipe; the
// parent reads the report until the child ends or its time is up, and
// says how it ended (completed, exit, signal, hang). Linux only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/case_report.h"

namespace soillab::probing {

// How a child ended, and what it reported.
struct ChildEnd {
  std::vector<std::pair<std::string, std::string>> lines; // tag, text
  std::string outcome, detail, output;
  double seconds = 0.0;
};

// A file of this run's own for the children's standard output and error:
// created new under a private name in dir (never through a link planted
// there), emptied for each case, removed when the run is done.
class OutputFile {
 public:
  explicit OutputFile(const std::string& dir);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Runs body in a child, in a process group of its own, with its standard
// output and error in output (its first line is kept in output); the
// parent reads the child's report until the child ends or time_limit
// seconds are up. The case ends with the child, not with the pipe, which a
// helper process it left may hold open; whatever is left of its group is
// ended then.
ChildEnd run_in_child(const std::function<void(const Report&)>& body, double time_limit, const OutputFile& output);

} // namespace soillab::probing
