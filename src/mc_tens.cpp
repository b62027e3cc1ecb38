// Mohr-Coulomb stress return with tension cut-off, in principal space.
//
// Regions (chosen by the caller through iArea):
//   1  edge s2 = s3: the two minor stresses are replaced by their mean and
//      move together;
//   2  general: the major and minor stresses alone enter the yield functions;
//   3  edge s1 = s2: the two major stresses are replaced by their mean and
//      move together.
// Yield functions: fm (Mohr-Coulomb, potential of the same form with sPsi)
// and ft (tension cut-off, associated). Admissible: fm < TolM and ft < TolT.
//
// Order of attempts, each starting from the adjusted trial:
//   0. elastic test on the trial: fme < TolM and fte < TolT -> done, iPlastic 0;
//   1. surface alone, only when fme > TolM; accepted -> iPlastic 1;
//   2. cut-off alone, only when fte > TolT; accepted -> iPlastic 2, then the
//      tension-limit correction of regions 1 and 3;
//   3. corner of surface and cut-off -> iPlastic 2, always the last word:
//      "FT1 positive !!!" when s1 ends past the tension limit (region 1 then
//      moves s1 to the limit), and the "Area: " block when it fails the test.
// Every plastic outcome ends with the absolute check fm, ft <= 1e-10.
#include "mc_tens.h"

#include <cmath>

#include "usrlib.h"

namespace soil {

namespace {

constexpr int kPrincipal = 3;

// Tolerances: relative to the trial's yield values, plus an absolute floor.
constexpr double kTolFactor = 1e-10;
constexpr double kTolFloor = 1e-10;
// Bound of the final check and of the "FT1 positive" test: absolute.
constexpr double kAbsoluteBound = 1e-10;
// The tension-limit corrections move s1 as soon as it is past the limit at all.
constexpr double kPastLimit = 0.0;

constexpr char kStopText[] = " incorrect iArea in MC_Tens ";
constexpr char kFinalText[] = "fm>0 or ft>0, iarea:";
constexpr int kFinalTextLength = sizeof kFinalText - 1; // 20
constexpr int kAreaWidth = 5;                           // I5
constexpr int kValueWidth = 10;                         // F10.5
constexpr int kValueDecimals = 5;
constexpr int kFinalLineLength = kFinalTextLength + kAreaWidth + 2 * kValueWidth;

// Mohr-Coulomb function of the region; s is compression positive.
template <int Area>
inline double mc_function(const double* s, const double& sPhi, const double& cCosPhi) {
  if constexpr (Area == kEdgeMinor)
    return (2.0 * s[0] - s[1] - s[2]) / 4.0 - (2.0 * s[0] + s[1] + s[2]) / 4.0 * sPhi - cCosPhi;
  else if constexpr (Area == kGeneral)
    return (s[0] - s[2]) / 2.0 - (s[0] + s[2]) / 2.0 * sPhi - cCosPhi;
  else
    return (s[0] + s[1] - 2.0 * s[2]) / 4.0 - (s[0] + s[1] + 2.0 * s[2]) / 4.0 * sPhi - cCosPhi;
}

// Tension function: positive when the minor stress (the mean of the averaged
// pair on edge 1) is below the limit.
template <int Area>
inline double tension_function(const double* s, const double& TensLim) {
  if constexpr (Area == kEdgeMinor)
    return TensLim - (s[1] + s[2]) / 2.0;
  else
    return TensLim - s[2];
}

// Return vector rm along the Mohr-Coulomb potential and Hm = d fm / d lambda.
template <int Area>
inline void mc_return(const double& G, const double& nu, const double& sPhi, const double& sPsi, double* rm,
                      double& Hm) {
  const double b = 1.0 - 2.0 * nu;
  const double a = G / b;
  if constexpr (Area == kEdgeMinor) {
    rm[0] = a * (b - sPsi);
    rm[1] = (a / 2.0) * (-b - (1.0 + 2.0 * nu) * sPsi);
    rm[2] = rm[1];
    Hm = (G / 4.0) * (3.0 - sPsi - sPhi + (3.0 + 2.0 * nu) * sPhi * sPsi / b);
  } else if constexpr (Area == kGeneral) {
    rm[0] = a * (b - sPsi);
    rm[1] = -a * 2.0 * nu * sPsi;
    rm[2] = -a * (b + sPsi);
    Hm = G * (1.0 + sPhi * sPsi / b);
  } else {
    rm[0] = (a / 2.0) * (b - (1.0 + 2.0 * nu) * sPsi);
    rm[1] = rm[0];
    rm[2] = (a / 2.0) * (-2.0 * b - 2.0 * sPsi);
    Hm = (G / 4.0) * (3.0 + sPhi + sPsi + (3.0 + 2.0 * nu) * sPhi * sPsi / b);
  }
}

// Return vector rt along the cut-off, Ht = d ft / d lambda along rt, and the
// cross terms Hmt = d fm along rt, Htm = d ft along rm.
template <int Area>
inline void tension_return(const double& G, const double& nu, const double& sPhi, const double& sPsi, double* rt,
                           double& Ht, double& Hmt, double& Htm) {
  const double b = 1.0 - 2.0 * nu;
  const double a = G / b;
  if constexpr (Area == kEdgeMinor) {
    rt[0] = -a * (2.0 * nu);
    rt[1] = -a;
    rt[2] = -a;
    Ht = a;
    Hmt = (G / 2.0) * (1.0 + (1.0 + 2.0 * nu) * sPhi / b);
    Htm = (G / 2.0) * (1.0 + (1.0 + 2.0 * nu) * sPsi / b);
  } else {
    const double f = -(2.0 * G / b);
    rt[0] = f * nu;
    rt[1] = f * nu;
    rt[2] = f * (1.0 - nu);
    Ht = 2.0 * G * (1.0 - nu) / b;
    Hmt = G * (1.0 + sPhi / b);
    Htm = G * (1.0 + sPsi / b);
  }
}

// Determinant of the corner system fme = lm Hm + lt Hmt, fte = lm Htm + lt Ht.
inline double corner_determinant(const double& Hm, const double& Ht, const double& Hmt, const double& Htm) {
  return Ht * Hm - Htm * Hmt;
}

bool all_finite(const double* v, const int& n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The cut-off return holds only the minor stress (pair) to the limit; on the
// edges the stresses moved with it may end past the limit too. Region 1 pulls
// s1 back, region 3 the averaged pair s1 = s2; region 2 leaves the result.
template <int Area>
inline void correct_after_cut_off(const double& TensLim, double* SigPrNew) {
  const bool past = TensLim - SigPrNew[0] > kPastLimit;
  if constexpr (Area == kEdgeMinor) {
    if (past) SigPrNew[0] = TensLim;
  } else if constexpr (Area == kEdgeMajor) {
    if (past) {
      SigPrNew[0] = TensLim;
      SigPrNew[1] = TensLim;
    }
  }
}

// "fm>0 or ft>0, iarea:" + I5 + F10.5 + F10.5, no leading blank.
void write_final_line(const int& iArea, const double& fm, const double& ft) {
  char line[kFinalLineLength];
  for (int k = 0; k < kFinalTextLength; ++k) line[k] = kFinalText[k];
  format_i_field(iArea, kAreaWidth, line + kFinalTextLength);
  format_f_field(fm, kValueWidth, kValueDecimals, line + kFinalTextLength + kAreaWidth);
  format_f_field(ft, kValueWidth, kValueDecimals, line + kFinalTextLength + kAreaWidth + kValueWidth);
  write_log_line(std::string_view(line, kFinalLineLength));
}

template <int Area>
bool region_terms_finite(const double& G, const double& nu, const double& sPhi, const double& sPsi) {
  double rm[kPrincipal], rt[kPrincipal];
  double Hm = 0.0, Ht = 0.0, Hmt = 0.0, Htm = 0.0;
  mc_return<Area>(G, nu, sPhi, sPsi, rm, Hm);
  tension_return<Area>(G, nu, sPhi, sPsi, rt, Ht, Hmt, Htm);
  const double terms[] = {Hm, Ht, Hmt, Htm, corner_determinant(Hm, Ht, Hmt, Htm)};
  return all_finite(rm, kPrincipal) && all_finite(rt, kPrincipal) &&
         all_finite(terms, static_cast<int>(sizeof terms / sizeof terms[0]));
}

} // namespace

bool mc_tens_terms_finite(const double& G, const double& nu, const double& sPhi, const double& sPsi) {
  return region_terms_finite<kEdgeMinor>(G, nu, sPhi, sPsi) && region_terms_finite<kGeneral>(G, nu, sPhi, sPsi) &&
         region_terms_finite<kEdgeMajor>(G, nu, sPhi, sPsi);
}

// A result accepted with ft up to TolT may lie past the apex, on the surface,
// by TolT (1 + sPhi)/(1 - sPhi): that close to the apex the surface is all but
// parallel to the cut-off. Once that factor reaches 1/kTolFactor, the slide
// can exceed the trial stress itself and the result means nothing.
bool mc_tens_resolves_friction(const double& sPhi) { return kTolFactor * (1.0 + sPhi) < 1.0 - sPhi; }

namespace {

// One region's return, the region fixed at compile time so that its
// formulas are chosen once, not at every evaluation.
template <int Area>
void mc_tens_in(const double& G, const double& nu, const double& sPhi, const double& sPsi, const double& cCosPhi,
                const double& TensLim, const double* SigPrTrial, double* SigPrNew, int& iPlastic) {
  constexpr double one = 1.0;
  constexpr int iArea = Area;
  iPlastic = kElastic;
  double trial[kPrincipal];
  copyrvec(SigPrTrial, trial, kPrincipal);
  copyrvec(SigPrTrial, SigPrNew, kPrincipal);

  if constexpr (Area == kEdgeMinor) {
    const double mean = (SigPrTrial[1] + SigPrTrial[2]) / 2.0;
    trial[1] = trial[2] = SigPrNew[1] = SigPrNew[2] = mean;
  } else if constexpr (Area == kEdgeMajor) {
    const double mean = (SigPrTrial[0] + SigPrTrial[1]) / 2.0;
    trial[0] = trial[1] = SigPrNew[0] = SigPrNew[1] = mean;
  }

  const double fme = mc_function<Area>(trial, sPhi, cCosPhi);
  const double fte = tension_function<Area>(trial, TensLim);
  const double TolM = std::fabs(fme) * kTolFactor + kTolFloor;
  const double TolT = std::fabs(fte) * kTolFactor + kTolFloor;
  if (fme < TolM && fte < TolT) return;

  double rm[kPrincipal];
  double Hm = 0.0;
  mc_return<Area>(G, nu, sPhi, sPsi, rm, Hm);
  double fm = 0.0;
  double ft = 0.0;
  bool done = false;

  if (fme > TolM) {
    const double lambda = fme / Hm;
    addvec(trial, rm, one, -lambda, kPrincipal, SigPrNew);
    iPlastic = kSurface;
    fm = mc_function<Area>(SigPrNew, sPhi, cCosPhi);
    ft = tension_function<Area>(SigPrNew, TensLim);
    done = fm < TolM && ft < TolT;
  }

  if (!done) {
    iPlastic = kCutOff;
    double rt[kPrincipal];
    double Ht = 0.0, Hmt = 0.0, Htm = 0.0;
    tension_return<Area>(G, nu, sPhi, sPsi, rt, Ht, Hmt, Htm);

    if (fte > TolT) {
      const double lambda = fte / Ht;
      addvec(trial, rt, one, -lambda, kPrincipal, SigPrNew);
      fm = mc_function<Area>(SigPrNew, sPhi, cCosPhi);
      ft = tension_function<Area>(SigPrNew, TensLim);
      done = fm < TolM && ft < TolT;
      if (done) correct_after_cut_off<Area>(TensLim, SigPrNew);
    }

    if (!done) {
      // Solve fme = lm Hm + lt Hmt and fte = lm Htm + lt Ht.
      const double det = corner_determinant(Hm, Ht, Hmt, Htm);
      const double lm = (Ht * fme - Hmt * fte) / det;
      const double lt = (Hm * fte - Htm * fme) / det;
      double delta[kPrincipal];
      addvec(rm, rt, lm, lt, kPrincipal, delta);
      addvec(trial, delta, one, -one, kPrincipal, SigPrNew);
      fm = mc_function<Area>(SigPrNew, sPhi, cCosPhi);
      ft = tension_function<Area>(SigPrNew, TensLim);
      if (TensLim - SigPrNew[0] > kAbsoluteBound) write_free_line({"FT1 positive !!!"});
      // fm and ft keep their values from before this correction.
      if (Area == kEdgeMinor && TensLim - SigPrNew[0] > kPastLimit) SigPrNew[0] = TensLim;
      if (!(fm < TolM && ft < TolT)) {
        // The corner result stands all the same; the log tells why.
        wriivl(kLogUnit, "Area: ", iArea);
        wrival(kLogUnit, "fme : ", fme);
        wrival(kLogUnit, "fte : ", fte);
        wrival(kLogUnit, "fm  : ", fm);
        wrival(kLogUnit, "ft  : ", ft);
      }
    }
  }

  if (fm > kAbsoluteBound || ft > kAbsoluteBound) write_final_line(iArea, fm, ft);
}

} // namespace

void mc_tens(const int& iArea, const double& G, const double& nu, const double& sPhi, const double& sPsi,
             const double& cCosPhi, const double& TensLim, const double* SigPrTrial, double* SigPrNew, int& iPlastic) {
  switch (iArea) {
    case kEdgeMinor: return mc_tens_in<kEdgeMinor>(G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, iPlastic);
    case kGeneral: return mc_tens_in<kGeneral>(G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, iPlastic);
    case kEdgeMajor: return mc_tens_in<kEdgeMajor>(G, nu, sPhi, sPsi, cCosPhi, TensLim, SigPrTrial, SigPrNew, iPlastic);
    default:
      iPlastic = kElastic;
      copyrvec(SigPrTrial, SigPrNew, kPrincipal);
      stop_process(kStopText);
  }
}

} // namespace soil
