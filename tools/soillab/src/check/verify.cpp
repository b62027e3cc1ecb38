// The standard set run through each library given and checked: our models
// against their closed forms, and for any model a step-size and a
// repeated-path comparison and the same tests in a rotated frame of axes;
// the table of results and the exit status.
#include "check/verify.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include "core/closed_forms.h"
#include "base/errors.h"
#include "core/library.h"
#include "core/model_facts.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/rotation.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
#include "base/atomic_file.h"
#include "base/name_lock.h"
#include "base/numbers.h"
#include "io/path_file.h"

namespace soillab {
namespace {

constexpr int kStandardSteps = 100;
constexpr int kStepCounts[] = {1, 10};      // compared with kStandardSteps
constexpr double kStepSizeTolerance = 1e-8; // the Newton tolerance, carried to the end state
// Any other model's end state may depend on the step size (a hardening
// model integrated in increments does): it must converge as the steps are
// refined. Halving the steps halves the difference of a first-order
// integration and quarters a second-order one; a difference that does not
// shrink by at least this much is no convergence.
constexpr int kRefinedSteps[] = {2 * 100, 4 * 100};
constexpr double kConvergenceRatio = 0.75;
constexpr double kFrameTolerance = 1e-10; // rounding of the rotation and the eigen solver
// A model not ours integrates its own update: in rotated axes it may differ
// by its integration error, measured on the same test as the difference of
// its run from the run in half the steps; held to this multiple of it.
constexpr double kIntegrationErrorMargin = 10.0;
constexpr int kLimitDigits = 3;
constexpr double kLibraryAgreement = 1e-12; // builds agree to rounding
constexpr double kBitForBit = 0.0;          // the same calls give the same doubles
constexpr int kCheckColumn = 70;            // characters of the check's name, at least
constexpr double kControlTolerance = 1e-10; // the Newton tolerance, relative to p0, with rounding
// A fixed rotation of the axes: 0.7 rad about (1, 2, 3).
constexpr double kRotationAngle = 0.7;

std::array<double, kProps> dp_params() {
  std::array<double, kProps> p{};
  p[0] = 1000, p[1] = 0.25, p[2] = 0.5, p[3] = 0.2, p[4] = 10; // G nu Alpha Beta C
  return p;
}

std::array<double, kProps> mc_params(double nu) {
  std::array<double, kProps> p{};
  p[0] = 1000, p[1] = nu, p[2] = 10, p[3] = 30, p[4] = 0, p[5] = 5; // G nu C Phi Psi Tens
  return p;
}

// Largest difference of two states, each group scaled by its size in b;
// entry receives the component and both values.
double state_difference(const PointState& a, const PointState& b, VerifyEntry* entry = nullptr) {
  double strain_scale = 0.0, stress_scale = std::fabs(b.pw);
  for (int k = 0; k < kComponents; ++k) {
    strain_scale = std::max(strain_scale, std::fabs(b.strain[k]));
    stress_scale = std::max(stress_scale, std::fabs(b.sig[k]));
  }
  double d = -1.0;
  auto consider = [&](double x, double y, double scale, const std::string& name) {
    const double dk = std::fabs(x - y) / scale;
    if (!(dk <= d)) {
      d = dk;
      if (entry) entry->quantity = name, entry->value = x, entry->reference = y;
    }
  };
  for (int k = 0; k < kComponents; ++k) {
    consider(a.strain[k], b.strain[k], strain_scale, "eps" + std::string(kComponentNames[k]));
    consider(a.sig[k], b.sig[k], stress_scale, "sig" + std::string(kComponentNames[k]));
  }
  consider(a.pw, b.pw, stress_scale, "Pw");
  return d;
}

struct Run {
  PathRows result;
  std::vector<Check> checks;
};

Run run(const Library& library, const StandardTest& t, const std::string& log_dir) {
  MaterialPoint point(library, t.model, t.params, t.path.undrained, log_dir, nullptr);
  Run r;
  r.result = run_path(point, t.path);
  r.checks = closed_form_checks(t.path, t.ours, t.params, TestDigest(r.result.rows));
  return r;
}

std::string label(const StandardTest& t) { return t.model_name + " " + t.name; }

StandardTest our_test(const std::string& name, OurModel model, const std::array<double, kProps>& params,
                      LoadingPath path) {
  return {name, our_model_number(model), model, our_model_entry(model).name, params, std::move(path)};
}

// The largest distance of a stress-controlled quantity from its target over
// the run, relative to p0: every control of the triaxial paths holds its
// start value along the stage. entry receives where.
double control_deviation(const MaterialPoint& point, const LoadingPath& path, const PathRows& result,
                         VerifyEntry& entry) {
  const StepControl& control = path.stages.front().control;
  double d = 0.0;
  for (const Row& row : result.rows)
    for (int k = 0; k < kComponents; ++k)
      if (control.stress[k]) {
        const double value = point.controlled(row.state, control, k);
        const double dk = std::fabs(value - control.value[k]);
        if (dk > d || entry.step < 0) {
          d = std::max(d, dk);
          entry.step = row.step;
          entry.quantity = "control of " + std::string(kComponentNames[k]);
          entry.value = value;
          entry.reference = control.value[k];
        }
      }
  entry.against = "its target";
  return d / path.p0;
}

// The largest difference, relative to the run's largest stress, of the
// stresses and Pw of a run from those of the same path in twice the steps
// at the same strain (every second row of it): the model's own
// integration error on the test.
double integration_error(const PathRows& run, const PathRows& halved) {
  double scale = 0.0, d = 0.0;
  for (const Row& row : run.rows)
    for (double x : row.state.sig) scale = std::max(scale, std::fabs(x));
  for (std::size_t k = 0; k < run.rows.size() && 2 * k < halved.rows.size(); ++k) {
    const PointState &a = run.rows[k].state, &b = halved.rows[2 * k].state;
    for (int c = 0; c < kComponents; ++c) d = std::max(d, std::fabs(a.sig[c] - b.sig[c]));
    d = std::max(d, std::fabs(a.pw - b.pw));
  }
  return scale > 0.0 ? d / scale : d;
}

// The triaxial tests of a model not ours (or of ours with the user's
// parameters): the checks that hold for any model run on them.
std::vector<StandardTest> model_set(const StandardTest& model, int steps) {
  const double p0 = 100;
  std::vector<StandardTest> set;
  auto add = [&](const std::string& name, LoadingPath path) {
    StandardTest t = model;
    t.name = name;
    t.path = std::move(path);
    set.push_back(t);
  };
  add("drained triaxial compression", triaxial_path(p0, 0.1, steps, false, false));
  add("drained triaxial extension", triaxial_path(p0, 0.1, steps, true, false));
  add("undrained triaxial compression", triaxial_path(p0, 0.1, steps, false, true));
  add("constant-p' triaxial compression", triaxial_path(p0, 0.1, steps, false, false, LateralControl::ConstantP));
  return set;
}

// The model a library is checked with, and what the table says of it.
struct Subject {
  std::vector<StandardTest> set;
  std::vector<StandardTest> cyclic; // one per model
  std::string note;
};

void print_table(const std::vector<VerifyEntry>& entries, std::ostream& out) {
  int width = kCheckColumn;
  for (const VerifyEntry& e : entries) width = std::max(width, static_cast<int>(e.name.size()) + 2);
  out << std::left << std::setw(width) << "check" << std::right << std::setw(24) << "computed" << std::setw(24)
      << "closed form" << std::setw(11) << "deviation" << std::setw(10) << "limit"
      << "  result\n";
  for (const VerifyEntry& e : entries) {
    out << std::left << std::setw(width) << e.name << std::right << std::setw(24)
        << (std::isnan(e.computed) ? "" : format_real(e.computed)) << std::setw(24)
        << (std::isnan(e.expected) ? "" : format_real(e.expected)) << std::setw(11)
        << (e.note.empty() ? format_real(e.deviation, 3) : "-") << std::setw(10) << format_real(e.limit, kLimitDigits)
        << "  " << (e.pass() ? "pass" : "FAIL");
    if (!e.note.empty())
      out << " (" << e.note << ")";
    else if (!e.pass())
      out << " (" << e.where() << ")";
    out << '\n';
  }
}

} // namespace

std::vector<StandardTest> standard_set(int steps) {
  std::vector<StandardTest> set;
  const double p0 = 100;
  set.push_back(
      our_test("drained triaxial compression", OurModel::DP, dp_params(), triaxial_path(p0, 0.1, steps, false, false)));
  set.push_back(
      our_test("drained triaxial extension", OurModel::DP, dp_params(), triaxial_path(p0, 0.1, steps, true, false)));
  set.push_back(our_test("drained triaxial compression", OurModel::MC, mc_params(0.3),
                         triaxial_path(p0, 0.2, steps, false, false)));
  set.push_back(
      our_test("drained triaxial extension", OurModel::MC, mc_params(0.3), triaxial_path(p0, 0.1, steps, true, false)));
  set.push_back(our_test("undrained triaxial compression", OurModel::MC, mc_params(0.3),
                         triaxial_path(p0, 0.1, steps, false, true)));
  // With nu = 0.3 the elastic K0 = nu/(1 - nu) lies above the active ratio of
  // Phi = 30, so one-dimensional loading would never reach the surface; 0.2 does.
  set.push_back(our_test("oedometer", OurModel::MC, mc_params(0.2), oedometer_path(0, 0.1, 0.05, steps)));
  // Paths under invariant control: p' held, and two slopes, one unloading the cell.
  set.push_back(our_test("constant-p' triaxial compression", OurModel::DP, dp_params(),
                         triaxial_path(p0, 0.1, steps, false, false, LateralControl::ConstantP)));
  set.push_back(our_test("constant-p' triaxial compression", OurModel::MC, mc_params(0.3),
                         triaxial_path(p0, 0.1, steps, false, false, LateralControl::ConstantP)));
  set.push_back(our_test("constant-p' triaxial extension", OurModel::MC, mc_params(0.3),
                         triaxial_path(p0, 0.1, steps, true, false, LateralControl::ConstantP)));
  set.push_back(our_test("triaxial compression along dq/dp' = 1.5", OurModel::DP, dp_params(),
                         triaxial_path(p0, 0.1, steps, false, false, LateralControl::Slope, 1.5)));
  set.push_back(our_test("triaxial compression along dq/dp' = -3", OurModel::MC, mc_params(0.3),
                         triaxial_path(p0, 0.1, steps, false, false, LateralControl::Slope, -3.0)));
  return set;
}

namespace {

// A cyclic drained triaxial test as a repeat block, and the same stages
// written out: the block must run them exactly as written, bit for bit.
constexpr char kCycle[] = R"({"steps": 20, "strain": {"11": -0.12}, "stress": {"22": -100, "33": -100}},
                             {"steps": 20, "strain": {"11": 0.12}, "hold": {"p'": 100}})";
constexpr int kCycles = 3;

std::string cyclic_path(bool repeated) {
  std::string stages;
  for (int k = 0; k < (repeated ? 1 : kCycles); ++k) stages += (k ? ", " : "") + std::string(kCycle);
  if (repeated) stages = R"({"repeat": )" + std::to_string(kCycles) + R"(, "stages": [)" + stages + "]}";
  return R"({"p0": 100, "stages": [)" + stages + "]}";
}

// The largest difference of two runs in any strain, stress, Pw, iPlastic,
// step or stage, where receiving its step, quantity and both values;
// infinite when they differ in length.
double largest_difference(const PathRows& a, const PathRows& b, VerifyEntry& where) {
  if (a.rows.size() != b.rows.size() || a.failure.has_value() != b.failure.has_value()) {
    where.quantity = "rows";
    where.value = static_cast<double>(a.rows.size());
    where.reference = static_cast<double>(b.rows.size());
    return std::numeric_limits<double>::infinity();
  }
  double d = 0.0;
  for (std::size_t k = 0; k < a.rows.size(); ++k) {
    const Row &x = a.rows[k], &y = b.rows[k];
    auto consider = [&](double u, double v, const std::string& name) {
      if (std::fabs(u - v) <= d) return;
      d = std::fabs(u - v);
      where.step = x.step;
      where.quantity = name;
      where.value = u;
      where.reference = v;
    };
    for (int c = 0; c < kComponents; ++c) {
      consider(x.state.strain[c], y.state.strain[c], "eps" + std::string(kComponentNames[c]));
      consider(x.state.sig[c], y.state.sig[c], "sig" + std::string(kComponentNames[c]));
    }
    consider(x.state.pw, y.state.pw, "Pw");
    consider(x.state.iPlastic, y.state.iPlastic, "iPlastic");
    consider(x.step, y.step, "step");
    consider(x.stage, y.stage, "stage");
  }
  return d;
}

Subject subject(Library& library, const VerifyModel& chosen, int steps) {
  Subject s;
  if (chosen.model.empty()) {
    if (library.has_catalogue()) {
      if (our_model(library, soil::kModelDP) != OurModel::DP || our_model(library, soil::kModelMC) != OurModel::MC) {
        std::vector<std::string> models;
        for (const ModelInfo& m : library.models()) models.push_back(std::to_string(m.number) + " " + m.name);
        throw InputError("library '" + library.path() + "' is not one of our deliverables (its catalogue offers " +
                         joined(models) +
                         "): verify without --model checks ours; give --model and the parameters (--set or "
                         "--props) for the checks that hold for every model");
      }
    } else {
      adopt_our_models(library);
      s.note = "no catalogue: taken as our deliverable, model 1 DP and model 2 MC";
    }
    s.set = standard_set(steps);
    for (OurModel m : {OurModel::DP, OurModel::MC})
      s.cyclic.push_back(our_test("cyclic triaxial", m, m == OurModel::DP ? dp_params() : mc_params(0.3), {}));
    return s;
  }
  StandardTest model;
  model.model = choose_model(library, chosen.model);
  model.ours = our_model(library, model.model);
  model.model_name = library.model_label(model.model);
  model.params = assemble_parameters(library, model.model, chosen.params).props;
  s.set = model_set(model, steps);
  model.name = "cyclic triaxial";
  s.cyclic.push_back(model);
  if (model.ours == OurModel::None)
    s.note = "model " + model.model_name +
             " is not one of ours: soillab has no closed form for it; the checks below hold for every model";
  return s;
}

} // namespace

std::string VerifyEntry::where() const {
  std::string text = test;
  if (step >= 0) text += (text.empty() ? "" : ", ") + std::string("step ") + std::to_string(step);
  if (!quantity.empty()) text += (text.empty() ? "" : ", ") + quantity;
  if (!std::isnan(value) || !std::isnan(reference))
    text +=
        ": " + format_real(value, 9) + " against " + format_real(reference, 9) + (against.empty() ? "" : " ") + against;
  if (!limit_basis.empty()) text += "; limit " + limit_basis;
  return text;
}

bool VerifyResult::passed() const {
  for (const VerifiedLibrary& l : libraries)
    for (const VerifyEntry& e : l.entries)
      if (!e.pass()) return false;
  for (const BuildComparison& c : comparisons)
    if (!c.pass()) return false;
  return true;
}

namespace {

VerifyEntry entry(const StandardTest& t, const std::string& check, double limit) {
  VerifyEntry e;
  e.name = label(t) + ": " + check;
  e.test = label(t);
  e.limit = limit;
  return e;
}

// Objectivity: the strain path in rotated axes gives the same principal
// stresses, invariants and pore pressure at every step; e receives the
// largest difference and where.
void rotated_difference(const PathRows& run, const PathRows& rotated, VerifyEntry& e) {
  double scale = 0.0, d = -1.0;
  for (const Row& row : run.rows)
    for (double x : row.state.sig) scale = std::max(scale, std::fabs(x));
  static const char* const kPrincipal[] = {"principal stress 1", "principal stress 2", "principal stress 3"};
  for (std::size_t k = 0; k < run.rows.size() && k < rotated.rows.size(); ++k) {
    const Invariants a = invariants(run.rows[k].state.sig);
    const Invariants b = invariants(rotated.rows[k].state.sig);
    auto consider = [&](double x, double y, const char* name) {
      const double dk = std::fabs(x - y);
      if (!(dk <= d)) {
        d = dk;
        e.step = run.rows[k].step;
        e.quantity = name;
        e.value = x;
        e.reference = y;
      }
    };
    for (int i = 0; i < 3; ++i) consider(a.principal[i], b.principal[i], kPrincipal[i]);
    consider(a.p, b.p, "p'");
    consider(a.q, b.q, "q");
    consider(run.rows[k].state.pw, rotated.rows[k].state.pw, "Pw");
  }
  e.against = "in rotated axes";
  e.deviation = scale > 0.0 ? std::max(d, 0.0) / scale : std::max(d, 0.0);
}

VerifiedLibrary verify_library(Library& library, const Subject& checked, const std::string& log_dir,
                               const double (&R)[3][3], std::vector<PathRows>& results) {
  VerifiedLibrary v;
  v.path = library.path();
  v.export_set = library.export_set();
  v.sha256 = library.sha256();
  v.note = checked.note;
  std::vector<VerifyEntry>& entries = v.entries;
  for (const StandardTest& t : checked.set) {
    const Run r = run(library, t, log_dir);
    if (r.result.failure) {
      VerifyEntry e = entry(t, "runs to the end", 0.0);
      e.note = r.result.failure->message();
      entries.push_back(e);
    }
    for (const Check& c : r.checks) {
      VerifyEntry e;
      e.name = t.model_name + " " + c.name;
      e.test = label(t);
      e.computed = c.computed;
      e.expected = c.expected;
      e.deviation = c.deviation;
      e.limit = c.tolerance;
      e.note = c.note;
      e.quantity = c.name;
      e.value = c.computed;
      e.reference = c.expected;
      e.against = "closed form";
      entries.push_back(e);
    }

    if (t.path.kind == TestKind::Triaxial && !r.result.failure) {
      // Step size: the same path in other increments ends in the same state.
      const double strain = std::fabs(t.path.stages[0].control.value[kAxial]);
      auto in_steps = [&](int steps) {
        StandardTest other = t;
        other.path =
            triaxial_path(t.path.p0, strain, steps, t.path.extension, t.path.undrained, t.path.lateral, t.path.slope);
        return run(library, other, log_dir);
      };
      const int end_step = r.result.rows.back().step;
      double frame_limit = kFrameTolerance;
      std::string frame_basis;
      if (t.ours != OurModel::None) {
        // Ours are perfectly plastic: any increment ends in the same state.
        for (int steps : kStepCounts) {
          const Run c = in_steps(steps);
          VerifyEntry e =
              entry(t, "end state, " + std::to_string(steps) + " against " + std::to_string(kStandardSteps) + " steps",
                    kStepSizeTolerance);
          if (c.result.failure) {
            e.note = c.result.failure->message();
          } else {
            e.deviation = state_difference(c.result.rows.back().state, r.result.rows.back().state, &e);
            e.step = end_step;
            e.against = "in " + std::to_string(kStandardSteps) + " steps";
          }
          entries.push_back(e);
        }
      } else {
        const Run half = in_steps(kRefinedSteps[0]), quarter = in_steps(kRefinedSteps[1]);
        VerifyEntry e = entry(t,
                              "end state as the steps halve (" + std::to_string(kStandardSteps) + ", " +
                                  std::to_string(kRefinedSteps[0]) + ", " + std::to_string(kRefinedSteps[1]) + ")",
                              kStepSizeTolerance);
        if (half.result.failure || quarter.result.failure) {
          e.note = (half.result.failure ? half : quarter).result.failure->message();
        } else {
          const PointState& end_half = half.result.rows.back().state;
          e.deviation = state_difference(end_half, quarter.result.rows.back().state, &e);
          e.step = end_step;
          e.against = "in " + std::to_string(kRefinedSteps[1]) + " steps (" + std::to_string(kRefinedSteps[0]) +
                      " against " + std::to_string(kRefinedSteps[1]) + ")";
          const double coarse = state_difference(r.result.rows.back().state, end_half);
          e.limit = std::max(kStepSizeTolerance, kConvergenceRatio * coarse);
          e.limit_basis = format_real(kConvergenceRatio, kLimitDigits) + " x the difference of " +
                          std::to_string(kStandardSteps) + " from " + std::to_string(kRefinedSteps[0]) + " steps, " +
                          format_real(coarse, kLimitDigits);
          // The rotation is held to the model's own integration error.
          const double error = integration_error(r.result, half.result);
          if (kIntegrationErrorMargin * error > frame_limit) {
            frame_limit = kIntegrationErrorMargin * error;
            frame_basis = format_real(kIntegrationErrorMargin, kLimitDigits) +
                          " x the model's integration error on the test (its stresses in " +
                          std::to_string(kStandardSteps) + " against " + std::to_string(kRefinedSteps[0]) +
                          " steps), " + format_real(error, kLimitDigits);
          }
        }
        entries.push_back(e);
      }
      MaterialPoint point(library, t.model, t.params, t.path.undrained, log_dir, nullptr);
      // Control: every stress the path prescribes is met along it.
      VerifyEntry control = entry(t, "stresses on their controls along the path", kControlTolerance);
      control.deviation = control_deviation(point, t.path, r.result, control);
      entries.push_back(control);
      VerifyEntry frame = entry(t, "principal stresses, p', q, Pw in rotated axes", frame_limit);
      frame.limit_basis = frame_basis;
      rotated_difference(r.result, run_rotated(point, t.path, r.result.rows, R), frame);
      entries.push_back(frame);
    }
    results.push_back(r.result);
  }
  // A repeat block against its longhand, through each model.
  for (const StandardTest& model : checked.cyclic) {
    StandardTest repeated = model, longhand = model;
    repeated.path = parse_path(cyclic_path(true), "cyclic");
    longhand.path = parse_path(cyclic_path(false), "cyclic");
    const Run a = run(library, repeated, log_dir), b = run(library, longhand, log_dir);
    VerifyEntry e = entry(repeated, "a repeat block against its stages written out", kBitForBit);
    e.deviation = largest_difference(a.result, b.result, e);
    e.against = "written out";
    if (a.result.failure) e.note = a.result.failure->message();
    entries.push_back(e);
  }
  return v;
}

BuildComparison compare_builds(const std::vector<StandardTest>& set, const std::vector<PathRows>& first,
                               const std::vector<PathRows>& other) {
  BuildComparison c;
  c.limit = kLibraryAgreement;
  for (std::size_t t = 0; t < set.size() && t < first.size() && t < other.size(); ++t) {
    const std::vector<Row>& a = first[t].rows;
    const std::vector<Row>& b = other[t].rows;
    if (a.size() != b.size()) {
      c.difference = std::max(c.difference, 1.0);
      c.where = label(set[t]) + ": different number of steps";
      continue;
    }
    // Each column scaled by its largest value in either run.
    auto column = [&](const std::string& name, auto get) {
      double scale = 0.0, d = 0.0;
      std::size_t at = 0;
      for (std::size_t k = 0; k < a.size(); ++k) scale = std::max({scale, std::fabs(get(a[k])), std::fabs(get(b[k]))});
      for (std::size_t k = 0; k < a.size(); ++k) {
        const double dk = std::fabs(get(a[k]) - get(b[k])) / (scale > 0.0 ? scale : 1.0);
        if (dk > d) d = dk, at = k;
      }
      if (d > c.difference) {
        c.difference = d;
        c.where = label(set[t]) + ", step " + std::to_string(a[at].step) + ", " + name + ": " +
                  format_real(get(b[at]), 9) + " against " + format_real(get(a[at]), 9);
      }
    };
    for (int k = 0; k < kComponents; ++k) {
      column("eps" + std::string(kComponentNames[k]), [k](const Row& r) { return r.state.strain[k]; });
      column("sig" + std::string(kComponentNames[k]), [k](const Row& r) { return r.state.sig[k]; });
    }
    column("Pw", [](const Row& r) { return r.state.pw; });
  }
  return c;
}

nlohmann::ordered_json number(double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; }

} // namespace

VerifyResult verify_libraries(const std::vector<std::string>& libraries, const std::string& log_dir,
                              const VerifyModel& chosen) {
  const Eigen::Matrix3d rotation =
      Eigen::AngleAxisd(kRotationAngle, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  double R[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = rotation(i, j);

  VerifyResult result;
  std::vector<StandardTest> set;          // as the first library has it, for the comparison
  std::vector<std::vector<PathRows>> all; // per library, per test
  for (const std::string& path : libraries) {
    Library library(path);
    const Subject checked = subject(library, chosen, kStandardSteps);
    if (set.empty()) set = checked.set;
    std::vector<PathRows> results;
    result.libraries.push_back(verify_library(library, checked, log_dir, R, results));
    all.push_back(results);
  }
  for (std::size_t lib = 1; lib < all.size(); ++lib) {
    BuildComparison c = compare_builds(set, all[0], all[lib]);
    c.library = libraries[lib];
    c.against = libraries[0];
    result.comparisons.push_back(c);
  }
  return result;
}

void print_verify(const VerifyResult& result, std::ostream& out, const std::string& files) {
  for (const VerifiedLibrary& l : result.libraries) {
    out << "soillab verify: " << l.path << " (" << l.export_set << ")\n";
    if (!l.note.empty()) out << l.note << '\n';
    print_table(l.entries, out);
    out << '\n';
  }
  for (const BuildComparison& c : result.comparisons)
    out << "largest difference, " << c.library << " against " << c.against << ": " << format_real(c.difference, 3)
        << (c.where.empty() ? "" : " (" + c.where + ")") << ", limit " << format_real(c.limit, kLimitDigits) << "  "
        << (c.pass() ? "pass" : "FAIL") << '\n';
  if (!files.empty()) out << "files         " << files << '\n';
  out << (result.passed() ? "verify: all checks pass\n" : "verify: some checks FAIL\n");
}

std::string write_verify_json(const VerifyResult& result, const VerifyModel& chosen, const std::string& out_dir) {
  nlohmann::ordered_json j;
  j["model"] = chosen.model.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(chosen.model);
  j["passed"] = result.passed();
  nlohmann::ordered_json libraries = nlohmann::ordered_json::array();
  for (const VerifiedLibrary& l : result.libraries) {
    nlohmann::ordered_json lib;
    lib["library"] = l.path;
    lib["exports"] = l.export_set;
    lib["sha256"] = l.sha256;
    lib["note"] = l.note;
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const VerifyEntry& e : l.entries) {
      nlohmann::ordered_json c;
      c["check"] = e.name;
      c["test"] = e.test;
      c["pass"] = e.pass();
      c["computed"] = number(e.computed);
      c["expected"] = number(e.expected);
      c["deviation"] = e.note.empty() ? number(e.deviation) : nullptr;
      c["limit"] = number(e.limit);
      c["limit_basis"] = e.limit_basis;
      c["note"] = e.note;
      c["step"] = e.step >= 0 ? nlohmann::ordered_json(e.step) : nullptr;
      c["quantity"] = e.quantity;
      c["value"] = number(e.value);
      c["reference"] = number(e.reference);
      c["against"] = e.against;
      checks.push_back(c);
    }
    lib["checks"] = checks;
    libraries.push_back(lib);
  }
  j["libraries"] = libraries;
  nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
  for (const BuildComparison& c : result.comparisons)
    comparisons.push_back({{"library", c.library},
                           {"against", c.against},
                           {"difference", number(c.difference)},
                           {"limit", c.limit},
                           {"where", c.where},
                           {"pass", c.pass()}});
  j["comparisons"] = comparisons;
  const NameLock lock(out_dir, "verify");
  std::string file = out_dir + "/verify.json";
  write_file_atomic(file, j.dump(2) + "\n");
  return file;
}

int verify(const std::vector<std::string>& libraries, const std::string& log_dir, const VerifyModel& chosen,
           std::ostream& out, const std::string& out_dir) {
  const VerifyResult result = verify_libraries(libraries, log_dir, chosen);
  print_verify(result, out, out_dir.empty() ? "" : write_verify_json(result, chosen, out_dir));
  return result.passed() ? kExitOk : kExitFailed;
}

} // namespace soillab
