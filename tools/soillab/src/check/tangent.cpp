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

// Turns a model's abort into a ModelAbort exception, so that the stresses of an aborted call
// cannot enter a difference. The message knows two tasks: whatever is not TaskStiffness is named
// TaskStress, which holds for the calls made below.
HostCall checked_call(MaterialPoint& point, int task, const PointState& start, const Vec6& dstrain, int iStep,
                      int iTer) {
  // The state comes in as a const start, not from the call before, so the perturbed calls of a
  // step all begin at the same point and differ in dstrain alone.
  HostCall c = point.call_from(task, start, dstrain, iStep, iTer);
  if (c.AbortFlag == 1)
    throw ModelAbort("the model set AbortFlag = 1 in " +
                     std::string(task == soil::TaskStiffness ? "TaskStiffness" : "TaskStress") +
                     " of the tangent check at step " + std::to_string(iStep));
  return c;
}

std::string component_label(const char* prefix, int k) { return prefix + std::string(kComponentNames[k]); }

// "row 1 (sig11), column 2 (eps22)", counted from 1 as D66 is in the model's guide.
std::string entry_label(const TangentDistance& s) {
  // Rows and columns are stored 0-based and printed from 1: s.row = 0 with s.column = 1 reads "row
  // 1 (sig11), column 2 (eps22)".
  return "row " + std::to_string(s.row + 1) + " (" + component_label("sig", s.row) + "), column " +
         std::to_string(s.column + 1) + " (" + component_label("eps", s.column) + ")";
}

// A NaN difference is the largest of all.
double ordering(double difference) {
  // Any comparison with NaN is false, so an unmapped NaN would lose every search for a maximum and
  // drop out unseen. As infinity it wins the search, and the values can be sorted.
  return std::isnan(difference) ? std::numeric_limits<double>::infinity() : difference;
}

// The limit itself still passes. A NaN difference fails, because NaN <= tolerance is false.
bool within(double difference, double tolerance) { return difference <= tolerance; }

// Twelve steps give the first ten and ", ..."; exactly ten are listed without the dots.
std::string steps_named(const std::vector<int>& steps) {
  std::string s;
  for (std::size_t k = 0; k < std::min(steps.size(), kStepsNamed); ++k) s += (k ? ", " : "") + std::to_string(steps[k]);
  if (steps.size() > kStepsNamed) s += ", ...";
  return s;
}

std::string short_real(double v) { return format_real(v, 6); }

} // namespace

namespace {

// Column j of the numerical tangent at the increment at: the central
// difference of TaskStress there with the perturbation h. iPlastic receives
// the plain call's; compared whether every call had it.
std::array<double, kD66> central_difference(MaterialPoint& point, const PointState& start, const Vec6& at, double h,
                                            int iStep, int& iTer, int& iPlastic, bool& compared) {
  // The plain call is made for its iPlastic alone, the reference for the perturbed calls; its
  // stresses are not used. iTer counts on through the caller's variable, so each call of a step
  // has a number of its own.
  iPlastic = checked_call(point, soil::TaskStress, start, at, iStep, iTer++).iPlastic;
  std::array<double, kD66> numerical{};
  for (int j = 0; j < kComponents; ++j) {
    Vec6 plus = at, minus = at;
    plus[j] += h;
    minus[j] -= h;
    const HostCall up = checked_call(point, soil::TaskStress, start, plus, iStep, iTer++);
    const HostCall down = checked_call(point, soil::TaskStress, start, minus, iStep, iTer++);
    // The flag is cleared here but never set, so the caller must pass it in as true. That lets
    // check_step carry one flag through three differences: a single call with another iPlastic
    // spoils them all.
    compared = compared && up.iPlastic == iPlastic && down.iPlastic == iPlastic;
    // The perturbed increments differ from at by exactly +-h only where h
    // is representable beside it: divide by the difference as stored.
    const double width = plus[j] - minus[j];
    // Stored column by column: stress row i, strain column j at i + kComponents * j, the layout in
    // which measure reads the model's matrix. With six components, row 1 and column 2 (0-based)
    // are at 1 + 6 * 2 = 13.
    for (int i = 0; i < kComponents; ++i) numerical[i + kComponents * j] = (up.Sig[i] - down.Sig[i]) / width;
  }
  return numerical;
}

// The model's matrix against a numerical tangent: the entry furthest from
// it, relative to the numerical tangent's largest entry.
void measure(const std::array<double, kD66>& matrix, const std::array<double, kD66>& numerical, TangentDistance& d) {
  // Two passes: the first finds the scale, which must be complete before the second can express
  // the worst entry relative to it. d.largest grows from the value it has, so d must come in
  // fresh, with largest at 0.
  double largest_model = 0.0;
  for (int k = 0; k < kD66; ++k) {
    // std::max keeps its first argument when the second is NaN, so a NaN entry does not become the
    // scale; it shows up as a difference in the second pass instead.
    d.largest = std::max(d.largest, std::fabs(numerical[k]));
    largest_model = std::max(largest_model, std::fabs(matrix[k]));
  }
  // The numerical tangent sets the scale; a model whose matrix is all that
  // is not zero is measured against its own.
  const double reference = d.largest > 0.0 ? d.largest : largest_model;
  // Below any absolute difference, so the first entry is taken even when the matrices agree
  // exactly; row, column and both entries are then those of entry (0, 0).
  double worst = -1.0;
  for (int j = 0; j < kComponents; ++j)
    for (int i = 0; i < kComponents; ++i) {
      const int k = i + kComponents * j;
      const double difference = std::fabs(matrix[k] - numerical[k]);
      // The strict comparison keeps the first of equal entries, going down each column in turn.
      // Once a NaN has made worst infinite, no later entry replaces it.
      if (ordering(difference) > worst) {
        worst = ordering(difference);
        d.row = i;
        d.column = j;
        d.model_entry = matrix[k];
        d.numerical_entry = numerical[k];
        // For example 1010 against 1000, with 2000 as the largest numerical entry, gives 10 / 2000
        // = 0.005. A NaN is stored as NaN, not as the infinity used for ordering. With both
        // matrices zero there is no scale, and the absolute difference stands.
        d.difference = reference > 0.0 ? difference / reference : difference;
      }
    }
}

} // namespace

// With 0.2 from the consistent and 0.001 from the continuum tangent the result is 0.001, since
// meeting one of them is enough. Infinity can also mean that a compared difference is NaN, so
// callers must look at the compared flags to tell the cases apart.
double TangentStep::nearer() const {
  double d = std::numeric_limits<double>::infinity();
  if (consistent.compared) d = std::min(d, ordering(consistent.difference));
  if (continuum.compared) d = std::min(d, ordering(continuum.difference));
  return d;
}

// At a tolerance of 1e-4, distances of 3e-5 (consistent) and 2e-2 (continuum) give Consistent. A
// tangent that was not compared counts as not met: if the other one was compared and missed, the
// step is Neither, not NotCompared.
TangentMet TangentStep::met(double tolerance) const {
  if (!consistent.compared && !continuum.compared) return TangentMet::NotCompared;
  const bool a = consistent.compared && within(consistent.difference, tolerance);
  const bool b = continuum.compared && within(continuum.difference, tolerance);
  return a && b ? TangentMet::Both : a ? TangentMet::Consistent : b ? TangentMet::Continuum : TangentMet::Neither;
}

// Takes the model's matrix once and measures it against both numerical tangents, the consistent
// one first because a zero increment reuses it. The step and stage of the result are left for the
// caller to fill in.
TangentStep check_step(MaterialPoint& point, const PointState& start, const Vec6& dstrain, int iStep) {
  TangentStep s;
  std::array<double, kD66> matrix = point.d66();
  // TaskStiffness goes out with iTer 0; the stress calls that follow are numbered from 1.
  if (point.stress_dependent()) matrix = checked_call(point, soil::TaskStiffness, start, dstrain, iStep, 0).D66;
  int iTer = 1;

  double scale = 0.0;
  for (double x : dstrain) scale = std::max(scale, std::fabs(x));
  // A largest strain increment of 1e-3 gives h = 1e-7. One of 1e-8 would give 1e-12, so the lower
  // bound raises it to 1e-10, as it does for a zero increment.
  s.perturbation = std::max(kRelativePerturbation * scale, kSmallestPerturbation);
  // The numerical tangent is an argument, so it is complete, and s.iPlastic and
  // s.consistent.compared are set, before measure starts. measure fills the other fields of
  // s.consistent and leaves compared alone.
  measure(matrix,
          central_difference(point, start, dstrain, s.perturbation, iStep, iTer, s.iPlastic, s.consistent.compared),
          s.consistent);

  // The continuum tangent: at the increments t dE, 2t dE and 4t dE,
  // extrapolated to zero (the difference's first- and second-order terms
  // removed), with a perturbation a small part of the increment, so that
  // every call loads along the step. A zero increment has no
  // direction: its consistent tangent is its limit.
  if (scale == 0.0) {
    // With equal distances the step can meet both tangents or neither, so it does not sway the
    // choice between them in tangent_kind. Returning here also keeps the division by scale below
    // away from zero.
    s.continuum = s.consistent;
    s.continuum_iPlastic = s.iPlastic;
    return s;
  }
  // A scale of 1e-3 keeps t = 1e-3, and the smallest increment has a largest component of 1e-6. At
  // a scale of 1e-6 the lower bound takes over: t = 1e-8 / 1e-6 = 1e-2.
  const double t = std::max(kContinuumFraction, kContinuumSmallest / scale);
  // Since t * scale is at least 1e-8, one hundredth of it is at least 1e-10, so the two lower
  // bounds agree and h stays about 1% of the smallest increment's largest component. The same h
  // serves all three increments.
  const double h = std::max(kContinuumPerturbation * t * scale, kSmallestPerturbation);
  std::array<std::array<double, kD66>, 3> at{};
  std::array<int, 3> plastic{};
  bool compared = true;
  for (std::size_t n = 0; n < at.size(); ++n) {
    Vec6 increment = dstrain;
    // The shift gives the factors 1, 2 and 4, which the weights of the extrapolation below rely
    // on.
    for (double& x : increment) x *= t * static_cast<double>(1 << n);
    at[n] = central_difference(point, start, increment, h, iStep, iTer, plastic[n], compared);
  }
  s.continuum_iPlastic = plastic[0];
  // Each difference may be taken within one iPlastic and still not match the others. An
  // extrapolation through elastic and plastic tangents together would be the limit of neither, so
  // all three must agree.
  s.continuum.compared = compared && plastic[1] == plastic[0] && plastic[2] == plastic[0];
  std::array<double, kD66> limit{};
  // The weights 8/3, -2 and 1/3 add up to 1 and cancel the terms in t and t squared. For f(t) = 5
  // + 2t + t^2 at t = 1, 2, 4 the values are 8, 13, 29, and (64 - 78 + 29) / 3 = 5, the value at
  // zero.
  for (int k = 0; k < kD66; ++k) limit[k] = (8.0 * at[0][k] - 6.0 * at[1][k] + at[2][k]) / 3.0;
  // Measured even when compared is false: the figures are then filled in, and every reader has to
  // consult the flag before using them.
  measure(matrix, limit, s.continuum);
  return s;
}

// Checks from inside the path run: the callback gets each row as it comes, and start holds the
// state of the row before, which is where the step began. Row 0 has no step behind it and serves
// as the first start.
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
    // Must follow the check: moved up, it would have the step checked from its own end state.
    start = row.state;
    // Asked after the row has been dealt with, so an interrupt leaves whole steps in run.steps.
    return !stop_requested();
  });
  return run;
}

// The pointer leads into run.steps and is good only while run lives and its steps are not changed.
// Of equally distant steps the first is returned.
const TangentStep* worst_step(const TangentRun& run, bool plastic_only) {
  const TangentStep* worst = nullptr;
  for (const TangentStep& s : run.steps)
    if ((s.consistent.compared || s.continuum.compared) && (!plastic_only || s.iPlastic != 0) &&
        (!worst || s.nearer() > worst->nearer()))
      worst = &s;
  return worst;
}

bool tangent_passes(const TangentRun& run, double tolerance) {
  if (!run.claims_tangent) return true;
  // A step that was not compared does not fail the run, and neither does a run without steps; only
  // Neither does.
  return std::none_of(run.steps.begin(), run.steps.end(),
                      [&](const TangentStep& s) { return s.met(tolerance) == TangentMet::Neither; });
}

TangentKind tangent_kind(const TangentRun& run, double tolerance) {
  bool consistent = false, continuum = false, either = false;
  for (const TangentStep& s : run.steps) {
    const TangentMet m = s.met(tolerance);
    // One missed step decides the kind for the whole run, whatever the others meet.
    if (m == TangentMet::Neither) return TangentKind::None;
    consistent = consistent || m == TangentMet::Consistent;
    continuum = continuum || m == TangentMet::Continuum;
    either = either || m == TangentMet::Both;
  }
  // Steps that meet both tangents have no say once another step tells them apart: Both, Both,
  // Consistent gives Consistent, while Consistent and Continuum together give Mixed.
  if (consistent && continuum) return TangentKind::Mixed;
  if (consistent) return TangentKind::Consistent;
  if (continuum) return TangentKind::Continuum;
  // None is reached here when no step was compared, Either when all the compared ones meet both.
  return either ? TangentKind::Either : TangentKind::None;
}

std::string tangent_kind_name(TangentKind kind) {
  // There is no default case, so a compiler that warns of unhandled enumerators points here when a
  // kind is added; None leaves the switch for the return below.
  switch (kind) {
    case TangentKind::Consistent: return "consistent";
    case TangentKind::Continuum: return "continuum";
    case TangentKind::Mixed: return "mixed";
    case TangentKind::Either: return "either";
    case TangentKind::None: break;
  }
  return "none";
}

std::string tangent_kind_meaning(TangentKind kind) {
  switch (kind) {
    case TangentKind::Consistent:
      return "TaskStiffness gives the consistent tangent of the increment: a host's Newton iteration with it "
             "converges quadratically, whatever the step";
    case TangentKind::Continuum:
      return "TaskStiffness gives the continuum tangent (the limit at zero increment), not the consistent one of the "
             "increment: a host's Newton iteration with it converges, but linearly, the more slowly the larger the "
             "step";
    case TangentKind::Mixed:
      return "TaskStiffness gives the consistent tangent on some steps and the continuum one on others: a host's "
             "Newton iteration converges quadratically on the first, linearly on the second";
    case TangentKind::Either:
      return "no step tells the consistent tangent from the continuum one (elastic steps, or steps too small): "
             "larger steps would";
    case TangentKind::None: break;
  }
  return "TaskStiffness meets neither tangent: a host's Newton iteration with it may converge slowly or not at all";
}

namespace {

const char* met_word(TangentMet m) {
  switch (m) {
    case TangentMet::Consistent: return "consistent";
    case TangentMet::Continuum: return "continuum";
    case TangentMet::Both: return "both";
    case TangentMet::Neither: return "neither";
    case TangentMet::NotCompared: break;
  }
  return "-";
}

// Worded for a run in which some step was compared and none missed. None cannot occur there, so
// the default stands for Either.
std::string as_kind(TangentKind kind) {
  switch (kind) {
    case TangentKind::Consistent: return "as the consistent tangent";
    case TangentKind::Continuum: return "as the continuum tangent";
    case TangentKind::Mixed: return "as the consistent tangent on some steps, the continuum one on others";
    default: break;
  }
  return "as both tangents, which its steps do not tell apart";
}

std::string difference_text(const TangentDistance& d) { return d.compared ? short_real(d.difference) : "-"; }

// "18900 against 3116.1 consistent, 3461.54 continuum": an entry of the
// model's matrix against both numerical tangents.
std::string both_entries(const TangentStep& s) {
  // The two tangents may have their worst differences at different entries of the matrix, so each
  // part carries its own row, column and model entry.
  std::string text = entry_label(s.consistent) + ", " + short_real(s.consistent.model_entry) + " against " +
                     short_real(s.consistent.numerical_entry) + " consistent, a relative difference of " +
                     short_real(s.consistent.difference);
  text += s.continuum.compared ? "; " + entry_label(s.continuum) + ", " + short_real(s.continuum.model_entry) +
                                     " against " + short_real(s.continuum.numerical_entry) +
                                     " continuum, a relative difference of " + short_real(s.continuum.difference)
                               : "; the continuum tangent not compared (the small increments cross the yield surface)";
  return text;
}

} // namespace

// Prints the legend and the table for every run, then goes one of two ways: a claimed tangent gets
// a verdict against r.tolerance, while an unclaimed one gets statistics of its plastic steps and
// no verdict.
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
  out << "  consistent    the difference at the step's increment: the tangent of the increment\n";
  out << "  continuum     the difference at " << short_real(kContinuumFraction) << ", "
      << short_real(2 * kContinuumFraction) << " and " << short_real(4 * kContinuumFraction)
      << " of the step's increment, extrapolated to zero: the tangent at the step's start, loading along the step\n";
  out << "  difference    largest |D - D_numerical| over the largest |D_numerical| of the step\n";
  out << "   step  stage  iPlastic  consistent    continuum     meets       row   column  model matrix      "
         "numerical\n";
  for (const TangentStep& s : run.steps) {
    // The entry of the tangent the matrix is nearer.
    const bool by_continuum =
        s.continuum.compared && (!s.consistent.compared || s.continuum.difference < s.consistent.difference);
    // With 0.2 consistent and 3e-5 continuum the row shows the continuum tangent's entry. On a
    // tie, or when neither was compared, it shows the consistent one's.
    const TangentDistance& d = by_continuum ? s.continuum : s.consistent;
    char line[200];
    // snprintf cuts a row that does not fit instead of writing past the buffer. The temporary
    // strings behind the c_str() calls live until the end of this statement, long enough for the
    // formatting.
    std::snprintf(line, sizeof line, "  %5d  %5d  %8d  %-12s  %-12s  %-10s  %-5s %-6s  %-16s  %s%s\n", s.step, s.stage,
                  s.iPlastic, difference_text(s.consistent).c_str(), difference_text(s.continuum).c_str(),
                  run.claims_tangent ? met_word(s.met(r.tolerance)) : "-", component_label("sig", d.row).c_str(),
                  component_label("eps", d.column).c_str(), short_real(d.model_entry).c_str(),
                  short_real(d.numerical_entry).c_str(),
                  s.consistent.compared || s.continuum.compared ? "" : "  (across the yield surface: not compared)");
    out << line;
  }
  // Lists the steps for which both tangents dropped out; a step that lost just one of them still
  // counts as compared.
  std::vector<int> across;
  for (const TangentStep& s : run.steps)
    if (!s.consistent.compared && !s.continuum.compared) across.push_back(s.step);
  if (!across.empty())
    out << "  not compared  " << across.size() << " step(s) whose perturbed calls are not all of the step's iPlastic "
        << "(the increment ends at the yield surface): " << steps_named(across) << '\n';

  if (run.claims_tangent) {
    // Null when no step was compared, so the return below must come before worst is used.
    const TangentStep* worst = worst_step(run);
    if (!worst) {
      out << "  verdict       no step compared\n";
      return;
    }
    out << "  worst         step " << worst->step << ": " << both_entries(*worst) << '\n';
    std::vector<int> missed;
    for (const TangentStep& s : run.steps)
      if (s.met(r.tolerance) == TangentMet::Neither) missed.push_back(s.step);
    // A compared step exists at this point, so the kind is None exactly when missed is not empty;
    // the verdict and the line for the host therefore agree.
    const TangentKind kind = tangent_kind(run, r.tolerance);
    if (missed.empty())
      out << "  verdict       the claimed tangent is met: every compared step within " << short_real(r.tolerance)
          << ", " << as_kind(kind) << '\n';
    else
      out << "  verdict       the claimed tangent is missed at " << missed.size() << " of " << run.steps.size()
          << " steps (tolerance " << short_real(r.tolerance)
          << "), neither the consistent nor the continuum one: " << steps_named(missed) << '\n';
    out << "  for a host    " << tangent_kind_meaning(kind) << '\n';
    return;
  }
  // No tangent claimed: how far the host's matrix is from the tangent where it matters.
  std::vector<double> plastic, plastic_continuum;
  for (const TangentStep& s : run.steps) {
    if (s.iPlastic == 0) continue;
    // std::sort needs a consistent ordering, which NaN breaks; ordering() turns it into infinity,
    // and it sorts to the end.
    if (s.consistent.compared) plastic.push_back(ordering(s.consistent.difference));
    if (s.continuum.compared) plastic_continuum.push_back(ordering(s.continuum.difference));
  }
  // Returning here protects what follows: an entry in plastic means a compared plastic step, so
  // the median has an element to read and worst_step(run, true) is not null.
  if (plastic.empty()) {
    out << "  verdict       no tangent claimed (Tangent = 0); no plastic step, nothing to report\n";
    return;
  }
  std::sort(plastic.begin(), plastic.end());
  std::sort(plastic_continuum.begin(), plastic_continuum.end());
  const TangentStep* worst = worst_step(run, true);
  // The element at size / 2 is the upper of the two middle ones for an even count: of 0.1, 0.2,
  // 0.3, 0.4 it is 0.3.
  out << "  plastic steps " << plastic.size() << ": the model's matrix is " << short_real(plastic[plastic.size() / 2])
      << " from the numerical tangent at the median";
  if (!plastic_continuum.empty())
    out << " (" << short_real(plastic_continuum[plastic_continuum.size() / 2]) << " from the continuum one)";
  out << ", " << short_real(worst->consistent.difference) << " at worst (step " << worst->step << ", "
      << entry_label(worst->consistent) << ")\n";
  out << "  verdict       no tangent claimed (Tangent = 0): reported, not checked\n";
}

std::string write_tangent_csv(const TangentRun& run, const TangentReport& r, const std::string& out_dir) {
  // The values of each line below are matched to these columns by position, so a column added or
  // moved here needs the same change there. The last field is true for the columns that hold whole
  // numbers.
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
                                          {"compared", "", true},
                                          {"continuum_difference", "-", false},
                                          {"continuum_row", "", true},
                                          {"continuum_column", "", true},
                                          {"continuum_model_entry", r.unit, false},
                                          {"continuum_entry", r.unit, false},
                                          {"continuum_compared", "", true}};
  std::string content = csv_header_line(columns);
  for (const TangentStep& s : run.steps) {
    const TangentDistance &a = s.consistent, &b = s.continuum;
    // Differences are written as numbers even for tangents that were not compared, where the
    // printed table has "-"; whoever reads the file must filter by compared and
    // continuum_compared.
    content += csv_line(columns, {double(s.step), double(s.stage), double(s.iPlastic), a.difference, double(a.row + 1),
                                  double(a.column + 1), a.model_entry, a.numerical_entry, a.largest, s.perturbation,
                                  a.compared ? 1.0 : 0.0, b.difference, double(b.row + 1), double(b.column + 1),
                                  b.model_entry, b.numerical_entry, b.compared ? 1.0 : 0.0});
  }
  const std::string stem = r.name + "_tangent";
  // Held until the function returns, so it covers the write below; the content is built beforehand
  // to keep that time short.
  const NameLock lock(out_dir, stem);
  std::string file = out_dir + "/" + stem + ".csv";
  write_file_atomic(file, content);
  return file;
}

// States a miss without testing for one, so it is meant for a run that fails tangent_passes. The
// worst step is then itself beyond the tolerance for both tangents, being at least as far off as
// any missed step. The text is empty when no step was compared.
std::string tangent_miss(const TangentRun& run, const TangentReport& r) {
  const TangentStep* worst = worst_step(run);
  if (!worst) return "";
  return "model " + r.model +
         " claims a tangent (Tangent = 1), but TaskStiffness misses it, neither the consistent nor the continuum "
         "one: step " +
         std::to_string(worst->step) + " (stage " + std::to_string(worst->stage) + "), " + both_entries(*worst) +
         " (tolerance " + short_real(r.tolerance) + ")";
}

} // namespace soillab
