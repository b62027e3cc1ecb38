// The path file: a loading path of the user's in JSON (stages of strains,
// stresses, holds and ratios, tables, repeat blocks), read into a LoadingPath.
#pragma once

#include <string>

#include "core/loading_path.h"

namespace soillab {

// A path file in JSON; throws InputError with the reason when it is malformed.
// Table files are found relative to the path file (to base_dir for a text).
LoadingPath read_path_file(const std::string& file);
LoadingPath parse_path(const std::string& text, const std::string& name, const std::string& base_dir = "");

} // namespace soillab
