// The temporary files this process has made and not yet renamed into place
// or removed: the one list that a process ending on a library's crash, exit
// or hang empties, so that it leaves no debris.
#pragma once

#include <string>

namespace soillab {

// Records a temporary file's name (made absolute, so that a later change of
// folder does not change its meaning). At most kNotedTemporaries at once;
// a name beyond them is not recorded.
void note_temporary(const std::string& path);
// Takes the name off the list: the file was renamed into place or removed.
void forget_temporary(const std::string& path);
// Removes every file on the list. Async-signal-safe: a signal handler and
// an exit handler call it.
void remove_noted_temporaries() noexcept;

inline constexpr int kNotedTemporaries = 256;

} // namespace soillab
