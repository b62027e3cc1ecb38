// The marks of library calls and the handlers that read them. Everything a
// handler touches is fixed in advance (texts owned by the caller, integers,
// the list of temporaries), and it writes with write(2) alone.
#include "base/library_call.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#else
#include <io.h>
#include <windows.h>
#endif

#include "base/errors.h"
#include "base/temporaries.h"

namespace soillab {
namespace {

// This thread's call: a fatal signal is handled on the thread that caused
// it, and exit() runs its handlers on the thread that called it.
thread_local const char* t_library = nullptr;
thread_local const char* t_task = nullptr;
thread_local int t_step = 0;

std::atomic<bool> g_guarded{false};
#if !defined(_WIN32)
// The guarded process: a helper a library forks inherits the marks of the
// call it forked in, and must not end as soillab, nor remove its files.
std::atomic<pid_t> g_guarded_process{0};
#endif

bool guarded_here() noexcept {
#if defined(_WIN32)
  return g_guarded.load() && t_task;
#else
  return g_guarded.load() && t_task && getpid() == g_guarded_process.load();
#endif
}

constexpr int kSignalStatusBase = 128;
// An exit handler outside glibc is not told the status exit() was given.
constexpr int kUnknownStatus = -1;
// Threads that may call exit() in a library call at the same moment.
constexpr int kExitHandlerCopies = 256;

void put(const char* text) noexcept {
  if (!text) return;
  std::size_t left = std::strlen(text);
  while (left > 0) {
#if defined(_WIN32)
    const int n = _write(2, text, static_cast<unsigned>(left));
#else
    const ssize_t n = write(2, text, left);
#endif
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void put_number(int value) noexcept {
  char digits[16];
  int n = 0;
  unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0 && n < 15);
  char text[18];
  int k = 0;
  if (value < 0) text[k++] = '-';
  while (n > 0) text[k++] = digits[--n];
  text[k] = '\0';
  put(text);
}

const char* signal_name(int signal) noexcept {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#if !defined(_WIN32)
    case SIGBUS: return "SIGBUS";
#endif
    default: return "a signal";
  }
}

// "'LIB'": the library as the user named it.
void put_library(const char* library) noexcept {
  put("'");
  put(library ? library : "?");
  put("'");
}

// " in TASK, step N": the call the library did not return from.
void put_where(const char* task, int step) noexcept {
  put(" in ");
  put(task ? task : "a call");
  if (step == kNoStep) return;
  put(", step ");
  put_number(step);
}

void put_ending() noexcept { put(": the run did not finish; its temporary files were removed\n"); }

// Set by the first thread that ends the process: another that meets a
// fault at the same moment waits for the end instead of saying it twice,
// or ending the process with the library's own status meanwhile.
std::atomic<bool> g_ending{false};

[[noreturn]] void wait_for_the_end() noexcept {
  for (;;) {
#if defined(_WIN32)
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

[[noreturn]] void end_on_fault(const char* what, int status_or_signal, bool is_signal) noexcept {
  if (g_ending.exchange(true)) wait_for_the_end();
  put("soillab: the library ");
  put_library(t_library);
  put(" ");
  put(what);
  put(" (");
  if (is_signal) {
    put(signal_name(status_or_signal));
  } else if (status_or_signal == kUnknownStatus) {
    put("exit()");
  } else {
    put("exit status ");
    put_number(status_or_signal);
  }
  put(")");
  put_where(t_task, t_step);
  put_ending();
  remove_noted_temporaries();
  std::_Exit(kExitLibraryFault);
}

#if !defined(_WIN32)
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kLargestSignal = 64;

// The handlers there were before (the default, or Python's faulthandler),
// for a fault that is not the library's.
struct sigaction g_before[kLargestSignal + 1];

void on_fatal_signal(int signal) {
  if (guarded_here()) end_on_fault("crashed", signal, true);
  // A fault of soillab's own: its temporaries go too, then the signal
  // takes its course as it would have without the guard.
  if (getpid() == g_guarded_process.load()) remove_noted_temporaries();
  sigaction(signal, &g_before[signal], nullptr);
  raise(signal);
}

// glibc hands an exit handler the status exit() was given.
#if defined(__GLIBC__)
void on_exit_during_call(int status, void*) {
  if (guarded_here()) end_on_fault("ended the process", status, false);
}
#else
void on_exit_during_call() {
  if (guarded_here()) end_on_fault("ended the process", kUnknownStatus, false);
}
#endif

// Room for the handler when the fault is a stack overflow in the library.
void alternate_stack() {
  static char stack[1 << 16];
  stack_t s{};
  s.ss_sp = stack;
  s.ss_size = sizeof stack;
  sigaltstack(&s, nullptr);
}
#else
void on_exit_during_call() {
  if (guarded_here()) end_on_fault("ended the process", kUnknownStatus, false);
}
#endif

} // namespace

void guard_library_calls() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
#if !defined(_WIN32)
  alternate_stack();
  for (int signal : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &g_before[signal]);
  }
  // exit() runs each handler once, in one thread: a second thread that
  // calls exit() meanwhile runs the next, or, with none left, ends the
  // process with the library's status. One copy per thread that may.
  for (int copy = 0; copy < kExitHandlerCopies; ++copy) {
#if defined(__GLIBC__)
    on_exit(on_exit_during_call, nullptr);
#else
    std::atexit(on_exit_during_call);
#endif
  }
#else
  for (int copy = 0; copy < kExitHandlerCopies; ++copy) std::atexit(on_exit_during_call);
#endif
#if !defined(_WIN32)
  g_guarded_process.store(getpid());
#endif
  g_guarded.store(true);
}

void unguard_library_calls() noexcept { g_guarded.store(false); }

LibraryCall::LibraryCall(const char* library, const char* task, int step) noexcept
    : outer_library_(t_library), outer_task_(t_task), outer_step_(t_step) {
  t_library = library;
  t_step = step;
  t_task = task;
}

LibraryCall::~LibraryCall() {
  t_task = outer_task_;
  t_library = outer_library_;
  t_step = outer_step_;
}

bool in_library_call() noexcept { return t_task != nullptr; }

void end_on_interrupt(int signal) noexcept {
#if !defined(_WIN32)
  if (getpid() != g_guarded_process.load()) std::_Exit(kSignalStatusBase + signal);
#endif
  if (g_ending.exchange(true)) wait_for_the_end();
  put("soillab: ");
  put(signal_name(signal));
  if (t_task) {
    put(" while the library ");
    put_library(t_library);
    put(" had not returned");
    put_where(t_task, t_step);
  } else {
    put(" again before the run stopped on the first");
  }
  put_ending();
  remove_noted_temporaries();
  std::_Exit(kSignalStatusBase + signal);
}

} // namespace soillab
