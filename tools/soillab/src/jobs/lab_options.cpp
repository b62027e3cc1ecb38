// The standard tests' table of options and defaults, and the reading of
// their values into a loading path and into the metadata's "options".
#include "jobs/lab_options.h"

#include <algorithm>
#include <stdexcept>

#include "base/errors.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
#include "io/file_names.h"
#include "io/path_file.h"
#include "base/numbers.h"

namespace soillab {

// Drives the standard tests' options from one table: keywords, defaults and metadata are all
// produced by walking a test's rows, and each row's kind decides how its text or field is handled.
// Values start from default_values, are overwritten through the accessors of TestValues or
// set_host_option, and then become a LoadingPath in test_path. A path file has no table, so
// functions given its kind take a separate branch. The rows carry names only, so these must match
// the strings the accessors compare.
const std::vector<TestTable>& test_tables() {
  static const char* const steps_help = "steps (per stage)";
  static const std::vector<TestTable> tables = {
      {TestKind::Triaxial,
       test_kind_name(TestKind::Triaxial),
       "triaxial compression or extension",
       "From the isotropic p0: drained by default, the cell pressure held; undrained holds the total lateral stress; "
       "constant_p holds p' at p0 and path_slope follows dq/dp' = S (both drained, the lateral stresses equal; give "
       "one of them).",
       {{"p0", OptionKind::Real, "100", "isotropic effective confining stress, compression positive", "NUMBER"},
        {"strain", OptionKind::Real, "0.2", "magnitude of the final axial strain", "NUMBER"},
        {"steps", OptionKind::Count, "100", steps_help, "COUNT"},
        {"extension", OptionKind::Flag, "", "extension instead of compression", ""},
        {"undrained", OptionKind::Flag, "", "undrained instead of drained", ""},
        {"constant_p", OptionKind::Flag, "", "drained, p' held at p0, the lateral stresses equal", ""},
        {"path_slope", OptionKind::OptionalReal, "",
         "drained, the effective stress path dq/dp' = S (3: the standard test; negative: the cell unloaded)", "S"}}},
      {TestKind::Oedometer,
       test_kind_name(TestKind::Oedometer),
       "one-dimensional loading and unloading",
       "Loading to strain, then unloading to unload_to, the lateral strains held at zero.",
       {{"p0", OptionKind::Real, "0", "initial isotropic stress, compression positive", "NUMBER"},
        {"strain", OptionKind::Real, "0.1", "axial compressive strain at the end of loading", "NUMBER"},
        {"unload_to", OptionKind::Real, "0.05", "axial compressive strain at the end of unloading", "NUMBER"},
        {"steps", OptionKind::Count, "100", steps_help, "COUNT"}}},
      {TestKind::Isotropic,
       test_kind_name(TestKind::Isotropic),
       "isotropic compression to a mean stress",
       "From the isotropic p0 to p.",
       {{"p0", OptionKind::Real, "0", "initial isotropic stress, compression positive", "NUMBER"},
        {"p", OptionKind::Real, "100", "final mean stress, compression positive", "NUMBER"},
        {"steps", OptionKind::Count, "100", steps_help, "COUNT"}}},
      {TestKind::Shear,
       test_kind_name(TestKind::Shear),
       "direct simple shear at constant vertical stress",
       "Simple shear at constant vertical stress p0.",
       {{"p0", OptionKind::Real, "100", "initial isotropic and constant vertical stress, compression positive",
         "NUMBER"},
        {"gamma", OptionKind::Real, "0.1", "final engineering shear strain gamma12", "NUMBER"},
        {"steps", OptionKind::Count, "100", steps_help, "COUNT"}}},
  };
  return tables;
}

// Kept apart from the tests' tables because a path file takes these options too. The default texts
// here are not parsed: default_values leaves the host field as HostStrategy initialises it, so a
// change of default has to be made in both places.
const std::vector<TestOption>& host_options() {
  static const std::vector<TestOption> options = {
      {"newton", OptionKind::Choice, "broyden",
       "the host's iteration: broyden (the step's matrix, secant updates), tangent (TaskStiffness at every "
       "iteration's increment), elastic (the elastic matrix: initial stiffness); given, the CSV counts each step's "
       "matrix calls",
       "NAME"},
      {"on_abort", OptionKind::Choice, "stop",
       "AbortFlag in a trial iteration: stop the test, or cut (count it as a failed iteration and cut the step, "
       "which a host does not)",
       "NAME"}};
  return options;
}

// Any name but newton gets the abort policies, so the caller has to pass a name from host_options.
const std::vector<std::string>& option_choices(const std::string& name) {
  return name == "newton" ? newton_strategy_names() : abort_policy_names();
}

void set_host_option(TestValues& values, const std::string& name, const std::string& value, OptionSpelling spelling) {
  const std::string what = spelling ? spelling(name) : name;
  if (name == "newton")
    values.host.newton = newton_strategy(value, what);
  else
    values.host.on_abort = abort_policy(value, what);
  // Set only after the value has been parsed, so a rejected name does not mark the strategy as
  // chosen. on_abort alone leaves it unset, and the summary then prints no iteration line.
  if (name == "newton") values.host.chosen = true;
}

// The pointer goes into the static table and stays valid for the whole run. Null is the ordinary
// answer for a path file, and callers branch on it.
const TestTable* test_table(TestKind kind) {
  for (const TestTable& t : test_tables())
    if (t.kind == kind) return &t;
  return nullptr;
}

const char* option_kind_name(OptionKind kind) {
  switch (kind) {
    case OptionKind::Real: return "number";
    case OptionKind::Count: return "count";
    case OptionKind::Flag: return "flag";
    case OptionKind::OptionalReal: return "optional number";
    case OptionKind::Choice: break;
  }
  return "choice";
}

// Replaces every underscore, so unload_to becomes --unload-to.
std::string command_line_option(const std::string& name) {
  std::string option = "--" + name;
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

// Every Real row of the tables needs a branch here: default_values and test_options_json
// dereference the result without a test for null.
double* TestValues::real(const std::string& name) {
  if (name == "p0") return &p0;
  if (name == "strain") return &strain;
  if (name == "unload_to") return &unload_to;
  if (name == "p") return &p;
  if (name == "gamma") return &gamma;
  return nullptr;
}

// Flag rows are bound by the same rule, through test_options_json. Flags have no default text to
// parse; they start false from the member initialisers.
bool* TestValues::flag(const std::string& name) {
  if (name == "extension") return &extension;
  if (name == "undrained") return &undrained;
  if (name == "constant_p") return &constant_p;
  return nullptr;
}

// The order is the table's, then the host's options; check_test_keyword lists the names in this
// order in its message.
std::vector<std::string> test_keywords(TestKind kind) {
  const TestTable* table = test_table(kind);
  std::vector<std::string> names;
  if (!table)
    names = {"path_text", "path_file"};
  else
    for (const TestOption& option : table->options) names.emplace_back(option.name);
  // The host's iteration, every test's.
  for (const TestOption& option : host_options()) names.emplace_back(option.name);
  return names;
}

void check_test_keyword(TestKind kind, const std::string& key) {
  const std::vector<std::string> allowed = test_keywords(kind);
  if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
    throw InputError("unknown option '" + key + "' of the " + test_kind_name(kind) + " test" +
                     did_you_mean(key, allowed) + " (use " + joined(allowed) + ")");
}

int checked_steps(const std::string& whole_number) { return parse_steps(whole_number); }

// For a path file the numbers and the step count stay 0, as its stages come from the file or text.
// For a triaxial test the table gives p0 100, strain 0.2 and steps 100.
TestValues default_values(TestKind kind) {
  TestValues values;
  values.kind = kind;
  if (const TestTable* table = test_table(kind))
    for (const TestOption& option : table->options) {
      // A Count row always lands in steps, whatever its name, so a table can hold only one.
      if (option.kind == OptionKind::Count) values.steps = parse_steps(option.default_text);
      if (option.kind == OptionKind::Real) *values.real(option.name) = parse_decimal(option.default_text, option.name);
    }
  return values;
}

// The spelling is called without a test for null, so a caller with none must go through test_path,
// which puts in the identity.
LoadingPath standard_test_path(const TestValues& v, OptionSpelling spelling) {
  switch (v.kind) {
    case TestKind::Triaxial:
      // Checked first because the choice of lateral control below tests constant_p before
      // path_slope and would silently drop the slope.
      if (v.constant_p && v.path_slope)
        throw InputError("give " + spelling("constant_p") + " or " + spelling("path_slope") + ", not both");
      // The 3.0 is passed when no slope was given. It is the slope of a drained test at constant
      // cell pressure: an axial rise of 30 adds 30 to q and 10 to p'.
      return triaxial_path(v.p0, v.strain, v.steps, v.extension, v.undrained,
                           v.constant_p   ? LateralControl::ConstantP
                           : v.path_slope ? LateralControl::Slope
                                          : LateralControl::CellPressure,
                           v.path_slope.value_or(3.0));
    case TestKind::Oedometer: return oedometer_path(v.p0, v.strain, v.unload_to, v.steps);
    case TestKind::Isotropic: return isotropic_path(v.p0, v.p, v.steps);
    case TestKind::Shear: return shear_path(v.p0, v.gamma, v.steps);
    case TestKind::PathFile: break;
  }
  // A logic_error and not an InputError, since no user input leads here: test_path sends path
  // files elsewhere.
  throw std::logic_error("a path file is not a standard test");
}

// When both are given, the file wins and the text is not read. Text has no file to be named after,
// so it is parsed with the name "run".
LoadingPath test_path(const TestValues& values, const std::string& path_file, const std::string& path_text,
                      OptionSpelling spelling) {
  if (is_standard_test(values.kind))
    return standard_test_path(
        values, spelling ? spelling : [](const std::string& name) { return name; });
  return path_file.empty() ? parse_path(path_text, "run") : read_path_file(path_file);
}

std::string test_file_stem(const std::string& given, const LoadingPath& path, const std::string& model_label) {
  // A given name comes first, then the path's own name where the kind is named by its path;
  // otherwise the stem is still empty here.
  std::string stem = given.empty() && named_by_path(path.kind) ? path.name : given;
  // Only the composed name is made plain; a user's or a path's name is not altered, just checked
  // below.
  if (stem.empty()) stem = plain_file_stem(default_test_name(path) + "_" + model_label);
  check_file_stem(stem);
  return stem;
}

nlohmann::ordered_json test_options_json(const TestValues& values) {
  TestValues v = values; // the accessors hand out fields
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const TestTable* table = test_table(v.kind);
  // A path file gives an empty object, without the host's options either.
  if (!table) return out;
  for (const TestOption& option : table->options) {
    switch (option.kind) {
      case OptionKind::Real: out[option.name] = *v.real(option.name); break;
      case OptionKind::Count: out[option.name] = v.steps; break;
      case OptionKind::Flag: out[option.name] = *v.flag(option.name); break;
      case OptionKind::OptionalReal:
        // An option left out is written as null, so the key is present in every triaxial test's
        // metadata.
        out[option.name] = v.path_slope ? nlohmann::ordered_json(*v.path_slope) : nlohmann::ordered_json();
        break;
      case OptionKind::Choice: break;
    }
  }
  // Written even when the user chose nothing, so the metadata records the strategy in force.
  out["newton"] = strategy_name(v.host.newton);
  out["on_abort"] = policy_name(v.host.on_abort);
  return out;
}

} // namespace soillab
