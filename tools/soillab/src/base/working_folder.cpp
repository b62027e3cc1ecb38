// The held folder as a descriptor: it stays the same folder whatever is
// renamed, and going back to it is one system call.
#include "base/working_folder.h"

#include <atomic>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace soillab {
namespace {

std::atomic<int> g_held{-1};

} // namespace

void hold_working_folder() {
#if !defined(_WIN32)
  if (g_held.load() >= 0) return;
  g_held.store(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#endif
}

HeldWorkingFolder::HeldWorkingFolder() {
#if !defined(_WIN32)
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int none = -1;
  holds_ = fd >= 0 && g_held.compare_exchange_strong(none, fd);
  if (!holds_ && fd >= 0) close(fd);
#endif
}

HeldWorkingFolder::~HeldWorkingFolder() {
#if !defined(_WIN32)
  if (!holds_) return;
  restore_working_folder();
  close(g_held.exchange(-1));
#endif
}

void restore_working_folder() noexcept {
#if !defined(_WIN32)
  const int fd = g_held.load();
  if (fd >= 0) static_cast<void>(fchdir(fd));
#endif
}

} // namespace soillab
