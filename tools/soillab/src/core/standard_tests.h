// The standard laboratory tests as loading paths: triaxial, oedometer,
// isotropic and simple shear, with the checks of the options that set them
// up and the names their outputs take.
#pragma once

#include <string>
#include <vector>

#include "core/loading_path.h"

namespace soillab {

// The number of steps of a stage as the command line gives it: a whole
// decimal number from 1 to 1,000,000 (1e3 is 1000); InputError naming the
// allowed range otherwise.
int parse_steps(const std::string& text);

// The tests. Magnitudes are positive, at most 1e100; the sign follows from the test.
// A triaxial path of LateralControl::ConstantP or Slope is drained.
LoadingPath triaxial_path(double p0, double strain, int steps, bool extension, bool undrained,
                          LateralControl lateral = LateralControl::CellPressure, double slope = 3.0);
LoadingPath oedometer_path(double p0, double strain, double unload_to, int steps);
LoadingPath isotropic_path(double p0, double p, int steps);
LoadingPath shear_path(double p0, double gamma, int steps);

// A standard test (not TestKind::PathFile) taken along a series of ends of
// its control instead of to one end: one stage of steps steps per end, each
// the test's own stage (a triaxial compression at the cell pressure, the
// oedometer's loading) ending there. The ends are compression positive
// eps_a (triaxial, oedometer) or p' (isotropic), or gamma12 (shear), each
// from zero strain or from p0. A fit runs its tests so, to the rows of a
// measured sheet; the values are its to check.
LoadingPath standard_test_series(TestKind kind, double p0, bool undrained, const std::vector<double>& ends, int steps);

// The file stem a test's outputs take by default, before the model's name:
// triaxial_drained_compression, oedometer, isotropic, shear, or the path's name.
std::string default_test_name(const LoadingPath& path);

} // namespace soillab
