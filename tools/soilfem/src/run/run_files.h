// The files of one run as it goes: a VTU pair per converged step, and at
// the end the CSV, NAME.json, the .pvd and the plots; the exit status.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/outputs.h"
#include "run/request.h"
#include "run/setup.h"

namespace soilfem {

// A force's unit from the stresses': per unit length (plane), or whole.
std::string load_unit(const std::string& stress, bool whole);

class RunFiles {
 public:
  RunFiles(const Setup& s, const Problem& p, const Analysis& a);
  // The committed state as step number's VTU pair.
  void step(int number);
  // Writes the rest; returns the exit status of the run's end. columns name
  // the control, the load and the pressure; closed_form NaN when none.
  int finish(const RunResult& result, nlohmann::ordered_json& metadata, const std::vector<Column>& columns,
             double closed_form, Outcome& out);
  // ", ended: ..." for the summary line.
  std::string end_text(const RunResult& result) const;

 private:
  const Setup& s_;
  const Problem& p_;
  const Analysis& a_;
  StateNames names_;
  std::string vtu_dir_;
  std::vector<int> steps_;
};

} // namespace soilfem
