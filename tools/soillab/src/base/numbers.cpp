// Reading decimals as users write them, and writing reals and whole numbers
// back in the shortest text that reads the same.
#include "base/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/errors.h"

namespace soillab {
namespace {

// Exponents beyond this make any non-zero digit overflow or underflow a
// double; parsing stops growing them there.
constexpr long long kExponentCap = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// The decimal grammar checked by hand: from_chars alone would take "inf",
// "nan" and, without a sign, some forms a user never means as a number.
bool decimal_form(std::string_view t) {
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  std::size_t digits = 0;
  while (k < t.size() && is_digit(t[k])) ++k, ++digits;
  if (k < t.size() && t[k] == '.') {
    ++k;
    while (k < t.size() && is_digit(t[k])) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    std::size_t exponent = 0;
    while (k < t.size() && is_digit(t[k])) ++k, ++exponent;
    if (exponent == 0) return false;
  }
  return k == t.size();
}

// The power of ten of the leading non-zero digit of a text in decimal form
// (2 for 345.6, -3 for 0.00123e0): positive for a value from_chars finds
// too large, negative for one too small.
long long leading_power(std::string_view t) {
  std::size_t k = (t.front() == '+' || t.front() == '-') ? 1 : 0;
  long long power = 0, integer_digits = 0;
  bool found = false;
  for (; k < t.size() && is_digit(t[k]); ++k) {
    if (!found && t[k] != '0') found = true, power = -integer_digits;
    ++integer_digits;
  }
  if (found) power += integer_digits - 1;
  if (k < t.size() && t[k] == '.') {
    long long place = 0;
    for (++k; k < t.size() && is_digit(t[k]); ++k) {
      --place;
      if (!found && t[k] != '0') found = true, power = place;
    }
  }
  long long exponent = 0;
  if (k < t.size()) {
    ++k; // the 'e'
    const bool negative = t[k] == '-';
    if (t[k] == '+' || t[k] == '-') ++k;
    for (; k < t.size(); ++k) exponent = std::min(kExponentCap, exponent * 10 + (t[k] - '0'));
    if (negative) exponent = -exponent;
  }
  return power + exponent;
}

// A text read: whether it has decimal form, and its value. A decimal too
// large for a double has none; one too small for it reads as zero of its
// sign, as strtod rounds it.
struct Reading {
  bool decimal = false;
  std::optional<double> value;
};

Reading read(std::string_view text) {
  std::string_view t = trimmed(text);
  Reading r;
  r.decimal = decimal_form(t);
  if (!r.decimal) return r;
  const bool negative = t.front() == '-';
  // from_chars takes no leading '+'.
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error == std::errc::result_out_of_range && leading_power(t) < 0) {
    r.value = negative ? -0.0 : 0.0;
  } else if (error == std::errc() && end == t.data() + t.size() && std::isfinite(value)) {
    r.value = value;
  }
  return r;
}

} // namespace

const std::string& max_magnitude_text() {
  static const std::string text = format_real(kMaxMagnitude, 1);
  return text;
}

std::optional<double> read_decimal(std::string_view text) { return read(text).value; }

double parse_decimal(const std::string& text, const std::string& what) {
  const Reading r = read(text);
  if (r.decimal && !r.value)
    throw InputError(what + ": '" + printable(text) +
                     "' is too large for a double (at most 1.7976931348623157e+308 in size)");
  if (!r.value)
    throw InputError(what + ": '" + printable(text) +
                     "' is not a decimal number (digits, an optional point and exponent, as 1000, 0.3 or 1e-3)");
  return *r.value;
}

long long parse_count(const std::string& text, const std::string& what, long long lo, long long hi) {
  const Reading r = read(text);
  const std::string at_least = what + " must be at least " + std::to_string(lo) + " (got " + printable(text) + ")";
  const std::string at_most = what + " must be at most " + std::to_string(hi) + " (got " + printable(text) + ")";
  // A decimal too large for a double lies beyond one bound or the other.
  if (r.decimal && !r.value) throw InputError(trimmed(text).front() == '-' ? at_least : at_most);
  if (!r.value || *r.value != std::floor(*r.value))
    throw InputError(what + ": '" + printable(text) + "' is not a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
  if (*r.value < static_cast<double>(lo)) throw InputError(at_least);
  if (*r.value > static_cast<double>(hi)) throw InputError(at_most);
  return static_cast<long long>(*r.value);
}

void append_shortest(std::string& out, double v) {
  char buffer[32]; // the longest shortest form, -2.2250738585072014e-308, has 24
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

void append_integer(std::string& out, long long v) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

std::string format_real(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

std::string shortest_real(double v) {
  std::string s;
  append_shortest(s, v);
  return s;
}

} // namespace soillab
