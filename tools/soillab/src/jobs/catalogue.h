// A library's catalogue as the faces list it: each model's number, name,
// parameters and state variables, the units as text outputs show them.
#pragma once

#include <vector>

#include "core/library.h"

namespace soillab {

std::vector<ModelInfo> shown_catalogue(const Library& library);

} // namespace soillab
