// The sheet reader shared by measured data, path tables and compare.
#include "io/sheet.h"

#include <sstream>

#include "base/input_file.h"

namespace soillab {
namespace {

// The array ends in a NUL, so the mark itself is sizeof minus 1, three bytes.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

std::string trimmed_cell(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t");
  std::string t = s.substr(first, last - first + 1);
  // Only one pair of quotes is taken off, and blanks inside it stay.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return t;
}

std::vector<std::string> sheet_cells(const std::string& line, char separator) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream s(line);
  while (std::getline(s, cell, separator)) cells.push_back(trimmed_cell(cell));
  // getline yields no cell after a final separator: "1,2," gives two cells, and this adds the
  // empty third, so that the count matches the header's.
  if (!line.empty() && line.back() == separator) cells.push_back("");
  return cells;
}

// Spreadsheets export with commas, or with semicolons or tabs where the
// comma is the decimal mark; the header shows which.
char sheet_separator(const std::string& header) {
  for (char c : {',', ';', '\t'})
    if (header.find(c) != std::string::npos) return c;
  return ',';
}

bool sheet_line_skipped(const std::string& line) {
  const std::string t = trimmed_cell(line);
  return t.empty() || t.front() == '#';
}

bool next_sheet_line(InputFile& in, std::string& line, long& number) {
  while (in.getline(line)) {
    number = in.line_number();
    // The mark is removed before the line is tested, so that a comment or blank first line is
    // still recognised behind it.
    if (number == 1 && line.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0)
      line.erase(0, sizeof kByteOrderMark - 1);
    // A carriage return must go first too, as trimming removes only spaces and tabs and a blank
    // line would count as cells.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!sheet_line_skipped(line)) return true;
  }
  return false;
}

void split_header_cell(const std::string& cell, std::string& name, std::string& unit) {
  const std::string t = trimmed_cell(cell);
  const auto open = t.find('[');
  const auto close = t.rfind(']');
  // Without a closed pair of brackets the whole cell is the name and the unit is empty.
  if (open != std::string::npos && close != std::string::npos && close > open) {
    name = trimmed_cell(t.substr(0, open));
    unit = trimmed_cell(t.substr(open + 1, close - open - 1));
  } else {
    name = t;
    unit.clear();
  }
}

} // namespace soillab
