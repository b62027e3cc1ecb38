// Units of stress: which are, how text outputs show them, which one a run has.
#include "core/units.h"

#include <algorithm>
#include <string_view>

#include "base/errors.h"
#include "base/text.h"
#include "core/library.h"

namespace soillab {

// Settles which stress unit a run carries and how text outputs write it. A unit the user names
// wins over the library's; marked_stress_unit makes that choice with the markup kept, and
// plain_stress_unit passes the result through plain_unit, which drops every '#'. checked_unit
// refuses a user's unit that outputs could not carry, and is_stress_unit compares a catalogue unit
// with a fixed list after the same stripping. Nothing here holds state.
std::string plain_unit(const std::string& unit) {
  std::string u = unit;
  u.erase(std::remove(u.begin(), u.end(), '#'), u.end());
  return u;
}

std::string marked_stress_unit(const Library& library, int model, const std::string& given) {
  return given.empty() ? library.stress_unit(model) : given;
}

std::string marked_stress_unit(const std::string& library_unit, const std::string& given) {
  return given.empty() ? library_unit : given;
}

std::string plain_stress_unit(const Library& library, int model, const std::string& given) {
  return plain_unit(marked_stress_unit(library, model, given));
}

// Hands back the argument itself, not a copy, so the caller's string must outlive the reference.
// An empty unit passes every test.
const std::string& checked_unit(const std::string& unit) {
  constexpr std::size_t kMaxUnit = 32;
  const bool plain = std::none_of(unit.begin(), unit.end(), [](char c) {
    // Without the cast, the bytes of a non-ASCII character are negative where char is signed, and
    // would count as control characters.
    return static_cast<unsigned char>(c) < ' ' || c == '\x7f' ||
           std::string_view(",;[]\"'`").find(c) != std::string_view::npos;
  });
  if (!plain || unit.size() > kMaxUnit)
    throw InputError("--unit '" + printable(readable_text(unit)) + "': a unit is at most " + std::to_string(kMaxUnit) +
                     " characters, without commas, semicolons, brackets, quotes or control characters (kPa, kN/m^2)");
  // Checked at the start: a unit that is not UTF-8 text could not enter the JSON metadata at the end.
  if (!is_utf8(unit))
    throw InputError("--unit '" + readable_text(unit) +
                     "' is not UTF-8 text: give it in UTF-8, as a terminal types it");
  return unit;
}

bool is_stress_unit(const std::string& unit) {
  static const char* const kStressUnits[] = {
      "F/L^2",  "F/L2",  "Pa",  "hPa", "kPa", "MPa", "GPa", "N/m^2", "N/m2", "kN/m^2", "kN/m2", "MN/m^2",   "MN/m2",
      "N/mm^2", "N/mm2", "psi", "ksi", "psf", "ksf", "tsf", "bar",   "kbar", "mbar",   "atm",   "kgf/cm^2", "kgf/cm2"};
  // The match is exact and case-sensitive once the markup is gone: "kPa#" is found as "kPa", "kpa"
  // is not.
  const std::string u = plain_unit(unit);
  for (const char* s : kStressUnits)
    if (u == s) return true;
  return false;
}

} // namespace soillab
