// What soillab knows of our own two models beyond the catalogue: which model
// of a library is one of them, the values TaskInitState accepts, and the
// values it accepts but changes or that are unusual, so that a test can say
// so. Nothing here applies to any other model.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/host_call.h"
#include "core/library.h"

namespace soillab {

// Ours: DP (G, nu, Alpha, Beta, C) and MC (G, nu, C, Phi, Psi, Tens).
enum class OurModel { None, DP, MC };

// Which of our models a model of this library is, if any: the one whose
// entry has our model's name and parameter names, in order. Never by number
// alone: another library's model 2 is not MC.
OurModel our_model(const Library& library, int model);

// The model a --model text names (Library::resolve_model). A library without
// a catalogue has no names; "DP" or "MC" (in any case) there names our model
// of that number, and the library adopts its entry (names and units).
int choose_model(Library& library, const std::string& text);
// Takes a library without a catalogue as our deliverable: adopts both entries.
void adopt_our_models(Library& library);

// Our model's number and entry, as our catalogue gives them.
int our_model_number(OurModel ours);
ModelInfo our_model_entry(OurModel ours);

// Why our model's TaskInitState refused the parameters, as far as soillab
// can tell from the values (empty for a model not ours): "nu = 0.6 is outside its allowed range (...)" for the first
// parameter outside the range the model accepts, or the ranges of all when
// none is (a G so large that the stiffness overflows).
std::string rejection_reason(OurModel ours, const std::array<double, kProps>& props);

// Warnings about accepted parameters: a value TaskInitState changed (model 1
// limits nu to 0 ... 0.495), given against the value the model uses, and a
// dilatancy angle above the friction angle (MC: allowed, unusual). None for
// a model not ours: soillab does not know what its TaskInitState may change.
std::vector<std::string> parameter_warnings(OurModel ours, const std::string& model_name,
                                            const std::array<double, kProps>& given,
                                            const std::array<double, kProps>& initialised);

} // namespace soillab
