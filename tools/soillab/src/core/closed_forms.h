// What our two models promise along the laboratory paths:
// invariants as geotechnical users read them, the yield functions, the failure
// lines, and the closed-form failure values of the standard tests.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/loading_path.h"
#include "core/model_facts.h"

namespace soillab {

struct Invariants {
  std::array<double, 3> principal{}; // ascending, tension positive
  double p = 0.0;                    // mean effective stress, compression positive
  double q = 0.0;                    // sqrt(3 J2), never negative
};
Invariants invariants(const Vec6& sig);

// Yield functions after a step, named for the CSV header: "f" for DP; "f_MC"
// and "f_T" (Mohr-Coulomb and tension cut-off) for MC; none for a model not ours.
std::vector<std::string> yield_names(OurModel ours);
std::vector<double> yield_values(OurModel ours, const std::array<double, kProps>& props, const Vec6& sig);

// Failure lines, straight in q against p': q = intercept + slope p'; none
// for a model not ours.
enum class FailureSide { Compression, Extension, Both };
struct FailureLine {
  std::string title;
  double intercept = 0.0, slope = 0.0;
  FailureSide side = FailureSide::Both;
};
std::vector<FailureLine> failure_lines(OurModel ours, const std::array<double, kProps>& props);

// Closed forms. Angles in degrees, p0 compression positive.
double dp_triaxial_q(double C, double alpha, double p0, bool extension);
double mc_triaxial_q(double c, double phi, double p0, bool extension);
// Undrained compression with Psi = 0, the water stiffness of nu_u = 0.495.
double mc_undrained_q(double G, double nu, double c, double phi, double p0);
double mc_undrained_pw(double G, double nu, double q); // tension positive, so negative
// Oedometer of model 2 with Psi = 0 at a compressive axial strain on the active
// side of the surface: the lateral stress, compression positive.
double mc_oedometer_lateral(double G, double nu, double c, double phi, double p0, double strain);
double bulk_modulus(double G, double nu);
// Drained triaxial paths whose mean stress moves with the deviator, p' =
// p0 + dp_dq |q| in compression and p0 - dp_dq |q| in extension: dp_dq is
// 1/3 in the standard test, 0 with p' held, 1/S along dq/dp' = S. The
// failure value of |q|; NaN when the path runs along or away from the
// surface and never meets it.
double dp_path_q(double C, double alpha, double p0, bool extension, double dp_dq);
double mc_path_q(double c, double phi, double p0, bool extension, double dp_dq);

constexpr double kClosedFormTolerance = 1e-6; // relative, computed against closed form

struct Check {
  std::string name;
  double computed = 0.0, expected = 0.0, deviation = 0.0, tolerance = kClosedFormTolerance;
  std::string note; // why the check could not be made, when it could not
  bool pass() const { return note.empty() && deviation <= tolerance; }
};

// The closed-form checks that apply to this path, model and parameters;
// none for a model not ours.
std::vector<Check> closed_form_checks(const LoadingPath& path, OurModel ours, const std::array<double, kProps>& props,
                                      const TestDigest& run);

} // namespace soillab
