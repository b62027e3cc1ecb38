// The parts of a loading path every user of one shares: the component
// names, the bound on steps, the stage controls that combine components,
// the count of a path's steps and tables, and the message of a stage that
// failed.
#include "core/loading_path.h"

#include <algorithm>
#include <sstream>

#include "base/errors.h"
#include "base/numbers.h"
#include "core/suggest.h"

namespace soillab {

bool is_standard_test(TestKind kind) { return kind != TestKind::PathFile; }
bool takes_p0(TestKind kind) { return is_standard_test(kind); }
bool has_laboratory_columns(TestKind kind) { return is_standard_test(kind); }
bool named_by_path(TestKind kind) { return !is_standard_test(kind); }

const char* const kComponentNames[kComponents] = {"11", "22", "33", "12", "23", "31"};

const std::vector<std::string>& test_kind_names() {
  static const std::vector<std::string> names = {"triaxial", "oedometer", "isotropic", "shear", "run"};
  return names;
}

std::string test_kind_name(TestKind kind) { return test_kind_names()[static_cast<std::size_t>(kind)]; }

TestKind test_kind(const std::string& name, const std::string& where) {
  const std::vector<std::string>& names = test_kind_names();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end())
    throw InputError(where + ": unknown test \"" + printable(name) + "\"" + did_you_mean(name, names) + " (use " +
                     joined(names) + ")");
  return static_cast<TestKind>(found - names.begin());
}

namespace {

// Weights in the order of kComponentNames: their sum with the stresses is sig22 - sig33, which a
// target of 0 keeps at zero.
constexpr Vec6 kLateralDifference = {0.0, 1.0, -1.0, 0.0, 0.0, 0.0};
const char kLateralEqualName[] = "sig22 - sig33 (the lateral stresses kept equal)";

// Goes depth first, a stage's own table before those of its block; a file used by several stages
// is listed once for each use.
void collect_tables(const std::vector<Stage>& stages, std::vector<std::string>& files) {
  for (const Stage& s : stages) {
    if (s.table) files.push_back(s.table->file);
    collect_tables(s.block, files);
  }
}

} // namespace

// The negated test also refuses NaN, which compares false with everything. Both bounds are checked
// on the double, so a huge value is refused before anything converts it to an integer.
void require_steps(double steps, const std::string& given) {
  if (!(steps > 0.0)) throw InputError("the number of steps must be positive (got " + given + ")");
  if (steps > static_cast<double>(kMaxSteps))
    throw InputError("the number of steps must be at most " + std::to_string(kMaxSteps) + " (got " + given + ")");
}

// Turns control row k into a stress target on a weighted sum of components, replacing whatever the
// row held; the name stands in for the component's in a failure message.
void combine(Stage& s, int k, const Vec6& weight, double target, bool effective, const std::string& name) {
  s.control.stress[k] = true;
  s.control.value[k] = target;
  s.control.weight[k] = weight;
  s.control.effective[k] = effective;
  s.control_name[k] = name;
}

// Uses two rows, k for the caller's combination and kLateral3 for the equal lateral stresses, so k
// must not be kLateral3: the second call would overwrite the first.
void hold_with_equal_lateral(Stage& s, int k, const Vec6& weight, double target, const std::string& name) {
  combine(s, k, weight, target, true, name);
  combine(s, kLateral3, kLateralDifference, 0.0, true, kLateralEqualName);
}

std::string StageFailure::message() const {
  const std::string in_row = where.empty() ? "" : " (" + where + ")";
  if (non_finite)
    return "stage " + std::to_string(stage) + ", step " + std::to_string(step) + in_row +
           ": the library returned a stress or pore pressure that is not a finite number";
  if (!abort.empty())
    return "stage " + std::to_string(stage) + ", step " + std::to_string(step) + in_row +
           ": the model set AbortFlag in every part of the step, cut into as many as " +
           std::to_string(1 << kMaxStepHalvings) + " parts, the last: " + abort + "; take more steps";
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
  s << "; within the step it reached " << format_real(step_reached, 10) << " against " << format_real(step_target, 10)
    << " after " << iterations << " stress calls, the step cut into as many as " << (1 << kMaxStepHalvings) << " parts";
  return s.str();
}

long long total_steps(const std::vector<Stage>& stages) {
  long long steps = 0;
  for (const Stage& s : stages) {
    // A repeated block counts first: 10 repeats of two 50-step stages make 1000 steps.
    const long long one = s.repeat > 0 ? s.repeat * total_steps(s.block)
                          : s.series   ? static_cast<long long>(s.series->stages()) * s.steps
                                       : s.steps;
    // The sum stops at one above the limit, so nested repeats cannot grow it without bound, and a
    // caller still sees that the path is too long.
    steps = std::min(steps + one, kMaxPathSteps + 1);
  }
  return steps;
}

long long total_steps(const LoadingPath& path) { return total_steps(path.stages); }

std::vector<std::string> table_files(const LoadingPath& path) {
  std::vector<std::string> files;
  collect_tables(path.stages, files);
  return files;
}

} // namespace soillab
