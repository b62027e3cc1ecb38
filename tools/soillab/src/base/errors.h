// The ways a soillab command ends early, each with its exit status.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace soillab {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a check failed, a stage failed part-way, a replay differs
constexpr int kExitBadInput = 2; // the command, its files or its library are unusable
constexpr int kExitAborted = 3;  // the model set AbortFlag
constexpr int kExitInternal = 4; // a fault of soillab's own (a bug): please report it
// A fault of the library itself: it crashed, ended the process, hung until
// it was ended, or returned a matrix or a result that is not finite.
constexpr int kExitLibraryFault = 5;

// Bad input: the message is printed as one line and the command exits with 2.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The model asked the host to abort (AbortFlag = 1); it has shown its own message.
struct ModelAbort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The library returned what no model may (a matrix that is not finite);
// the message names the task and the step.
struct LibraryFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Text from a file or the command line as it goes into a one-line message:
// a control character, code 0 among them, is written as \u00XX, so that the
// message is neither cut at a code 0 nor broken across lines.
inline std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace soillab
