// The progress line of a long test, redrawn on standard error when it is a
// terminal.
#include "io/progress.h"

#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/numbers.h"

namespace soillab {
namespace {

// Redrawn some five times a second: often enough to look alive, seldom
// enough to cost nothing beside the steps.
constexpr std::chrono::milliseconds kRedraw(200);

} // namespace

bool standard_error_is_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

Progress::Progress(std::ostream& out, bool shown, long long total_steps, std::chrono::milliseconds delay)
    : out_(out), shown_(shown), total_(total_steps), delay_(delay), start_(Clock::now()), next_(start_ + delay) {}

Progress::~Progress() { finish(); }

void Progress::step(long long done, int stage) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kRedraw;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  std::ostringstream line;
  line << "soillab: step " << done << " of " << total_ << " (" << std::fixed << std::setprecision(1)
       << (total_ > 0 ? kPercent * static_cast<double>(done) / static_cast<double>(total_) : kPercent) << " %), stage "
       << stage << ", " << seconds << " s";
  const std::string text = line.str();
  out_ << '\r' << text << std::string(width_ > text.size() ? width_ - text.size() : 0, ' ') << std::flush;
  width_ = text.size();
}

void Progress::finish() {
  if (width_ == 0) return;
  out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

} // namespace soillab
