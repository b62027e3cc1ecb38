// The metadata file beside a test's CSV (NAME.json): what produced the rows
// (soillab's version, the library and its SHA-256, the model, the
// parameters as given and as TaskInitState left them, the test and every
// option, the command line, the start time), what each column means and
// how the run ended, so that a CSV found later explains itself.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_call.h"

namespace soillab {

struct TestReport;

struct RunInfo {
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

// The time now, UTC, as 2026-12-23T10:11:12Z.
std::string utc_now();

// The metadata of a run whose CSV holds csv_rows rows.
nlohmann::ordered_json test_metadata(const TestReport& report, const RunInfo& info, std::size_t csv_rows);

} // namespace soillab
