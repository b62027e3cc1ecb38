// Quoting and escaping for gnuplot: file names, labels, titles and units.
#include "io/gnuplot_text.h"

#include <cctype>
#include <cstdio>

#include "base/errors.h"

namespace soillab {

// Turns any text into a gnuplot string in two layers: enhanced_text and enhanced_unit escape what
// enhanced mode would interpret, then gp_string quotes the result for the script. The order
// matters, since the quoting must double the backslashes the first layer adds: a_b becomes a\_b,
// then "a\\_b". File names need the second layer alone.
std::string gp_string(std::string_view value) {
  std::string t = "\"";
  for (const char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      t += '\\';
      t += c;
    } else if (c == '\n') {
      t += "\\n";
    } else if (c == '`' || code < 0x20 || code == 0x7f) {
      // An octal escape: the character in the string's value, never in the script.
      char escape[8];
      // Always three digits, so that a digit following in the text is not read as part of the
      // escape; a backquote becomes \140.
      std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(code));
      t += escape;
    } else {
      t += c;
    }
  }
  return t + "\"";
}

std::string enhanced_text(std::string_view shown) {
  std::string t;
  for (const char c : printable(std::string(shown))) {
    if (std::string_view(kEnhancedMarkup).find(c) != std::string_view::npos) t += '\\';
    t += c;
  }
  return t;
}

std::string enhanced_unit(std::string_view unit) {
  std::string_view u = unit;
  if (!u.empty() && u.back() == '#') u.remove_suffix(1);
  std::string t;
  std::size_t plain_from = 0;
  for (std::size_t k = 0; k < u.size(); ++k) {
    // In F/L^2# the '#' is dropped and the '^' at index 3 takes the 2, giving F/L^{2}. A '^'
    // without a digit or '-' after it stays plain text and is escaped.
    const bool exponent =
        u[k] == '^' && k + 1 < u.size() && (std::isdigit(static_cast<unsigned char>(u[k + 1])) || u[k + 1] == '-');
    if (!exponent) continue;
    std::size_t end = k + 2;
    while (end < u.size() && std::isdigit(static_cast<unsigned char>(u[end]))) ++end;
    t += enhanced_text(u.substr(plain_from, k - plain_from)) + "^{" + std::string(u.substr(k + 1, end - k - 1)) + "}";
    plain_from = end;
    k = end - 1;
  }
  return t + enhanced_text(u.substr(plain_from));
}

std::string gp_text(std::string_view shown) { return gp_string(enhanced_text(shown)); }

std::string gp_label(std::string_view text, std::string_view unit) {
  return gp_string(enhanced_text(text) + " [" + enhanced_unit(unit) + "]");
}

} // namespace soillab
