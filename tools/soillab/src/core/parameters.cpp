// Assembling a model's Props from what the user gives: names matched to the
// catalogue (or positions without one), a parameters file read, every
// parameter set once and the free ones left to the fit.
#include "core/parameters.h"

#include <algorithm>
#include <fstream>
#include <cmath>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/suggest.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "base/strict_json.h"

namespace soillab {
namespace {

using nlohmann::json;

// The catalogue's entry, or the one of our model the user named in a library without one.
const ModelInfo* catalogue_entry(const Library& library, int model) { return library.entry(model); }

std::vector<std::string> catalogue_names(const ModelInfo& info) {
  std::vector<std::string> names;
  for (const ParamInfo& p : info.params) names.push_back(p.name);
  return names;
}

// The values of a --params file, by name, in the file's order; unit, a
// fit.json's "unit" (the --unit its fit was given), when it has one.
std::vector<std::pair<std::string, double>> read_params_file(const std::string& file, std::string& unit) {
  const std::string text = InputFile(file, file + ": cannot read the parameter file").read_all();
  json j;
  try {
    j = parse_strict_json(text, [](const std::string&) { return std::string("at most 1.8e308 in size"); });
  } catch (const InputError& e) {
    throw InputError(file + ": " + e.what());
  }
  if (j.is_object() && j.contains("parameters")) {
    if (j.contains("unit") && !j["unit"].is_null()) {
      if (!j["unit"].is_string()) throw InputError(file + ": \"unit\" must be a text or null");
      unit = j["unit"].get<std::string>();
    }
    j = j["parameters"];
  }
  if (!j.is_object())
    throw InputError(file + ": expected the \"parameters\" of a fit.json or an object of values, e.g. {\"G\": 1000}");
  std::vector<std::pair<std::string, double>> values;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_number() || !std::isfinite(it->get<double>()))
      throw InputError(file + ": parameter " + it.key() + " must be a finite number");
    values.emplace_back(it.key(), it->get<double>());
  }
  return values;
}

// A value a face gave as a number: a finite one as it is; any other is
// refused in the words its text would get.
double given_value(double value, const std::string& what) {
  if (std::isfinite(value)) return value;
  return parse_decimal(shortest_real(value), what);
}

} // namespace

int parameter_index(const Library& library, int model, const std::string& name) {
  const std::optional<double> position = read_decimal(name);
  const bool by_position = position && *position == std::floor(*position) && *position >= 1 && *position <= kProps;
  if (const ModelInfo* info = catalogue_entry(library, model)) {
    const std::vector<std::string> names = catalogue_names(*info);
    // The catalogue's spelling first; any other case of it names the same
    // parameter (phi is Phi), unless two names differ in case alone.
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
      const auto folded = [](const std::string& a, const std::string& b) { return same_name_in_any_case(a, b); };
      const auto n = std::count_if(names.begin(), names.end(), [&](const std::string& c) { return folded(c, name); });
      if (n == 1) it = std::find_if(names.begin(), names.end(), [&](const std::string& c) { return folded(c, name); });
    }
    // A position names a parameter too, as --props gives them.
    if (it == names.end() && by_position && *position <= static_cast<double>(names.size()))
      return static_cast<int>(*position) - 1;
    if (it == names.end())
      throw InputError("unknown parameter '" + printable(name) + "' of model " + info->name +
                       did_you_mean(name, names) + " (its parameters: " + joined(names) + ")");
    return static_cast<int>(it - names.begin());
  }
  if (!by_position)
    throw InputError("the library has no catalogue: name a parameter by its position, 1 to " + std::to_string(kProps) +
                     " (got '" + name + "')");
  return static_cast<int>(*position) - 1;
}

std::string parameter_name(const Library& library, int model, int index) {
  if (const ModelInfo* info = catalogue_entry(library, model))
    if (index >= 0 && index < static_cast<int>(info->params.size())) return info->params[index].name;
  return std::to_string(index + 1);
}

ParameterSet assemble_parameters(const Library& library, int model, const ParameterInput& input,
                                 const std::vector<std::string>& free) {
  ParameterSet set;
  const ModelInfo* info = catalogue_entry(library, model);
  const bool by_position = !input.props.empty() || !input.positional.empty();
  if ((!input.sets.empty() || !input.named.empty()) && by_position) throw InputError("give --set or --props, not both");

  std::vector<int> free_index;
  free_index.reserve(free.size());
  for (const std::string& f : free) free_index.push_back(parameter_index(library, model, f));
  auto is_free = [&](int k) { return std::find(free_index.begin(), free_index.end(), k) != free_index.end(); };

  // given[k]: where position k got its value; 0 none, 1 --params, 2 --set or --props.
  std::vector<int> given(kProps, 0);
  // Without an entry soillab does not know how many parameters the model takes.
  const std::size_t expected = info ? info->params.size() : 0;
  std::size_t count = expected;
  // The text that gave position k its value, for a parameter given twice.
  std::vector<std::string> given_as(kProps);
  if (!input.params_file.empty())
    for (const auto& [name, value] : read_params_file(input.params_file, set.unit)) {
      int k = 0;
      try {
        k = parameter_index(library, model, name);
      } catch (const InputError& e) {
        throw InputError(input.params_file + ": " + e.what());
      }
      if (given[k])
        throw InputError(input.params_file + ": parameter " + parameter_name(library, model, k) +
                         " is given twice: " + given_as[k] + " and " + name);
      given_as[k] = name;
      set.props[k] = value;
      given[k] = 1;
      count = std::max(count, static_cast<std::size_t>(k) + 1);
    }

  if (by_position) {
    std::istringstream s(input.props);
    std::string cell;
    std::size_t n = 0;
    while (std::getline(s, cell, ',')) {
      if (n == kProps) throw InputError("--props holds more than 100 values");
      // An empty cell leaves the position to a free parameter of a fit.
      if (!(cell.empty() && !free.empty())) {
        set.props[n] = parse_decimal(cell, "--props value " + std::to_string(n + 1));
        given[n] = 2;
      }
      ++n;
    }
    if (!input.props.empty() && input.props.back() == ',') ++n;
    for (const double value : input.positional) {
      if (n == kProps) throw InputError("--props holds more than 100 values");
      set.props[n] = given_value(value, "--props value " + std::to_string(n + 1));
      given[n] = 2;
      ++n;
    }
    if (info && n != info->params.size())
      throw InputError("--props holds " + std::to_string(n) + " values; model " + info->name + " takes " +
                       std::to_string(info->params.size()));
    count = std::max(count, n);
  } else if (!info && input.params_file.empty()) {
    throw InputError(input.sets.empty() && input.named.empty()
                         ? "no parameters: give them by position with --props"
                         : "the library has no catalogue: give the parameters by position with --props "
                           "(or name our model, --model DP or MC, to give them by name)");
  }

  for (const std::string& text : input.sets) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw InputError("--set needs NAME=VALUE, got '" + printable(text) + "'");
    const std::string name = text.substr(0, eq);
    const int k = parameter_index(library, model, name);
    const double value = parse_decimal(text.substr(eq + 1), "parameter " + name);
    if (given[k] == 2)
      throw InputError("parameter " + parameter_name(library, model, k) + " is given twice: " + given_as[k] + " and " +
                       text + " (give each parameter once)");
    set.props[k] = value;
    given[k] = 2;
    given_as[k] = text;
  }

  for (const auto& [name, given_number] : input.named) {
    const int k = parameter_index(library, model, name);
    const double value = given_value(given_number, "parameter " + name);
    const std::string text = name + "=" + shortest_real(value);
    if (given[k] == 2)
      throw InputError("parameter " + parameter_name(library, model, k) + " is given twice: " + given_as[k] + " and " +
                       text + " (give each parameter once)");
    set.props[k] = value;
    given[k] = 2;
    given_as[k] = text;
  }

  for (int k : free_index) count = std::max(count, static_cast<std::size_t>(k) + 1);
  for (std::size_t k = 0; k < count; ++k) set.names.push_back(info ? info->params[k].name : std::to_string(k + 1));
  std::vector<std::string> both, missing;
  for (std::size_t k = 0; k < count; ++k) {
    if (is_free(static_cast<int>(k)) && given[k] == 2) both.push_back(set.names[k]);
    if (!is_free(static_cast<int>(k)) && given[k] == 0) missing.push_back(set.names[k]);
  }
  if (!both.empty())
    throw InputError("parameters both fixed and free: " + joined(both) + " (give each with --set or --free, not both)");
  const std::string label = info ? info->name : library.model_label(model);
  if (!missing.empty())
    throw InputError("parameters not given for model " + label + ": " + joined(missing) +
                     (free.empty() ? "" : " (fix them with --set or fit them with --free)"));
  return set;
}

} // namespace soillab
