// compare: two test CSVs column by column, read with the sheet reader so
// that a sheet written with semicolons or tabs compares as its comma twin.
#include "io/compare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "io/sheet.h"

namespace soillab {
namespace {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

// A cell: a decimal number, or one of the words the writer gives a value
// that is not finite ("nan", "-nan", "inf", "-inf"), in any case.
std::optional<double> read_cell(const std::string& cell) {
  if (const std::optional<double> v = read_decimal(cell)) return v;
  std::string word;
  for (char c : cell) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '-' || word.front() == '+')) word.erase(0, 1);
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// A soillab CSV or any sheet the sheet reader takes (semicolons or tabs,
// quoted cells, comments): the header's cells and the rows' values.
Table read_table(const std::string& path) {
  InputFile in(path, "cannot read '" + path + "'");
  Table t;
  std::string line;
  long number = 0;
  if (!next_sheet_line(in, line, number)) throw InputError("'" + path + "' is empty");
  const char separator = sheet_separator(line);
  t.header = sheet_cells(line, separator);
  while (next_sheet_line(in, line, number)) {
    std::vector<double> values;
    for (const std::string& cell : sheet_cells(line, separator)) {
      const std::optional<double> v = read_cell(cell);
      if (!v) throw InputError(path + ":" + std::to_string(number) + ": not a number: '" + printable(cell) + "'");
      values.push_back(*v);
    }
    if (values.size() != t.header.size())
      throw InputError(path + ":" + std::to_string(number) + ": wrong number of columns");
    t.rows.push_back(values);
  }
  return t;
}

// Two cells of which at least one is not finite are the same only when both
// are NaN or both are the same infinity; a relative difference cannot say it.
bool same_non_finite(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace

int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out) {
  if (!(tolerance >= 0.0)) throw InputError("--tol must not be negative (got " + format_real(tolerance, 3) + ")");
  const Table ta = read_table(a), tb = read_table(b);
  if (ta.header != tb.header) throw InputError("'" + a + "' and '" + b + "' have different columns");
  if (ta.rows.size() != tb.rows.size()) {
    out << "different number of rows: " << ta.rows.size() << " and " << tb.rows.size() << '\n';
    return kExitFailed;
  }
  double worst = 0.0;
  std::size_t worst_row = 0, worst_col = 0;
  // Cells not finite in one file and something else in the other, the first
  // of them in reading order.
  std::size_t non_finite = 0, first_row = 0, first_col = 0;
  for (std::size_t c = 0; c < ta.header.size(); ++c) {
    // The scale of a column is that of its finite values: one infinity must
    // not make every other difference in it vanish.
    double scale = 0.0;
    for (std::size_t r = 0; r < ta.rows.size(); ++r)
      for (double v : {ta.rows[r][c], tb.rows[r][c]})
        if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    for (std::size_t r = 0; r < ta.rows.size(); ++r) {
      const double x = ta.rows[r][c], y = tb.rows[r][c];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        if (same_non_finite(x, y)) continue;
        if (non_finite == 0 || r < first_row || (r == first_row && c < first_col)) first_row = r, first_col = c;
        ++non_finite;
        continue;
      }
      const double d = std::fabs(x - y) / (scale > 0.0 ? scale : 1.0);
      if (d > worst) worst = d, worst_row = r, worst_col = c;
    }
  }
  if (non_finite > 0)
    out << "non-finite difference at step " << shortest_real(ta.rows[first_row][0]) << ", column "
        << ta.header[first_col] << ": " << shortest_real(ta.rows[first_row][first_col]) << " against "
        << shortest_real(tb.rows[first_row][first_col]) << " (" << non_finite << (non_finite == 1 ? " cell" : " cells")
        << " in all)\n";
  out << "largest relative difference " << format_real(worst, 3);
  if (worst > 0.0)
    out << " (column " << ta.header[worst_col] << ", step " << shortest_real(ta.rows[worst_row][0]) << ")";
  const bool ok = worst <= tolerance && non_finite == 0;
  out << ", limit " << format_real(tolerance, 3) << ": " << (ok ? "match" : "DIFFER") << '\n';
  return ok ? kExitOk : kExitFailed;
}

} // namespace soillab
