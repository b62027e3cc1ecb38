/*
 * Reads decimal numbers typed by a user or found in a file. The text is trimmed, checked against a
 * strict grammar and only then converted, so conversion never sees a word or a half-formed number.
 * read_decimal reports failure as an empty optional; parse_decimal and parse_count build on it and
 * throw InputError with the name of the offending setting.
 */
#include "numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "errors.h"

namespace soillab {
namespace {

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
  // The digits on both sides of the point are counted together, so ".5" and "5." pass while "."
  // and "+" do not.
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

} // namespace

std::optional<double> read_decimal(std::string_view text) {
  std::string_view t = trimmed(text);
  if (!decimal_form(t)) return std::nullopt;
  // from_chars takes no leading '+'.
  const bool plus = t.front() == '+';
  // The grammar allows a single sign, so what is left after the '+' starts with a digit or a
  // point; "+-5" was refused earlier.
  if (plus) t.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A value such as 1e999 has the right form but is out of range for a double, which from_chars
  // reports as an error.
  if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double parse_decimal(const std::string& text, const std::string& what) {
  const std::optional<double> v = read_decimal(text);
  if (!v) throw InputError(what + ": '" + text + "' is not a decimal number (digits, an optional point and exponent, as 1000, 0.3 or 1e-3)");
  return *v;
}

long long parse_count(const std::string& text, const std::string& what, long long lo, long long hi) {
  const std::optional<double> v = read_decimal(text);
  const std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  // Whole numbers in any decimal form are taken: "1e3" and "1000.0" both count as 1000, while
  // "2.5" differs from its floor and is refused.
  if (!v || *v != std::floor(*v)) throw InputError(what + ": '" + text + "' is not " + range);
  if (*v < static_cast<double>(lo)) throw InputError(what + " must be at least " + std::to_string(lo) + " (got " + text + ")");
  if (*v > static_cast<double>(hi)) throw InputError(what + " must be at most " + std::to_string(hi) + " (got " + text + ")");
  return static_cast<long long>(*v);
}

} // namespace soillab
