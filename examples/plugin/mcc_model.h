// Modified Cam-Clay: the physics, apart from the host's interface.
//
// Parameters (Props 1 to 6): kappa (swelling index), lambda (compression
// index), M (critical-state stress ratio), nu (Poisson's ratio), e0 (void
// ratio at the start), pc0 (preconsolidation pressure, compression positive;
// 0: normally consolidated at the initial stress).
// State variables (StateVar 1 to 3): pc (preconsolidation pressure,
// compression positive), e (void ratio), epsv_p (plastic volumetric strain,
// compression positive).
//
// p' and q here are compression positive; the host's vectors are tension
// positive with engineering shears.
#pragma once

namespace mcc {

constexpr int kParams = 6;
constexpr int kStateVars = 3;

struct Params {
  double kappa, lambda, M, nu, e0, pc0;
};

struct State {
  double pc, e, epsv_p;
};

// Props 1 to 6, checked: false for a value the model cannot work with.
bool read_params(const double* Props, Params& out);
// The state of a point that starts at stress sig: pc from pc0, or the yield
// surface through sig where that lies outside; e = e0. False when sig is not
// a compression the model can start from.
bool initial_state(const Params& m, const double* sig, State& out);
// A state the model can continue from: finite, pc > 0, 1 + e > 0.
bool usable_state(const State& s);

// The stress update of one strain increment from (sig0, s0): an implicit
// return in p'-q. tangent, when given, receives the algorithmic tangent
// dSig/ddStrain (36, column by column). False when the step cannot be
// computed (a non-finite input, a step so large that p' over- or underflows).
bool stress_update(const Params& m, const double* sig0, const State& s0, const double* dStrain, double* sig, State& s1,
                   int& plastic, double* tangent);

// The matrix for the host's global system at (sig0, s0) for the increment
// dStrain: the algorithmic tangent where the step is plastic, the
// elastic-plastic tangent of a point on the yield surface for a zero
// increment, the elastic tangent otherwise.
bool stiffness(const Params& m, const double* sig0, const State& s0, const double* dStrain, double* D66);
// The elastic matrix at (sig0, s0): K = (1 + e) p' / kappa, G from nu.
bool elastic_stiffness(const Params& m, const double* sig0, const State& s0, double* D66);
// Stiffness of the pore water per volumetric strain, from an undrained
// Poisson's ratio, for the skeleton's bulk modulus at (sig0, s0).
double water_stiffness(const Params& m, const double* sig0, const State& s0);

} // namespace mcc
