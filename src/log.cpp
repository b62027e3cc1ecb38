// The diagnostic log: opening "korbex" (or a numbered name), its writers
// with their line layouts, and the stop path. Relies on field_format for
// the fields of the layouts, on file_hold for the mark on an open log, and
// on the flavour.
#include "log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "field_format.h"
#include "file_hold.h"
#include "flavour.h"

namespace soil {

// ---- Diagnostic log ------------------------------------------------------

std::atomic<int> iounit{0};

namespace {

constexpr std::size_t kLogBufferSize = 4096;
constexpr std::size_t kLineBufferSize = 512;
constexpr int kNameAttempts = 10;
constexpr char kLogBaseName[] = "korbex";
constexpr unsigned kLowByteMask = 0xFFu;

// The log's state: the open file, its name and its stdio buffer.
std::FILE* g_log = nullptr;
char g_log_name[kLogNameLength + 1] = {};
char g_log_buffer[kLogBufferSize];
bool g_failure_reported = false;

// The library never closes the log itself; it is closed when the library is
// unloaded (or the process ends). Closing it here, while the buffer above
// still exists, writes out what is left: the C runtime's own flush at exit
// would come after an unloaded library's buffer is gone.
struct LogCloser {
  ~LogCloser() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
  }
} g_log_closer;
// Serialises whole writer calls so lines from different threads never
// interleave. A spin lock: std::mutex would pull a threads DLL into the
// Windows build.
std::atomic_flag g_log_lock = ATOMIC_FLAG_INIT;

class LogLock {
 public:
  LogLock() {
    while (g_log_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~LogLock() { g_log_lock.clear(std::memory_order_release); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
};

// A line assembled in a fixed buffer; text past the buffer is passed on to
// the file in pieces, so long labels are not cut. A null file drops output.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* file) : file_(file) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void put(char c) {
    if (len_ == kLineBufferSize) spill();
    buf_[len_++] = c;
  }
  void put(std::string_view text) {
    for (const char c : text) put(c);
  }
  void put(const char* text, std::size_t n) { put(std::string_view(text, n)); }
  void end_line() {
    put('\n');
    spill();
  }

 private:
  void spill() {
    // Write errors on the log are ignored: diagnostics must not stop a run.
    if (file_ && len_ > 0) (void)std::fwrite(buf_, 1, len_, file_);
    len_ = 0;
  }

  std::FILE* file_;
  char buf_[kLineBufferSize];
  std::size_t len_ = 0;
};

// The file of a writer call, or null when the output is to be dropped.
std::FILE* log_for_unit(int unit) { return unit == kLogUnit ? g_log : nullptr; }

// Runs write(file) under the log lock when unit names an open log; a unit of
// 0 or less means "do not write" and takes no lock.
template <class Write>
void write_to_unit(const int& unit, Write write) {
  if (unit <= 0) return;
  LogLock lock;
  if (std::FILE* file = log_for_unit(unit)) write(file);
}

// Label length without trailing blanks.
std::size_t trimmed_length(std::string_view text) {
  std::size_t m = text.size();
  while (m > 0 && text[m - 1] == ' ') --m;
  return m;
}

void put_integer(LineWriter& line, int value) {
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  line.put(buf, static_cast<std::size_t>(res.ptr - buf));
}

void put_real(LineWriter& line, double value) {
  if (const char* text = non_finite_text(value)) {
    line.put(text);
    return;
  }
  // Shortest decimal form that reads back to the same double.
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  line.put(buf, static_cast<std::size_t>(res.ptr - buf));
}

void put_items(LineWriter& line, std::initializer_list<LogItem> items) {
  line.put(' ');
  bool first = true;
  for (const LogItem& item : items) {
    if (!first) line.put(' ');
    first = false;
    switch (item.kind) {
      case LogItem::Kind::Text: line.put(item.text); break;
      case LogItem::Kind::Integer: put_integer(line, item.integer); break;
      case LogItem::Kind::Real: put_real(line, item.real); break;
    }
  }
}

void free_line_locked(std::FILE* file, std::initializer_list<LogItem> items) {
  LineWriter line(file);
  put_items(line, items);
  line.end_line();
}

void empty_line_locked(std::FILE* file) {
  LineWriter line(file);
  line.end_line();
}

// Value layouts: start columns (from 1) of the fields, and the field width
// (and decimals of E fields).
struct Layout {
  const int* starts;
  int per_line;
  int width;
  int decimals;
};
constexpr int kLayout1[] = {9, 20, 31, 43, 54, 65};
constexpr int kLayout2[] = {3, 14, 25, 37, 48, 59};
constexpr int kLayout3[] = {2, 15, 28, 41, 54};
constexpr int kLayout4[] = {4, 8, 12, 16, 20, 27, 31, 35, 39, 43};
constexpr Layout kLabelValues{kLayout1, 6, 10, 3}; // E10.3
constexpr Layout kValuesOnly{kLayout2, 6, 10, 3};  // E10.3
constexpr Layout kFiveReals{kLayout3, 5, 12, 5};   // E12.5
constexpr Layout kTenIntegers{kLayout4, 10, 4, 0}; // I4
constexpr int kLeadWidth = 8;                      // columns 1-8 of layout 1: label or row number
constexpr int kRowNumberWidth = 4;
constexpr std::string_view kBlankLead = "        "; // continuation lines, columns 1-8
constexpr int kLayoutLineChars = 80;                // longest layout line is 74 columns

// Reals go into E fields, integers into I fields.
void format_field(const Layout& layout, double value, char* out) {
  format_e_field(value, layout.width, layout.decimals, out);
}
void format_field(const Layout& layout, int value, char* out) { format_i_field(value, layout.width, out); }

// Writes the values in a layout, per_line to a line. `lead` (may be empty)
// goes into column 1 of the first line only. With n <= 0 and a lead, one
// line holding only the lead; with n <= 0 and no lead, nothing.
template <typename Value>
void layout_lines_locked(std::FILE* file, const Layout& layout, std::string_view lead, const Value* values, int n) {
  if (n <= 0) {
    if (!lead.empty()) {
      LineWriter line(file);
      line.put(lead);
      line.end_line();
    }
    return;
  }
  for (int first = 0; first < n; first += layout.per_line) {
    char buf[kLayoutLineChars];
    std::fill_n(buf, kLayoutLineChars, ' ');
    if (first == 0) {
      // Only the lead's first columns can show: the values start at a fixed
      // column and overwrite any (blank) rest of a short label.
      const std::size_t shown = std::min<std::size_t>(lead.size(), kLeadWidth);
      for (std::size_t c = 0; c < shown; ++c) buf[c] = lead[c];
    }
    const int count = std::min(layout.per_line, n - first);
    int end = 0;
    for (int k = 0; k < count; ++k) {
      const int col = layout.starts[k] - 1;
      format_field(layout, values[first + k], buf + col);
      end = col + layout.width;
    }
    LineWriter line(file);
    line.put(buf, static_cast<std::size_t>(end));
    line.end_line();
  }
}

} // namespace

void openlog(const int* OutputDir, const int& OutputDirLen) {
  LogLock lock;
  if (g_log) {
    std::fclose(g_log);
    g_log = nullptr;
  }
  g_log_name[0] = '\0';

  char dir[kLogNameLength];
  std::memset(dir, ' ', sizeof dir);
  const int n = std::clamp(OutputDirLen, 0, kLogNameLength);
  for (int k = 0; k < n; ++k) dir[k] = static_cast<char>(static_cast<unsigned>(OutputDir[k]) & kLowByteMask);

  // dir(1:n) // "korbex" // suffix, cut to 255 characters, trailing blanks
  // dropped.
  char name[kLogNameLength + 1];
  auto make_name = [&](char suffix) {
    std::size_t len = 0;
    auto add = [&](char c) {
      if (len < static_cast<std::size_t>(kLogNameLength)) name[len++] = c;
    };
    for (int k = 0; k < n; ++k) add(dir[k]);
    for (const char* p = kLogBaseName; *p; ++p) add(*p);
    if (suffix) add(suffix);
    while (len > 0 && name[len - 1] == ' ') --len;
    name[len] = '\0';
  };

  make_name('\0');
  bool found = false;
  int last_errno = 0;
  // A character of code 0 would end the file name early and could open and
  // delete some other file: no such name is usable.
  const bool usable = std::memchr(dir, '\0', static_cast<std::size_t>(n)) == nullptr;
  for (int k = 1; usable && k <= kNameAttempts; ++k) {
    // Probe: the name can be created and deleted, so no other process holds
    // it and an old log is discarded.
    errno = 0;
    if (std::FILE* probe = std::fopen(name, "ab")) {
      const bool held = held_elsewhere(probe);
      std::fclose(probe);
      errno = held ? EBUSY : 0;
      if (!held && std::remove(name) == 0) {
        found = true;
        break;
      }
    }
    last_errno = errno;
    if (k < kNameAttempts) make_name(static_cast<char>('0' + k));
  }

  if (found) {
    errno = 0;
    g_log = std::fopen(name, "w");
    last_errno = errno;
  }
  if (g_log) {
    hold(g_log);
    std::setvbuf(g_log, g_log_buffer, _IOFBF, kLogBufferSize);
    std::memcpy(g_log_name, name, sizeof name);
    return;
  }
  // The run goes on without a log; the writers drop their output.
  if (!g_failure_reported) {
    g_failure_reported = true;
    const char* reason = !usable      ? "the folder name holds a character of code 0"
                         : last_errno ? std::strerror(last_errno)
                                      : "unknown error";
    std::fprintf(stderr, "%s: the diagnostic log could not be created as \"%s\": %s\n", flavour.name, name, reason);
    std::fflush(stderr);
  }
}

std::string_view log_file_name() { return std::string_view(g_log_name); }

void wrival(const int& unit, std::string_view label, const double& value) {
  write_to_unit(unit, [&](std::FILE* file) { free_line_locked(file, {label, value}); });
}

void wriivl(const int& unit, std::string_view label, const int& value) {
  write_to_unit(unit, [&](std::FILE* file) { free_line_locked(file, {label, value}); });
}

namespace {

// A free-form line with the label, then the values in the layout; one empty
// line when there are none.
template <class Value>
void label_line_then_values_locked(std::FILE* file, const Layout& layout, std::string_view label, const Value* values,
                                   const int& n) {
  free_line_locked(file, {label});
  if (n <= 0) {
    empty_line_locked(file);
    return;
  }
  layout_lines_locked(file, layout, {}, values, n);
}

} // namespace

void wriivc(const int& unit, std::string_view label, const int* values, const int& n) {
  write_to_unit(unit, [&](std::FILE* file) { label_line_then_values_locked(file, kTenIntegers, label, values, n); });
}

namespace {

// A label of up to six characters leads the first line of values; a longer
// one gets a line of its own.
void label_and_values_locked(std::FILE* file, std::string_view label, const double* values, const int& n) {
  constexpr std::size_t kShortLabel = 6;
  if (trimmed_length(label) > kShortLabel) return label_line_then_values_locked(file, kValuesOnly, label, values, n);
  if (n <= 0) {
    LineWriter line(file);
    line.put(label);
    line.end_line();
    return;
  }
  layout_lines_locked(file, kLabelValues, label, values, n);
}

} // namespace

void wrivec(const int& unit, std::string_view label, const double* values, const int& n) {
  write_to_unit(unit, [&](std::FILE* file) { label_and_values_locked(file, label, values, n); });
}

void wrivec5(const int& unit, std::string_view label, const double* values, const int& n) {
  write_to_unit(unit, [&](std::FILE* file) { label_line_then_values_locked(file, kFiveReals, label, values, n); });
}

namespace {

// Label line, then each row under its I4 row number, six values a line.
void matrix_rows_locked(std::FILE* file, std::string_view label, const double* matrix, const int& ld, const int& nRows,
                        const int& nCols) {
  free_line_locked(file, {label});
  constexpr int kMaxCols = 6; // a row is copied to the stack one line at a time
  for (int i = 0; i < nRows; ++i) {
    char number[kRowNumberWidth];
    format_i_field(i + 1, kRowNumberWidth, number);
    const std::string_view lead(number, kRowNumberWidth);
    if (nCols <= 0) {
      layout_lines_locked<double>(file, kLabelValues, lead, nullptr, 0);
      continue;
    }
    // Row i is strided in storage: gather one line's values at a time.
    for (int first = 0; first < nCols; first += kMaxCols) {
      double row[kMaxCols];
      const int count = std::min(kMaxCols, nCols - first);
      for (int k = 0; k < count; ++k) row[k] = matrix[static_cast<std::ptrdiff_t>(first + k) * ld + i];
      layout_lines_locked(file, kLabelValues, first == 0 ? lead : kBlankLead, row, count);
    }
  }
}

} // namespace

void wrimat(const int& unit, std::string_view label, const double* matrix, const int& ld, const int& nRows,
            const int& nCols) {
  write_to_unit(unit, [&](std::FILE* file) { matrix_rows_locked(file, label, matrix, ld, nRows, nCols); });
}

void write_free_line(std::initializer_list<LogItem> items) {
  LogLock lock;
  if (!g_log) return;
  free_line_locked(g_log, items);
}

void write_log_line(std::string_view line) {
  LogLock lock;
  if (!g_log) return;
  LineWriter writer(g_log);
  writer.put(line);
  writer.end_line();
}

void flush_log() {
  LogLock lock;
  if (g_log) std::fflush(g_log);
}

// ---- Stop path -----------------------------------------------------------

[[noreturn]] void stop_process(std::string_view stop_text) {
  std::fwrite(stop_text.data(), 1, stop_text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  flush_log();
  std::exit(EXIT_FAILURE);
}

} // namespace soil
