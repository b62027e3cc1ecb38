// Reading a measured sheet: its header's columns matched to the test's
// control and observed quantities, renames and percent units applied.
#include "io/measured.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/errors.h"
#include "core/suggest.h"
#include "io/columns.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "io/sheet.h"

namespace soillab {
namespace {

// Turns a CSV sheet into one control column and the observed columns it holds, all of equal
// length, with the file line of each row. read_measured settles the header first: it checks the
// renames, then lists which cell feeds which column and by what factor. Rows are read through that
// list alone, so cells of ignored columns are never parsed. Checks on whole columns come last
// because they need every row. add_column_rename runs beforehand, once per rename, to fill the map
// that read_measured applies.
std::vector<std::string> printable_names(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& n : names) shown.push_back(printable(n));
  return shown;
}

} // namespace

// The pointer leads into this object, so it holds only while the object lives and observed is not
// changed. Null means the sheet had no such column.
const MeasuredColumn* MeasuredData::find(const std::string& name) const {
  if (control.name == name) return &control;
  for (const MeasuredColumn& c : observed)
    if (c.name == name) return &c;
  return nullptr;
}

void add_column_rename(ColumnRenames& renames, const std::string& text, const std::string& what) {
  // Splitting at the last '=' lets the header's own name contain one: "a=b=eps_a" renames "a=b" to
  // eps_a. A text without '=' leaves both sides empty and ends in the same error as an empty side.
  const auto eq = text.rfind('=');
  const std::string from = eq == std::string::npos ? "" : trimmed_cell(text.substr(0, eq));
  const std::string to = eq == std::string::npos ? "" : trimmed_cell(text.substr(eq + 1));
  if (from.empty() || to.empty())
    throw InputError(what +
                     " needs HEADER=NAME, the sheet's column name and soillab's (\"Axial strain=eps_a\"), got '" +
                     printable(text) + "'");
  // emplace keeps the first entry and reports the repeat. Two headers renamed to the same name
  // pass here; read_measured refuses them as a column given twice.
  if (!renames.emplace(from, to).second) throw InputError(what + ": '" + printable(from) + "' is renamed twice");
}

MeasuredData read_measured(const std::string& file, const std::string& control,
                           const std::vector<std::string>& observed, const ColumnRenames& renames) {
  InputFile in(file, file + ": cannot read the data file");
  MeasuredData data;
  data.file = file;

  std::string line, header;
  long number = 0, header_line = 0;
  if (next_sheet_line(in, line, number)) {
    header = line;
    header_line = number;
  }
  if (header_line == 0) throw InputError(file + ": the data file is empty (a header line and rows are needed)");
  // The header alone decides the separator, and every row is split by it.
  const char separator = sheet_separator(header);
  const std::vector<std::string> cells = sheet_cells(header, separator);

  // Which header cell feeds which column; -1 for the control.
  struct Source {
    std::size_t cell;
    int column;
    double factor;
  };
  std::vector<Source> sources;
  std::vector<std::string> names;
  data.control.name = control;
  bool has_control = false;
  // The names as the sheet has them, before renaming and parallel to cells, so that renames are
  // checked, and messages worded, in the sheet's own terms.
  std::vector<std::string> header_names;
  for (const std::string& c : cells) {
    std::string name, unit;
    split_header_cell(c, name, unit);
    header_names.push_back(name);
  }
  std::vector<std::string> readable = observed;
  readable.insert(readable.begin(), control);
  // All renames are checked before one is applied: a misspelt name would otherwise just leave its
  // column among the ignored ones.
  for (const auto& [from, to] : renames) {
    const std::string where = file + ":" + std::to_string(header_line) + ": rename '" + printable(from) + "'";
    if (std::find(header_names.begin(), header_names.end(), from) == header_names.end())
      throw InputError(where + ": no such column in the header (found: " + joined(printable_names(header_names)) + ")" +
                       did_you_mean(from, header_names));
    if (std::find(readable.begin(), readable.end(), to) == readable.end())
      throw InputError(where + ": '" + printable(to) + "' is not a column this test reads (use " + joined(readable) +
                       ")" + did_you_mean(to, readable));
  }
  for (std::size_t k = 0; k < cells.size(); ++k) {
    std::string name, unit;
    split_header_cell(cells[k], name, unit);
    // Looked up once per column, so renames do not chain, and "q=p'" together with "p'=q" swaps
    // two columns.
    if (const auto it = renames.find(name); it != renames.end()) name = it->second;
    const bool is_control = name == control;
    const bool is_observed = std::find(observed.begin(), observed.end(), name) != observed.end();
    if (!is_control && !is_observed) {
      data.ignored.push_back(cells[k].empty() ? "(column " + std::to_string(k + 1) + ", no name)"
                                              : printable(cells[k]));
      continue;
    }
    const std::string where = file + ":" + std::to_string(header_line) + ": column " + std::to_string(k + 1);
    // names holds names after renaming, so a rename onto a column the sheet already has is caught
    // too. Ignored columns have left the loop by now and may repeat.
    if (std::find(names.begin(), names.end(), name) != names.end())
      throw InputError(where + ": '" + printable(name) + "' is given twice");
    names.push_back(name);
    // Only "%" changes the factor: 2.5 under "eps_a [%]" is stored as 0.025. Values under another
    // unit are kept as written.
    double factor = 1.0;
    if (unit == "%") {
      if (!is_strain_column(name))
        throw InputError(where + ": '" + printable(name) +
                         "' is a stress; only strains (eps_a, eps_v, eps_r, gamma) may be in [%]");
      factor = 1.0 / kPercent;
    }
    if (is_control) {
      has_control = true;
      sources.push_back({k, -1, factor});
    } else {
      // The size before push_back is the index of the column added next. An index stays right
      // while observed grows, where a pointer could dangle. With control eps_a, the header
      // "eps_a,time,q,eps_v" gives cell 0 column -1, cell 2 column 0 and cell 3 column 1.
      sources.push_back({k, static_cast<int>(data.observed.size()), factor});
      data.observed.push_back({name, {}});
    }
  }
  if (!has_control) {
    const std::vector<std::string> found = printable_names(header_names);
    std::string near;
    for (const std::string& f : found)
      if (near.empty() && nearest_name(f, {control}) == control) near = "; '" + f + "' is near it, but names are exact";
    throw InputError(file + ":" + std::to_string(header_line) + ": no control column '" + control +
                     "' in the header (found: " + joined(found) + ")" + near);
  }

  while (next_sheet_line(in, line, number)) {
    const std::vector<std::string> row = sheet_cells(line, separator);
    // Equal counts keep row[s.cell] below in range.
    if (row.size() != cells.size())
      throw InputError(file + ":" + std::to_string(number) + ": " + std::to_string(row.size()) +
                       " cells, but the header has " + std::to_string(cells.size()));
    // Each source adds one value per row or throws, which keeps the columns and data.lines
    // parallel.
    for (const Source& s : sources) {
      MeasuredColumn& column = s.column < 0 ? data.control : data.observed[s.column];
      const std::optional<double> v = read_decimal(row[s.cell]);
      const std::string where =
          file + ":" + std::to_string(number) + ": column " + std::to_string(s.cell + 1) + " (" + column.name + "): ";
      if (!v) throw InputError(where + "'" + printable(row[s.cell]) + "' is not a finite decimal number");
      // Tested on the number as the sheet writes it, before the percent factor.
      if (std::fabs(*v) > kMaxMagnitude)
        throw InputError(where + printable(row[s.cell]) + " must be at most " + max_magnitude_text() + " in size");
      column.values.push_back(*v * s.factor);
    }
    data.lines.push_back(number);
  }
  // Must come before the searches below, whose results are dereferenced and need at least one
  // value.
  if (data.rows() == 0) throw InputError(file + ": no data rows below the header");
  for (const Source& s : sources) {
    const MeasuredColumn& column = s.column < 0 ? data.control : data.observed[s.column];
    // A column marked [%] has been converted already, so only unmarked strains are in doubt.
    if (!is_strain_column(column.name) || s.factor != 1.0) continue;
    // Compared by size, the first of equals winning: of 0.1, -2 and 2 it picks -2, and its
    // position gives the file line to name.
    const auto largest = std::max_element(column.values.begin(), column.values.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    if (std::fabs(*largest) > kPlausibleStrain)
      data.warnings.push_back(file + ":" + std::to_string(data.lines[largest - column.values.begin()]) + ": column " +
                              std::to_string(s.cell + 1) + " (" + column.name + ") holds " + shortest_real(*largest) +
                              ", more than a strain of " + shortest_real(kPlausibleStrain) +
                              " can be: if the sheet gives it in percent, write its header '" +
                              printable(header_names[s.cell]) + " [%]'");
  }
  // The comparison is exact, so the smallest change in the control is enough to pass.
  const auto [lo, hi] = std::minmax_element(data.control.values.begin(), data.control.values.end());
  if (*lo == *hi)
    throw InputError(file + ":" + std::to_string(header_line) + ": the control column '" + control +
                     "' never changes (every row holds " + shortest_real(*lo) + ")");
  return data;
}

} // namespace soillab
