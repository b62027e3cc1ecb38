// A call into a loaded library, marked while it runs: a fatal signal or an
// exit() during it ends the process with a fixed message naming the
// library, the task and the step, the temporaries removed and the status of
// a library fault (kExitLibraryFault), so that a run the library broke off
// never looks finished or successful.
#pragma once

namespace soillab {

// From now on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exit
// during a marked call ends the process as above; outside a marked call
// the handler there was before acts. Once per process (the command line's
// main, the Python module's import); later calls do nothing.
void guard_library_calls();
// Undoes it in a forked child that runs a library on its own (the probe's
// cases), where a crash or an exit is what the parent wants to see.
void unguard_library_calls() noexcept;

// The step of a call that is not one of a test's (loading, the catalogue).
inline constexpr int kNoStep = -1;

// Marks this thread's call of task (its name, as the protocol has it) at
// step into the library named library, until destroyed. The texts must
// outlive the call: they are read, never copied, by a signal handler.
class LibraryCall {
 public:
  LibraryCall(const char* library, const char* task, int step) noexcept;
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  const char* outer_library_;
  const char* outer_task_;
  int outer_step_;
};

// Whether this thread is inside a marked call. Async-signal-safe.
bool in_library_call() noexcept;

// Ends the process on signal (SIGINT, SIGTERM) that the run cannot wait
// for: a library call that has not returned, or a second interrupt before
// the run stopped on the first. The message names the call when this
// thread is in one; the temporaries are removed; the status is the one the
// signal gives (128 + its number). Async-signal-safe.
[[noreturn]] void end_on_interrupt(int signal) noexcept;

} // namespace soillab
