// What the exception that ended a job means, for both faces: the command
// line turns it into an exit status and a line, the Python module into an
// exception class. Bad input, a failure, an abort and an interrupt are ours;
// anything else (a std::logic_error, an exception of another library) is a
// fault of soillab's own and is never taken for bad input.
#pragma once

#include <exception>
#include <string>

namespace soillab {

enum class Outcome {
  BadInput,     // InputError
  Failed,       // FitFailure
  Aborted,      // ModelAbort: the model set AbortFlag
  LibraryFault, // LibraryFault: the library returned what no model may
  Interrupted,  // ReadInterrupted, FitInterrupted: SIGINT or SIGTERM arrived
  OutOfMemory,  // std::bad_alloc
  Internal,     // anything else: a bug
};

// The outcome of the exception thrown.
Outcome outcome_of(const std::exception_ptr& thrown);

// The exception's what(), or a text saying it has none.
std::string what_of(const std::exception_ptr& thrown);

// The line the command line leaves on standard error for it, after
// "soillab: ": a fit's failure and interrupt say that it was the fit, an
// internal error asks to be reported.
std::string ending_line(const std::exception_ptr& thrown);

// The command line's exit status for it: 130 or 143 for an interrupt, as
// the signal that arrived would have given.
int exit_status(Outcome outcome);

} // namespace soillab
