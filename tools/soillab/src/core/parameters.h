// A model's parameters as a user gives them: by catalogue name (--set), by
// position (--props, for a library without a catalogue), from a file
// (--params: the "parameters" of a fit.json, or a plain object of values),
// or left free for a fit (--free).
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/host_call.h"
#include "core/library.h"

namespace soillab {

struct ParameterInput {
  std::vector<std::string> sets; // NAME=VALUE
  std::string props;             // comma-separated by position; a fit leaves a free one's cell empty
  std::string params_file;       // JSON
  // The same from a face that holds numbers: by name, as --set gives them
  // (after them), or by position, as --props does.
  std::vector<std::pair<std::string, double>> named = {};
  std::vector<double> positional = {};
};

struct ParameterSet {
  std::array<double, kProps> props{};
  std::vector<std::string> names; // every parameter of the model, in Props order
  std::string unit;               // the --unit of the fit whose fit.json --params read, if it had one
};

// Every parameter given once: --params first, --set over it, or --props.
// A name in free must not be given by --set or --props (a value from
// --params gives way to it); every parameter must be given or free.
// Throws InputError naming the parameter otherwise.
ParameterSet assemble_parameters(const Library& library, int model, const ParameterInput& input,
                                 const std::vector<std::string>& free = {});

// The position (0-based) of a parameter by name: catalogue name, or its
// position 1 to 100 for a library without a catalogue.
int parameter_index(const Library& library, int model, const std::string& name);
// The name fit.json and the tables use: the catalogue's, or the position.
std::string parameter_name(const Library& library, int model, int index);

} // namespace soillab
