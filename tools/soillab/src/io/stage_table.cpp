// The reader of a table stage's CSV: a header of eps11 ... sig31 (units
// allowed), then rows of decimal numbers, read with the sheet reader's rules.
#include "io/stage_table.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "core/suggest.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "io/sheet.h"

namespace soillab {

// Checks the header once, mapping each component to its column, then appends the rows to one flat
// array. Cell c of row r is therefore values[r * width + c], which holds only because every row
// must have as many cells as the header.
StageTable read_stage_table(const std::string& file) {
  InputFile in(file, "cannot read table '" + file + "'");
  StageTable t;
  t.file = file;
  std::string line;
  long number = 0;
  if (!next_sheet_line(in, line, number))
    throw InputError("table '" + file + "' is empty (a header of eps11 ... sig31 and rows are needed)");
  const long header_line = number;
  const char separator = sheet_separator(line);
  const std::vector<std::string> cells = sheet_cells(line, separator);
  std::vector<std::string> allowed;
  // All strains come before all stresses, in component order; the index arithmetic below depends
  // on it.
  for (const char* k : kComponentNames) allowed.push_back(std::string("eps") + k);
  for (const char* k : kComponentNames) allowed.push_back(std::string("sig") + k);
  const std::string at_header = "table '" + file + "', line " + std::to_string(header_line) + ": ";
  for (std::size_t c = 0; c < cells.size(); ++c) {
    std::string name, unit;
    split_header_cell(cells[c], name, unit);
    const auto it = std::find(allowed.begin(), allowed.end(), name);
    if (it == allowed.end())
      throw InputError(at_header + "column " + std::to_string(c + 1) + " '" + printable(name) +
                       "' is not a table column" + did_you_mean(name, allowed) +
                       " (use eps11 ... eps31 for total strains, sig11 ... sig31 for stress targets)");
    // With six components, "sig22" is entry 7 of the list: 7 % 6 gives component 1, and 7 >= 6
    // marks it as a stress. "eps22" is entry 1, the same component as a strain.
    const int index = static_cast<int>(it - allowed.begin());
    const int k = index % kComponents;
    const bool stress = index >= kComponents;
    // A negative column means that the component has none yet, so one test catches both a repeated
    // column and a strain beside a stress.
    if (t.column[k] >= 0)
      throw InputError(at_header + (t.stress[k] == stress
                                        ? "'" + printable(name) + "' is given twice"
                                        : "component " + std::string(kComponentNames[k]) +
                                              " has both a strain and a stress column: a row sets one of them"));
    t.column[k] = static_cast<int>(c);
    t.stress[k] = stress;
  }
  t.width = cells.size();
  while (next_sheet_line(in, line, number)) {
    const std::string at = "table '" + file + "', line " + std::to_string(number) + ": ";
    // Rows are split with the separator found in the header, not one of their own.
    const std::vector<std::string> row = sheet_cells(line, separator);
    if (row.size() != t.width)
      throw InputError(at + std::to_string(row.size()) + " cells, but the header has " + std::to_string(t.width));
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string name, unit;
      // The header cell is split again only to name the column in messages, without its unit.
      split_header_cell(cells[c], name, unit);
      const std::optional<double> v = read_decimal(row[c]);
      if (!v)
        throw InputError(at + "column " + std::to_string(c + 1) + " (" + name + "): '" + printable(row[c]) +
                         "' is not a finite decimal number");
      if (std::fabs(*v) > kMaxMagnitude)
        throw InputError(at + "column " + std::to_string(c + 1) + " (" + name + "): " + printable(row[c]) +
                         " must be at most " + max_magnitude_text() + " in size");
      t.values.push_back(*v);
    }
    // Keeps the file line of each row, which cannot be worked out from the row's index because
    // blank lines and comments are skipped.
    t.lines.push_back(number);
  }
  if (t.rows() == 0) throw InputError("table '" + file + "' has no rows below its header");
  return t;
}

} // namespace soillab
