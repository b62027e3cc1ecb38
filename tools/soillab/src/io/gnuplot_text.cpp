// Quoting and escaping for gnuplot: file names, labels, titles and units.
#include "io/gnuplot_text.h"

#include <cctype>

namespace soillab {

std::string gp_quote(const std::string& s, std::string_view escaped) {
  std::string t;
  for (char c : s) {
    if (c == '\\')
      t += '/';
    else if (c == '"')
      t += "\\\"";
    else if (escaped.find(c) != std::string_view::npos)
      t += std::string("\\\\") + c;
    else
      t += c;
  }
  return "\"" + t + "\"";
}

// Gnuplot text of a label or a title, in double quotes, for enhanced text
// mode: the characters that mode gives a meaning are escaped, so that only
// what unit markup makes (a superscript) is not shown as written.
std::string gp_text(const std::string& s) { return gp_quote(s, kEnhancedMarkup); }

// A unit as the catalogue means it, in enhanced text: "F/L^2#" is F/L with
// the 2 raised ('#' is the catalogue's own markup and not shown).
std::string gp_unit(const std::string& unit) {
  std::string u = unit;
  if (!u.empty() && u.back() == '#') u.pop_back();
  std::string t;
  for (std::size_t k = 0; k < u.size(); ++k) {
    const char c = u[k];
    if (c == '^' && k + 1 < u.size() && (std::isdigit(static_cast<unsigned char>(u[k + 1])) || u[k + 1] == '-')) {
      std::size_t end = k + 2;
      while (end < u.size() && std::isdigit(static_cast<unsigned char>(u[end]))) ++end;
      t += "^{" + u.substr(k + 1, end - k - 1) + "}";
      k = end - 1;
    } else if (c == '"') {
      t += "\\\"";
    } else if (c == '\\' || std::string_view(kEnhancedMarkup).find(c) != std::string_view::npos) {
      t += std::string("\\\\") + c;
    } else {
      t += c;
    }
  }
  return t;
}

// A label with a unit: the text escaped, the unit in brackets.
std::string gp_label(const std::string& text, const std::string& unit) {
  const std::string quoted = gp_text(text);
  return quoted.substr(0, quoted.size() - 1) + " [" + gp_unit(unit) + "]\"";
}

} // namespace soillab
