// The metadata file beside a test's CSV (NAME.json): what produced the rows
// (soillab's version, the library and its SHA-256, the model, the
// parameters as given and as TaskInitState left them, the test and every
// option, the command line, the start time), what each column means and
// how the run ended, so that a CSV found later explains itself.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "io/provenance.h"
#include "io/lab_report.h"

namespace soillab {

// The time now, UTC, as 2026-12-23T10:11:12Z.
std::string utc_now();

// The metadata of a run whose CSV holds csv_row_count rows.
nlohmann::ordered_json test_metadata(const TestReport& report, const TestProvenance& info, std::size_t csv_row_count);

} // namespace soillab
