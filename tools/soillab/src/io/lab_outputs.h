// What a test leaves behind in its output folder: the CSV streamed as the
// steps are computed, the metadata, the measured overlay, the gnuplot script
// and its PNG and SVG, each committed under its name when complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/loading_path.h"
#include "io/csv_schema.h"
#include "io/lab_report.h"

namespace soillab {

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
  // Writes the rows kept back and closes the file, its temporary still
  // unnamed: rows_written() is then the file's, before anything is renamed.
  void close();
  std::size_t rows_written() const { return rows_; }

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

// Renders out_dir/stem.gp (written) into stem.png and stem.svg with gnuplot,
// run in out_dir on plain file names without a shell, the plots under
// temporaries until complete; or removes an earlier run's plots and says
// how to render them (render_plots false, gnuplot missing or failing).
// Returns text, the files line of a summary, with what became of the plots.
std::string render_gnuplot(const std::string& out_dir, const std::string& stem, bool render_plots,
                           const std::string& text);

// Files of one name put in place as a run puts its own: under the name's
// lock (NameLock on stem in dir), each written under a temporary name and
// renamed, so that two writers leave one's files whole and a link planted
// at a name is replaced, not followed. files: the path and the content of each.
void write_named_files(const std::string& dir, const std::string& stem,
                       const std::vector<std::pair<std::string, std::string>>& files);

} // namespace soillab
