// Keeping the diagnostic log from being replaced while another process
// writes it. On Windows the C runtime opens files without delete sharing, so
// deleting a log that another process holds open fails by itself. A POSIX
// system deletes it regardless, so the native build marks its open log with
// an advisory lock and checks for that mark before it replaces a file.
#pragma once

#include <cstdio>

namespace soil {

// True when another process (or another open of the file) holds the mark.
bool held_elsewhere(std::FILE* file);
// Marks an open log as held until it is closed.
void hold(std::FILE* file);

} // namespace soil
