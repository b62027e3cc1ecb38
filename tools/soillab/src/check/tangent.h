// The numerical tangent check: at every step of a run, the model's matrix
// against two numerical tangents of its stress update.
//
// What is compared at a step from the committed state S with the strain
// increment dE the driver found for it: TaskStiffness at S with dStrain = dE
// (the matrix a host's Newton iteration asks for that increment; the
// elastic matrix of TaskElasticStiffness for a model whose matrix depends on
// neither stress nor state), against
//   the consistent tangent, dSig/ddStrain of TaskStress from S at dE:
//     column j = (Sig(dE + h e_j) - Sig(dE - h e_j)) / 2h;
//   the continuum tangent, the same derivative's limit as the increment goes
//     to zero along dE: taken at a small fraction of dE and at twice it and
//     extrapolated to zero, so that every call loads in the step's direction
//     (a plastic start is not averaged with elastic unloading).
// A model whose TaskStiffness claims a tangent (Tangent = 1) must meet one of
// them on every step; which one it meets decides how a host's Newton
// iteration converges with it.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/loading_path.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"

namespace soillab {

// The perturbation of the central difference: this fraction of the step's
// largest strain increment component, and no smaller than kSmallestPerturbation.
inline constexpr double kRelativePerturbation = 1e-4;
inline constexpr double kSmallestPerturbation = 1e-10;
// The increments the continuum tangent is taken at: this fraction of the
// step's, twice and four times it, and no smaller than kContinuumSmallest;
// the perturbation there is kContinuumPerturbation of the smallest, so
// that every perturbed call still loads along the step.
inline constexpr double kContinuumFraction = 1e-3;
inline constexpr double kContinuumSmallest = 100 * kSmallestPerturbation;
inline constexpr double kContinuumPerturbation = 1e-2;
// The largest difference a claimed tangent may have, relative to the
// numerical tangent's largest entry, unless --tol says otherwise.
inline constexpr double kDefaultTangentTolerance = 1e-4;

// The model's matrix against one numerical tangent of a step.
struct TangentDistance {
  double difference = 0.0; // largest |D - D_numerical| over the largest |D_numerical|
  int row = 0, column = 0; // of that entry, 0-based: stress row, strain column
  double model_entry = 0.0, numerical_entry = 0.0;
  double largest = 0.0; // largest |D_numerical|: the scale of the difference
  // Every call of the difference had one iPlastic: it is not taken across a
  // kink of the update (the increment ends next to the yield surface),
  // where no difference is a derivative.
  bool compared = true;
};

// Which numerical tangent the model's matrix meets at a step.
enum class TangentMet { Neither, Consistent, Continuum, Both, NotCompared };

struct TangentStep {
  int step = 0, stage = 0;
  int iPlastic = 0; // of TaskStress with the step's increment
  double perturbation = 0.0;
  TangentDistance consistent; // at the step's increment
  TangentDistance continuum;  // at zero increment along the step
  int continuum_iPlastic = 0; // of TaskStress with the small increments

  // The nearer of the compared distances (infinite when neither is compared).
  double nearer() const;
  TangentMet met(double tolerance) const;
};

// The matrix the check compares at (start, dstrain): TaskStiffness with the
// increment where the model asks for it every step, else the point's
// elastic matrix.
TangentStep check_step(MaterialPoint& point, const PointState& start, const Vec6& dstrain, int iStep);

struct TangentRun {
  bool claims_tangent = false, stress_dependent = false;
  std::vector<TangentStep> steps;
  PathOutcome end; // a failed stage or an interrupt ends the run early
};

// Runs the path on the point, checking every step as it is committed.
TangentRun check_tangent(MaterialPoint& point, const LoadingPath& path);

// The step furthest from both numerical tangents among the compared ones
// (by its nearer distance; plastic only: the plastic steps, where a model
// without a tangent is expected to differ); nullptr when there is none.
const TangentStep* worst_step(const TangentRun& run, bool plastic_only = false);
// Whether a model that claims a tangent meets one on every compared step:
// true for a model that does not claim one.
bool tangent_passes(const TangentRun& run, double tolerance);

// Which tangent a run's matrix is, from the steps that tell the two apart.
enum class TangentKind {
  None,       // no compared step meets either
  Consistent, // every step that tells them apart meets the consistent one
  Continuum,  // every one meets the continuum one
  Mixed,      // some meet the one, some the other
  Either,     // no step tells them apart (elastic, or steps too small)
};
TangentKind tangent_kind(const TangentRun& run, double tolerance);
// The words of a kind, and what it means for a host's Newton iteration.
std::string tangent_kind_name(TangentKind kind);
std::string tangent_kind_meaning(TangentKind kind);

// The per-step table and the verdict on standard output; the per-step CSV
// out_dir/NAME_tangent.csv (unit: the stress unit the entries are in).
struct TangentReport {
  std::string name, library, model, unit;
  double tolerance = kDefaultTangentTolerance;
};
void print_tangent(const TangentRun& run, const TangentReport& report, std::ostream& out);
std::string write_tangent_csv(const TangentRun& run, const TangentReport& report, const std::string& out_dir);
// The one line that says where a claimed tangent is missed, for standard error.
std::string tangent_miss(const TangentRun& run, const TangentReport& report);

} // namespace soillab
