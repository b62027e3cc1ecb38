// What the outputs of a test are made from: its name, path and model, the
// parameters, the library, the digest of its rows, the closed-form checks,
// the measured overlay and the metadata of the run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/closed_forms.h"
#include "core/digest.h"
#include "core/host_call.h"
#include "core/host_strategy.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/model_facts.h"
#include "io/provenance.h"
#include "core/units.h"
#include "io/data_overlay.h"

namespace soillab {

// What the outputs say of the library and the model, taken from it once.
struct ReportLibrary {
  std::string path, sha256, export_set; // of the library file
  std::string model_label;              // as Library::model_label gives it
  std::string stress_unit;              // of the model, as Library::stress_unit gives it
  std::optional<ModelInfo> entry;       // the model's catalogue entry, if the library has one
};

struct TestReport {
  std::string name; // file stem
  LoadingPath path;
  int model = 0;
  OurModel ours = OurModel::None;      // which of our models it is (our_model), if any
  std::array<double, kProps> params{}; // as the user gave them
  ReportLibrary library;
  std::string unit;              // of stresses, as the user names it (--unit); empty: the library's
  std::optional<TestDigest> run; // what the summary and the plot need of the rows
  bool partial = false;          // a stage failed or the run was stopped: NAME.partial.*
  std::vector<Check> checks;
  std::optional<DataOverlay> overlay; // measured points to draw beside the simulation
  int every = 1;                      // the CSV holds row 0, every Nth step and the last
  std::optional<TestProvenance> info; // what the metadata file says of the run; none: no file
  std::vector<ParamInfo> state_vars;  // the model's state variables, one CSV column each
  HostStrategy strategy;              // the host's iteration; chosen: the CSV counts the matrix calls
};

// A report with what every report has, filled here: the test's path, the
// model and its parameters, what the outputs say of the library, the unit
// (empty: the library's) and the model's state variables. What a run adds
// (name, digest, checks, overlay, metadata) its job sets.
TestReport test_report(const Library& library, int model, const std::array<double, kProps>& params,
                       const LoadingPath& path, const std::string& unit, std::vector<ParamInfo> state_vars);

// The stress unit of a test as the plot marks it: the user's, or the
// library's for the model.
inline std::string marked_unit_of(const TestReport& report) {
  return marked_stress_unit(report.library.stress_unit, report.unit);
}
// marked_unit_of as text outputs show it (plain_unit).
inline std::string unit_of(const TestReport& report) { return plain_unit(marked_unit_of(report)); }

} // namespace soillab
