// The built soillab program run as a user runs it, through a shell, for
// the tests of its exit statuses, messages and files.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace soillab_test {

struct Outcome {
  int status = -1;
  std::string output; // standard error, and standard output unless discarded
};

// program: a copy of soillab elsewhere (an installed layout); dir: the
// folder to run in, when not this one.
inline Outcome run_program(const std::string& program, const std::string& arguments, bool keep_stdout = false,
                           const std::string& dir = "") {
  const std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") + "'" + program + "' " + arguments +
                              (keep_stdout ? " 2>&1" : " 2>&1 >/dev/null");
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) o.output.append(buffer, n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

inline Outcome run(const std::string& arguments, bool keep_stdout = false, const std::string& dir = "") {
  return run_program(SOILLAB_EXE, arguments, keep_stdout, dir);
}

} // namespace soillab_test
