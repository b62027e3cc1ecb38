// Interrupts (SIGINT, SIGTERM) that end a long computation in order: the
// signal only sets a flag, and the computation looks at it between steps,
// keeps what it has computed, unloads the library (which completes its log)
// and exits with the status the signal would have given.
#pragma once

namespace soillab {

// From now on SIGINT and SIGTERM set the flag instead of ending the process.
// A second one before the run stopped ends it at once (a library call that
// does not return can only be left so), the temporaries removed, with the
// signal's status. A command with nothing to keep (end_in_library_call)
// ends on the first one that arrives during a library call.
void catch_interrupts(bool end_in_library_call = false);

// Whether one of them has arrived since.
bool stop_requested();

// "SIGINT" or "SIGTERM", whichever arrived last; empty when none did.
const char* stop_signal_name();

// The status a shell reports for a process that signal ended, 128 plus its
// number: 130 after SIGINT, 143 after SIGTERM; 0 when none arrived.
int interrupt_exit_status();

} // namespace soillab
