// Text in gnuplot scripts: file names and labels in double quotes, and units
// in enhanced text mode with their exponents raised.
#pragma once

#include <string>
#include <string_view>

namespace soillab {

// Gnuplot text in double quotes: forward slashes, no escapes left to
// interpret; the characters in escaped (enhanced mode's markup) escaped.
std::string gp_quote(const std::string& s, std::string_view escaped = "");

// The characters gnuplot's enhanced text mode gives a meaning.
constexpr char kEnhancedMarkup[] = "_^@&~{}";
// A label or a title in double quotes for enhanced text mode, shown as
// written.
std::string gp_text(const std::string& s);
// A unit as the catalogue means it, in enhanced text: "F/L^2#" is F/L with
// the 2 raised ('#' is the catalogue's own markup and not shown).
std::string gp_unit(const std::string& unit);
// A label with a unit, for enhanced text: the text escaped, the unit in brackets.
std::string gp_label(const std::string& text, const std::string& unit);

} // namespace soillab
