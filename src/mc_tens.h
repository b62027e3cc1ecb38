// Mohr-Coulomb stress return with tension cut-off, in principal space.
// Compression positive, ordered from the most compressive: s1 >= s2 >= s3.
#pragma once

namespace soil {

// Region codes (iArea) of the trial; anything else stops the process.
constexpr int kEdgeMinor = 1; // s2 = s3
constexpr int kGeneral = 2;
constexpr int kEdgeMajor = 3; // s1 = s2

// Outcomes (iPlastic).
constexpr int kElastic = 0;
constexpr int kSurface = 1; // surface alone
constexpr int kCutOff = 2;  // cut-off alone or corner

// True when the return can be set up on every region for these parameters:
// its return vectors, the slopes of the yield functions along them and the
// corner determinant are finite (a huge G overflows them).
bool mc_tens_terms_finite(const double& G, const double& nu, const double& sPhi, const double& sPsi);
// True when the return can tell the surface from the cut-off near the apex
// for a friction of sine sPhi: below (1 - 1e-10)/(1 + 1e-10), that is up to
// a friction angle of 89.99885 degrees. False for NaN.
bool mc_tens_resolves_friction(const double& sPhi);

void mc_tens(const int& iArea, const double& G, const double& nu, const double& sPhi, const double& sPsi,
             const double& cCosPhi, const double& TensLim, const double* SigPrTrial, double* SigPrNew, int& iPlastic);

} // namespace soil
