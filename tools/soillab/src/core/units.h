// The units of stress as users and catalogues name them: the check of one
// the user gives, the catalogue's markup taken off for text outputs, and the
// unit a run's stresses are in.
#pragma once

#include <string>

namespace soillab {

class Library;

// Whether a catalogue unit is one of stress: F/L^2, or a unit of pressure
// (Pa, kPa, MPa, kN/m^2, psi, ...), markup aside.
bool is_stress_unit(const std::string& unit);
// A catalogue unit as text outputs show it: without the catalogue's markup
// ("F/L^2#" is F/L^2). Plots keep the markup and raise the exponent.
std::string plain_unit(const std::string& unit);
// The unit the stresses of a run on a model are in, markup included: the
// one the user names (--unit), or the library's (stress_unit) when none.
std::string marked_stress_unit(const Library& library, int model, const std::string& given);
// The same of the library's unit for the model (library_unit) already taken.
std::string marked_stress_unit(const std::string& library_unit, const std::string& given);
// marked_stress_unit as text outputs show it (plain_unit).
std::string plain_stress_unit(const Library& library, int model, const std::string& given);
// A unit the user names the stresses in (--unit): empty (the catalogue's) or
// a short text that a CSV header and a plot label carry as written. Throws
// InputError for a comma, semicolon, bracket, quote or control character.
const std::string& checked_unit(const std::string& unit);

} // namespace soillab
