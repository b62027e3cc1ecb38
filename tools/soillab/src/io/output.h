// What a test leaves behind: the CSV, the gnuplot script and its PNG and SVG,
// each written under a temporary name and renamed when complete, and the
// summary on standard output.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/closed_forms.h"
#include "fit/data_overlay.h"
#include "core/digest.h"
#include "core/library.h"
#include "core/loading_path.h"

namespace soillab {
struct RunInfo;
} // namespace soillab

namespace soillab {

// A real with the given number of significant digits; 17 gives it back exactly.
std::string format_real(double v, int digits = 17);
// The fewest significant digits that give v back exactly, for messages:
// 0.6, not 0.59999999999999998.
std::string shortest_real(double v);

// Output names are plain file names in the output folder: letters, digits,
// '.', '_' and '-', not starting with '.'. check_file_stem throws InputError
// for any other; plain_file_stem replaces what does not fit with '_'.
void check_file_stem(const std::string& stem);
std::string plain_file_stem(const std::string& text);

// Creates the folder dir and its parents; InputError naming the cause when
// it cannot ("cannot create folder 'DIR': Not a directory").
void make_folder(const std::string& dir);

// Gnuplot text in double quotes: forward slashes, no escapes left to
// interpret; the characters in escaped (enhanced mode's markup) escaped.
std::string gp_quote(const std::string& s, std::string_view escaped = "");

// The characters gnuplot's enhanced text mode gives a meaning.
constexpr char kEnhancedMarkup[] = "_^@&~{}";
// A label or a title in double quotes for enhanced text mode, shown as
// written.
std::string gp_text(const std::string& s);
// A unit as the catalogue means it, in enhanced text: "F/L^2#" is F/L with
// the 2 raised ('#' is the catalogue's own markup and not shown).
std::string gp_unit(const std::string& unit);
// A label with a unit, for enhanced text: the text escaped, the unit in brackets.
std::string gp_label(const std::string& text, const std::string& unit);

// A suffix of temporary names no other process or thread uses: .PID-N.tmp,
// N counting in this process. Runs on one name at once never share a file.
std::string temporary_suffix();
// path and a new temporary suffix.
std::string temporary_name(const std::string& path);
// Whether a temporary file for FILE_NAME can be created in dir (and removed
// again): a folder that cannot take the outputs is found before any
// computation, with the system's reason.
void check_writable(const std::string& dir, const std::string& file_name);
// Renames temporary to path; InputError "cannot write 'PATH': REASON".
void commit_file(const std::string& temporary, const std::string& path);
// Writes content to exactly this file; InputError "cannot write 'SHOWN':
// REASON" with the system's reason (No space left on device, Permission
// denied) when any part of it fails.
void write_whole_file(const std::string& file, const std::string& content, const std::string& shown);
// The content under a temporary name of path (with the given suffix),
// returned; nothing is left behind when it cannot be written (InputError
// naming path and the reason).
std::string write_temporary(const std::string& path, const std::string& content,
                            const std::string& suffix = temporary_suffix());
void write_file_atomic(const std::string& path, const std::string& content);

struct TestReport {
  std::string name; // file stem
  const Path* path = nullptr;
  int model = 0;
  OurModel ours = OurModel::None;      // which of our models it is (our_model), if any
  std::array<double, kProps> params{}; // as the user gave them
  const Library* library = nullptr;
  std::string unit;               // of stresses, as the user names it (--unit); empty: the library's
  const RunDigest* run = nullptr; // what the summary and the plot need of the rows
  bool partial = false;           // a stage failed or the run was stopped: NAME.partial.*
  std::vector<Check> checks;
  const DataOverlay* overlay = nullptr; // measured points to draw beside the simulation
  int every = 1;                        // the CSV holds row 0, every Nth step and the last
  const RunInfo* info = nullptr;        // what the metadata file says of the run; none: no file
  std::vector<ParamInfo> state_vars;    // the model's state variables, one CSV column each
};

// The rows of a run's CSV: row 0, every Nth step and the last, of rows in all.
std::size_t csv_rows(std::size_t rows, int every);

// The CSV's columns: name, unit (empty for the step) and whether its values
// are whole numbers; the values of one row, in the same order.
struct CsvColumn {
  std::string name, unit;
  bool integer = false;
};
std::vector<CsvColumn> csv_columns(const TestReport& report);
std::vector<CsvColumn> csv_columns(TestKind kind, OurModel ours, bool undrained, const std::string& unit,
                                   const std::vector<ParamInfo>& state_vars);
// What a measured sheet of this test may hold besides its control: the
// laboratory quantities and the state variables, or for a path file every
// column of its CSV.
std::vector<std::string> observable_columns(TestKind kind, OurModel ours, bool undrained,
                                            const std::vector<ParamInfo>& state_vars);
// The CSV column names of the state variables: the catalogue's names, made
// plain for a CSV header, and svK for one that would repeat a column's name.
std::vector<std::string> state_column_names(const std::vector<ParamInfo>& state_vars);
// The state variable a column name stands for (its index in state_names,
// as state_column_names gives them), -1 when it names none.
int state_column_index(const std::vector<std::string>& state_names, const std::string& name);
// The value of an observable column in a state: the state variable of
// state_index (state_column_index), else the laboratory quantity.
double observed_value(TestKind kind, int state_index, const std::string& name, const PointState& state);
// The stress unit of a test as text outputs show it (plain_unit): the
// user's, or the library's for the model.
std::string unit_of(const TestReport& report);
std::vector<double> csv_values(const TestReport& report, const Row& row);

// A header line and a line of values, as every soillab CSV writes them:
// reals in the shortest text that reads back as the same double,
// whole-number columns as integers.
std::string csv_header_line(const std::vector<CsvColumn>& columns);
std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values);
// csv_line appended to line.
void append_csv_line(std::string& line, const std::vector<CsvColumn>& columns, const std::vector<double>& values);

// The CSV: its header line and one line per row.
std::string csv_header(const TestReport& report);
std::string csv_row(const TestReport& report, const Row& row);
std::string gnuplot_script(const TestReport& report, const std::string& stem);

// The CSV of a test, written row by row as the steps are computed, so that
// memory stays flat however many there are. It lives under a temporary name
// in the output folder until commit gives it its own, and is removed when
// the stream goes away uncommitted (the model aborted, an error).
class CsvStream {
 public:
  // Creates a temporary for NAME.csv in out_dir and writes the header: an output folder
  // that cannot be written is found here, before any step, and named with
  // the cause.
  CsvStream(const TestReport& report, const std::string& out_dir);
  ~CsvStream();
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // Row 0 and every Nth step go out as they come; the last row always.
  void write(const Row& row);
  // Writes out the last row and what is buffered, and renames the file to path.
  void commit(const std::string& path);
  std::size_t rows() const { return rows_; } // rows written

 private:
  void put(const Row& row);
  void fail();

  const TestReport& report_;
  std::vector<CsvColumn> columns_; // the header's columns, formed once
  std::string shown_;              // OUT/NAME.csv, as messages name it
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int every_ = 1;
  std::optional<Row> pending_; // the latest row not written
  std::string line_;           // the line being written, its buffer kept
  std::size_t rows_ = 0;
};

// Commits the CSV into out_dir and writes the gnuplot script, under the
// stem name or name.partial after a failed or stopped run, and renders the
// plots unless render_plots is false; returns what the summary says about
// the files. It holds the name's lock (NameLock) throughout: the files of
// a name are those of one run.
std::string write_outputs(const TestReport& report, const std::string& out_dir, CsvStream& csv, bool render_plots);

void print_summary(const TestReport& report, std::ostream& out);
void print_checks(const std::vector<Check>& checks, std::ostream& out);

} // namespace soillab

namespace soillab {
// Compares two soillab CSVs column by column, each difference scaled by the
// column's largest magnitude; prints the largest and returns the exit status.
int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out);
} // namespace soillab
