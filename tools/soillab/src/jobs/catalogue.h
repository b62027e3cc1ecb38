// A library's catalogue as the faces list it: each model's number, name,
// parameters and state variables, the units as text outputs show them; and
// what TaskStateCount and TaskAttributes answer for a model.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "core/point.h"

namespace soillab {

std::vector<ModelInfo> shown_catalogue(const Library& library);

// The answers with every parameter 0, as info and Library.models show
// them; the library may open its log in log_dir.
ModelAttributes shown_attributes(const Library& library, int model, const std::string& log_dir);

} // namespace soillab
