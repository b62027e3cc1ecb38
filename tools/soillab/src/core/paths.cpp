/*
 * Builds loading paths for one material point, from command line values or from JSON text with CSV
 * tables, and drives the point along them. Both sources end in the same tree of stages, where a
 * component has a strain increment, a stress target or a target for a weighted sum of stresses.
 * PathReader checks the whole tree and loads its tables before a run begins. PathRunner then walks
 * the tree, solves each step from the last committed state and hands the row to a sink. PathMoves
 * walks it without a material, to classify the path's shape.
 */
#include "core/paths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "io/input_file.h"
#include "io/measured.h"
#include "io/numbers.h"
#include "io/sheet.h"
#include "io/strict_json.h"
#include "core/suggest.h"

namespace soillab {

// The position here is the component's index in the stress and strain vectors, so the shears run
// 12, 23, 31. The table reader lists its column names in this order and gets the index back by a
// remainder; reordering the names would assign columns to the wrong components.
const char* const kComponentNames[kComponents] = {"11", "22", "33", "12", "23", "31"};

namespace {

using nlohmann::json;

constexpr int kLateral2 = 1, kLateral3 = 2;
// Per stage. Rows are written out as they are computed, so this bounds the
// time and the size of the CSV (a row takes some 200 to 400 bytes), not memory.
constexpr long long kMaxSteps = 1000000;
const std::string& kMaxMagnitudeText = max_magnitude_text();

// Pressures are given positive in compression while the stress vector is negative there: a p0 of
// 100 becomes -100 on 11, 22 and 33, with zero shears.
Vec6 isotropic(double p0) { return {-p0, -p0, -p0, 0.0, 0.0, 0.0}; }

// given is the count as the user wrote it; a double holds every count that
// matters here exactly, and compares right against the bound beyond that.
void require_steps(double steps, const std::string& given) {
  // Written as a negated comparison so that NaN is refused as well; steps <= 0.0 would let it
  // through.
  if (!(steps > 0.0)) throw InputError("the number of steps must be positive (got " + given + ")");
  // Callers narrow the count to int after this check, which the bound of one million makes
  // possible without overflow.
  if (steps > static_cast<double>(kMaxSteps))
    throw InputError("the number of steps must be at most " + std::to_string(kMaxSteps) + " (got " + given + ")");
}

void require_steps(int steps) { require_steps(steps, std::to_string(steps)); }

// A magnitude given on the command line: a finite number, not negative
// (positive where zero would make no test), and not beyond kMaxMagnitude.
void require_magnitude(double value, const char* option, bool positive = false) {
  // The finite test comes first because NaN would pass the comparisons further down. The positive
  // test stands before the general one, so that -1 for an option that must be positive is told so,
  // and zero is refused only for such options.
  if (!std::isfinite(value)) throw InputError(std::string(option) + " must be a finite number");
  if (positive && !(value > 0.0)) throw InputError(std::string(option) + " must be positive");
  if (value < 0.0) throw InputError(std::string(option) + " must not be negative");
  if (value > kMaxMagnitude) throw InputError(std::string(option) + " must be at most " + kMaxMagnitudeText);
}

// Stress and strain vector to the symmetric matrix; shear_factor is 1 for
// stresses and 1/2 for engineering shear strains.
void to_matrix(const Vec6& v, double shear_factor, double (&m)[3][3]) {
  // The vector's last three entries are 12, 23 and 31, which is why entry 5 goes to row 2, column
  // 0 and its mirror. Both halves are filled, since the product in rotated() reads the full
  // matrix.
  m[0][0] = v[0];
  m[1][1] = v[1];
  m[2][2] = v[2];
  m[0][1] = m[1][0] = shear_factor * v[3];
  m[1][2] = m[2][1] = shear_factor * v[4];
  m[2][0] = m[0][2] = shear_factor * v[5];
}

// Computes R m R^T on the full matrix and reads the six components back. Shears are divided by the
// factor they were multiplied with, so an engineering strain of 0.02 enters as 0.01 and leaves on
// the same scale as it came. A quarter turn about axis 3 swaps 11 and 22 and changes the sign of
// 12.
Vec6 rotated(const Vec6& v, double shear_factor, const double (&R)[3][3]) {
  double m[3][3], t[3][3];
  to_matrix(v, shear_factor, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      t[i][j] = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t[i][j] += R[i][k] * m[k][l] * R[j][l];
    }
  return {t[0][0], t[1][1], t[2][2], t[0][1] / shear_factor, t[1][2] / shear_factor, t[2][0] / shear_factor};
}

// An unknown component: its message names the component and stands alone.
struct UnknownComponent : InputError {
  using InputError::InputError;
};

// The match is exact, so 21 is not taken for 12. The error has a type of its own, by which
// PathReader::stages knows to pass it on without a stage number in front.
int component_index(const std::string& key) {
  for (int k = 0; k < kComponents; ++k)
    if (key == kComponentNames[k]) return k;
  throw UnknownComponent("unknown component '" + printable(key) + "' (use 11, 22, 33, 12, 23 or 31)");
}

double number(const json& j, const std::string& where) {
  if (!j.is_number()) throw InputError(where + " must be a number");
  // Integers are accepted too and become doubles here. The size limit applies to the absolute
  // value, so the sign is left to the caller.
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw InputError(where + " must be finite");
  if (std::fabs(v) > kMaxMagnitude) throw InputError(where + " must be at most " + kMaxMagnitudeText + " in size");
  return v;
}

// "steps" of a stage: a whole number, written as an integer or in exponent
// form (1e3), and within the bounds whatever its size.
int stage_steps(const json& j) {
  // A number written as 1e3 arrives as a float, so floats pass when they equal their floor: 1000.0
  // is accepted and 2.5 is not. The is_number test must come first, as get<double> throws the
  // library's own exception on a text.
  if (!j.is_number() || (j.is_number_float() && j.get<double>() != std::floor(j.get<double>())))
    throw InputError("\"steps\" must be an integer");
  // is_number_integer also holds for unsigned values, so this branch has to come before it. Read
  // as signed, a count beyond the range of long long would turn negative, and the message would
  // quote a number the user never wrote.
  if (j.is_number_unsigned()) {
    const auto steps = j.get<unsigned long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else if (j.is_number_integer()) {
    const auto steps = j.get<long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else {
    require_steps(j.get<double>(), format_real(j.get<double>()));
  }
  // The branches above have already confined the value to 1 through kMaxSteps, so neither the
  // double nor the int loses anything.
  return static_cast<int>(j.get<double>());
}

// Stress quantities a "hold" names, as weights on the stress components:
// p' compression positive, q = s'a - s'r (axis 1 against the mean of 22 and
// 33) signed as the triaxial CSV has it.
constexpr Vec6 kMeanStress = {-1.0 / 3.0, -1.0 / 3.0, -1.0 / 3.0, 0.0, 0.0, 0.0};
// With 11 at -300 and both laterals at -100 this gives 300 - 50 - 50 = 200, the axial stress less
// the lateral one, positive in compression.
constexpr Vec6 kDeviator = {-1.0, 0.5, 0.5, 0.0, 0.0, 0.0};
// Held at zero, this sum makes 22 and 33 equal without saying what their common value is; the
// control it is paired with settles that.
constexpr Vec6 kLateralDifference = {0.0, 1.0, -1.0, 0.0, 0.0, 0.0};
const char kLateralEqualName[] = "sig22 - sig33 (the lateral stresses kept equal)";

// Puts one equation on slot k: the stresses weighted by weight must sum to target. The slot says
// which strain is left free for the iteration, not which stress is held, so two equations need two
// different slots. The name is what failure messages show in place of a single component.
void combine(Stage& s, int k, const Vec6& weight, double target, bool effective, const std::string& name) {
  s.control.stress[k] = true;
  s.control.value[k] = target;
  s.control.weight[k] = weight;
  s.control.effective[k] = effective;
  s.control_name[k] = name;
}

// The lateral stresses kept equal, 22 and 33 found by the iteration: the
// first for the quantity held, the second for their difference.
void hold_with_equal_lateral(Stage& s, int k, const Vec6& weight, double target, const std::string& name) {
  // Two strains are free, so two independent equations are needed. The caller's quantity takes
  // slot k and the difference takes slot 33, which means that k must not be kLateral3, or the
  // second call would overwrite the first.
  combine(s, k, weight, target, true, name);
  combine(s, kLateral3, kLateralDifference, 0.0, true, kLateralEqualName);
}

} // namespace

// Stresses go in with factor 1 and strains with 0.5. Swapping the two functions would leave the
// normal part of a shear-free vector right and spoil results as soon as shears appear.
Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]) { return rotated(s, 1.0, R); }
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]) { return rotated(e, 0.5, R); }

int parse_steps(const std::string& text) {
  // Zero and negative counts get the words a path file's "steps" gets.
  const std::optional<double> v = read_decimal(text);
  // Only whole counts up to zero are handled here, where require_steps throws; -2.5 or a text that
  // is no number goes on to parse_count for its message.
  if (v && *v == std::floor(*v) && *v <= 0.0) require_steps(*v, text);
  return static_cast<int>(parse_count(text, "the number of steps", 1, kMaxSteps));
}

// Words a failure from the fields PathRunner filled in. A non-finite result returns early, because
// the runner leaves the start, target and reached values unset in that case.
std::string StageFailure::message() const {
  const std::string in_row = where.empty() ? "" : " (" + where + ")";
  if (non_finite)
    return "stage " + std::to_string(stage) + ", step " + std::to_string(step) + in_row +
           ": the library returned a stress or pore pressure that is not a finite number";
  // The signed way over the whole stage. From -100 towards -300, a run that got to -250 has made
  // -150 of -200, or 75 %. If the target equals the start, the percentage is left out, as it would
  // divide by zero.
  const double way = target - start;
  std::ostringstream s;
  s << "stage " << stage << in_row << " cannot reach its target ("
    << (material_limit ? "the material has reached a limit: it cannot carry the stress asked"
                       : "the iteration did not converge, though the material still carries more")
    << "): at step " << step
    << (control.empty() ? " component " + std::string(kComponentNames[component]) : " " + control)
    << " got no further than " << format_real(reached, 10) << " of the target " << format_real(target, 10);
  if (way != 0.0)
    // Plus zero: no way made shows as 0 %, not -0 %.
    s << " (" << format_real(kPercent * (reached - start) / way + 0.0, 4) << " % of the way from "
      << format_real(start, 10) << ")";
  // These two values belong to the failed step, whereas the ones above belong to the stage. Each
  // halving doubles the parts, hence the shift: three halvings would make eight.
  s << "; within the step it reached " << format_real(step_reached, 10) << " against " << format_real(step_target, 10)
    << " after " << iterations << " stress calls, the step cut into as many as " << (1 << kMaxStepHalvings) << " parts";
  return s.str();
}

// Constant p' and slope tests carry no drained or undrained part in their names, because
// triaxial_path refuses to combine them with undrained. A custom path leaves the switch and goes
// by its own name, or by "run" if that is empty.
std::string default_test_name(const Path& p) {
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
    case TestKind::Custom: break;
  }
  return p.name.empty() ? "run" : p.name;
}

// Checks the values, then makes a path of a single stage in which the axial strain is prescribed
// and the two lateral strains are found from stress controls. The lateral mode decides which two
// controls those are. The slope is examined only in Slope mode, but is stored on the path in any
// case.
Path triaxial_path(double p0, double strain, int steps, bool extension, bool undrained, LateralControl lateral,
                   double slope) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  if (lateral != LateralControl::CellPressure && undrained)
    throw InputError(std::string(lateral == LateralControl::ConstantP ? "--constant-p" : "--path-slope") +
                     " steers the effective stress path of a drained test: it does not go with --undrained");
  if (lateral == LateralControl::Slope) {
    if (!std::isfinite(slope) || std::fabs(slope) > kMaxMagnitude)
      throw InputError("--path-slope must be a finite number, at most " + kMaxMagnitudeText + " in size");
    if (slope == 0.0)
      throw InputError(
          "--path-slope 0 would hold q at zero (dq/dp' = 0), which is isotropic loading (soillab "
          "isotropic); for p' held at p0 give --constant-p");
  }
  Path p;
  p.name = "triaxial";
  p.kind = TestKind::Triaxial;
  p.undrained = undrained;
  p.extension = extension;
  p.p0 = p0;
  p.initial_sig = isotropic(p0);
  p.lateral = lateral;
  p.slope = slope;
  Stage s;
  s.steps = steps;
  // Axial strain prescribed, no shear. The standard test holds the cell
  // pressure on both lateral components (total stress when undrained: the
  // water carries its share); the others keep them equal and move them with
  // the axial stress along their effective stress path.
  s.control.value[kAxial] = extension ? strain : -strain;
  if (lateral == LateralControl::ConstantP) {
    hold_with_equal_lateral(s, kLateral2, kMeanStress, p0, "p'");
  } else if (lateral == LateralControl::Slope) {
    // q - slope (p' - p0) = 0, scaled so that no weight exceeds one: the
    // Newton tolerance is relative to the stresses, and a steep path is
    // then nearly p' held.
    const double scale = std::max(1.0, std::fabs(slope));
    // For slope 3 the scale is 3 and the weights come to 0 on 11 and 0.5 on 22 and 33, with -p0 as
    // target. That holds the mean lateral stress at its initial value, the familiar drained path.
    // The target is divided by the same scale as the weights; scaling one without the other would
    // move the path off its starting point.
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
  p.stages.push_back(s);
  return p;
}

Path oedometer_path(double p0, double strain, double unload_to, int steps) {
  require_steps(steps);
  require_magnitude(p0, "--p0");
  require_magnitude(strain, "--strain", true);
  require_magnitude(unload_to, "--unload-to");
  // Equality is refused as well, since the unloading stage would then have no strain to apply.
  // Zero is allowed and means unloading back to the initial strain.
  if (!(unload_to < strain)) throw InputError("--unload-to must be smaller than --strain");
  Path p;
  p.name = "oedometer";
  p.kind = TestKind::Oedometer;
  p.p0 = p0;
  p.initial_sig = isotropic(p0);
  // All strains prescribed: axial compression, then back to the unloading strain.
  Stage load, unload;
  // The count applies to each of the two stages, so the path runs twice as many steps as were
  // asked for.
  load.steps = unload.steps = steps;
  load.control.value[kAxial] = -strain;
  // Stage strains are increments, not totals. With strain 0.10 and unload_to 0.04 the stages are
  // -0.10 and +0.06, which leaves the point at -0.04.
  unload.control.value[kAxial] = strain - unload_to;
  p.stages = {load, unload};
  return p;
}

// The target p may lie below p0, in which case the stage unloads. The three normal stresses are
// separate targets and the shears get no strain increment.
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
  for (int k = 0; k < 3; ++k) {
    s.control.stress[k] = true;
    s.control.value[k] = -p;
  }
  path.stages.push_back(s);
  return path;
}

// Of the three normal components only 11 is stress controlled; 22 and 33 keep a zero strain
// increment, so the lateral stresses may change during shearing. A positive gamma is applied with
// its sign as given.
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

namespace {

// Repeat counts of a block, and the steps of a whole path: the step counter
// of a row is an int, and a run of this many steps already writes some
// hundreds of gigabytes.
constexpr long long kMaxRepeat = 1000000;
constexpr long long kMaxPathSteps = 1000000000;
// Repeat blocks within repeat blocks: reading, counting and running a path
// go down the blocks one call deeper each, and a cyclic programme needs a
// few levels, not thousands.
constexpr long long kMaxRepeatNesting = 64;

const std::vector<std::string> kPathKeys = {"name", "undrained", "p0", "initial_stress", "stages"};
// For a plain stage this list only feeds the error text and its suggestion: PathReader::stage
// recognises keys by its own comparisons, so a new key needs a branch there too. The same goes for
// kPathKeys and parse_path. The table, block and hold lists are themselves what keys are checked
// against.
const std::vector<std::string> kStageKeys = {"steps", "strain", "stress", "hold", "ratio"};
const std::vector<std::string> kTableKeys = {"table", "substeps"};
const std::vector<std::string> kBlockKeys = {"repeat", "stages"};
const std::vector<std::string> kHoldKeys = {"p'", "q"};

std::string unknown_key(const std::string& key, const std::vector<std::string>& keys) {
  return "unknown key \"" + printable(key) + "\"" + did_you_mean(key, keys) + " (use " + joined(keys) + ")";
}

// A count in a path file ("steps", "substeps", "repeat"): a whole number,
// written as an integer or in exponent form (1e3), from 1 to most.
long long whole_count(const json& j, const std::string& key, long long most) {
  const std::string range = "from 1 to " + std::to_string(most);
  if (!j.is_number() || (j.is_number_float() && j.get<double>() != std::floor(j.get<double>())))
    throw InputError("\"" + key + "\" must be a whole number " + range);
  // The range is tested on the double, before the conversion to an integer, so that a value like
  // 1e300 is refused instead of overflowing.
  const double v = j.is_number_unsigned() ? static_cast<double>(j.get<unsigned long long>()) : j.get<double>();
  if (!(v >= 1.0 && v <= static_cast<double>(most)))
    throw InputError("\"" + key + "\" must be a whole number " + range + " (got " +
                     (j.is_number_float() ? shortest_real(v) : j.dump()) + ")");
  return static_cast<long long>(v);
}

// Turns the JSON stages into Stage values. stages() sends each object to block(), table_stage() or
// stage(), and block() calls stages() again for its contents. Errors are thrown as InputError and
// gain the number of the stage they arose in on the way out.
class PathReader {
 public:
  explicit PathReader(std::string base_dir) : base_dir_(std::move(base_dir)) {}

  // The prefix is empty at the top level and the enclosing block's number below it: the first
  // stage inside block 2 is 2.1. An empty array is refused at every level, so a block that was
  // read holds at least one stage.
  std::vector<Stage> stages(const json& list, const std::string& prefix) {
    if (!list.is_array() || list.empty())
      throw InputError((prefix.empty() ? "" : "stage " + prefix + ": ") + "\"stages\" must be a non-empty array");
    std::vector<Stage> out;
    int index = 0;
    for (const json& js : list) {
      const std::string number = prefix + (prefix.empty() ? "" : ".") + std::to_string(++index);
      const std::string where = "stage " + number;
      if (!js.is_object()) throw InputError(where + " must be an object");
      try {
        // An object with "stages" but neither "repeat" nor "steps" is sent to block() on purpose
        // of the message: block() can say that "repeat" is missing, where stage() would call
        // "stages" an unknown key. With "steps" present it counts as a plain stage.
        if (js.contains("repeat") || (js.contains("stages") && !js.contains("steps")))
          out.push_back(block(js, number));
        else if (js.contains("table"))
          out.push_back(table_stage(js));
        else
          out.push_back(stage(js));
      } catch (const UnknownComponent&) {
        // This handler has to precede the one for InputError, its base class, which would
        // otherwise catch the exception and add the stage number.
        throw;
      } catch (const InputError& e) {
        // The test is whether the text begins with "stage ". An error from stage 2.1 thus passes
        // through block 2 unchanged. A message that begins with that word without giving a number
        // would lose its place, so the checks below must not word theirs so.
        const std::string what = e.what();
        // Messages of a nested stage carry its own place already.
        throw InputError(what.rfind("stage ", 0) == 0 ? what : where + ": " + what);
      }
    }
    return out;
  }

 private:
  Stage block(const json& js, const std::string& number) {
    Stage s;
    for (auto it = js.begin(); it != js.end(); ++it)
      if (std::find(kBlockKeys.begin(), kBlockKeys.end(), it.key()) == kBlockKeys.end())
        throw InputError(unknown_key(it.key(), kBlockKeys) + " in a repeat block");
    if (!js.contains("repeat")) throw InputError("a block of \"stages\" needs \"repeat\": how often it runs");
    if (!js.contains("stages")) throw InputError("a repeat block needs \"stages\": the stages it runs");
    // A block's number has one part per level: 2.1.3 is three deep.
    if (std::count(number.begin(), number.end(), '.') >= kMaxRepeatNesting)
      throw InputError("repeat blocks nest at most " + std::to_string(kMaxRepeatNesting) + " deep");
    // Indexing a const json object requires the key to exist, so the two contains checks above
    // must stay ahead of this line and the next.
    s.repeat = static_cast<int>(whole_count(js["repeat"], "repeat", kMaxRepeat));
    // This is the recursive call, and the depth check has to come before it to bound the
    // recursion. Passing the block's own number down is what lets the depth be counted from its
    // dots.
    s.block = stages(js["stages"], number);
    return s;
  }

  Stage table_stage(const json& js) {
    Stage s;
    for (auto it = js.begin(); it != js.end(); ++it) {
      const std::string& key = it.key();
      // The keys of a plain stage are caught before the general check, so that the message can
      // explain why they do not fit a table instead of calling them unknown.
      if (key == "steps")
        throw InputError("a table's rows are its steps: give \"substeps\" to divide each row, not \"steps\"");
      if (key == "strain" || key == "stress" || key == "hold" || key == "ratio")
        throw InputError("\"" + key + "\" does not go with \"table\": the table's columns control the stage");
      if (std::find(kTableKeys.begin(), kTableKeys.end(), key) == kTableKeys.end())
        throw InputError(unknown_key(key, kTableKeys));
    }
    const json& file = js["table"];
    if (!file.is_string() || file.get<std::string>().empty())
      throw InputError("\"table\" must name a CSV file (relative to the path file)");
    if (js.contains("substeps")) s.substeps = static_cast<int>(whole_count(js["substeps"], "substeps", kMaxSteps));
    std::string resolved = file.get<std::string>();
    // A relative name is taken from the path file's directory, so a path and its tables can be
    // moved together. With an empty base directory the name stays as written and is resolved
    // against the working directory.
    if (!base_dir_.empty() && std::filesystem::path(resolved).is_relative())
      resolved = (std::filesystem::path(base_dir_) / resolved).string();
    // The table is shared and constant, so copying the stage into the list copies a pointer and
    // not the rows.
    s.table = std::make_shared<const StageTable>(read_stage_table(resolved));
    s.steps =
        static_cast<int>(std::min<long long>(static_cast<long long>(s.table->rows()) * s.substeps, kMaxPathSteps));
    return s;
  }

  // Reads strain, stress and steps in one pass, and only then ratio and hold. The order of keys in
  // the file therefore has no influence, and a clash between a ratio or hold and a plain control
  // is noticed whichever was written first.
  Stage stage(const json& js) {
    Stage s;
    // Per component, what controls it: "" (nothing: no strain increment), or the key.
    std::array<std::string, kComponents> by{};
    // Claims a component for one control and throws if it is taken. The same key can clash with
    // itself: ratios 33/11 and 33/22 would both need to find the strain of 33.
    auto take = [&](int k, const std::string& key, const std::string& shown) {
      if (!by[k].empty())
        throw InputError(by[k] == key ? "component " + std::string(kComponentNames[k]) + " is given twice"
                                      : "component " + std::string(kComponentNames[k]) + " is given in \"" + by[k] +
                                            "\" and in \"" + key + "\"" + shown);
      by[k] = key;
    };
    for (auto it = js.begin(); it != js.end(); ++it) {
      const std::string& key = it.key();
      if (key == "steps") {
        s.steps = stage_steps(*it);
      } else if (key == "strain" || key == "stress") {
        if (!it->is_object()) throw InputError("\"" + key + "\" must be an object");
        for (auto c = it->begin(); c != it->end(); ++c) {
          const int k = component_index(c.key());
          if (!by[k].empty()) throw InputError("component " + c.key() + " is given twice");
          by[k] = key;
          s.control.stress[k] = key == "stress";
          // The same field holds an increment over the stage for a strain and the value to be
          // reached for a stress; the flag set just before tells which.
          s.control.value[k] = number(*c, key + " " + c.key());
        }
      } else if (key != "hold" && key != "ratio") {
        throw InputError(unknown_key(key, kStageKeys));
      }
    }
    if (js.contains("ratio")) {
      const json& ratios = js["ratio"];
      if (!ratios.is_object() || ratios.empty())
        throw InputError("\"ratio\" must be an object such as {\"33/11\": 0.5}");
      for (auto r = ratios.begin(); r != ratios.end(); ++r) {
        const std::string& key = r.key();
        const auto slash = key.find('/');
        if (slash == std::string::npos)
          throw InputError("\"ratio\" \"" + printable(key) + "\" must name two components, as \"33/11\"");
        const int i = component_index(key.substr(0, slash)), j = component_index(key.substr(slash + 1));
        if (i == j) throw InputError("\"ratio\" \"" + key + "\" names one component twice");
        const double k = number(*r, "ratio " + key);
        // Only i is claimed. Component j may be controlled by a strain, a stress or another ratio,
        // so 33/11 together with 11/33 is accepted here. Whether such controls determine the free
        // strains is found out when the run solves a step.
        take(i, "ratio", " (a ratio i/j finds the strain of i)");
        // Writes sig_i = k sig_j as a sum that must be zero. For "33/11": 0.5 the weights are 1 on
        // 33 and -0.5 on 11, so 33 has to be at -100 when 11 is at -200. In this form no division
        // is needed when sig_j is zero.
        Vec6 weight{};
        weight[i] = 1.0;
        weight[j] = -k;
        combine(s, i, weight, 0.0, false,
                "ratio " + key + " (sig" + kComponentNames[i] + " - " + shortest_real(k) + " sig" + kComponentNames[j] +
                    ")");
      }
    }
    if (js.contains("hold")) {
      const json& hold = js["hold"];
      if (!hold.is_object() || hold.empty()) throw InputError("\"hold\" must be an object such as {\"p'\": 100}");
      for (auto h = hold.begin(); h != hold.end(); ++h)
        if (std::find(kHoldKeys.begin(), kHoldKeys.end(), h.key()) == kHoldKeys.end())
          throw InputError("\"hold\" takes p' and q, not \"" + printable(h.key()) + "\"" +
                           did_you_mean(h.key(), kHoldKeys));
      // The loop above has let through no keys but p' and q, so a size of two means that both are
      // present.
      const bool both = hold.size() == 2;
      const std::string shown = both ? " (holding p' and q finds the strains of 11, 22 and 33)"
                                     : " (\"hold\" finds the strains of the lateral components 22 and 33)";
      // Holding both quantities needs three equations with the equal laterals, so 11 is claimed
      // too. With one of them, 11 stays free for a strain or stress of its own, which is what
      // moves the test.
      if (both) take(kAxial, "hold", shown);
      take(kLateral2, "hold", shown);
      take(kLateral3, "hold", shown);
      const bool has_p = hold.contains("p'"), has_q = hold.contains("q");
      const double p = has_p ? number(hold["p'"], "hold p'") : 0.0;
      const double q = has_q ? number(hold["q"], "hold q") : 0.0;
      if (both) {
        // Three equations on three slots: q on 11, p' on 22 and the lateral difference on 33.
        // Holding p' at 100 and q at 60 gives an axial stress of 140 and lateral stresses of 80 in
        // compression.
        combine(s, kAxial, kDeviator, q, true, "q");
        hold_with_equal_lateral(s, kLateral2, kMeanStress, p, "p'");
      } else if (has_p) {
        hold_with_equal_lateral(s, kLateral2, kMeanStress, p, "p'");
      } else {
        hold_with_equal_lateral(s, kLateral2, kDeviator, q, "q");
      }
    }
    // stage_steps refuses zero, so a zero count here means that the key was absent.
    if (s.steps == 0) throw InputError("\"steps\" is missing");
    return s;
  }

  std::string base_dir_;
};

} // namespace

// Reads the header first, to learn which component each column drives and whether by strain or
// stress, then the rows as numbers. Any cell that cannot be used stops the reading with its line
// and column, so a returned table has at least one row and no gaps.
StageTable read_stage_table(const std::string& file) {
  InputFile in(file, "cannot read table '" + file + "'");
  StageTable t;
  t.file = file;
  std::string line;
  long number = 0;
  if (!next_sheet_line(in, line, number))
    throw InputError("table '" + file + "' is empty (a header of eps11 ... sig31 and rows are needed)");
  const long header_line = number;
  // The separator is decided on the header alone and used for all rows below it.
  const char separator = sheet_separator(line);
  const std::vector<std::string> cells = sheet_cells(line, separator);
  std::vector<std::string> allowed;
  for (const char* k : kComponentNames) allowed.push_back(std::string("eps") + k);
  for (const char* k : kComponentNames) allowed.push_back(std::string("sig") + k);
  const std::string at_header = "table '" + file + "', line " + std::to_string(header_line) + ": ";
  for (std::size_t c = 0; c < cells.size(); ++c) {
    std::string name, unit;
    split_header_cell(cells[c], name, unit);
    const auto it = std::find(allowed.begin(), allowed.end(), name);
    if (it == allowed.end())
      throw InputError(at_header + "column " + std::to_string(c + 1) + " '" + printable(name) +
                       "' is not a table column" + did_you_mean(name, allowed) +
                       " (use eps11 ... eps31 for total strains, sig11 ... sig31 for stress targets)");
    // The first six allowed names are strains and the next six stresses. Index 8, for instance, is
    // sig33: the remainder by 6 gives component 2, and 8 is not below 6, so it is a stress.
    const int index = static_cast<int>(it - allowed.begin());
    const int k = index % kComponents;
    const bool stress = index >= kComponents;
    if (t.column[k] >= 0)
      throw InputError(at_header + (t.stress[k] == stress
                                        ? "'" + printable(name) + "' is given twice"
                                        : "component " + std::string(kComponentNames[k]) +
                                              " has both a strain and a stress column: a row sets one of them"));
    t.column[k] = static_cast<int>(c);
    t.stress[k] = stress;
  }
  // Unknown and repeated columns were refused above, so each column drives a component of its own
  // and there are at most six. The order is the file's, which is why the column numbers are
  // stored.
  t.width = cells.size();
  while (next_sheet_line(in, line, number)) {
    const std::string at = "table '" + file + "', line " + std::to_string(number) + ": ";
    const std::vector<std::string> row = sheet_cells(line, separator);
    if (row.size() != t.width)
      throw InputError(at + std::to_string(row.size()) + " cells, but the header has " + std::to_string(t.width));
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string name, unit;
      split_header_cell(cells[c], name, unit);
      const std::optional<double> v = read_decimal(row[c]);
      if (!v)
        throw InputError(at + "column " + std::to_string(c + 1) + " (" + name + "): '" + printable(row[c]) +
                         "' is not a finite decimal number");
      if (std::fabs(*v) > kMaxMagnitude)
        throw InputError(at + "column " + std::to_string(c + 1) + " (" + name + "): " + printable(row[c]) +
                         " must be at most " + kMaxMagnitudeText + " in size");
      // Cells are appended row after row, which together with the exact width check above lets a
      // cell be found from its row, its column and the width.
      t.values.push_back(*v);
    }
    // Kept beside the values so that a failure during the run can point to the line in the file as
    // well as to the row.
    t.lines.push_back(number);
  }
  if (t.rows() == 0) throw InputError("table '" + file + "' has no rows below its header");
  return t;
}

long long total_steps(const std::vector<Stage>& stages) {
  long long steps = 0;
  for (const Stage& s : stages) {
    // Repeat multiplies the steps of its contents, found by recursion; a series runs its step
    // count once per stage it holds.
    const long long one = s.repeat > 0 ? s.repeat * total_steps(s.block)
                          : s.series   ? static_cast<long long>(s.series->stages()) * s.steps
                                       : s.steps;
    // The sum is capped at one above the limit, enough for parse_path to see that it was exceeded.
    // Without the cap, nested repeats would overflow: three levels of a million around one million
    // steps already make 10^24. With it, a repeat of a million multiplies a billion at most, which
    // fits a long long.
    steps = std::min(steps + one, kMaxPathSteps + 1);
  }
  return steps;
}

long long total_steps(const Path& path) { return total_steps(path.stages); }

namespace {

// The path's stages as the controls of its moves, in the order they run: a
// strain as its increment over the move, a stress as its target. A table
// row's strain is a total; its increment is known where every move before
// it controlled that strain.
class PathMoves {
 public:
  explicit PathMoves(const Path& path) {
    // No strain has been applied at the start, so all totals are known to be zero and a first
    // table row can be turned into increments.
    known_.fill(true);
    walk(path.stages);
  }

  struct Move {
    StepControl control;
    std::array<bool, kComponents> known{}; // a strain increment that could be worked out
  };
  const std::vector<Move>& moves() const { return moves_; }

 private:
  // The argument known belongs to this move, while the member known_ is the running state for
  // later table rows. A stress control clears the member and nothing sets it again: the strain it
  // produced depends on the material, so the total is lost from there on.
  void add(const StepControl& control, std::array<bool, kComponents> known) {
    for (int k = 0; k < kComponents; ++k) {
      if (control.stress[k]) {
        known_[k] = false;
      } else {
        strain_[k] += control.value[k];
      }
    }
    moves_.push_back({control, known});
  }

  void walk(const std::vector<Stage>& stages) {
    for (const Stage& s : stages) {
      if (s.repeat > 0) {
        // Twice shows whatever reversal the block holds.
        for (int k = 0; k < std::min(s.repeat, 2); ++k) walk(s.block);
      } else if (s.series) {
        const std::size_t width = s.series->components.size();
        for (std::size_t r = 0; r < s.series->stages(); ++r) {
          // Starts from the control common to the series and replaces only the components the
          // series lists; the others repeat the same value in each of its stages.
          StepControl control = s.control;
          for (std::size_t j = 0; j < width; ++j)
            control.value[s.series->components[j]] = s.series->values[r * width + j];
          add(control, kExact);
        }
      } else if (s.table) {
        const StageTable& t = *s.table;
        for (std::size_t r = 0; r < t.rows(); ++r) {
          StepControl row;
          // Copied before add() updates the member, so a stress column in this row affects the
          // rows after it and not this one.
          std::array<bool, kComponents> known = known_;
          for (int k = 0; k < kComponents; ++k) {
            if (t.column[k] < 0) continue;
            row.stress[k] = t.stress[k];
            // Totals become increments by subtracting what earlier moves added up to: rows of
            // -0.01 and -0.03 give -0.01 and -0.02.
            row.value[k] = t.stress[k] ? t.at(r, k) : t.at(r, k) - strain_[k];
          }
          add(row, known);
        }
      } else {
        add(s.control, kExact);
      }
    }
  }

  // A stage's or a series' increments are given as such.
  static constexpr std::array<bool, kComponents> kExact{true, true, true, true, true, true};

  std::vector<Move> moves_;
  Vec6 strain_{};
  std::array<bool, kComponents> known_{};
};

bool oedometer_like(const std::vector<PathMoves::Move>& moves) {
  bool axial = false;
  for (const PathMoves::Move& m : moves) {
    for (int k = 0; k < kComponents; ++k)
      if (m.control.stress[k] || !m.known[k] || (k != kAxial && m.control.value[k] != 0.0)) return false;
    // At least one move has to strain the axis. A path without moves, or one that holds everything
    // still, is not reported as an oedometer.
    axial = axial || m.control.value[kAxial] != 0.0;
  }
  return axial;
}

bool isotropic_like(const std::vector<PathMoves::Move>& moves) {
  for (const PathMoves::Move& m : moves) {
    const StepControl& c = m.control;
    for (int k = 0; k < 3; ++k)
      if (c.combined(k) || c.stress[k] != c.stress[0] || c.value[k] != c.value[0] || !(c.stress[k] || m.known[k]))
        return false;
    // A shear passes with a zero strain increment or with a stress target of zero, since both are
    // stored as a value of 0. Combined controls are refused because their value is the target of a
    // sum and says nothing about the component itself.
    for (int k = 3; k < kComponents; ++k)
      if (c.combined(k) || c.value[k] != 0.0) return false;
  }
  return !moves.empty();
}

// Whether the axial component turns back: a strain increment of the other
// sign, or a stress target on the other side of the one before.
bool axial_reverses(const std::vector<PathMoves::Move>& moves, double initial_stress) {
  int direction = 0;
  double target = initial_stress;
  for (const PathMoves::Move& m : moves) {
    const StepControl& c = m.control;
    // Remains zero for a combined stress or a strain whose increment is unknown. Such a move
    // neither sets the direction nor counts as a reversal.
    double change = 0.0;
    if (c.stress[kAxial] && !c.combined(kAxial)) {
      change = c.value[kAxial] - target;
      target = c.value[kAxial];
    } else if (!c.stress[kAxial] && m.known[kAxial]) {
      change = c.value[kAxial];
    }
    // The sign as -1, 0 or 1. From an initial -100, targets of -200 and -150 change by -100 and
    // +50, so the second move reverses. Moves of zero are skipped, so a pause between loading and
    // unloading does not hide the turn.
    const int now = (change > 0.0) - (change < 0.0);
    if (now != 0 && direction != 0 && now != direction) return true;
    if (now != 0) direction = now;
  }
  return false;
}

} // namespace

// The order of the tests matters, as the shapes overlap. An oedometer path with unloading also
// reverses its axial strain, but it is reported as OedometerLike because that test comes first.
PathShape path_shape(const Path& path) {
  const PathMoves moves(path);
  if (oedometer_like(moves.moves())) return PathShape::OedometerLike;
  if (isotropic_like(moves.moves())) return PathShape::IsotropicLike;
  if (axial_reverses(moves.moves(), path.initial_sig[kAxial])) return PathShape::Cyclic;
  return PathShape::General;
}

namespace {
// Goes depth first through the blocks, in the order the stages are written. A repeated block is
// visited once, but a table named by two stages is listed twice.
void collect_tables(const std::vector<Stage>& stages, std::vector<std::string>& files) {
  for (const Stage& s : stages) {
    if (s.table) files.push_back(s.table->file);
    collect_tables(s.block, files);
  }
}
} // namespace

std::vector<std::string> table_files(const Path& path) {
  std::vector<std::string> files;
  collect_tables(path.stages, files);
  return files;
}

Path parse_path(const std::string& text, const std::string& name, const std::string& base_dir) {
  const json j = parse_strict_json(text, [](const std::string& key) {
    // The text gives one limit for all three counts, so it relies on kMaxRepeat and kMaxSteps
    // having the same value.
    return key == "steps" || key == "substeps" || key == "repeat"
               ? "a whole number from 1 to " + std::to_string(kMaxSteps)
               : "at most " + kMaxMagnitudeText + " in size";
  });
  if (!j.is_object()) throw InputError("the path must be a JSON object");
  Path p;
  p.name = name;
  bool has_p0 = false, has_initial = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name") {
      if (!it->is_string() || it->get<std::string>().empty()) throw InputError("\"name\" must be a non-empty text");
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
      throw InputError(unknown_key(key, kPathKeys));
    }
  }
  if (has_p0 && has_initial) throw InputError("give either \"p0\" or \"initial_stress\", not both");
  // Done after the loop, when it is certain that "initial_stress" was not given as well. With
  // neither key, the initial stress stays as Path sets it up.
  if (has_p0) p.initial_sig = isotropic(p.p0);
  if (!j.contains("stages")) throw InputError("\"stages\" must be a non-empty array");
  PathReader reader(base_dir);
  // This also opens and reads the tables, so a missing or faulty CSV is reported before the run.
  p.stages = reader.stages(j["stages"], "");
  // Counted after the stages are read, because the number of steps in a table stage depends on its
  // rows.
  const long long steps = total_steps(p);
  if (steps > kMaxPathSteps)
    throw InputError("the path runs more than " + std::to_string(kMaxPathSteps) +
                     " steps in all, repeats counted; soillab runs at most that many");
  return p;
}

Path read_path_file(const std::string& file) {
  // Stands outside the try block below: its error text already names the file, and the handler
  // would put the name there a second time.
  const std::string text = InputFile(file, "cannot read path file '" + file + "'").read_all();
  std::string stem = file;
  const auto slash = stem.find_last_of("/\\");
  // The directory goes first, so that a dot in a folder's name is not mistaken for the extension.
  // Only the last extension is dropped, and a name that begins with its only dot is kept whole:
  // runs/cyclic.a.json gives cyclic.a.
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  const auto dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  try {
    return parse_path(text, stem, std::filesystem::path(file).parent_path().string());
  } catch (const InputError& e) {
    throw InputError(file + ": " + e.what());
  }
}

namespace {

// Runs the stages of a path on the point, row by row into the sink.
class PathRunner {
 public:
  // Both are held by reference, so the point and the sink must outlive the runner.
  PathRunner(MaterialPoint& point, const RowSink& sink) : point_(point), sink_(sink) {}

  // False when the run ends early: a stage failed or the sink stopped it.
  bool start(const PointState& initial) {
    // Sets the state the first step starts from, so it has to run before stages(). Row 0 has step
    // and stage 0 and no strain increment, as nothing has been solved yet.
    state_ = initial;
    return emit(Row{0, 0, 0, state_, {}});
  }

  // A false result travels up through all enclosing blocks and ends the run. It does not say why;
  // end_ holds either the failure or the stop.
  bool stages(const std::vector<Stage>& list) {
    for (const Stage& s : list) {
      if (s.repeat > 0) {
        for (int k = 0; k < s.repeat; ++k)
          if (!stages(s.block)) return false;
        continue;
      }
      if (s.series) {
        if (!series(s)) return false;
        continue;
      }
      // Stages are numbered as they run and not as they are written: a block of two stages
      // repeated three times uses six numbers. A table counts as one stage, while series() counts
      // each of its own, so it must be handled before this line.
      ++stage_;
      if (!(s.table ? table(s) : steps(s, s.control, s.steps, ""))) return false;
    }
    return true;
  }

  RunEnd end() const { return end_; }

 private:
  bool emit(const Row& row) {
    if (sink_(row)) return true;
    end_.stopped = true;
    return false;
  }

  // Each stage of the series as a stage of its own, formed as it runs.
  bool series(const Stage& s) {
    const StageSeries& series = *s.series;
    const std::size_t width = series.components.size();
    for (std::size_t r = 0; r < series.stages(); ++r) {
      StepControl control = s.control;
      // The values lie row by row: with two components, the second value of stage index 3 is at 3
      // * 2 + 1 = 7.
      for (std::size_t j = 0; j < width; ++j) control.value[series.components[j]] = series.values[r * width + j];
      ++stage_;
      if (!steps(s, control, s.steps, "")) return false;
    }
    return true;
  }

  // Each row of the table as a stage of substeps steps: strains to the
  // row's total strain, stresses to its target; guesses carried from row to row.
  bool table(const Stage& s) {
    const StageTable& t = *s.table;
    // Counts the table's steps before the current row, so that a failure is numbered within the
    // whole stage. With 10 substeps, the fourth step of the third row is step 24.
    int done = 0;
    for (std::size_t r = 0; r < t.rows(); ++r) {
      StepControl row;
      for (int k = 0; k < kComponents; ++k) {
        if (t.column[k] < 0) continue;
        row.stress[k] = t.stress[k];
        // The increment is taken from the strain the point has actually reached. The row's total
        // is therefore met even if earlier rows or stages controlled this component by stress.
        row.value[k] = t.stress[k] ? t.at(r, k) : t.at(r, k) - state_.strain[k];
      }
      if (!steps(
              s, row, s.substeps,
              "row " + std::to_string(r + 1) + " of table '" + t.file + "' (line " + std::to_string(t.lines[r]) + ")",
              done))
        return false;
      done += s.substeps;
    }
    return true;
  }

  // steps steps of the stage's control: strain increments divided alike,
  // stress targets reached linearly from where the stage starts. done is the
  // number of the stage's steps before these.
  bool steps(const Stage& s, const StepControl& stage_control, int count, const std::string& where, int done = 0) {
    Vec6 start{};
    // Taken once, before the first step, because the targets are interpolated from the stage's
    // start. For a combined control this is the weighted sum and not a single stress.
    for (int k = 0; k < kComponents; ++k) start[k] = point_.controlled(state_, stage_control, k);
    for (int n = 1; n <= count; ++n) {
      ++step_;
      StepControl control = stage_control;
      for (int k = 0; k < kComponents; ++k) {
        const double value = stage_control.value[k];
        // Four steps from -100 to -300 aim at -150, -200, -250 and -300. The last step uses the
        // target itself, so rounding in the interpolation cannot leave the stage slightly short.
        control.value[k] = !control.stress[k] ? value / count
                           : n == count       ? value
                                              : start[k] + (value - start[k]) * n / count;
      }
      // The committed state is passed in and the result is kept apart, so after a failed step
      // state_ still holds the end of the last good one.
      const StepResult r = point_.solve_step(state_, control, guess(control), step_);
      // Thrown and not recorded as a failure, since the fault lies in the chosen controls and not
      // in the material. A control without a name of its own is listed by its stress component.
      if (r.singular) {
        std::vector<std::string> names;
        for (int k = 0; k < kComponents; ++k)
          if (control.stress[k])
            names.push_back(s.control_name[k].empty() ? std::string("sig") + kComponentNames[k] : s.control_name[k]);
        throw InputError("stage " + std::to_string(stage_) +
                         ": its stress controls depend on one another, so the strains they leave free cannot "
                         "be found (" +
                         joined(names) + ")");
      }
      // Checked ahead of convergence, so that NaN or infinity is reported as such even if the
      // solver also failed to converge.
      bool finite = std::isfinite(r.end.pw);
      for (double x : r.end.sig) finite = finite && std::isfinite(x);
      if (!finite || !r.converged) {
        StageFailure f;
        f.stage = stage_;
        f.step = done + n;
        f.where = where;
        f.non_finite = !finite;
        if (finite) {
          // The failure is described by the component the solver names as worst. Its numbers are
          // filled in only when the result is finite, which message() relies on.
          const int k = r.worst;
          f.component = k;
          f.control = s.control_name[k];
          f.start = start[k];
          // Evaluated on the committed state, so it is how far the last completed step got; the
          // attempt within the failed step is in step_reached.
          f.reached = point_.controlled(state_, stage_control, k);
          f.target = stage_control.value[k];
          f.step_target = r.step_target;
          f.step_reached = r.step_reached;
          f.iterations = r.iterations;
          f.material_limit = r.failure == StepFailure::MaterialLimit;
        }
        end_.failure = f;
        return false;
      }
      last_dstrain_ = r.dstrain;
      // Has to come before state_ is replaced. drive() measures the way to a stress target from
      // the committed state, and after the replacement that way would be nearly zero and useless
      // for scaling the next guess.
      last_drive_ = drive(control);
      last_stress_ = control.stress;
      state_ = r.end;
      if (!emit(Row{step_, stage_, r.iterations, state_, r.dstrain})) return false;
    }
    return true;
  }

  // What a step asks of each component: its strain increment, or the way
  // from the committed state to its stress target.
  Vec6 drive(const StepControl& control) const {
    Vec6 d{};
    for (int k = 0; k < kComponents; ++k)
      d[k] = control.stress[k] ? control.value[k] - point_.controlled(state_, control, k) : control.value[k];
    return d;
  }

  // The previous step's increment, scaled to this step: by the strain
  // increments both prescribe, or where they prescribe none, by the ways to
  // the stress targets both have. Zero before the first step.
  Vec6 guess(const StepControl& control) const {
    const Vec6 now = drive(control);
    double strain_dot = 0.0, strain_norm = 0.0, stress_dot = 0.0, stress_norm = 0.0;
    for (int k = 0; k < kComponents; ++k) {
      // A component that changed between strain and stress control is left out, as the two drives
      // are not in the same units.
      if (control.stress[k] != last_stress_[k]) continue;
      (control.stress[k] ? stress_dot : strain_dot) += now[k] * last_drive_[k];
      (control.stress[k] ? stress_norm : strain_norm) += last_drive_[k] * last_drive_[k];
    }
    // The scale is the projection of this step's drive on the last one. If the axial strain went
    // by -0.001 and now goes by +0.0005, it is -0.5, and a lateral increment of 0.0003 is guessed
    // as -0.00015. Strains take precedence over stresses, and the norm tests keep the division
    // from zero.
    const double scale = strain_norm > 0.0   ? strain_dot / strain_norm
                         : stress_norm > 0.0 ? stress_dot / stress_norm
                                             : 0.0;
    Vec6 g{};
    for (int k = 0; k < kComponents; ++k) g[k] = last_dstrain_[k] * scale;
    return g;
  }

  MaterialPoint& point_;
  const RowSink& sink_;
  PointState state_;
  Vec6 last_dstrain_{}, last_drive_{};
  std::array<bool, kComponents> last_stress_{};
  int step_ = 0, stage_ = 0;
  RunEnd end_;
};

} // namespace

RunEnd run_path(MaterialPoint& point, const Path& path, const RowSink& sink) {
  PathRunner runner(point, sink);
  // The result of stages() can be dropped, since end() tells how the run finished. If the sink
  // declines row 0, no stage is run.
  if (runner.start(point.initialise(path.initial_sig))) runner.stages(path.stages);
  return runner.end();
}

RunResult run_path(MaterialPoint& point, const Path& path) {
  RunResult result;
  // This sink always returns true, so the run can end early only through a failure, and the
  // stopped flag need not be passed on.
  result.failure = run_path(point, path, [&result](const Row& row) {
                     result.rows.push_back(row);
                     return true;
                   }).failure;
  return result;
}

// Repeats a finished run in turned axes. The strains found in that run, including those its stress
// controls left free, are rotated and prescribed directly, so no stress target has to be expressed
// in the new axes.
RunResult run_rotated(MaterialPoint& point, const Path& path, const std::vector<Row>& rows, const double (&R)[3][3]) {
  RunResult result;
  PointState state = point.initialise(rotate_stress(path.initial_sig, R));
  result.rows.push_back(Row{0, 0, 0, state, {}});
  // Starts at 1 because row 0 is the initial state, which was rotated and added above. With no
  // rows, or just that one, the result is the initial row alone.
  for (std::size_t n = 1; n < rows.size(); ++n) {
    StepControl control;
    control.value = rotate_strain(rows[n].dstrain, R);
    // The prescribed strains serve as the guess too. Step and stage numbers are taken from the
    // original rows, so that the two runs can be matched row by row.
    const StepResult r = point.solve_step(state, control, control.value, rows[n].step);
    state = r.end;
    result.rows.push_back(Row{rows[n].step, rows[n].stage, r.iterations, state, control.value});
  }
  return result;
}

} // namespace soillab
