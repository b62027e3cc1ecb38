// The sweep job, the one way a face runs one test over many parameter sets:
// the request as values, checked (the model, the base and varied
// parameters, each set's values, the test's path) before anything runs;
// the runs on threads; each set's summary and, when asked, its curve as the
// CSV's columns and values.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/parameters.h"
#include "fit/sweep.h"
#include "io/csv_schema.h"
#include "io/lab_plot.h"
#include "jobs/lab_options.h"

namespace soillab {

struct SweepJobRequest {
  std::string model; // a model number or catalogue name
  ParameterInput base;
  std::vector<std::string> varied;       // the parameters varied, by name
  std::vector<std::vector<double>> sets; // one value per varied parameter, per set
  TestValues values;                     // a standard test's options; kind PathFile for a path file
  std::string path_file, path_text;      // a path file's: its file, or else its text
  OptionSpelling spelling = nullptr;     // how the face names an option in messages
  std::string log_dir;
  unsigned threads = 0; // 0: one per core
  bool keep_curves = false;
  // Looked at between runs and after every step: once true the sweep ends
  // within a step of each thread, its rows incomplete.
  const std::atomic<bool>* stop = nullptr;
};

// A set's rows as its CSV has them.
struct SweepCurve {
  std::vector<CsvColumn> columns;
  std::vector<std::vector<double>> values;
  std::vector<PlotPanel> panels; // the test's plot as data
};

struct SweepOutcome {
  std::vector<SweepRow> rows; // one per set, in order
  // The table's column of each state variable, of SweepRow::end_state, as
  // sweep_state_columns names it (end_pc).
  std::vector<std::string> state_names;
  std::vector<SweepCurve> curves; // with keep_curves
  // The unit of each column of the table that has one: the varied
  // parameters' as the catalogue gives them, the stresses', the state variables'.
  std::vector<std::pair<std::string, std::string>> units;
};

class SweepJob {
 public:
  // Checks the request: InputError before anything runs.
  SweepJob(Library& library, const SweepJobRequest& request);
  SweepOutcome run() const;

 private:
  Library& library_;
  SweepRequest request_;
  std::vector<std::string> varied_names_;
};

} // namespace soillab
