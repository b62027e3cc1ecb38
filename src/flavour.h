// What sets one deliverable apart from another beyond its exported names.
// The library units are compiled once; each deliverable links one definition
// of `flavour` (flavour.cpp, compiled with that deliverable's settings).
#pragma once

namespace soil {

struct Flavour {
  const char* name;              // deliverable, e.g. "soilmodels32a"
  const char* message_box_title; // 12 characters, differs by the case of one letter
  // Arithmetic variants, equal to rounding:
  bool mean_by_third;       // P = sum * (nearest double to 1/3), not sum / 3
  bool radians_by_factor;   // angle * (pi/180), not angle / (180/pi)
  bool pivot_by_reciprocal; // one 1/piv per pivot row, not a division per entry
};

extern const Flavour flavour;

} // namespace soil
