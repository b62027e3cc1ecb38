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

// A run that takes longer than this hangs: it is killed, and its status is
// then timeout's 137, so that the test fails instead of waiting forever.
constexpr int kHangSeconds = 600;

// dir: the folder to run in, when not this one; seconds: how long it may take.
inline Outcome run(const std::string& arguments, bool keep_stdout = false, const std::string& dir = "",
                   int seconds = kHangSeconds) {
  const std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") + "timeout -s KILL " +
                              std::to_string(seconds) + " '" + SOILLAB_EXE + "' " + arguments +
                              (keep_stdout ? " 2>&1" : " 2>&1 >/dev/null");
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) o.output.append(buffer, n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

} // namespace soillab_test
