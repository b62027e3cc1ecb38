// The plain stress update: every routine as its algorithm reads, one step
// after the other. Nothing is skipped because it is known to be zero, no
// elastic point is decided before the decomposition, and nothing is carried
// from one routine to the next but what the algorithm passes.
#include "plain_stress.h"

#include <cmath>
#include <string_view>

#include "usrlib.h" // the log writers for the return's warnings

namespace plain {

namespace {

constexpr int kTaskStress = 2;
constexpr int kModelDP = 1;
constexpr int kModelMC = 2;
constexpr int kUndrained = 1;
constexpr int kComponents = 6;
constexpr int kD66Entries = 36;
constexpr int kThree = 3;
constexpr int kWithDirections = 1;

// Has to stay below 0.5, where water_stiffness would divide by zero; at 0.495 the first quotient
// there is 1.495 / 0.01 = 149.5.
constexpr double nu_u = 0.495;
// Multiplied by the largest stress component. The result lies far below double rounding of that
// component, so the sweeps go on until the shear entries have practically vanished.
constexpr double kJacobiTolFactor = 1e-20;
constexpr int kJacobiMaxSweeps = 50;
// An absolute bound in stress units, whereas the Mohr-Coulomb return scales its tolerances with
// the trial's yield values.
constexpr double kDpYieldTolerance = 0.000001;
constexpr double kMcTolFactor = 1e-10;
constexpr double kMcTolFloor = 1e-10;
constexpr double kMcAbsoluteBound = 1e-10;

// ---- Kernels, counted from 0, matrices column by column --------------------

void mzeror(double* A, const int& n) {
  for (int i = 0; i < n; ++i) A[i] = 0.0;
}

void copyrvec(const double* A, double* B, const int& n) {
  for (int i = 0; i < n; ++i) B[i] = A[i];
}

void addvec(const double* A, const double* B, const double& fa, const double& fb, const int& n, double* R) {
  for (int i = 0; i < n; ++i) R[i] = fa * A[i] + fb * B[i];
}

// Entry (i, j) sits at A[j * LDA + i]. R must not overlap V, because R[i] is stored while later
// rows still read the whole of V.
void matvec(const double* A, const int& LDA, const double* V, const int& n, double* R) {
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += A[j * LDA + i] * V[j];
    R[i] = sum;
  }
}

void matmat(const double* A, const int& LDA, const double* B, const int& LDB, const int& N1, const int& N2,
            const int& N3, double* R, const int& LDR) {
  for (int i = 0; i < N1; ++i)
    for (int j = 0; j < N2; ++j) {
      double sum = 0.0;
      for (int k = 0; k < N3; ++k) sum += A[k * LDA + i] * B[j * LDB + k];
      R[j * LDR + i] = sum;
    }
}

// ---- Elasticity ------------------------------------------------------------

void elastic_d66(const double& G, const double& nu, double* D66) {
  mzeror(D66, kD66Entries);
  // G = 1000 and nu = 0.3 give d11 = 1400 / 0.4 = 3500 and d12 = 600 / 0.4 = 1500. nu = 0.5 would
  // divide by zero.
  const double d11 = 2.0 * G * (1.0 - nu) / (1.0 - 2.0 * nu);
  const double d12 = 2.0 * G * nu / (1.0 - 2.0 * nu);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D66[j * kComponents + i] = i == j ? d11 : d12;
    // The shear diagonal is G and not 2G, so the last three strain components are engineering
    // shear strains.
    D66[(i + 3) * kComponents + i + 3] = G;
  }
}

// The bulk modulus at nu_u less the one at nu, both with the same G. For G = 1000 and nu = 0.3 it
// is 666.67 * (149.5 - 3.25) = 97500; it turns negative once nu exceeds nu_u.
double water_stiffness(const double& G, const double& nu) {
  return (2.0 * G / 3.0) * ((1.0 + nu_u) / (1.0 - 2.0 * nu_u) - (1.0 + nu) / (1.0 - 2.0 * nu));
}

// Drained calls hand the starting pressure through and do not read BulkWater. Otherwise only the
// volumetric strain counts: a sum of 0.001 with a stiffness of 97500 adds 97.5.
double excess_pw(const int& iUndrained, const double& PwStart, const double& BulkWater, const double* dStrain) {
  if (iUndrained != kUndrained) return PwStart;
  return PwStart + BulkWater * (dStrain[0] + dStrain[1] + dStrain[2]);
}

// ---- Principal stresses and back-rotation ----------------------------------

// Cyclic Jacobi: A full 3x3 with V, the three upper entries tested against a
// tolerance fixed from the start at the head of every sweep, pairs (1,2),
// (2,3), (1,3), each a column step on A and V, then a row step on A.
void eig_3(const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2, double& Sig3,
           double& P, double& Q) {
  // Fixes the shear order as 12, 23, 13 in Sig[3], Sig[4], Sig[5]; carsig has to write them back
  // in the same order.
  double A[3][3] = {{Sig[0], Sig[3], Sig[5]}, {Sig[3], Sig[1], Sig[4]}, {Sig[5], Sig[4], Sig[2]}};
  double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double amax = 0.0;
  for (int i = 0; i < kComponents; ++i)
    if (std::fabs(Sig[i]) > amax) amax = std::fabs(Sig[i]);
  const double tol = kJacobiTolFactor * amax;
  const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    // The comparison includes equality so that a zero stress, whose tolerance is zero too, leaves
    // at once with V still the identity.
    if (std::fabs(A[0][1]) + std::fabs(A[1][2]) + std::fabs(A[0][2]) <= tol) break;
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      // An entry that is already zero needs no rotation and would make theta divide by zero.
      if (A[p][q] == 0.0) continue;
      const double theta = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
      const double sigma = theta < 0.0 ? -1.0 : 1.0;
      // The smaller root of t*t + 2*theta*t - 1 = 0, which limits the rotation to 45 degrees.
      // Equal diagonal entries give theta = 0 and, since sigma is then 1, t = 1: a block with
      // diagonal 0, 0 and shear 1 becomes -1 and 1.
      const double t = sigma / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
      const double cs = 1.0 / std::sqrt(t * t + 1.0);
      const double sn = t * cs;
      for (int r = 0; r < 3; ++r) {
        const double ap = A[r][p], aq = A[r][q];
        A[r][p] = cs * ap - sn * aq;
        A[r][q] = sn * ap + cs * aq;
      }
      // V takes the column step only, so its columns gather the rotations and end as the principal
      // directions.
      for (int r = 0; r < 3; ++r) {
        const double vp = V[r][p], vq = V[r][q];
        V[r][p] = cs * vp - sn * vq;
        V[r][q] = sn * vp + cs * vq;
      }
      for (int r = 0; r < 3; ++r) {
        const double ap = A[p][r], aq = A[q][r];
        A[p][r] = cs * ap - sn * aq;
        A[q][r] = sn * ap + cs * aq;
      }
    }
  }
  double d[3] = {A[0][0], A[1][1], A[2][2]};
  P = (d[0] + d[1] + d[2]) / 3.0; // as the 64-bit deliverable forms it
  const double a = d[0] - d[1], b = d[1] - d[2], c = d[2] - d[0];
  Q = std::sqrt((a * a + b * b + c * c) / 2.0);
  // Three compare-and-swap steps sort the values in ascending order, and axis records which column
  // of V each came from. {-50, -200, -100} becomes {-200, -100, -50} with axis {1, 2, 0}. Tension
  // is positive, so Sig1 is the most compressive value; equal values are not swapped.
  int axis[3] = {0, 1, 2};
  for (const int s : {0, 1, 0}) {
    if (d[s] > d[s + 1]) {
      const double dv = d[s];
      d[s] = d[s + 1];
      d[s + 1] = dv;
      const int ax = axis[s];
      axis[s] = axis[s + 1];
      axis[s + 1] = ax;
    }
  }
  Sig1 = d[0];
  Sig2 = d[1];
  Sig3 = d[2];
  double* const xN[3] = {xN1, xN2, xN3};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) xN[k][i] = V[i][axis[k]];
}

// Writes its outputs only when iOpt is kWithDirections. Both callers pass uninitialised locals for
// them, so they depend on that value.
void prnsig(const int& iOpt, const double* Sig, double* xN1, double* xN2, double* xN3, double& Sig1, double& Sig2,
            double& Sig3, double& P, double& Q) {
  // Both models ask for the directions.
  if (iOpt == kWithDirections) eig_3(Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3, P, Q);
}

// Sig from M = T (D T^T), T = [xN1 xN2 xN3], D = diag(Sig1, Sig2, Sig3),
// shear from the lower triangle.
void carsig(const double& Sig1, const double& Sig2, const double& Sig3, const double* xN1, const double* xN2,
            const double* xN3, double* Sig) {
  double T[9], D[9], TT[9], W[9], M[9];
  for (int i = 0; i < 3; ++i) {
    T[0 * 3 + i] = xN1[i];
    T[1 * 3 + i] = xN2[i];
    T[2 * 3 + i] = xN3[i];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) TT[j * 3 + i] = T[i * 3 + j];
  mzeror(D, 9);
  D[0] = Sig1;
  D[4] = Sig2;
  D[8] = Sig3;
  matmat(D, kThree, TT, kThree, kThree, kThree, kThree, W, kThree);
  matmat(T, kThree, W, kThree, kThree, kThree, kThree, M, kThree);
  // M is stored by columns, so M[1], M[5] and M[2] are the entries (2,1), (3,2) and (3,1),
  // matching the shear order eig_3 reads.
  Sig[0] = M[0];
  Sig[1] = M[4];
  Sig[2] = M[8];
  Sig[3] = M[1];
  Sig[4] = M[5];
  Sig[5] = M[2];
}

// ---- Model 1 ---------------------------------------------------------------

void drucker_prager(const int& iUndrained, const double* Props, const double* SigStart, const double& PwStart,
                    const double* dStrain, const double* D66, const double& BulkWater, double* Sig, double& Pw,
                    int& iPlastic) {
  Pw = excess_pw(iUndrained, PwStart, BulkWater, dStrain);
  double dSig[kComponents];
  matvec(D66, kComponents, dStrain, kComponents, dSig);
  addvec(SigStart, dSig, 1.0, 1.0, kComponents, Sig);
  double xN1[3], xN2[3], xN3[3], Sig1, Sig2, Sig3, P, Q;
  prnsig(kWithDirections, Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3, P, Q);
  iPlastic = 0;
  const double G = Props[0], Alpha = Props[2], Beta = Props[3], C = Props[4];
  // Props[9] is the ratio of bulk to shear modulus and must be stored before this call, as nothing
  // here derives it.
  const double K = G * Props[9];
  const double f = Alpha * P + Q - C;
  if (f > kDpYieldTolerance) {
    // The yield function is linear in P and Q, so one step lands on it. With G = 1000, K = 2000,
    // Alpha = 0.5, Beta = 0.2, C = 10, P = -20 and Q = 52, f is 32 and dLambda 32 / 3200 = 0.01;
    // Pn = -24 and Qn = 22 then give f = 0.
    const double dLambda = f / (3.0 * G + K * Alpha * Beta);
    double Pn = P - K * Beta * dLambda, Qn;
    // Beyond the apex at P = C / Alpha the yield line would ask for a negative Q, so the stress
    // goes to the apex itself, purely hydrostatic, and iPlastic is 2.
    if (Pn > C / Alpha) {
      Pn = C / Alpha;
      Qn = 0.0;
      iPlastic = 2;
    } else {
      Qn = Q - 3.0 * G * dLambda;
      iPlastic = 1;
    }
    // Shrinks the deviator by Qn / Q about the new mean, which keeps the principal directions and
    // order. A hydrostatic trial has no deviator to scale, and Q = 0 would divide by zero.
    if (Q != 0.0) {
      Sig1 = Pn + (Sig1 - P) * (Qn / Q);
      Sig2 = Pn + (Sig2 - P) * (Qn / Q);
      Sig3 = Pn + (Sig3 - P) * (Qn / Q);
    } else {
      Sig1 = Sig2 = Sig3 = Pn;
    }
  }
  // Runs for elastic points too, so Sig is rebuilt from its principal values even when nothing
  // yielded; mohr_coulomb leaves its elastic trial as it is.
  carsig(Sig1, Sig2, Sig3, xN1, xN2, xN3, Sig);
}

// ---- The Mohr-Coulomb return -----------------------------------------------

double fm_of(const int& iArea, const double* s, const double& sPhi, const double& cCosPhi) {
  // Stresses here are compression positive, largest first. Areas 1 and 3 are the formula of area 2
  // with the mean of the two smaller or the two larger stresses in place of the single one.
  if (iArea == 1) return (2.0 * s[0] - s[1] - s[2]) / 4.0 - (2.0 * s[0] + s[1] + s[2]) / 4.0 * sPhi - cCosPhi;
  if (iArea == 2) return (s[0] - s[2]) / 2.0 - (s[0] + s[2]) / 2.0 * sPhi - cCosPhi;
  return (s[0] + s[1] - 2.0 * s[2]) / 4.0 - (s[0] + s[1] + 2.0 * s[2]) / 4.0 * sPhi - cCosPhi;
}

// Positive when the smallest stress is more tensile than allowed: TensLim = -5 and s[2] = -8 give
// 3. Area 1 takes the mean of its pair.
double ft_of(const int& iArea, const double* s, const double& TensLim) {
  if (iArea == 1) return TensLim - (s[1] + s[2]) / 2.0;
  return TensLim - s[2];
}

// Tries up to three returns, each starting from the trial: shear alone, tension alone, then both
// together. The first that satisfies both conditions is kept. iPlastic ends as 0 for elastic, 1
// for shear alone and 2 once a tension return was needed.
void mc_tens(const int& iArea, const double& G, const double& nu, const double& sPhi, const double& sPsi,
             const double& cCosPhi, const double& TensLim, const double* SigPrTrial, double* SigPrNew, int& iPlastic) {
  constexpr double one = 1.0;
  iPlastic = 0;
  double trial[3];
  copyrvec(SigPrTrial, trial, kThree);
  copyrvec(SigPrTrial, SigPrNew, kThree);
  if (iArea == 1) {
    const double mean = (SigPrTrial[1] + SigPrTrial[2]) / 2.0;
    trial[1] = trial[2] = SigPrNew[1] = SigPrNew[2] = mean;
  } else if (iArea == 3) {
    const double mean = (SigPrTrial[0] + SigPrTrial[1]) / 2.0;
    trial[0] = trial[1] = SigPrNew[0] = SigPrNew[1] = mean;
  } else if (iArea != 2) {
    soil::stop_process(" incorrect iArea in MC_Tens ");
  }
  const double fme = fm_of(iArea, trial, sPhi, cCosPhi);
  const double fte = ft_of(iArea, trial, TensLim);
  // Both tolerances are set from the trial's values and then judge each attempt; the floor keeps
  // them above zero when the trial lies exactly on a surface.
  const double TolM = std::fabs(fme) * kMcTolFactor + kMcTolFloor;
  const double TolT = std::fabs(fte) * kMcTolFactor + kMcTolFloor;
  if (fme < TolM && fte < TolT) return;

  const double b = 1.0 - 2.0 * nu;
  const double a = G / b;
  // rm is the stress change per unit of shear multiplier and Hm the resulting drop in fm. In area
  // 2, G = 1000, nu = 0.25, sPhi = 0.5, sPsi = 0 and cCosPhi = 5 give rm = {1000, 0, -1000} and Hm
  // = 1000; a trial {40, 20, 0} has fme = 5, lambda = 0.005, and returns to {35, 20, 5}, where fm
  // = 0.
  double rm[3], Hm;
  if (iArea == 1) {
    rm[0] = a * (b - sPsi);
    rm[1] = (a / 2.0) * (-b - (1.0 + 2.0 * nu) * sPsi);
    rm[2] = (a / 2.0) * (-b - (1.0 + 2.0 * nu) * sPsi);
    Hm = (G / 4.0) * (3.0 - sPsi - sPhi + (3.0 + 2.0 * nu) * sPhi * sPsi / b);
  } else if (iArea == 2) {
    rm[0] = a * (b - sPsi);
    rm[1] = -a * 2.0 * nu * sPsi;
    rm[2] = -a * (b + sPsi);
    Hm = G * (1.0 + sPhi * sPsi / b);
  } else {
    rm[0] = (a / 2.0) * (b - (1.0 + 2.0 * nu) * sPsi);
    rm[1] = (a / 2.0) * (b - (1.0 + 2.0 * nu) * sPsi);
    rm[2] = (a / 2.0) * (-2.0 * b - 2.0 * sPsi);
    Hm = (G / 4.0) * (3.0 + sPhi + sPsi + (3.0 + 2.0 * nu) * sPhi * sPsi / b);
  }
  double fm = 0.0, ft = 0.0;
  bool accepted = false;
  if (fme > TolM) {
    const double lambda = fme / Hm;
    addvec(trial, rm, one, -lambda, kThree, SigPrNew);
    iPlastic = 1;
    fm = fm_of(iArea, SigPrNew, sPhi, cCosPhi);
    ft = ft_of(iArea, SigPrNew, TensLim);
    accepted = fm < TolM && ft < TolT;
  }
  if (!accepted) {
    iPlastic = 2;
    // The same for the tension condition: rt and Ht belong to it, Hmt is the drop in fm along rt,
    // and Htm the drop in ft along rm.
    double rt[3], Ht, Hmt, Htm;
    if (iArea == 1) {
      rt[0] = -a * (2.0 * nu);
      rt[1] = -a;
      rt[2] = -a;
      Ht = a;
      Hmt = (G / 2.0) * (1.0 + (1.0 + 2.0 * nu) * sPhi / b);
      Htm = (G / 2.0) * (1.0 + (1.0 + 2.0 * nu) * sPsi / b);
    } else {
      rt[0] = -(2.0 * G / b) * nu;
      rt[1] = -(2.0 * G / b) * nu;
      rt[2] = -(2.0 * G / b) * (1.0 - nu);
      Ht = 2.0 * G * (1.0 - nu) / b;
      Hmt = G * (1.0 + sPhi / b);
      Htm = G * (1.0 + sPsi / b);
    }
    if (fte > TolT) {
      const double lambda = fte / Ht;
      addvec(trial, rt, one, -lambda, kThree, SigPrNew);
      fm = fm_of(iArea, SigPrNew, sPhi, cCosPhi);
      ft = ft_of(iArea, SigPrNew, TensLim);
      accepted = fm < TolM && ft < TolT;
      // The return only bounds the smaller pair here, so the largest stress may still lie below
      // the limit and is lifted to it.
      if (accepted && iArea == 1 && TensLim - SigPrNew[0] > 0.0) SigPrNew[0] = TensLim;
      if (accepted && iArea == 3 && TensLim - SigPrNew[0] > 0.0) {
        SigPrNew[0] = TensLim;
        SigPrNew[1] = TensLim;
      }
    }
    if (!accepted) {
      // Solves Hm*lm + Hmt*lt = fme and Htm*lm + Ht*lt = fte, so that both conditions reach zero
      // at once. Hm = 1000, Hmt = 2000, Htm = 1000, Ht = 3000, fme = 5 and fte = 6 give det = 1e6,
      // lm = 0.003 and lt = 0.001.
      const double det = Ht * Hm - Htm * Hmt;
      const double lm = (Ht * fme - Hmt * fte) / det;
      const double lt = (Hm * fte - Htm * fme) / det;
      double delta[3];
      addvec(rm, rt, lm, lt, kThree, delta);
      addvec(trial, delta, one, -one, kThree, SigPrNew);
      fm = fm_of(iArea, SigPrNew, sPhi, cCosPhi);
      ft = ft_of(iArea, SigPrNew, TensLim);
      if (TensLim - SigPrNew[0] > kMcAbsoluteBound) soil::write_free_line({"FT1 positive !!!"});
      if (iArea == 1 && TensLim - SigPrNew[0] > 0.0) SigPrNew[0] = TensLim;
      if (!(fm < TolM && ft < TolT)) {
        soil::wriivl(1, "Area: ", iArea);
        soil::wrival(1, "fme : ", fme);
        soil::wrival(1, "fte : ", fte);
        soil::wrival(1, "fm  : ", fm);
        soil::wrival(1, "ft  : ", ft);
      }
    }
  }
  // This bound is absolute, so an accepted return can still be logged: fme = 100 allows fm up to
  // about 1e-8, a hundred times the bound.
  if (fm > kMcAbsoluteBound || ft > kMcAbsoluteBound) {
    // Exactly 20 characters of text and fields of 5, 10 and 10. There is no terminating zero,
    // hence the explicit length below.
    char line[45];
    const char text[] = "fm>0 or ft>0, iarea:";
    for (int k = 0; k < 20; ++k) line[k] = text[k];
    soil::format_i_field(iArea, 5, line + 20);
    soil::format_f_field(fm, 10, 5, line + 25);
    soil::format_f_field(ft, 10, 5, line + 35);
    soil::write_log_line(std::string_view(line, sizeof line));
  }
}

// ---- Model 2 ---------------------------------------------------------------

void mohr_coulomb(const int& iUndrained, const double* Props, const double* SigStart, const double& PwStart,
                  const double* dStrain, double& BulkWater, double* Sig, double& Pw, int& iPlastic) {
  iPlastic = 0;
  const double G = Props[0], nu = Props[1];
  double t = Props[5];
  const double sPhi = Props[6], sPsi = Props[7], cCosPhi = Props[8];
  // The tensile strength cannot exceed the apex of the shear surface. C = 10 and Phi = 30 degrees
  // put it at 8.66 / 0.5 = 17.32, so a strength of 5 stands; with sPhi = 0 there is no apex to
  // compare with.
  if (sPhi > 0.0 && cCosPhi / sPhi < t) t = cCosPhi / sPhi;
  const double TensLim = -t;
  // Also hands the stiffness back to the caller; a drained call leaves BulkWater untouched.
  if (iUndrained == kUndrained) BulkWater = water_stiffness(G, nu);
  Pw = excess_pw(iUndrained, PwStart, BulkWater, dStrain);
  double DE66[kD66Entries], dSig[kComponents];
  elastic_d66(G, nu, DE66);
  matvec(DE66, kComponents, dStrain, kComponents, dSig);
  addvec(SigStart, dSig, 1.0, 1.0, kComponents, Sig);
  double xN1[3], xN2[3], xN3[3], Sig1, Sig2, Sig3, P, Q;
  prnsig(kWithDirections, Sig, xN1, xN2, xN3, Sig1, Sig2, Sig3, P, Q);
  // Changing sign turns the ascending tension-positive values into descending compression-positive
  // ones, the order mc_tens relies on.
  const double SigPrTrial[3] = {-Sig1, -Sig2, -Sig3};
  double SigPrNew[3];
  int iArea = 2;
  mc_tens(iArea, G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, iPlastic);
  if (iPlastic == 0) return;
  // The return in area 2 may break the order of the stresses, which means that the point belongs
  // on an edge. With the constants of the example in mc_tens, {40, 2, 0} goes to {35, 2, 5}; 5 > 2
  // selects area 1.
  if (SigPrNew[2] > SigPrNew[1])
    iArea = 1;
  else if (SigPrNew[0] < SigPrNew[1])
    iArea = 3;
  // Starts again from the trial and replaces both SigPrNew and iPlastic. The example then ends at
  // {33.2, 4.4, 4.4}.
  if (iArea != 2) mc_tens(iArea, G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, iPlastic);
  Sig1 = -SigPrNew[0];
  Sig2 = -SigPrNew[1];
  Sig3 = -SigPrNew[2];
  carsig(Sig1, Sig2, Sig3, xN1, xN2, xN3, Sig);
}

} // namespace

// Model 1 uses the D66 and BulkWater the caller supplies, while model 2 builds its own matrix,
// ignores D66 and sets BulkWater itself when undrained.
void user_mod(const int* IDTask, const int* iModel, const int* iUndrained, const int* /*iStep*/, const int* /*iTer*/,
              const int* /*iElement*/, const int* /*iPoint*/, const void* /*HostArg8*/, const void* /*HostArg9*/,
              const void* /*HostArg10*/, const void* /*HostArg11*/, const void* /*HostArg12*/, double* Props,
              const double* SigStart, const double* PwStart, const double* /*StateVarStart*/, const double* dStrain,
              double* D66, double* BulkWater, double* Sig, double* Pw, double* /*StateVar*/, int* iPlastic,
              int* /*nStat*/, int* /*NonSym*/, int* /*StrsDep*/, int* /*TimeDep*/, int* /*Tangent*/,
              const int* /*OutputDir*/, const int* /*OutputDirLen*/, int* /*AbortFlag*/) {
  if (*IDTask != kTaskStress) return;
  if (*iModel == kModelDP)
    drucker_prager(*iUndrained, Props, SigStart, *PwStart, dStrain, D66, *BulkWater, Sig, *Pw, *iPlastic);
  else if (*iModel == kModelMC)
    mohr_coulomb(*iUndrained, Props, SigStart, *PwStart, dStrain, *BulkWater, Sig, *Pw, *iPlastic);
}

} // namespace plain
