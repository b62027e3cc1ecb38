// Arc length for loads (pressures, gravity): the load factor's increment
// of each step is found so that the step's displacement increment has a
// given norm, the arc. Where the soil softens the same arc takes less
// load, so the steps close in on the collapse load instead of overshooting
// it, and the collapse is the peak of the load factor.
#pragma once

#include <functional>

#include "run/stepping.h"

namespace soilfem {

// The stepping of run_steps with s.arc_length: the first step is s.first
// of the load, and its displacement increment's norm is the arc. The arc
// is the accepted step's norm, grown by kGrowth after an easy step (never
// beyond the first arc times s.largest / s.first).
RunResult run_arc_length(Analysis& analysis, const Stepping& s, const LoadOf& load_of,
                         const std::function<void(const StepRow&)>& on_row, int first_number);

} // namespace soilfem
