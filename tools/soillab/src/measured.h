// Measured laboratory data: a CSV sheet with a header line, columns by name
// ("q" or "q [kPa]"), compression positive as laboratory sheets give them.
#pragma once

#include <string>
#include <vector>

namespace soillab {

struct MeasuredColumn {
  std::string name;           // as soillab names it: q, eps_v, p', ...
  std::vector<double> values; // strains as fractions, whatever the sheet's unit
};

struct MeasuredData {
  std::string file;
  MeasuredColumn control;
  std::vector<MeasuredColumn> observed; // in the sheet's order
  std::vector<long> lines;              // the file line of each row, for messages
  std::vector<std::string> ignored;     // header cells of the columns not read
  const MeasuredColumn* find(const std::string& name) const;
  std::size_t rows() const { return control.values.size(); }
};

// Reads the sheet. control is the column the test is driven along; observed
// the names it may compare (any that are present are read). Cells of other
// columns are not read at all: a sheet may carry times, notes and text.
// Throws InputError naming the file, line and column for: no control column,
// an empty sheet, a cell that is not a finite decimal number, a row with
// another number of cells than the header, a control that never changes, a
// column given twice, a percent unit on a stress.
MeasuredData read_measured(const std::string& file, const std::string& control,
                           const std::vector<std::string>& observed);

// The name and unit of a header cell: "q [kPa]" gives q and kPa.
void split_header_cell(const std::string& cell, std::string& name, std::string& unit);

} // namespace soillab
