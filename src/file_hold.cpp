#include "file_hold.h"

#if !defined(_WIN32)
#include <sys/file.h>

#include <cerrno>
#endif

namespace soil {

#if defined(_WIN32)

bool held_elsewhere(std::FILE* /*file*/) { return false; }
void hold(std::FILE* /*file*/) {}

#else

// flock locks belong to the open file description: a second open of the
// same file, even in this process, sees the first one's lock. A probe that
// gets the lock releases it again when it is closed.
bool held_elsewhere(std::FILE* file) {
  const int saved = errno;
  const bool held = ::flock(fileno(file), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  errno = saved;
  return held;
}

void hold(std::FILE* file) {
  const int saved = errno;
  (void)::flock(fileno(file), LOCK_EX | LOCK_NB);
  errno = saved;
}

#endif

} // namespace soil
