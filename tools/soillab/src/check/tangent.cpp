// The numerical tangent check of each step of a run: the model's matrix
// against a central difference of its stress update, the worst step, and
// the table, CSV and verdict of the check.
#include "check/tangent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "base/errors.h"
#include "base/interrupt.h"
#include "core/model_facts.h"
#include "core/path_runner.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "base/atomic_file.h"
#include "io/csv_line.h"
#include "io/csv_schema.h"
#include "io/file_names.h"
#include "base/name_lock.h"
#include "base/numbers.h"

namespace soillab {
namespace {

// The steps the summary names where a list would be long.
constexpr std::size_t kStepsNamed = 10;

HostCall checked_call(MaterialPoint& point, int task, const PointState& start, const Vec6& dstrain, int iStep,
                      int iTer) {
  HostCall c = point.call_from(task, start, dstrain, iStep, iTer);
  if (c.AbortFlag == 1)
    throw ModelAbort("the model set AbortFlag = 1 in " +
                     std::string(task == soil::TaskStiffness ? "TaskStiffness" : "TaskStress") +
                     " of the tangent check at step " + std::to_string(iStep));
  return c;
}

std::string component_label(const char* prefix, int k) { return prefix + std::string(kComponentNames[k]); }

// "row 1 (sig11), column 2 (eps22)", counted from 1 as D66 is in the model's guide.
std::string entry_label(const TangentStep& s) {
  return "row " + std::to_string(s.row + 1) + " (" + component_label("sig", s.row) + "), column " +
         std::to_string(s.column + 1) + " (" + component_label("eps", s.column) + ")";
}

// A NaN difference is the largest of all.
double ordering(double difference) {
  return std::isnan(difference) ? std::numeric_limits<double>::infinity() : difference;
}

bool within(double difference, double tolerance) { return difference <= tolerance; }

std::string steps_named(const std::vector<int>& steps) {
  std::string s;
  for (std::size_t k = 0; k < std::min(steps.size(), kStepsNamed); ++k) s += (k ? ", " : "") + std::to_string(steps[k]);
  if (steps.size() > kStepsNamed) s += ", ...";
  return s;
}

std::string short_real(double v) { return format_real(v, 6); }

} // namespace

TangentStep check_step(MaterialPoint& point, const PointState& start, const Vec6& dstrain, int iStep) {
  TangentStep s;
  std::array<double, kD66> matrix = point.d66();
  if (point.stress_dependent()) matrix = checked_call(point, soil::TaskStiffness, start, dstrain, iStep, 0).D66;
  int iTer = 1;
  s.iPlastic = checked_call(point, soil::TaskStress, start, dstrain, iStep, iTer++).iPlastic;

  double scale = 0.0;
  for (double x : dstrain) scale = std::max(scale, std::fabs(x));
  s.perturbation = std::max(kRelativePerturbation * scale, kSmallestPerturbation);
  std::array<double, kD66> numerical{};
  for (int j = 0; j < kComponents; ++j) {
    Vec6 plus = dstrain, minus = dstrain;
    plus[j] += s.perturbation;
    minus[j] -= s.perturbation;
    const HostCall up = checked_call(point, soil::TaskStress, start, plus, iStep, iTer++);
    const HostCall down = checked_call(point, soil::TaskStress, start, minus, iStep, iTer++);
    s.compared = s.compared && up.iPlastic == s.iPlastic && down.iPlastic == s.iPlastic;
    // The perturbed increments differ from dstrain by exactly +-h only where
    // h is representable beside it: divide by the difference as stored.
    const double width = plus[j] - minus[j];
    for (int i = 0; i < kComponents; ++i) numerical[i + kComponents * j] = (up.Sig[i] - down.Sig[i]) / width;
  }

  double largest_model = 0.0;
  for (int k = 0; k < kD66; ++k) {
    s.largest = std::max(s.largest, std::fabs(numerical[k]));
    largest_model = std::max(largest_model, std::fabs(matrix[k]));
  }
  // The numerical tangent sets the scale; a model whose matrix is all that
  // is not zero is measured against its own.
  const double reference = s.largest > 0.0 ? s.largest : largest_model;
  double worst = -1.0;
  for (int j = 0; j < kComponents; ++j)
    for (int i = 0; i < kComponents; ++i) {
      const int k = i + kComponents * j;
      const double difference = std::fabs(matrix[k] - numerical[k]);
      if (ordering(difference) > worst) {
        worst = ordering(difference);
        s.row = i;
        s.column = j;
        s.model_entry = matrix[k];
        s.numerical_entry = numerical[k];
        s.difference = reference > 0.0 ? difference / reference : difference;
      }
    }
  return s;
}

TangentRun check_tangent(MaterialPoint& point, const LoadingPath& path) {
  TangentRun run;
  run.claims_tangent = point.tangent();
  run.stress_dependent = point.stress_dependent();
  PointState start;
  run.end = run_path(point, path, [&](const Row& row) {
    if (row.step > 0) {
      TangentStep s = check_step(point, start, row.dstrain, row.step);
      s.step = row.step;
      s.stage = row.stage;
      run.steps.push_back(s);
    }
    start = row.state;
    return !stop_requested();
  });
  return run;
}

const TangentStep* worst_step(const TangentRun& run, bool plastic_only) {
  const TangentStep* worst = nullptr;
  for (const TangentStep& s : run.steps)
    if (s.compared && (!plastic_only || s.iPlastic != 0) &&
        (!worst || ordering(s.difference) > ordering(worst->difference)))
      worst = &s;
  return worst;
}

bool tangent_passes(const TangentRun& run, double tolerance) {
  if (!run.claims_tangent) return true;
  const TangentStep* worst = worst_step(run);
  return !worst || within(worst->difference, tolerance);
}

void print_tangent(const TangentRun& run, const TangentReport& r, std::ostream& out) {
  out << r.name << ": tangent check of model " << r.model << ", " << r.library << ", matrix entries in " << r.unit
      << "/strain\n";
  out << "  attributes    Tangent = " << (run.claims_tangent ? 1 : 0)
      << ", StrsDep or Tangent: " << (run.stress_dependent ? "TaskStiffness every step" : "TaskElasticStiffness once")
      << '\n';
  out << "  compared      " << (run.stress_dependent ? "TaskStiffness" : "the elastic matrix")
      << " from each step's start with the step's dStrain, against the central difference of TaskStress "
         "there: h = "
      << short_real(kRelativePerturbation) << " x the step's largest strain increment (at least "
      << short_real(kSmallestPerturbation) << ") in each component\n";
  out << "  difference    largest |D - D_numerical| over the largest |D_numerical| of the step\n";
  out << "   step  stage  iPlastic  difference    row   column  model matrix      numerical\n";
  for (const TangentStep& s : run.steps) {
    char line[160];
    std::snprintf(line, sizeof line, "  %5d  %5d  %8d  %-12s  %-5s %-6s  %-16s  %s%s\n", s.step, s.stage, s.iPlastic,
                  short_real(s.difference).c_str(), component_label("sig", s.row).c_str(),
                  component_label("eps", s.column).c_str(), short_real(s.model_entry).c_str(),
                  short_real(s.numerical_entry).c_str(),
                  s.compared ? "" : "  (across the yield surface: not compared)");
    out << line;
  }
  std::vector<int> across;
  for (const TangentStep& s : run.steps)
    if (!s.compared) across.push_back(s.step);
  if (!across.empty())
    out << "  not compared  " << across.size() << " step(s) whose perturbed calls are not all of the step's iPlastic "
        << "(the increment ends at the yield surface): " << steps_named(across) << '\n';

  if (run.claims_tangent) {
    const TangentStep* worst = worst_step(run);
    if (!worst) {
      out << "  verdict       no step compared\n";
      return;
    }
    out << "  worst         step " << worst->step << ": " << short_real(worst->difference) << " at "
        << entry_label(*worst) << ", " << short_real(worst->model_entry) << " against "
        << short_real(worst->numerical_entry) << '\n';
    std::vector<int> missed;
    for (const TangentStep& s : run.steps)
      if (s.compared && !within(s.difference, r.tolerance)) missed.push_back(s.step);
    if (missed.empty())
      out << "  verdict       the claimed tangent is met: every compared step within " << short_real(r.tolerance)
          << '\n';
    else
      out << "  verdict       the claimed tangent is missed at " << missed.size() << " of " << run.steps.size()
          << " steps (tolerance " << short_real(r.tolerance) << "): " << steps_named(missed) << '\n';
    return;
  }
  // No tangent claimed: how far the host's matrix is from the tangent where it matters.
  std::vector<double> plastic;
  for (const TangentStep& s : run.steps)
    if (s.compared && s.iPlastic != 0) plastic.push_back(ordering(s.difference));
  if (plastic.empty()) {
    out << "  verdict       no tangent claimed (Tangent = 0); no plastic step, nothing to report\n";
    return;
  }
  std::sort(plastic.begin(), plastic.end());
  const TangentStep* worst = worst_step(run, true);
  out << "  plastic steps " << plastic.size() << ": the model's matrix is " << short_real(plastic[plastic.size() / 2])
      << " from the numerical tangent at the median, " << short_real(worst->difference) << " at worst (step "
      << worst->step << ", " << entry_label(*worst) << ")\n";
  out << "  verdict       no tangent claimed (Tangent = 0): reported, not checked\n";
}

std::string write_tangent_csv(const TangentRun& run, const TangentReport& r, const std::string& out_dir) {
  const std::vector<CsvColumn> columns = {{"step", "", true},
                                          {"stage", "", true},
                                          {"iPlastic", "-", true},
                                          {"difference", "-", false},
                                          {"row", "", true},
                                          {"column", "", true},
                                          {"model_entry", r.unit, false},
                                          {"numerical_entry", r.unit, false},
                                          {"largest_entry", r.unit, false},
                                          {"perturbation", "-", false},
                                          {"compared", "", true}};
  std::string content = csv_header_line(columns);
  for (const TangentStep& s : run.steps)
    content += csv_line(columns, {double(s.step), double(s.stage), double(s.iPlastic), s.difference, double(s.row + 1),
                                  double(s.column + 1), s.model_entry, s.numerical_entry, s.largest, s.perturbation,
                                  s.compared ? 1.0 : 0.0});
  const std::string stem = r.name + "_tangent";
  const NameLock lock(out_dir, stem);
  std::string file = out_dir + "/" + stem + ".csv";
  write_file_atomic(file, content);
  return file;
}

std::string tangent_miss(const TangentRun& run, const TangentReport& r) {
  const TangentStep* worst = worst_step(run);
  if (!worst) return "";
  return "model " + r.model + " claims a consistent tangent (Tangent = 1), but TaskStiffness misses it: step " +
         std::to_string(worst->step) + " (stage " + std::to_string(worst->stage) + "), " + entry_label(*worst) + ", " +
         short_real(worst->model_entry) + " against " + short_real(worst->numerical_entry) +
         " numerical, a relative difference of " + short_real(worst->difference) + " (tolerance " +
         short_real(r.tolerance) + ")";
}

} // namespace soillab
