/*
 * Turns a laboratory test into a sequence of solved steps on a material point. A path comes either
 * from a standard test's magnitudes or from JSON text, and both end in the same form: an initial
 * effective stress, tension positive, plus stages that prescribe a strain increment or a stress
 * target per component. run_path cuts each stage into steps, solves each from the last accepted
 * state and hands the accepted rows to a sink. run_rotated replays the strain increments of such
 * rows in a turned frame. Malformed paths throw InputError while they are built, whereas a step
 * that cannot be solved is returned as a StageFailure.
 */
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "numbers.h"
#include "output.h"
#include "strict_json.h"

namespace soillab {

// The order fixes the meaning of every Vec6 index here: to_matrix, component_index and the failure
// message all rely on it, so it cannot change alone.
const char* const kComponentNames[kComponents] = {"11", "22", "33", "12", "23", "31"};

namespace {

using nlohmann::json;

constexpr int kLateral2 = 1, kLateral3 = 2;
constexpr double kPercent = 100.0;
// Per stage. Rows are written out as they are computed, so this bounds the
// time and the size of the CSV (a row takes some 200 to 400 bytes), not memory.
constexpr long long kMaxSteps = 1000000;
// Stresses and strains a test is given, in size: far enough below the
// largest double that their sums (p'), squares (q) and products with any
// stiffness up to 1e50 stay finite.
constexpr double kMaxMagnitude = 1e100;
const std::string kMaxMagnitudeText = format_real(kMaxMagnitude, 1);

// Changes sign convention: p0 is compression positive, stresses are tension positive, so p0 = 100
// gives -100 on 11, 22 and 33 and no shear.
Vec6 isotropic(double p0) { return {-p0, -p0, -p0, 0.0, 0.0, 0.0}; }

// given is the count as the user wrote it; a double holds every count that
// matters here exactly, and compares right against the bound beyond that.
void require_steps(double steps, const std::string& given) {
  // Written as a negated comparison so that a NaN is refused as well.
  if (!(steps > 0.0)) throw InputError("the number of steps must be positive (got " + given + ")");
  if (steps > static_cast<double>(kMaxSteps))
    throw InputError("the number of steps must be at most " + std::to_string(kMaxSteps) + " (got " +
                     given + ")");
}

void require_steps(int steps) { require_steps(steps, std::to_string(steps)); }

// A magnitude given on the command line: a finite number, not negative
// (positive where zero would make no test), and not beyond kMaxMagnitude.
void require_magnitude(double value, const char* option, bool positive = false) {
  // Has to come first: a NaN would pass the two comparisons below that test for negative and too
  // large values.
  if (!std::isfinite(value)) throw InputError(std::string(option) + " must be a finite number");
  if (positive && !(value > 0.0)) throw InputError(std::string(option) + " must be positive");
  if (value < 0.0) throw InputError(std::string(option) + " must not be negative");
  if (value > kMaxMagnitude) throw InputError(std::string(option) + " must be at most " + kMaxMagnitudeText);
}

// Stress and strain vector to the symmetric matrix; shear_factor is 1 for
// stresses and 1/2 for engineering shear strains.
void to_matrix(const Vec6& v, double shear_factor, double (&m)[3][3]) {
  m[0][0] = v[0];
  m[1][1] = v[1];
  m[2][2] = v[2];
  m[0][1] = m[1][0] = shear_factor * v[3];
  m[1][2] = m[2][1] = shear_factor * v[4];
  m[2][0] = m[0][2] = shear_factor * v[5];
}

// Computes R m R^T on the symmetric matrix, then divides the shears by shear_factor to return to
// the form of the input. For example, gamma12 = 0.02 enters as 0.01; a quarter turn about axis 3
// makes it -0.01, which leaves as -0.02.
Vec6 rotated(const Vec6& v, double shear_factor, const double (&R)[3][3]) {
  double m[3][3], t[3][3];
  to_matrix(v, shear_factor, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      t[i][j] = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t[i][j] += R[i][k] * m[k][l] * R[j][l];
    }
  return {t[0][0], t[1][1], t[2][2], t[0][1] / shear_factor, t[1][2] / shear_factor,
          t[2][0] / shear_factor};
}

int component_index(const std::string& key) {
  for (int k = 0; k < kComponents; ++k)
    if (key == kComponentNames[k]) return k;
  throw InputError("unknown component '" + printable(key) + "' (use 11, 22, 33, 12, 23 or 31)");
}

// Reads a stress or strain from a path file. The sign is free, since tension and extension are
// positive; only the size is bounded.
double number(const json& j, const std::string& where) {
  if (!j.is_number()) throw InputError(where + " must be a number");
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw InputError(where + " must be finite");
  if (std::fabs(v) > kMaxMagnitude)
    throw InputError(where + " must be at most " + kMaxMagnitudeText + " in size");
  return v;
}

// "steps" of a stage: a whole number, written as an integer or in exponent
// form (1e3), and within the bounds whatever its size.
int stage_steps(const json& j) {
  // A float passes only if it has no fractional part: 1e3 is accepted as 1000, 2.5 is refused.
  if (!j.is_number() || (j.is_number_float() && j.get<double>() != std::floor(j.get<double>())))
    throw InputError("\"steps\" must be an integer");
  // Unsigned values are tested first because is_number_integer is true for them too, and one
  // beyond the range of long long would turn negative if read that way.
  if (j.is_number_unsigned()) {
    const auto steps = j.get<unsigned long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else if (j.is_number_integer()) {
    const auto steps = j.get<long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else {
    require_steps(j.get<double>(), format_real(j.get<double>()));
  }
  // The cast cannot overflow, because require_steps has already confined the value to 1 to
  // kMaxSteps.
  return static_cast<int>(j.get<double>());
}

} // namespace

Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]) { return rotated(s, 1.0, R); }
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]) { return rotated(e, 0.5, R); }

int parse_steps(const std::string& text) {
  // Zero and negative counts get the words a path file's "steps" gets.
  const std::optional<double> v = read_decimal(text);
  // For a whole number at or below zero require_steps always throws, so such a count never reaches
  // parse_count.
  if (v && *v == std::floor(*v) && *v <= 0.0) require_steps(*v, text);
  return static_cast<int>(parse_count(text, "the number of steps", 1, kMaxSteps));
}

// A non-finite failure has only stage and step filled in, so it returns before the component and
// the stress values are used.
std::string StageFailure::message() const {
  if (non_finite)
    return "stage " + std::to_string(stage) + ", step " + std::to_string(step) +
           ": the library returned a stress or pore pressure that is not a finite number";
  const double way = target - start;
  std::ostringstream s;
  s << "stage " << stage << " cannot reach its target (the material has failed): at step " << step
    << " component " << kComponentNames[component] << " got no further than "
    << format_real(reached, 10) << " of the target " << format_real(target, 10);
  // Skipped when the target equals the starting value, which would divide by zero. With start
  // -100, target -300 and reached -250 the share is 100 * -150 / -200 = 75 %.
  if (way != 0.0) s << " (" << format_real(kPercent * (reached - start) / way, 4) << " % of the way from "
                    << format_real(start, 10) << ")";
  s << "; within the step it reached " << format_real(step_reached, 10) << " against "
    << format_real(step_target, 10) << " after " << iterations << " iterations";
  return s.str();
}

// Only triaxial names tell drained from undrained. A custom path uses its own name, or "run" if
// that is empty.
std::string default_test_name(const Path& p) {
  switch (p.kind) {
    case TestKind::Triaxial:
      return std::string("triaxial") + (p.undrained ? "_undrained" : "_drained") +
             (p.extension ? "_extension" : "_compression");
    case TestKind::Oedometer: return "oedometer";
    case TestKind::Isotropic: return "isotropic";
    case TestKind::Shear: return "shear";
    case TestKind::Custom: break;
  }
  return p.name.empty() ? "run" : p.name;
}

Path triaxial_path(double p0, double strain, int steps, bool extension, bool undrained) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  Path p;
  p.name = "triaxial";
  p.kind = TestKind::Triaxial;
  p.undrained = undrained;
  p.extension = extension;
  p.p0 = p0;
  p.initial_sig = isotropic(p0);
  Stage s;
  s.steps = steps;
  // Axial strain prescribed, cell pressure held on both lateral components
  // (total stress when undrained: the water carries its share), no shear.
  s.control.value[kAxial] = extension ? strain : -strain;
  // The lateral targets equal the initial stress, so they stay constant through the stage while
  // the lateral strains are solved for.
  for (int k : {kLateral2, kLateral3}) {
    s.control.stress[k] = true;
    s.control.value[k] = -p0;
  }
  p.stages.push_back(s);
  return p;
}

Path oedometer_path(double p0, double strain, double unload_to, int steps) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  require_magnitude(unload_to, "--unload-to");
  // Keeps the unloading increment strictly positive, so the second stage really reverses the
  // first.
  if (!(unload_to < strain)) throw InputError("--unload-to must be smaller than --strain");
  Path p;
  p.name = "oedometer";
  p.kind = TestKind::Oedometer;
  p.p0 = p0;
  p.initial_sig = isotropic(p0);
  // All strains prescribed: axial compression, then back to the unloading strain.
  Stage load, unload;
  // Each stage gets the full count, so the whole test takes twice the given number of steps.
  load.steps = unload.steps = steps;
  load.control.value[kAxial] = -strain;
  // A stage holds an increment, not a final strain: with strain 0.05 and unload_to 0.02, loading
  // applies -0.05 and unloading +0.03, which ends at -0.02.
  unload.control.value[kAxial] = strain - unload_to;
  p.stages = {load, unload};
  return p;
}

Path isotropic_path(double p0, double p, int steps) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(p, "--p");
  Path path;
  path.name = "isotropic";
  path.kind = TestKind::Isotropic;
  path.p0 = p0;
  path.initial_sig = isotropic(p0);
  Stage s;
  s.steps = steps;
  // The targets run from -p0 to -p on all three axes; p may be below p0, which unloads the sample,
  // and zero is accepted.
  for (int k = 0; k < 3; ++k) {
    s.control.stress[k] = true;
    s.control.value[k] = -p;
  }
  path.stages.push_back(s);
  return path;
}

Path shear_path(double p0, double gamma, int steps) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(gamma, "--gamma", true);
  Path p;
  p.name = "shear";
  p.kind = TestKind::Shear;
  p.p0 = p0;
  p.initial_sig = isotropic(p0);
  // Simple shear in the 1-2 plane: the vertical stress on axis 1 held, no
  // lateral strain, engineering shear strain gamma12 prescribed.
  Stage s;
  s.steps = steps;
  s.control.stress[kAxial] = true;
  s.control.value[kAxial] = -p0;
  s.control.value[kShear12] = gamma;
  p.stages.push_back(s);
  return p;
}

// The kind stays Custom, and the name argument holds unless the text has its own "name". With
// neither "p0" nor "initial_stress" the path starts from zero stress.
Path parse_path(const std::string& text, const std::string& name) {
  const json j = parse_strict_json(text, [](const std::string& key) {
    return key == "steps" ? "a whole number from 1 to " + std::to_string(kMaxSteps) : "at most " + kMaxMagnitudeText + " in size";
  });
  if (!j.is_object()) throw InputError("the path must be a JSON object");
  Path p;
  p.name = name;
  bool has_p0 = false, has_initial = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name") {
      if (!it->is_string() || it->get<std::string>().empty())
        throw InputError("\"name\" must be a non-empty text");
      p.name = it->get<std::string>();
    } else if (key == "undrained") {
      if (!it->is_boolean()) throw InputError("\"undrained\" must be true or false");
      p.undrained = it->get<bool>();
    } else if (key == "p0") {
      p.p0 = number(*it, "\"p0\"");
      has_p0 = true;
    } else if (key == "initial_stress") {
      if (!it->is_array() || it->size() != kComponents)
        throw InputError("\"initial_stress\" must hold six numbers (11, 22, 33, 12, 23, 31)");
      for (int k = 0; k < kComponents; ++k)
        p.initial_sig[k] = number((*it)[k], "\"initial_stress\" component " + std::to_string(k + 1));
      has_initial = true;
    } else if (key != "stages") {
      throw InputError("unknown key \"" + printable(key) + "\" (use name, undrained, p0, initial_stress, stages)");
    }
  }
  // Checked after the loop, so the order of the keys does not matter.
  if (has_p0 && has_initial) throw InputError("give either \"p0\" or \"initial_stress\", not both");
  // When "initial_stress" is used, p0 stays 0; the starting stress must therefore be read from
  // initial_sig.
  if (has_p0) p.initial_sig = isotropic(p.p0);
  // The contains test must stay first, because operator[] on a const json object requires the key
  // to exist.
  if (!j.contains("stages") || !j["stages"].is_array() || j["stages"].empty())
    throw InputError("\"stages\" must be a non-empty array");

  int index = 0;
  for (const json& js : j["stages"]) {
    const std::string where = "stage " + std::to_string(++index);
    if (!js.is_object()) throw InputError(where + " must be an object");
    Stage s;
    // Shared by "strain" and "stress", so a component named in both is refused. One named in
    // neither keeps the defaults of StepControl.
    bool given[kComponents] = {};
    for (auto it = js.begin(); it != js.end(); ++it) {
      const std::string& key = it.key();
      if (key == "steps") {
        try {
          s.steps = stage_steps(*it);
        } catch (const InputError& e) {
          // stage_steps does not know which stage it reads, so the stage number is added here.
          throw InputError(where + ": " + e.what());
        }
      } else if (key == "strain" || key == "stress") {
        if (!it->is_object()) throw InputError(where + ": \"" + key + "\" must be an object");
        for (auto c = it->begin(); c != it->end(); ++c) {
          const int k = component_index(c.key());
          if (given[k]) throw InputError(where + ": component " + c.key() + " is given twice");
          given[k] = true;
          s.control.stress[k] = key == "stress";
          s.control.value[k] = number(*c, where + ": " + key + " " + c.key());
        }
      } else {
        throw InputError(where + ": unknown key \"" + printable(key) + "\" (use steps, strain, stress)");
      }
    }
    // Zero can only mean that the key was absent, since stage_steps refuses a written zero.
    if (s.steps == 0) throw InputError(where + ": \"steps\" is missing");
    p.stages.push_back(s);
  }
  return p;
}

Path read_path_file(const std::string& file) {
  std::error_code ignored;
  // The error_code overload does not throw, so a missing file falls through to the open below. On
  // some platforms opening a folder succeeds and only reading fails, hence the separate test.
  if (std::filesystem::is_directory(file, ignored))
    throw InputError("cannot read path file '" + file + "': it is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError("cannot read path file '" + file + "'");
  std::ostringstream text;
  text << in.rdbuf();
  std::string stem = file;
  const auto slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  const auto dot = stem.rfind('.');
  // Removes only the last extension, so "a.b.json" gives "a.b"; a name whose only dot comes first
  // is kept whole.
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  try {
    return parse_path(text.str(), stem);
  } catch (const InputError& e) {
    throw InputError(file + ": " + e.what());
  }
}

// Rows reach the sink only for accepted steps, so the last row before a failure is the last state
// in equilibrium with its targets. If neither failure nor stopped is set, the path was completed.
RunEnd run_path(MaterialPoint& point, const Path& path, const RowSink& sink) {
  // Must precede the first solve_step, which uses the stiffness and the state variable count
  // stored here.
  point.initialise();
  RunEnd end;
  PointState state;
  state.sig = path.initial_sig;
  if (!sink(Row{0, 0, 0, state, {}})) {
    end.stopped = true;
    return end;
  }
  int step = 0;
  for (std::size_t si = 0; si < path.stages.size(); ++si) {
    const Stage& stage = path.stages[si];
    Vec6 start{}, guess{};
    // Taken once per stage in the same measure as the targets: effective stress, plus pore
    // pressure on the normal components when undrained.
    for (int k = 0; k < kComponents; ++k) start[k] = point.controlled(state, k);
    for (int n = 1; n <= stage.steps; ++n) {
      ++step;
      StepControl control;
      control.stress = stage.control.stress;
      for (int k = 0; k < kComponents; ++k) {
        const double value = stage.control.value[k];
        // Strain is split evenly, and stress is interpolated from the stage's start so that solver
        // residuals do not add up. From -100 to -300 in 4 steps the targets are -150, -200, -250
        // and -300; the last uses the value itself, free of rounding.
        control.value[k] = !control.stress[k] ? value / stage.steps
                           : n == stage.steps ? value
                                              : start[k] + (value - start[k]) * n / stage.steps;
      }
      // step counts on across stages, while n restarts in each and is the number a failure
      // reports.
      const StepResult r = point.solve_step(state, control, guess, step);
      // Tested before converged, because with all strains prescribed solve_step reports
      // convergence without looking at the stresses.
      bool finite = std::isfinite(r.end.pw);
      for (double x : r.end.sig) finite = finite && std::isfinite(x);
      if (!finite) {
        StageFailure f;
        f.stage = static_cast<int>(si) + 1;
        f.step = n;
        f.non_finite = true;
        end.failure = f;
        return end;
      }
      if (!r.converged) {
        const int k = r.worst;
        // The stage's reached value comes from state, the last accepted one; step_reached below
        // comes from the failing step's last iteration.
        StageFailure f{static_cast<int>(si) + 1, n, k, start[k], point.controlled(state, k),
                       stage.control.value[k]};
        f.step_target = r.step_target;
        f.step_reached = r.step_reached;
        f.iterations = r.iterations;
        end.failure = f;
        return end;
      }
      // Equal steps tend to need similar strains, so this increment is the next starting guess.
      // solve_step reads it only for stress-controlled components.
      guess = r.dstrain;
      state = r.end;
      if (!sink(Row{step, static_cast<int>(si) + 1, r.iterations, state, r.dstrain})) {
        end.stopped = true;
        return end;
      }
    }
  }
  return end;
}

RunResult run_path(MaterialPoint& point, const Path& path) {
  RunResult result;
  // This sink never stops the run, so only the failure needs keeping; rows computed before a
  // failure remain in the result.
  result.failure = run_path(point, path, [&result](const Row& row) {
                     result.rows.push_back(row);
                     return true;
                   }).failure;
  return result;
}

// rows must come from a run of the same path, with the initial state at index 0. Step and stage
// numbers are copied, so both results can be compared row by row.
RunResult run_rotated(MaterialPoint& point, const Path& path, const std::vector<Row>& rows,
                      const double (&R)[3][3]) {
  point.initialise();
  RunResult result;
  PointState state;
  state.sig = rotate_stress(path.initial_sig, R);
  result.rows.push_back(Row{0, 0, 0, state, {}});
  // Row 0 is the initial state and has no increment to replay.
  for (std::size_t n = 1; n < rows.size(); ++n) {
    StepControl control;
    control.value = rotate_strain(rows[n].dstrain, R);
    // With no stress-controlled component solve_step calls the model once and ignores the guess,
    // so control.value merely fills that argument.
    const StepResult r = point.solve_step(state, control, control.value, rows[n].step);
    state = r.end;
    result.rows.push_back(Row{rows[n].step, rows[n].stage, r.iterations, state, control.value});
  }
  return result;
}

} // namespace soillab
