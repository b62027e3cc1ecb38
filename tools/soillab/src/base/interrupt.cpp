// The interrupt flag: a signal handler that only records the signal, and
// the queries a long computation makes of it between steps, with the exit
// status the signal gives.
#include "base/interrupt.h"

#include <csignal>

#include "base/library_call.h"

namespace soillab {
namespace {

// Written by the handler, read between steps: the one kind of object a
// signal handler may portably store into.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_end_in_call = 0;

constexpr int kSignalStatusBase = 128;

// std::signal rather than sigaction: the Windows C runtime has it too, and
// runs it for Ctrl-C (SIGTERM is never raised there, but is caught the same).
void on_interrupt(int signal) {
  if (g_signal != 0 || (g_end_in_call != 0 && in_library_call())) end_on_interrupt(signal);
  g_signal = signal;
}

} // namespace

void catch_interrupts(bool end_in_library_call) {
  g_end_in_call = end_in_library_call ? 1 : 0;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
}

bool stop_requested() { return g_signal != 0; }

const char* stop_signal_name() {
  switch (g_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
  }
}

int interrupt_exit_status() { return g_signal == 0 ? 0 : kSignalStatusBase + g_signal; }

} // namespace soillab
