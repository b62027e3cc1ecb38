// Interrupts (SIGINT, SIGTERM) that end a long computation in order: the
// signal only sets a flag, and the computation looks at it between steps,
// keeps what it has computed, unloads the library (which completes its log)
// and exits with the status the signal would have given.
#pragma once

namespace soillab {

// From now on SIGINT and SIGTERM set the flag instead of ending the process.
void catch_interrupts();

// Whether one of them has arrived since.
bool stop_requested();

// "SIGINT" or "SIGTERM", whichever arrived last; empty when none did.
const char* stop_signal_name();

// The status a shell reports for a process that signal ended, 128 plus its
// number: 130 after SIGINT, 143 after SIGTERM; 0 when none arrived.
int interrupt_exit_status();

} // namespace soillab
