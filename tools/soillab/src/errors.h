// The three ways a soillab command ends early, each with its exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace soillab {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // a check failed, a stage failed part-way, a replay differs
constexpr int kExitBadInput = 2;  // the command, its files or its library are unusable
constexpr int kExitAborted = 3;   // the model set AbortFlag

// Bad input: the message is printed as one line and the command exits with 2.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The model asked the host to abort (AbortFlag = 1); it has shown its own message.
struct ModelAbort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

} // namespace soillab
