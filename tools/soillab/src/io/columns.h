// The quantities laboratory sheets give, compression positive: every test's
// CSV carries them beside the tensor columns, and measured data is read in
// them, so that a soillab output file is itself a data file of its test.
#pragma once

#include <string>
#include <vector>

#include "core/loading_path.h"

namespace soillab {

// The column a test of this kind is driven along: eps_a (triaxial,
// oedometer), p' (isotropic), gamma (shear), step (a path file).
std::string control_column(TestKind kind);
// The quantities a measured sheet of this kind may hold besides the control.
// For a path file any CSV column may be observed; the list is empty.
std::vector<std::string> laboratory_columns(TestKind kind);
// The columns a test's CSV adds to the tensor columns and p', q, in order.
std::vector<std::string> added_lab_columns(TestKind kind);
// eps_a, eps_v, eps_r and gamma are strains: a sheet may give them in percent.
bool is_strain_column(const std::string& name);
// Triaxial and oedometer samples have one axis of symmetry, axis 1: q is
// s'a - s'r there, negative in extension; elsewhere it is sqrt(3 J2).
bool signed_q(TestKind kind);

// What a CSV column of this test holds, with its sign, for the metadata.
std::string column_meaning(TestKind kind, const std::string& name);

// The value of a laboratory column of this test in a state of the point
// (p' and q included). Throws std::logic_error for a name the test has not.
double lab_value(TestKind kind, const std::string& name, const PointState& state);

} // namespace soillab
