// Measured laboratory data: a CSV sheet with a header line, columns by name
// ("q" or "q [kPa]"), compression positive as laboratory sheets give them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace soillab {

class InputFile;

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
  std::vector<std::string> warnings;    // what the sheet's values make doubtful, file and column named
  const MeasuredColumn* find(const std::string& name) const;
  std::size_t rows() const { return control.values.size(); }
};

// Reads the sheet. control is the column the test is driven along; observed
// the names it may compare (any that are present are read). Cells of other
// columns are not read at all: a sheet may carry times, notes and text.
// Throws InputError naming the file, line and column for: no control column,
// an empty sheet, a cell that is not a finite decimal number, a row with
// another number of cells than the header, a control that never changes, a
// column given twice, a percent unit on a stress, a magnitude beyond 1e100;
// and for a file that is not a regular one or a line beyond kMaxLineBytes.
//
// renames maps a header name as the laboratory exported it ("Axial strain"
// of "Axial strain [%]") to soillab's (eps_a); the unit in brackets is still
// read. A rename of a name the header lacks, or to a name the test does not
// read, is an InputError.
//
// A strain column without a [%] unit whose values exceed kPlausibleStrain in
// size was most likely written in percent: a warning says so.
using ColumnRenames = std::map<std::string, std::string>;
MeasuredData read_measured(const std::string& file, const std::string& control,
                           const std::vector<std::string>& observed, const ColumnRenames& renames = {});

// The largest strain, as a fraction, a laboratory sheet plausibly holds.
constexpr double kPlausibleStrain = 0.5;

// A --rename option, FROM=TO (FROM the header's name, TO soillab's); the last
// '=' splits them. Throws InputError for a text without one or an empty side.
void add_column_rename(ColumnRenames& renames, const std::string& text, const std::string& what);

} // namespace soillab
