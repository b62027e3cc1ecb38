// The lines and cells of a CSV sheet as spreadsheets and laboratories write
// them: one reader for measured data, path tables and compared files, so that
// each takes the same separators, quoting, comments and byte-order mark.
#pragma once

#include <string>
#include <vector>

namespace soillab {

class InputFile;

// The lines of a sheet as spreadsheets write them, shared by every CSV
// soillab reads by hand: the next line that carries cells (blank lines and
// lines starting with '#' passed over, a byte-order mark and a carriage
// return removed), number set to its line; false at the end.
bool next_sheet_line(InputFile& in, std::string& line, long& number);
// The separator a header shows: a comma, or a semicolon or a tab where the
// comma is the decimal mark.
char sheet_separator(const std::string& header);
// The cells of a line, blanks and surrounding double quotes trimmed.
std::vector<std::string> sheet_cells(const std::string& line, char separator);
// Whether a line carries no cells: blank, or a comment starting with '#'.
bool sheet_line_skipped(const std::string& line);

// The name and unit of a header cell: "q [kPa]" gives q and kPa.
void split_header_cell(const std::string& cell, std::string& name, std::string& unit);

// A cell without surrounding blanks and double quotes.
std::string trimmed_cell(const std::string& s);

} // namespace soillab
