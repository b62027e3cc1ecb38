// Principal stresses and back-rotation (principal.cpp).
#pragma once

namespace soil {

// ---- Principal stresses and back-rotation --------------------------------

// Ascending principal stresses Sig1 <= Sig2 <= Sig3 of a stress vector, the
// mean stress P and deviatoric stress Q; with iOpt = 1 also the unit
// directions (eig_3), otherwise values only (eig_3a) and xN1..xN3 untouched.
void prnsig(const int& iOpt, const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
            double& Sig3, double& P, double& Q);
// The two routines prnsig calls, with one argument list. eig_3a converges
// finer with iTol = 1; eig_3 takes iTol alike and ignores it: its
// directions always come from the standard convergence.
void eig_3(const int& iTol, const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
           double& Sig3, double& P, double& Q);
void eig_3a(const int& iTol, const double* Sig, double& Sig1, double& Sig2, double& Sig3, double& P, double& Q);
// The values and directions of prnsig with iOpt = 1, to the bit, without P
// and Q: for callers that need neither.
void principal_directions(const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
                          double& Sig3);
// The mean of three principal stresses as prnsig forms P: the deliverable
// soilmodels32b multiplies the sum by the double nearest 1/3, the others
// divide it by 3.
double mean_stress(const double& a, const double& b, const double& c);
// Stress vector with the given principal values and directions.
void carsig(const double& Sig1, const double& Sig2, const double& Sig3, const double* xN1, const double* xN2,
            const double* xN3, double* Sig);

} // namespace soil
