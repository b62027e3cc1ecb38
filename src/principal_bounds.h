// Bounds on the principal stresses without a decomposition: an estimate of
// the range, and certain tests against a limit, with which model 2's stress
// update (mymod_mc) decides elastic trials (principal_bounds.cpp).
#pragma once

namespace soil {

// Smallest and largest principal stress from the invariants, without
// rotations. Near two equal values they may be off by some 1e-8 of the
// largest stress: good for choosing a path, not as results.
void principal_range_estimate(const double* Sig, double& SigMin, double& SigMax);
// True only when every principal stress of Sig is certainly below hi
// (above lo), rounding accounted for; false also for magnitudes too large or
// too small to test, and for NaN.
bool principal_below(const double* Sig, const double& hi);
bool principal_above(const double* Sig, const double& lo);

} // namespace soil
