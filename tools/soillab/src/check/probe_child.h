// A probe case's child process: the body runs in a fork with its standard
// output and error in a file, reporting line by line through a pipe; the
// parent reads the report until the child ends or its time is up, and
// says how it ended (completed, exit, signal, hang). Linux only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace soillab::probing {

// Streams a child's report to its parent, line by line, as it happens: what
// came before a crash survives it.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  void line(const std::string& tag, const std::string& text) const;

 private:
  int fd_;
};

// How a child ended, and what it reported.
struct ChildEnd {
  std::vector<std::pair<std::string, std::string>> lines; // tag, text
  std::string outcome, detail, output;
  double seconds = 0.0;
};

// Runs body in a child with its standard output and error in output_file
// (its first line is kept in output, and the file removed); the parent
// reads the child's report until it ends or time_limit seconds are up.
ChildEnd run_in_child(const std::function<void(const Report&)>& body, double time_limit,
                      const std::string& output_file);

} // namespace soillab::probing
