// Rotation of stresses and engineering strains by a rotation matrix, and a
// run replayed in a rotated frame: a model that is isotropic gives the same
// answers there.
#pragma once

#include <vector>

#include "core/loading_path.h"
#include "core/point.h"

namespace soillab {

// Rotation of a stress vector or of an engineering strain vector.
Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]);
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]);

// A pure strain-controlled replay of rows[k].dstrain, in the frame rotated by R
// (row-major 3x3); the initial stress is rotated too.
PathRows run_rotated(MaterialPoint& point, const LoadingPath& path, const std::vector<Row>& rows,
                     const double (&R)[3][3]);

} // namespace soillab
