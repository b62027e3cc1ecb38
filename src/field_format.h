// Fixed-width fields of the log's line layouts, used by the log's writers
// and by the stop text of the Mohr-Coulomb return (field_format.cpp).
#pragma once

#include <cstddef>

namespace soil {

// Room for any int, or any double in its shortest form, as text.
constexpr std::size_t kNumberChars = 32;

// "NaN", "Infinity" or "-Infinity" for a non-finite real, as the log writes
// it in free-form lines and fields alike; null for a finite one.
const char* non_finite_text(double value);

// Field formatters, right-aligned, filling the field with '*' when the value
// does not fit. Each writes exactly `width` characters into `out` and no zero.
void format_e_field(double value, int width, int decimals, char* out);
void format_f_field(double value, int width, int decimals, char* out);
void format_i_field(int value, int width, char* out);

} // namespace soil
