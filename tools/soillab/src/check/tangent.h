// The numerical tangent check: at every step of a run, the model's matrix
// against a central difference of its stress update.
//
// What is compared at a step from the committed state S with the strain
// increment dE the driver found for it: TaskStiffness at S with dStrain = dE
// (the matrix a host's Newton iteration asks for that increment; the
// elastic matrix of TaskElasticStiffness for a model whose matrix depends on
// neither stress nor state), against dSig/ddStrain of TaskStress from S,
// column j = (Sig(dE + h e_j) - Sig(dE - h e_j)) / 2h. That is the
// consistent tangent of the step; a model whose TaskStiffness claims it
// (Tangent = 1) must meet it.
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
// The largest difference a claimed tangent may have, relative to the
// numerical tangent's largest entry, unless --tol says otherwise.
inline constexpr double kDefaultTangentTolerance = 1e-4;

struct TangentStep {
  int step = 0, stage = 0;
  int iPlastic = 0;        // of TaskStress with the step's increment
  double difference = 0.0; // largest |D - D_numerical| over the largest |D_numerical|
  int row = 0, column = 0; // of that entry, 0-based: stress row, strain column
  double model_entry = 0.0, numerical_entry = 0.0;
  double largest = 0.0; // largest |D_numerical|: the scale of the difference
  double perturbation = 0.0;
  // Every perturbed call had the step's iPlastic: the difference is not
  // taken across a kink of the update (the step ends next to the yield
  // surface), where no central difference is a derivative.
  bool compared = true;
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

// The step furthest from the numerical tangent among the compared ones
// (plastic only: the plastic steps, where a model without a tangent is
// expected to differ); nullptr when there is none.
const TangentStep* worst_step(const TangentRun& run, bool plastic_only = false);
// Whether a model that claims a tangent meets it on every compared step:
// true for a model that does not claim one.
bool tangent_passes(const TangentRun& run, double tolerance);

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
