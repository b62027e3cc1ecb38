// The standard tests' loading paths: each test's stage written once, used
// by the test run to one end and by a test taken along a series of ends,
// and the checks of the command-line options that set a test up.
#include "core/standard_tests.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "base/errors.h"
#include "base/numbers.h"

namespace soillab {

namespace {

void require_step_count(int steps) { require_steps(steps, std::to_string(steps)); }

// A magnitude given on the command line: a finite number, not negative
// (positive where zero would make no test), and not beyond kMaxMagnitude.
void require_magnitude(double value, const char* option, bool positive = false) {
  if (!std::isfinite(value)) throw InputError(std::string(option) + " must be a finite number");
  if (positive && !(value > 0.0)) throw InputError(std::string(option) + " must be positive");
  if (value < 0.0) throw InputError(std::string(option) + " must not be negative");
  if (value > kMaxMagnitude) throw InputError(std::string(option) + " must be at most " + max_magnitude_text());
}

// A test's path before its stages: from the isotropic stress p0.
LoadingPath test_start(TestKind kind, const char* name, double p0) {
  LoadingPath p;
  p.name = name;
  p.kind = kind;
  p.p0 = p0;
  p.initial_sig = isotropic_stress(p0);
  return p;
}

// Axial strain prescribed, no shear. The standard test holds the cell
// pressure on both lateral components (total stress when undrained: the
// water carries its share); the others keep them equal and move them with
// the axial stress along their effective stress path.
Stage triaxial_stage(double p0, double strain, int steps, bool extension, LateralControl lateral, double slope) {
  Stage s;
  s.steps = steps;
  s.control.value[kAxial] = extension ? strain : -strain;
  if (lateral == LateralControl::ConstantP) {
    hold_with_equal_lateral(s, kLateral2, kMeanStress, p0, "p'");
  } else if (lateral == LateralControl::Slope) {
    // q - slope (p' - p0) = 0, scaled so that no weight exceeds one: the
    // Newton tolerance is relative to the stresses, and a steep path is
    // then nearly p' held.
    const double scale = std::max(1.0, std::fabs(slope));
    Vec6 weight{};
    for (int k = 0; k < kComponents; ++k) weight[k] = (kDeviator[k] - slope * kMeanStress[k]) / scale;
    hold_with_equal_lateral(s, kLateral2, weight, -slope * p0 / scale,
                            "the path slope (q - " + shortest_real(slope) + " p')");
  } else {
    for (int k : {kLateral2, kLateral3}) {
      s.control.stress[k] = true;
      s.control.value[k] = -p0;
    }
  }
  return s;
}

// Every strain prescribed: the axial one moves by increment (tension
// positive), the others stay.
Stage axial_strain_stage(double increment, int steps) {
  Stage s;
  s.steps = steps;
  s.control.value[kAxial] = increment;
  return s;
}

// The three normal stresses to the isotropic stress p (compression
// positive), no shear strain.
Stage isotropic_stage(double p, int steps) {
  Stage s;
  s.steps = steps;
  for (int k = 0; k < 3; ++k) {
    s.control.stress[k] = true;
    s.control.value[k] = -p;
  }
  return s;
}

// Simple shear in the 1-2 plane: the vertical stress on axis 1 held, no
// lateral strain, engineering shear strain gamma12 prescribed.
Stage shear_stage(double p0, double gamma, int steps) {
  Stage s;
  s.steps = steps;
  s.control.stress[kAxial] = true;
  s.control.value[kAxial] = -p0;
  s.control.value[kShear12] = gamma;
  return s;
}

} // namespace

int parse_steps(const std::string& text) {
  // Zero and negative counts get the words a path file's "steps" gets.
  const std::optional<double> v = read_decimal(text);
  if (v && *v == std::floor(*v) && *v <= 0.0) require_steps(*v, text);
  return static_cast<int>(parse_count(text, "the number of steps", 1, kMaxSteps));
}

std::string default_test_name(const LoadingPath& p) {
  switch (p.kind) {
    case TestKind::Triaxial: {
      const std::string side = p.extension ? "_extension" : "_compression";
      if (p.lateral == LateralControl::ConstantP) return "triaxial_constant_p" + side;
      if (p.lateral == LateralControl::Slope) return "triaxial_slope_" + shortest_real(p.slope) + side;
      return std::string("triaxial") + (p.undrained ? "_undrained" : "_drained") + side;
    }
    case TestKind::Oedometer: return "oedometer";
    case TestKind::Isotropic: return "isotropic";
    case TestKind::Shear: return "shear";
    case TestKind::PathFile: break;
  }
  return p.name.empty() ? "run" : p.name;
}

LoadingPath triaxial_path(double p0, double strain, int steps, bool extension, bool undrained, LateralControl lateral,
                          double slope) {
  require_step_count(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  if (lateral != LateralControl::CellPressure && undrained)
    throw InputError(std::string(lateral == LateralControl::ConstantP ? "--constant-p" : "--path-slope") +
                     " steers the effective stress path of a drained test: it does not go with --undrained");
  if (lateral == LateralControl::Slope) {
    if (!std::isfinite(slope) || std::fabs(slope) > kMaxMagnitude)
      throw InputError("--path-slope must be a finite number, at most " + max_magnitude_text() + " in size");
    if (slope == 0.0)
      throw InputError(
          "--path-slope 0 would hold q at zero (dq/dp' = 0), which is isotropic loading (soillab "
          "isotropic); for p' held at p0 give --constant-p");
  }
  LoadingPath p = test_start(TestKind::Triaxial, "triaxial", p0);
  p.undrained = undrained;
  p.extension = extension;
  p.lateral = lateral;
  p.slope = slope;
  p.stages.push_back(triaxial_stage(p0, strain, steps, extension, lateral, slope));
  return p;
}

LoadingPath oedometer_path(double p0, double strain, double unload_to, int steps) {
  require_step_count(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  require_magnitude(unload_to, "--unload-to");
  if (!(unload_to < strain)) throw InputError("--unload-to must be smaller than --strain");
  LoadingPath p = test_start(TestKind::Oedometer, "oedometer", p0);
  // Axial compression, then back to the unloading strain.
  p.stages = {axial_strain_stage(-strain, steps), axial_strain_stage(strain - unload_to, steps)};
  return p;
}

LoadingPath isotropic_path(double p0, double p, int steps) {
  require_step_count(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(p, "--p");
  LoadingPath path = test_start(TestKind::Isotropic, "isotropic", p0);
  path.stages.push_back(isotropic_stage(p, steps));
  return path;
}

LoadingPath shear_path(double p0, double gamma, int steps) {
  require_step_count(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(gamma, "--gamma", true);
  LoadingPath p = test_start(TestKind::Shear, "shear", p0);
  p.stages.push_back(shear_stage(p0, gamma, steps));
  return p;
}

LoadingPath standard_test_series(TestKind kind, double p0, bool undrained, const std::vector<double>& ends, int steps) {
  LoadingPath path;
  Stage stage;
  auto series = std::make_shared<StageSeries>();
  switch (kind) {
    case TestKind::Triaxial:
      path = test_start(kind, "triaxial", p0);
      stage = triaxial_stage(p0, 0.0, steps, false, LateralControl::CellPressure, path.slope);
      series->components = {kAxial};
      break;
    case TestKind::Oedometer:
      path = test_start(kind, "oedometer", p0);
      stage = axial_strain_stage(0.0, steps);
      series->components = {kAxial};
      break;
    case TestKind::Isotropic:
      path = test_start(kind, "isotropic", p0);
      stage = isotropic_stage(0.0, steps);
      series->components = {0, 1, 2};
      break;
    case TestKind::Shear:
      path = test_start(kind, "shear", p0);
      stage = shear_stage(p0, 0.0, steps);
      series->components = {kShear12};
      break;
    case TestKind::PathFile: throw std::logic_error("a path of the user's is no standard test to take along a series");
  }
  path.undrained = undrained;
  // The series gives these components their values.
  for (int k : series->components) stage.control.value[k] = 0.0;
  series->values.reserve(ends.size() * series->components.size());
  double before = 0.0;
  for (const double now : ends) {
    switch (kind) {
      case TestKind::Triaxial:
      case TestKind::Oedometer: series->values.push_back(-(now - before)); break;
      case TestKind::Isotropic:
        for (int k = 0; k < 3; ++k) series->values.push_back(-now);
        break;
      case TestKind::Shear: series->values.push_back(now - before); break;
      case TestKind::PathFile: break;
    }
    before = now;
  }
  stage.series = std::move(series);
  path.stages.push_back(stage);
  return path;
}

} // namespace soillab
