// A probe case's report to the run that watches it: a pipe from a forked
// child on Linux, a file that outlives the case's process on Windows.
#pragma once

#include <string>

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

} // namespace soillab::probing
