// What is known of a run besides its rows: the command that started it, when,
// the test and every option, the parameters' names and their values after
// TaskInitState, the warnings, the files read and how the run ended.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_call.h"

namespace soillab {

struct TestProvenance {
  std::string command;                                               // as the user typed it (or the Python call)
  std::string started;                                               // UTC, ISO 8601
  std::string test;                                                  // triaxial, oedometer, isotropic, shear or run
  nlohmann::ordered_json options = nlohmann::ordered_json::object(); // every option of the test
  std::vector<std::string> parameter_names;                          // in Props order
  std::array<double, kProps> initialised{};                          // Props after TaskInitState
  std::vector<std::string> warnings;
  std::vector<std::string> inputs; // files read besides the library: the path file, its tables, --data
  std::string end = "complete";    // or why the run ended early
};

} // namespace soillab
