// Fixed-width fields of the log's line layouts, right-aligned and filled
// with '*' when the value does not fit: reals in E and F notation, integers
// in I fields. Written with to_chars, so neither the host's locale nor its
// rounding mode changes a digit. The log's writers (log) and the stop text
// of the Mohr-Coulomb return (mc_tens) lay out their lines with them.
#include "field_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace soil {

namespace {

// Room for a real in fixed notation: the largest double has 309 digits
// before the point; more decimals than fit leave the field to '*'.
constexpr std::size_t kFixedTextChars = 512;

void fill(char* out, int width, char c) {
  for (int i = 0; i < width; ++i) out[i] = c;
}

// Right-aligns text of length n in a field, or fills it with '*'.
void right_align(const char* text, int n, int width, char* out) {
  if (n > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - n, ' ');
  std::memcpy(out + (width - n), text, static_cast<std::size_t>(n));
}

bool right_align_non_finite(double value, int width, char* out) {
  const char* text = non_finite_text(value);
  if (!text) return false;
  right_align(text, static_cast<int>(std::strlen(text)), width, out);
  return true;
}

} // namespace

const char* non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0.0 ? "-Infinity" : "Infinity";
  return nullptr;
}

void format_e_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return;
  if (right_align_non_finite(value, width, out)) return;
  // sign, digit, point, decimals, then E+dd or +ddd: decimals + 7 columns.
  constexpr int kExtraChars = 7;
  constexpr int kTwoDigitLimit = 100;
  if (decimals < 0 || decimals + kExtraChars > width) {
    fill(out, width, '*');
    return;
  }
  const double magnitude = std::fabs(value); // -0.0 is written as zero
  // to_chars, not printf: the decimal point and the rounding then depend
  // neither on the host's locale nor on its floating-point rounding mode,
  // and every deliverable's C runtime writes the same digits.
  char tmp[kNumberChars * 2];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, magnitude, std::chars_format::scientific, decimals);
  const char* e = res.ec == std::errc{} ? static_cast<const char*>(std::memchr(tmp, 'e', res.ptr - tmp)) : nullptr;
  int exponent = 0;
  if (!e || std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent).ec != std::errc{}) {
    fill(out, width, '*');
    return;
  }
  const int mantissa_len = static_cast<int>(e - tmp);
  char field[kNumberChars * 2];
  int n = 0;
  field[n++] = (value < 0.0) ? '-' : ' ';
  std::memcpy(field + n, tmp, static_cast<std::size_t>(mantissa_len));
  n += mantissa_len;
  const int mag = std::abs(exponent);
  if (mag < kTwoDigitLimit) {
    field[n++] = 'E';
    field[n++] = exponent < 0 ? '-' : '+';
    field[n++] = static_cast<char>('0' + mag / 10);
    field[n++] = static_cast<char>('0' + mag % 10);
  } else {
    // Three exponent digits take the column of the 'E'.
    field[n++] = exponent < 0 ? '-' : '+';
    field[n++] = static_cast<char>('0' + mag / 100);
    field[n++] = static_cast<char>('0' + (mag / 10) % 10);
    field[n++] = static_cast<char>('0' + mag % 10);
  }
  right_align(field, n, width, out);
}

void format_f_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return;
  if (right_align_non_finite(value, width, out)) return;
  if (decimals < 0) {
    fill(out, width, '*');
    return;
  }
  const double v = (value == 0.0) ? 0.0 : value; // -0.0 is written as zero
  // Locale- and rounding-mode-independent, as the E field.
  char tmp[kFixedTextChars];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) {
    fill(out, width, '*');
    return;
  }
  right_align(tmp, static_cast<int>(res.ptr - tmp), width, out);
}

void format_i_field(int value, int width, char* out) {
  if (width <= 0) return;
  char buf[kNumberChars];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  right_align(buf, static_cast<int>(res.ptr - buf), width, out);
}

} // namespace soil
