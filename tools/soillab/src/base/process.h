// Running a helper program (gnuplot) without a command interpreter: the
// arguments reach it as they are, so no character of a file or folder name
// can be read as a command.
#pragma once

#include <string>
#include <vector>

namespace soillab {

// This process's number, as the system gives it.
unsigned long process_id();

// Whether PROGRAM --version runs and ends with status 0.
bool program_available(const std::string& program);

// Runs program with args in the folder dir (this folder when empty),
// standard input empty, standard output and error written to errors_path;
// true when it ends with status 0.
bool run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 const std::string& errors_path);

#if defined(_WIN32)
// How a program run with a time limit ended: its exit code (an exception's
// code, 0xC0000005 and the like, for one that crashed), or its time up.
struct LimitedEnd {
  bool started = false, timed_out = false;
  unsigned long code = 0;
};
// Runs program with args, standard input empty, standard output and error
// written to output_path (made anew), no window and no crash dialog; ends
// it when seconds are up.
LimitedEnd run_limited(const std::string& program, const std::vector<std::string>& args, const std::string& output_path,
                       double seconds);
// The file of this program, as the system started it.
std::string own_program();
#endif

} // namespace soillab
