// The standard set and what perfect plasticity and objectivity promise about
// it: the closed forms, independence of the step size once on the surface,
// and the same invariants in a rotated frame of axes.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "paths.h"

namespace soillab {

struct StandardTest {
  std::string name;
  int model = 0;
  std::array<double, kProps> params{};
  Path path;
};

// The standard set with the given number of steps per stage.
std::vector<StandardTest> standard_set(int steps);

// Runs the set through every library, prints the table and, for more than
// one library, the largest difference between them. Returns the exit status.
int verify(const std::vector<std::string>& libraries, const std::string& log_dir, std::ostream& out);

} // namespace soillab
