// The standard set and what perfect plasticity and objectivity promise about
// it: the closed forms, independence of the step size once on the surface,
// and the same invariants in a rotated frame of axes.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/loading_path.h"
#include "core/model_facts.h"
#include "core/parameters.h"

namespace soillab {

struct StandardTest {
  std::string name;
  int model = 0;
  OurModel ours = OurModel::None;
  std::string model_name; // as the table names it
  std::array<double, kProps> params{};
  LoadingPath path;
};

// The standard set of our two models with the given number of steps per stage.
std::vector<StandardTest> standard_set(int steps);

// The model verify checks: empty, our two models of our deliverables;
// otherwise a model of the library (--model) with its parameters.
struct VerifyModel {
  std::string model;
  ParameterInput params;
};

// Runs the set through every library, prints the table and, for more than
// one library, the largest difference between them. Returns the exit status.
// Without a model a library must be ours: its catalogue names our two
// models, or it has none. With one, the checks that hold for every model run
// on its triaxial tests, and the closed forms only where it is one of ours.
int verify(const std::vector<std::string>& libraries, const std::string& log_dir, const VerifyModel& chosen,
           std::ostream& out);

} // namespace soillab
