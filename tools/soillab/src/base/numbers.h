// Numbers as users write them on the command line and in files: decimal
// only, so that "010" is ten and "0x10" is refused rather than read as octal
// or hexadecimal, read the same whatever the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace soillab {

// The largest size of a stress, strain, weight, scale or bound a user
// gives (on the command line, in a path file, a table, a sheet or an
// experiment): far enough below the largest double that their sums (p'), squares
// (q), ranges and products with any stiffness up to 1e50 stay finite.
constexpr double kMaxMagnitude = 1e100;
// kMaxMagnitude as messages write it ("1e+100").
const std::string& max_magnitude_text();

// A finite decimal number: optional sign, digits with an optional point, an
// optional exponent (1e-3, -2.5E+4, .5, 5.). Surrounding blanks are allowed.
// nullopt for anything else, infinities and NaN included, and for a value
// too large for a double; one too small for it reads as zero.
std::optional<double> read_decimal(std::string_view text);

// read_decimal, or InputError "WHAT: 'TEXT' is not a decimal number (...)"
// or, for a decimal too large, "... is too large for a double (...)".
double parse_decimal(const std::string& text, const std::string& what);

// A whole number from lo to hi, written in decimal (1e3 counts as 1000);
// InputError naming the allowed range otherwise ("WHAT must be at most HI
// (got TEXT)" for 1e12 as for 1e400).
long long parse_count(const std::string& text, const std::string& what, long long lo, long long hi);

// A share as a percentage is 100 times it.
constexpr double kPercent = 100.0;

// A real with the given number of significant digits; 17 gives it back exactly.
std::string format_real(double v, int digits = 17);
// The fewest significant digits that give v back exactly, for messages:
// 0.6, not 0.59999999999999998.
std::string shortest_real(double v);

// Appends the shortest text that reads back as the same double (0.6, not
// 0.59999999999999998; 1e-07; inf, -inf and nan as printf writes them).
void append_shortest(std::string& out, double v);
// Appends a whole number in decimal.
void append_integer(std::string& out, long long v);

} // namespace soillab
