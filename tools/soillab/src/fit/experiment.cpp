// The experiment file's reader: each test's kind, p0, weight, scales and
// columns checked key by key, its sheet (and path file) resolved against
// the experiment's folder and read for the model at hand.
#include "fit/experiment.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/suggest.h"
#include "io/columns.h"
#include "io/csv_schema.h"
#include "io/file_names.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "io/path_file.h"
#include "base/strict_json.h"

namespace soillab {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Turns the JSON text of an experiment into a list of tests with their measured data loaded.
// read_experiment reads the file and passes its text to parse_experiment, which checks the outer
// object and then takes the tests in order. For each, read_test fills the settings from the JSON;
// only then are the path file and the sheet opened, because which columns can be compared depends
// on those settings. A problem found here is thrown as InputError with the file and test in front,
// and the first one ends the reading.
constexpr int kMaxSubsteps = 10000;

// Serves both as the list of accepted keys and as the source of suggestions for a mistyped one. A
// key added here also needs its branch in read_test, or it would be accepted and have no effect.
const std::vector<std::string> kTestKeys = {"test",    "p0",       "data", "weight", "sigma",  "undrained",
                                            "columns", "substeps", "path", "name",   "rename", "set"};

// Every number of an experiment (p0, weights, scales) is bounded as the
// command line's stresses are: a weight of 1e308 would make the objective
// infinite, a p0 of 1e300 every simulated stress meaningless.
double number(const json& j, const std::string& where) {
  if (!j.is_number()) throw InputError(where + " must be a number");
  const double v = j.get<double>();
  // Tested before the size, since a NaN compares false with the limit and would slip past it.
  if (!std::isfinite(v)) throw InputError(where + " must be finite");
  if (std::fabs(v) > kMaxMagnitude)
    throw InputError(where + " must be at most " + max_magnitude_text() + " in size (got " + j.dump() + ")");
  return v;
}

// For the experiment "fits/a.json", "../data/tx.csv" becomes "fits/../data/tx.csv" and then
// "data/tx.csv". An absolute path is returned as written. An experiment named without a folder
// leaves the path relative to the working directory.
std::string resolved(const std::string& experiment_file, const std::string& relative) {
  const fs::path p(relative);
  if (p.is_absolute()) return relative;
  return (fs::path(experiment_file).parent_path() / p).lexically_normal().string();
}

std::string stem_of(const std::string& file) { return fs::path(file).stem().string(); }

// Works in three passes: the keys are checked against the known ones, then the kind and each value
// are read, and last come the rules that tie keys together. Those rules must wait for the end
// because they depend on which other keys were present.
void read_test(ExperimentTest& t, const json& j, const std::string& where, const std::string& file) {
  if (!j.is_object()) throw InputError(where + " must be an object");
  // j is const, and operator[] on a const json is undefined for an absent key, so presence is
  // settled before j["test"] is read.
  if (!j.contains("test")) throw InputError(where + ": \"test\" is missing (use " + joined(test_kind_names()) + ")");
  // Needed because t.p0 is 0 by default, which a given "p0": 0 could not be told from.
  bool has_p0 = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    if (std::find(kTestKeys.begin(), kTestKeys.end(), key) == kTestKeys.end())
      throw InputError(where + ": unknown key \"" + printable(key) + "\"" + did_you_mean(key, kTestKeys) + " (use " +
                       joined(kTestKeys) + ")");
  }
  if (!j["test"].is_string()) throw InputError(where + ": \"test\" must be a text");
  t.kind_name = j["test"].get<std::string>();
  t.kind = test_kind(t.kind_name, where);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const std::string at = where + ": \"" + key + "\"";
    if (key == "p0") {
      t.p0 = number(*it, at);
      if (t.p0 < 0.0) throw InputError(at + " must not be negative (compression positive)");
      has_p0 = true;
    } else if (key == "data" || key == "path" || key == "name") {
      if (!it->is_string() || it->get<std::string>().empty()) throw InputError(at + " must be a non-empty text");
      if (key == "data") t.data_file = resolved(file, it->get<std::string>());
      if (key == "path") t.path_file = resolved(file, it->get<std::string>());
      if (key == "name") {
        check_test_name(it->get<std::string>(), at);
        t.label = it->get<std::string>();
      }
    } else if (key == "weight") {
      t.weight = number(*it, at);
      if (!(t.weight > 0.0)) throw InputError(at + " must be positive");
    } else if (key == "undrained") {
      if (!it->is_boolean()) throw InputError(at + " must be true or false");
      t.undrained = it->get<bool>();
    } else if (key == "substeps") {
      // The type is tested before the value is taken, and the range is tested as long long:
      // 4294967297 narrowed to int first could pass as 1. After this the int below cannot
      // overflow.
      if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > kMaxSubsteps)
        throw InputError(at + " must be a whole number from 1 to " + std::to_string(kMaxSubsteps));
      t.substeps = it->get<int>();
    } else if (key == "sigma") {
      if (!it->is_object()) throw InputError(at + " must be an object of column scales, e.g. {\"q\": 2}");
      for (auto c = it->begin(); c != it->end(); ++c) {
        // The column names are kept as written and not compared here with the sheet's columns.
        const double s = number(*c, at + " of " + c.key());
        if (!(s > 0.0)) throw InputError(at + " of " + printable(c.key()) + " must be positive");
        t.sigma[c.key()] = s;
      }
    } else if (key == "set") {
      if (!it->is_object() || it->empty())
        throw InputError(at + " must be an object of parameters fixed for this test, e.g. {\"e0\": 0.81}");
      // Only the values are checked here. The names stay as written until resolve_test_parameters
      // looks them up in the library, and set_index then follows the order of this list.
      for (auto c = it->begin(); c != it->end(); ++c)
        t.set.emplace_back(c.key(), number(*c, at + " of " + printable(c.key())));
    } else if (key == "rename") {
      if (!it->is_object() || it->empty())
        throw InputError(at +
                         " must be an object of the sheet's header names and soillab's, e.g. "
                         "{\"Axial strain\": \"eps_a\"}");
      for (auto c = it->begin(); c != it->end(); ++c) {
        if (!c->is_string() || c->get<std::string>().empty())
          throw InputError(at + " of '" + printable(c.key()) + "' must be a column name");
        // The key is the sheet's header and the value soillab's column name, the direction in
        // which read_measured receives the map.
        t.rename[c.key()] = c->get<std::string>();
      }
    } else if (key == "columns") {
      // An empty list is refused because an empty t.columns already means that every column
      // present is compared.
      if (!it->is_array() || it->empty()) throw InputError(at + " must be a non-empty list of column names");
      for (const json& c : *it) {
        if (!c.is_string()) throw InputError(at + " must hold column names");
        t.columns.push_back(c.get<std::string>());
      }
    }
  }
  if (t.data_file.empty()) throw InputError(where + ": \"data\" is missing (the measured sheet)");
  // Only a true value is refused; "undrained": false may stand in a test of another kind.
  if (t.undrained && t.kind != TestKind::Triaxial)
    throw InputError(where + ": \"undrained\" applies to a triaxial test only (a path file says it itself)");
  if (!is_standard_test(t.kind)) {
    if (t.path_file.empty()) throw InputError(where + ": a run test needs \"path\", its path file");
    if (has_p0) throw InputError(where + ": a run test takes its initial state from its path file, not \"p0\"");
  } else if (!t.path_file.empty()) {
    // Oedometer and isotropic tests reach the end without "p0" and keep the default of 0; triaxial
    // and shear tests must state it.
    throw InputError(where + ": \"path\" applies to a run test only");
  } else if (!has_p0 && (t.kind == TestKind::Triaxial || t.kind == TestKind::Shear)) {
    throw InputError(where + ": \"p0\" is missing (the " + t.kind_name + " test's confining stress)");
  }
}

} // namespace

// file need not exist for the text to be parsed: it is used in messages, and its folder is where
// relative data and path names start.
Experiment parse_experiment(const std::string& text, const std::string& file, OurModel ours,
                            const std::vector<ParamInfo>& state_vars) {
  json j;
  try {
    // The callback words the allowed range for a key: substeps has its own whole-number limit,
    // while the other numbers share the magnitude limit.
    j = parse_strict_json(text, [](const std::string& key) {
      return key == "substeps" ? "a whole number from 1 to " + std::to_string(kMaxSubsteps)
                               : "at most " + max_magnitude_text() + " in size";
    });
  } catch (const InputError& e) {
    throw InputError(file + ": " + e.what());
  }
  if (!j.is_object()) throw InputError(file + ": the experiment must be a JSON object {\"tests\": [...]}");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "tests")
      throw InputError(file + ": unknown key \"" + printable(it.key()) + "\"" + did_you_mean(it.key(), {"tests"}) +
                       " (an experiment holds \"tests\")");
  if (!j.contains("tests") || !j["tests"].is_array() || j["tests"].empty())
    throw InputError(file + ": \"tests\" must be a non-empty list of tests");
  Experiment e;
  e.file = file;
  std::set<std::string> labels;
  for (std::size_t k = 0; k < j["tests"].size(); ++k) {
    const std::string where = file + ": test " + std::to_string(k + 1);
    ExperimentTest t;
    read_test(t, j["tests"][k], where, file);
    // Must come before the sheet is read: a run test takes its drainage from the path file, and
    // comparable_columns below is given t.undrained.
    if (!is_standard_test(t.kind)) {
      t.run_path = read_path_file(t.path_file);
      t.undrained = t.run_path.undrained;
    }
    t.data = read_measured(t.data_file, control_column(t.kind),
                           comparable_columns(t.kind, ours, t.undrained, state_vars), t.rename);
    // Without a "name" the label comes from the sheet: "data/tx100.csv" starts from the stem
    // "tx100", cut to kMaxTestName before plain_file_stem sees it.
    if (t.label.empty()) t.label = plain_file_stem(stem_of(t.data_file).substr(0, kMaxTestName));
    // File names of the tests must differ: the test number makes them so.
    if (!labels.insert(t.label).second) t.label += "_" + std::to_string(k + 1);
    // Records a label that was just given its number, so that later tests are compared with it
    // too: a second "tx", as test 2, enters as "tx_2". For an unchanged label this insert does
    // nothing.
    labels.insert(t.label);
    e.tests.push_back(std::move(t));
  }
  return e;
}

Experiment read_experiment(const std::string& file, OurModel ours, const std::vector<ParamInfo>& state_vars) {
  return parse_experiment(InputFile(file, file + ": cannot read the experiment file").read_all(), file, ours,
                          state_vars);
}

} // namespace soillab
