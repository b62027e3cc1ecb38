// The header line and the value lines of a soillab CSV.
#include "io/csv_line.h"

#include "base/numbers.h"

namespace soillab {

// Forms the header and value lines of a CSV from one list of columns, so that names and numbers
// match by position alone. The forms taking a TestReport get columns and values from the schema's
// walk, and csv_line is append_csv_line on an empty string.
std::string csv_header_line(const std::vector<CsvColumn>& columns) {
  std::string s;
  for (const CsvColumn& c : columns) s += (s.empty() ? "" : ",") + c.name + (c.unit.empty() ? "" : " [" + c.unit + "]");
  return s + '\n';
}

// columns must be at least as long as values, since each value takes its number format from the
// column at its own index.
void append_csv_line(std::string& line, const std::vector<CsvColumn>& columns, const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) line += ',';
    if (columns[k].integer)
      append_integer(line, static_cast<long long>(values[k]));
    else
      append_shortest(line, values[k]);
  }
  line += '\n';
}

std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values) {
  std::string s;
  append_csv_line(s, columns, values);
  return s;
}

std::string csv_header(const TestReport& r) { return csv_header_line(csv_columns(r)); }

std::string csv_data_line(const TestReport& r, const Row& row) { return csv_line(csv_columns(r), csv_values(r, row)); }

} // namespace soillab
