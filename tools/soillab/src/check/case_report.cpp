// One report line written whole, on either system.
#include "check/case_report.h"

#include <algorithm>
#include <cstddef>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace soillab::probing {

namespace {

// Bytes written of the n asked for, or <= 0 once the other end is gone.
std::ptrdiff_t write_some(int fd, const char* p, std::size_t n) {
#if defined(_WIN32)
  return _write(fd, p, static_cast<unsigned>(n));
#else
  return ::write(fd, p, n);
#endif
}

} // namespace

void Report::line(const std::string& tag, const std::string& text) const {
  std::string l = tag + " " + text;
  std::replace(l.begin(), l.end(), '\n', ' ');
  l += '\n';
  const char* p = l.data();
  std::size_t left = l.size();
  while (left > 0) {
    const std::ptrdiff_t n = write_some(fd_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

} // namespace soillab::probing
