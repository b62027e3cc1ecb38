// The lines of a soillab CSV as every writer of one forms them: a header of
// names with units in brackets, reals in the shortest text that reads back
// as the same double, whole-number columns as integers.
#pragma once

#include <string>
#include <vector>

#include "core/loading_path.h"
#include "io/csv_schema.h"
#include "io/lab_report.h"

namespace soillab {

// A header line and a line of values.
std::string csv_header_line(const std::vector<CsvColumn>& columns);
std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values);
// csv_line appended to line.
void append_csv_line(std::string& line, const std::vector<CsvColumn>& columns, const std::vector<double>& values);

// The CSV of a test: its header line and one line per row.
std::string csv_header(const TestReport& report);
std::string csv_data_line(const TestReport& report, const Row& row);

} // namespace soillab
