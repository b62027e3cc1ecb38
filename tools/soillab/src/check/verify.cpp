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

#include "core/closed_forms.h"
#include "base/errors.h"
#include "core/library.h"
#include "core/model_facts.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/rotation.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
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
constexpr double kFrameTolerance = 1e-10;   // rounding of the rotation and the eigen solver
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

struct Entry {
  std::string name;
  double computed = std::nan(""), expected = std::nan(""), deviation = 0.0, limit = 0.0;
  std::string note;
  bool pass() const { return note.empty() && deviation <= limit; }
};

// Largest difference of two states, each group scaled by its size in b.
double state_difference(const PointState& a, const PointState& b) {
  double strain_scale = 0.0, stress_scale = std::fabs(b.pw);
  for (int k = 0; k < kComponents; ++k) {
    strain_scale = std::max(strain_scale, std::fabs(b.strain[k]));
    stress_scale = std::max(stress_scale, std::fabs(b.sig[k]));
  }
  double d = 0.0;
  for (int k = 0; k < kComponents; ++k) {
    d = std::max(d, std::fabs(a.strain[k] - b.strain[k]) / strain_scale);
    d = std::max(d, std::fabs(a.sig[k] - b.sig[k]) / stress_scale);
  }
  return std::max(d, std::fabs(a.pw - b.pw) / stress_scale);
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
// start value along the stage.
double control_deviation(const MaterialPoint& point, const LoadingPath& path, const PathRows& result) {
  const StepControl& control = path.stages.front().control;
  double d = 0.0;
  for (const Row& row : result.rows)
    for (int k = 0; k < kComponents; ++k)
      if (control.stress[k]) d = std::max(d, std::fabs(point.controlled(row.state, control, k) - control.value[k]));
  return d / path.p0;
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

void print_table(const std::vector<Entry>& entries, std::ostream& out) {
  int width = kCheckColumn;
  for (const Entry& e : entries) width = std::max(width, static_cast<int>(e.name.size()) + 2);
  out << std::left << std::setw(width) << "check" << std::right << std::setw(24) << "computed" << std::setw(24)
      << "closed form" << std::setw(11) << "deviation" << std::setw(8) << "limit"
      << "  result\n";
  for (const Entry& e : entries) {
    out << std::left << std::setw(width) << e.name << std::right << std::setw(24)
        << (std::isnan(e.computed) ? "" : format_real(e.computed)) << std::setw(24)
        << (std::isnan(e.expected) ? "" : format_real(e.expected)) << std::setw(11)
        << (e.note.empty() ? format_real(e.deviation, 3) : "-") << std::setw(8) << format_real(e.limit, 1) << "  "
        << (e.pass() ? "pass" : "FAIL");
    if (!e.note.empty()) out << " (" << e.note << ")";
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
// step or stage; infinite when they differ in length.
double largest_difference(const PathRows& a, const PathRows& b) {
  if (a.rows.size() != b.rows.size() || a.failure.has_value() != b.failure.has_value())
    return std::numeric_limits<double>::infinity();
  double d = 0.0;
  for (std::size_t k = 0; k < a.rows.size(); ++k) {
    const Row &x = a.rows[k], &y = b.rows[k];
    for (int c = 0; c < kComponents; ++c)
      d = std::max({d, std::fabs(x.state.strain[c] - y.state.strain[c]), std::fabs(x.state.sig[c] - y.state.sig[c])});
    d = std::max({d, std::fabs(x.state.pw - y.state.pw), std::fabs(double(x.state.iPlastic - y.state.iPlastic)),
                  std::fabs(double(x.step - y.step)), std::fabs(double(x.stage - y.stage))});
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

int verify(const std::vector<std::string>& libraries, const std::string& log_dir, const VerifyModel& chosen,
           std::ostream& out) {
  const Eigen::Matrix3d rotation =
      Eigen::AngleAxisd(kRotationAngle, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  double R[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = rotation(i, j);

  std::vector<StandardTest> set;          // as the first library has it, for the comparison
  std::vector<std::vector<PathRows>> all; // per library, per test
  bool ok = true;
  for (const std::string& path : libraries) {
    Library library(path);
    const Subject checked = subject(library, chosen, kStandardSteps);
    if (set.empty()) set = checked.set;
    out << "soillab verify: " << path << " (" << library.export_set() << ")\n";
    if (!checked.note.empty()) out << checked.note << '\n';
    std::vector<Entry> entries;
    std::vector<PathRows> results;
    for (const StandardTest& t : checked.set) {
      const Run r = run(library, t, log_dir);
      if (r.result.failure) {
        entries.push_back(
            {label(t) + ": runs to the end", std::nan(""), std::nan(""), 0, 0, r.result.failure->message()});
      }
      for (const Check& c : r.checks)
        entries.push_back({t.model_name + " " + c.name, c.computed, c.expected, c.deviation, c.tolerance, c.note});

      if (t.path.kind == TestKind::Triaxial && !r.result.failure) {
        // Step size: the same path in other increments ends in the same state.
        const double strain = std::fabs(t.path.stages[0].control.value[kAxial]);
        auto in_steps = [&](int steps) {
          StandardTest other = t;
          other.path =
              triaxial_path(t.path.p0, strain, steps, t.path.extension, t.path.undrained, t.path.lateral, t.path.slope);
          return run(library, other, log_dir);
        };
        if (t.ours != OurModel::None) {
          // Ours are perfectly plastic: any increment ends in the same state.
          for (int steps : kStepCounts) {
            const Run c = in_steps(steps);
            Entry e{label(t) + ": end state, " + std::to_string(steps) + " against " + std::to_string(kStandardSteps) +
                        " steps",
                    std::nan(""),
                    std::nan(""),
                    0.0,
                    kStepSizeTolerance,
                    ""};
            if (c.result.failure)
              e.note = c.result.failure->message();
            else
              e.deviation = state_difference(c.result.rows.back().state, r.result.rows.back().state);
            entries.push_back(e);
          }
        } else {
          const Run half = in_steps(kRefinedSteps[0]), quarter = in_steps(kRefinedSteps[1]);
          Entry e{label(t) + ": end state as the steps halve (" + std::to_string(kStandardSteps) + ", " +
                      std::to_string(kRefinedSteps[0]) + ", " + std::to_string(kRefinedSteps[1]) + ")",
                  std::nan(""),
                  std::nan(""),
                  0.0,
                  kStepSizeTolerance,
                  ""};
          if (half.result.failure || quarter.result.failure) {
            e.note = (half.result.failure ? half : quarter).result.failure->message();
          } else {
            const PointState& end_half = half.result.rows.back().state;
            e.deviation = state_difference(end_half, quarter.result.rows.back().state);
            e.limit = std::max(kStepSizeTolerance,
                               kConvergenceRatio * state_difference(r.result.rows.back().state, end_half));
          }
          entries.push_back(e);
        }
        // Objectivity: the strain path in rotated axes gives the same
        // principal stresses, invariants and pore pressure at every step.
        MaterialPoint point(library, t.model, t.params, t.path.undrained, log_dir, nullptr);
        // Control: every stress the path prescribes is met along it.
        entries.push_back({label(t) + ": stresses on their controls along the path", std::nan(""), std::nan(""),
                           control_deviation(point, t.path, r.result), kControlTolerance, ""});
        const PathRows rotated = run_rotated(point, t.path, r.result.rows, R);
        double scale = 0.0, d = 0.0;
        for (const Row& row : r.result.rows)
          for (double s : row.state.sig) scale = std::max(scale, std::fabs(s));
        for (std::size_t k = 0; k < r.result.rows.size(); ++k) {
          const Invariants a = invariants(r.result.rows[k].state.sig);
          const Invariants b = invariants(rotated.rows[k].state.sig);
          for (int i = 0; i < 3; ++i) d = std::max(d, std::fabs(a.principal[i] - b.principal[i]));
          d = std::max({d, std::fabs(a.p - b.p), std::fabs(a.q - b.q),
                        std::fabs(r.result.rows[k].state.pw - rotated.rows[k].state.pw)});
        }
        entries.push_back({label(t) + ": principal stresses, p', q, Pw in rotated axes", std::nan(""), std::nan(""),
                           d / scale, kFrameTolerance, ""});
      }
      results.push_back(r.result);
    }
    // A repeat block against its longhand, through each model.
    for (const StandardTest& model : checked.cyclic) {
      StandardTest repeated = model, longhand = model;
      repeated.path = parse_path(cyclic_path(true), "cyclic");
      longhand.path = parse_path(cyclic_path(false), "cyclic");
      const Run a = run(library, repeated, log_dir), b = run(library, longhand, log_dir);
      Entry e{label(repeated) + ": a repeat block against its stages written out",
              std::nan(""),
              std::nan(""),
              largest_difference(a.result, b.result),
              kBitForBit,
              ""};
      if (a.result.failure) e.note = a.result.failure->message();
      entries.push_back(e);
    }
    print_table(entries, out);
    for (const Entry& e : entries) ok = ok && e.pass();
    all.push_back(results);
    out << '\n';
  }

  for (std::size_t lib = 1; lib < all.size(); ++lib) {
    double worst = 0.0;
    std::string where = "";
    for (std::size_t t = 0; t < set.size(); ++t) {
      const std::vector<Row>& a = all[0][t].rows;
      const std::vector<Row>& b = all[lib][t].rows;
      if (a.size() != b.size()) {
        worst = std::max(worst, 1.0);
        where = label(set[t]) + ": different number of steps";
        continue;
      }
      // Each column scaled by its largest value in either run.
      auto column = [&](const char* name, auto get) {
        double scale = 0.0, d = 0.0;
        std::size_t at = 0;
        for (std::size_t k = 0; k < a.size(); ++k)
          scale = std::max({scale, std::fabs(get(a[k])), std::fabs(get(b[k]))});
        for (std::size_t k = 0; k < a.size(); ++k) {
          const double dk = std::fabs(get(a[k]) - get(b[k])) / (scale > 0.0 ? scale : 1.0);
          if (dk > d) d = dk, at = k;
        }
        if (d > worst) {
          worst = d;
          where = label(set[t]) + ", " + name + ", step " + std::to_string(a[at].step);
        }
      };
      for (int c = 0; c < kComponents; ++c) {
        column(("eps" + std::string(kComponentNames[c])).c_str(), [c](const Row& r) { return r.state.strain[c]; });
        column(("sig" + std::string(kComponentNames[c])).c_str(), [c](const Row& r) { return r.state.sig[c]; });
      }
      column("Pw", [](const Row& r) { return r.state.pw; });
    }
    const bool agree = worst <= kLibraryAgreement;
    ok = ok && agree;
    out << "largest difference, " << libraries[lib] << " against " << libraries[0] << ": " << format_real(worst, 3)
        << (where.empty() ? "" : " (" + where + ")") << ", limit " << format_real(kLibraryAgreement, 1) << "  "
        << (agree ? "pass" : "FAIL") << '\n';
  }
  out << (ok ? "verify: all checks pass\n" : "verify: some checks FAIL\n");
  return ok ? kExitOk : kExitFailed;
}

} // namespace soillab
