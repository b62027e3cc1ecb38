// One test on the host's first point, as both faces run it: the set-up
// (the run's metadata, the report its outputs are made from, the default
// file stem), the material point, the stages, and the closed forms after.
// The face reads its options into a LoadingPath and takes the rows as they come:
// the command line streams them to the CSV, the Python module keeps them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/digest.h"
#include "core/host_call.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "io/metadata.h"
#include "io/provenance.h"
#include "io/test_outputs.h"
#include "io/test_report.h"

namespace soillab {

class TestRun {
 public:
  // info: what the face knows of the run (started, command, test, options).
  // name: the file stem the user gave; empty: a path file's name, else the
  // test's and the model's made into a plain stem. path_file: the path file
  // read, if any, first among the inputs, before its tables.
  TestRun(const Library& library, int model, const ParameterSet& parameters, LoadingPath path, const std::string& name,
          const std::string& unit, const std::string& path_file, TestProvenance info);
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  const LoadingPath& path() const { return path_; }
  const std::string& name() const { return report_.name; }
  OurModel ours() const { return report_.ours; }
  TestProvenance& info() { return info_; }
  TestReport& report() { return report_; }
  const TestDigest& digest() const { return digest_; }

  // Makes the material point, which asks the library what the model is;
  // its state variables are then in report().state_vars.
  void start(const std::string& log_dir, CallObserver* observer);

  // Runs the stages. Each row goes to the digest, then to on_row, which
  // returns false to stop after it. At row 0 (TaskInitState has run) the
  // parameters as it left them and their warnings go to info() before
  // on_row sees the row. Afterwards the report says whether the outputs are
  // partial, info() why the run ended, and the closed forms are checked.
  PathOutcome run(const std::function<bool(const Row&)>& on_row);

 private:
  const Library& library_;
  LoadingPath path_;
  TestProvenance info_;
  TestDigest digest_;
  TestReport report_;
  std::unique_ptr<MaterialPoint> point_;
};

} // namespace soillab
