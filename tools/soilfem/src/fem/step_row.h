// One converged step as the outputs show it.
#pragma once

namespace soilfem {

struct StepRow {
  int step = 0;
  double control = 0; // the settlement, load factor or gravity factor reached
  double load = 0;    // the load the run reports (the footing's), 0 when none
  double pressure = 0;
  int iterations = 0;
  double residual = 0;
  int plastic = 0;
  long long calls = 0;
};

} // namespace soilfem
