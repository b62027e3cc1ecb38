// What a test leaves behind: the CSV, the gnuplot script and its PNG and SVG,
// each written under a temporary name and renamed when complete, and the
// summary on standard output.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "data_overlay.h"
#include "library.h"
#include "paths.h"

namespace soillab {

// A real with the given number of significant digits; 17 gives it back exactly.
std::string format_real(double v, int digits = 17);

// Output names are plain file names in the output folder: letters, digits,
// '.', '_' and '-', not starting with '.'. check_file_stem throws InputError
// for any other; plain_file_stem replaces what does not fit with '_'.
void check_file_stem(const std::string& stem);
std::string plain_file_stem(const std::string& text);

std::string temporary_name(const std::string& path);
void commit_file(const std::string& temporary, const std::string& path);
void write_file_atomic(const std::string& path, const std::string& content);

struct TestReport {
  std::string name;  // file stem
  const Path* path = nullptr;
  int model = 0;
  std::array<double, kProps> params{}; // as the user gave them
  const Library* library = nullptr;
  const RunResult* result = nullptr;
  std::vector<Check> checks;
  const DataOverlay* overlay = nullptr; // measured points to draw beside the simulation
};

// The CSV's columns: name, unit (empty for the step) and whether its values
// are whole numbers; the values of one row, in the same order.
struct CsvColumn {
  std::string name, unit;
  bool integer = false;
};
std::vector<CsvColumn> csv_columns(const TestReport& report);
std::vector<CsvColumn> csv_columns(TestKind kind, int model, bool undrained, const std::string& unit);
std::vector<double> csv_values(const TestReport& report, const Row& row);

// A header line and a line of values, as every soillab CSV writes them:
// reals with 17 significant digits, whole-number columns as integers.
std::string csv_header_line(const std::vector<CsvColumn>& columns);
std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values);

// The CSV: its header line, one line per row, and the whole text.
std::string csv_header(const TestReport& report);
std::string csv_row(const TestReport& report, const Row& row);
std::string csv_text(const TestReport& report);
std::string gnuplot_script(const TestReport& report, const std::string& stem);

// Writes the files into out_dir (stem name, or name.partial after a failed
// stage) and returns what the summary says about them.
std::string write_outputs(const TestReport& report, const std::string& out_dir);

void print_summary(const TestReport& report, std::ostream& out);
void print_checks(const std::vector<Check>& checks, std::ostream& out);

} // namespace soillab

namespace soillab {
// Compares two soillab CSVs column by column, each difference scaled by the
// column's largest magnitude; prints the largest and returns the exit status.
int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out);
} // namespace soillab
