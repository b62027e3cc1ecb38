// What soillab knows of the library's two models beyond the catalogue: how
// many parameters each takes (a deliverable without a catalogue gives them by
// position), the values TaskInitState accepts, and the values it accepts but
// changes or that are unusual, so that a test can say so.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host_call.h"

namespace soillab {

// The parameters of model 1 (DP: G, nu, Alpha, Beta, C) or 2 (MC: G, nu, C,
// Phi, Psi, Tens); 0 for another number.
int known_parameter_count(int model);
// Their names, as the catalogue gives them.
std::vector<std::string> known_parameter_names(int model);

// Why TaskInitState refused the parameters, as far as soillab can tell from
// the values: "nu = 0.6 is outside its allowed range (...)" for the first
// parameter outside the range the model accepts, or the ranges of all when
// none is (a G so large that the stiffness overflows).
std::string rejection_reason(int model, const std::array<double, kProps>& props);

// Warnings about accepted parameters: a value TaskInitState changed (model 1
// limits nu to 0 ... 0.495), given against the value the model uses, and a
// dilatancy angle above the friction angle (model 2: allowed, unusual).
std::vector<std::string> parameter_warnings(int model, const std::string& model_name,
                                            const std::array<double, kProps>& given,
                                            const std::array<double, kProps>& initialised);

} // namespace soillab
