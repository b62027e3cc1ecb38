// The built soillab program run as a user runs it, through a shell, for
// the tests of its exit statuses, messages and files.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace soillab_test {

struct Outcome {
  int status = -1;
  std::string output; // standard error, and standard output unless discarded
};

// A run that takes longer than this hangs: it is killed, and its status is
// then timeout's 137, so that the test fails instead of waiting forever.
constexpr int kHangSeconds = 600;

// A shell command's standard output (and whatever it sends there) and status.
inline Outcome run_shell(const std::string& command) {
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) o.output.append(buffer, n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// program: soillab, or a copy of it elsewhere (an installed layout); dir:
// the folder to run in, when not this one; seconds: how long it may take.
inline Outcome run_program(const std::string& program, const std::string& arguments, bool keep_stdout = false,
                           const std::string& dir = "", int seconds = kHangSeconds) {
  return run_shell((dir.empty() ? "" : "cd '" + dir + "' && ") + "timeout -s KILL " + std::to_string(seconds) + " '" +
                   program + "' " + arguments + (keep_stdout ? " 2>&1" : " 2>&1 >/dev/null"));
}

inline Outcome run(const std::string& arguments, bool keep_stdout = false, const std::string& dir = "",
                   int seconds = kHangSeconds) {
  return run_program(SOILLAB_EXE, arguments, keep_stdout, dir, seconds);
}

// A run whose files may grow to blocks of 512 bytes each at most (the
// shell's ulimit -f), SIGXFSZ ignored: a write beyond fails as on a full
// disk, whoever runs the test. Standard error only.
inline Outcome run_with_file_limit(const std::string& arguments, int blocks) {
  return run_shell("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; timeout -s KILL " +
                   std::to_string(kHangSeconds) + " '" + SOILLAB_EXE + "' " + arguments + " 2>&1 >/dev/null");
}

// A soillab CSV by its columns, each under its name without the unit ("p'"
// for "p' [kPa]"); empty when the file cannot be read.
inline std::map<std::string, std::vector<double>> read_csv_columns(const std::string& file) {
  std::ifstream in(file);
  std::string line, cell;
  std::vector<std::string> names;
  std::getline(in, line);
  for (std::istringstream header(line); std::getline(header, cell, ',');)
    names.push_back(cell.substr(0, cell.find(" [")));
  std::map<std::string, std::vector<double>> columns;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    for (std::size_t k = 0; k < names.size() && std::getline(row, cell, ','); ++k)
      columns[names[k]].push_back(std::stod(cell));
  }
  return columns;
}

} // namespace soillab_test
