// What a path of the user's holds, for the panels its plot shows.
#pragma once

#include "core/loading_path.h"

namespace soillab {

// OedometerLike, every strain controlled and the lateral ones kept at zero;
// IsotropicLike, the three normal components moved alike (stresses to one
// target, or strains by one increment) and the shears held; Cyclic, the
// axial component reverses at least once; General, anything else.
enum class PathShape { General, OedometerLike, IsotropicLike, Cyclic };
PathShape path_shape(const LoadingPath& path);

} // namespace soillab
