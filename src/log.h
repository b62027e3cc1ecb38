// The diagnostic log and its writers, and the stop path (log.cpp). The
// fixed-width fields of its layouts are in field_format.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace soil {

// The writers' unit argument: 1 writes to the log, 0 (or less) writes nothing.
constexpr int kLogUnit = 1;
constexpr int kNoLog = 0;

// ---- Diagnostic log ------------------------------------------------------

constexpr int kLogNameLength = 255;

// 0 until the first call of the entry point has opened the log, then 1.
extern std::atomic<int> iounit;

// Opens the log "korbex" (or "korbex1" .. "korbex9") in OutputDir. When no
// name can be used, says so once on standard error; the writers then drop
// their output.
void openlog(const int* OutputDir, const int& OutputDirLen);
// Name of the open log file ("" when none could be created).
std::string_view log_file_name();

// Writers: unit 1 writes to the log, 0 or less writes nothing.
void wrival(const int& unit, std::string_view label, const double& value);
void wriivl(const int& unit, std::string_view label, const int& value);
void wriivc(const int& unit, std::string_view label, const int* values, const int& n);
void wrivec(const int& unit, std::string_view label, const double* values, const int& n);
void wrivec5(const int& unit, std::string_view label, const double* values, const int& n);
void wrimat(const int& unit, std::string_view label, const double* matrix, const int& ld, const int& nRows,
            const int& nCols);

// One item of a free-form line: a text, an integer or a real.
struct LogItem {
  enum class Kind { Text, Integer, Real } kind;
  std::string_view text{};
  int integer = 0;
  double real = 0.0;
  LogItem(std::string_view t) : kind(Kind::Text), text(t) {}
  LogItem(const char* t) : kind(Kind::Text), text(t) {}
  LogItem(int i) : kind(Kind::Integer), integer(i) {}
  LogItem(double r) : kind(Kind::Real), real(r) {}
};

// Free-form line to log unit 1: a blank, then the items separated by one blank.
void write_free_line(std::initializer_list<LogItem> items);
// A line laid out by the caller, written as it stands.
void write_log_line(std::string_view line);
void flush_log();

// ---- Stop path -----------------------------------------------------------

// Reports the stop text as one line on standard error, flushes the log and
// ends the process with exit status 1.
[[noreturn]] void stop_process(std::string_view stop_text);

} // namespace soil
