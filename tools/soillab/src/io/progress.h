// A progress line for a long test on a terminal: standard error only, and
// only when it is a terminal, so that pipes, logs and scripts get nothing.
#pragma once

#include <chrono>
#include <iosfwd>

namespace soillab {

// Whether standard error is a terminal a person watches.
bool standard_error_is_terminal();

class Progress {
 public:
  // A run shorter than delay shows nothing; once past it the line is
  // redrawn every so often. shown false: nothing ever.
  Progress(std::ostream& out, bool shown, long long total_steps,
           std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void step(long long done, int stage);
  // Clears the line, so that what follows starts on a clean one.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  bool shown_;
  long long total_;
  std::chrono::milliseconds delay_;
  Clock::time_point start_, next_;
  std::size_t width_ = 0; // of the line drawn last
};

} // namespace soillab
