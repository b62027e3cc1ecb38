// The test job, the one way both faces run a test on the host's first point:
// the request as values; the library loaded (or the face's), the model, the
// parameters and the loading path read and checked, the names and folders,
// the material point, the stages, the closed forms, and the outputs
// written when an output folder is given. The rows go to the face's sink as
// they come: the command line shows progress, the Python module keeps them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/parameters.h"
#include "io/csv_schema.h"
#include "io/lab_outputs.h" // write_named_files, for a face that saves a table it holds
#include "io/provenance.h"
#include "io/lab_plot.h"
#include "io/lab_report.h"
#include "jobs/lab_options.h"

namespace soillab {

// The largest "every" of a test's CSV.
inline constexpr long long kMaxEvery = 1000000000;

struct TestRequest {
  std::string lib;   // the library to load, when the job loads it; the record names it
  std::string model; // a model number or catalogue name
  ParameterInput params;
  std::string test;  // its name as the metadata gives it: triaxial, ..., run
  TestValues values; // a standard test's options; kind PathFile for a path file
  // A path file's: read from path_file, or else from path_text.
  std::string path_file, path_text;
  OptionSpelling spelling = nullptr; // how the face names an option in messages
  std::string unit;                  // empty: the catalogue's
  std::string name;                  // the file stem; empty: made from the test
  std::string out_dir;               // empty: nothing written
  std::string log_dir;               // empty: out_dir
  std::string record;                // a record file of every library call; empty: none
  std::string data;                  // a measured sheet to set beside the run
  std::vector<std::string> renames;  // HEADER=NAME of the sheet's columns
  int every = 1;
  bool plots = true;
  bool keep_values = false; // the CSV's values of every row into the outcome
  std::string command_line;
  // Adds the face's own options to the metadata's, after the test's; none: nothing added.
  std::function<void(nlohmann::ordered_json& options)> add_face_options;
};

// What the face hears of a test as it runs.
struct TestSink {
  std::function<bool(const Row& row)> row; // each row once the job has it; false: stop after it
  std::function<void(const std::string&text)> warning, note;
  std::function<void()> ended; // after the last row, before the outputs are written
};

struct TestOutcome {
  std::string name; // the file stem
  std::optional<StageFailure> failure;
  bool stopped = false; // the sink asked to stop before the last step
  std::size_t rows = 0; // computed, row 0 among them
  long long last_step = 0, total_steps = 0;
  std::string printed; // the summary, the overlay's and the files', as the command line prints them
  std::vector<CsvColumn> columns;
  std::vector<std::vector<double>> values; // with keep_values
  // When nothing is written: the metadata's text, the summary the command
  // line prints, and the panels its plot draws, as data.
  std::string metadata, summary;
  std::vector<PlotPanel> panels;
};

// The CSV text of rows of values under their columns: the bytes a test's CSV has.
std::string csv_text(const std::vector<CsvColumn>& columns, const std::vector<std::vector<double>>& rows);

class TestJob {
 public:
  // Checks the request and sets the test up, up to the first library call
  // the test makes: an error of the request is found before anything runs.
  explicit TestJob(const TestRequest& request);
  TestJob(Library& library, const TestRequest& request);
  ~TestJob();
  TestJob(const TestJob&) = delete;
  TestJob& operator=(const TestJob&) = delete;

  long long total_steps() const;
  // Makes the material point, runs the stages, checks the closed forms
  // and writes the outputs.
  TestOutcome run(const TestSink& sink);

 private:
  void set_up();

  TestRequest request_;
  std::unique_ptr<Library> owned_;
  Library* library_ = nullptr;
  TestReport report_; // the path, the digest of the rows and the metadata among what it holds
  std::string log_dir_;
};

} // namespace soillab
