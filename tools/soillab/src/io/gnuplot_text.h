// Text in gnuplot scripts. Every text a script holds (file names, labels,
// titles, units, the catalogue's texts) enters it through gp_string, which
// no text can end early: no quote, backslash, backquote (gnuplot runs a
// command in backquotes inside double quotes) or line end gets through it
// as itself.
#pragma once

#include <string>
#include <string_view>

namespace soillab {

// The double-quoted gnuplot string whose value is exactly value.
std::string gp_string(std::string_view value);

// The characters gnuplot's enhanced text mode gives a meaning.
constexpr char kEnhancedMarkup[] = "_^@&~{}\\";
// Enhanced-mode markup that shows text as written: its markup characters
// escaped, control characters written out as \uXXXX.
std::string enhanced_text(std::string_view shown);
// Enhanced-mode markup of a unit as the catalogue means it: "F/L^2#" is F/L
// with the 2 raised ('#' is the catalogue's own markup and not shown).
std::string enhanced_unit(std::string_view unit);

// A label or a title for enhanced text mode, shown as written.
std::string gp_text(std::string_view shown);
// A label with a unit, for enhanced text: the text, the unit in brackets.
std::string gp_label(std::string_view text, std::string_view unit);

} // namespace soillab
