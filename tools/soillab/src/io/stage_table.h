// The CSV table of a table stage: per component a column of total strains
// or of stress targets, one step per row.
#pragma once

#include <string>

#include "core/loading_path.h"

namespace soillab {

// A table stage's CSV; InputError naming the file and line of what is wrong.
StageTable read_stage_table(const std::string& file);

} // namespace soillab
