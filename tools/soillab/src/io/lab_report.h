// What the outputs of a test are made from: its name, path and model, the
// parameters, the library, the digest of its rows, the closed-form checks,
// the measured overlay and the metadata of the run.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/closed_forms.h"
#include "core/digest.h"
#include "core/host_call.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/model_facts.h"
#include "io/provenance.h"
#include "core/units.h"

namespace soillab {

struct DataOverlay;

struct TestReport {
  std::string name; // file stem
  const LoadingPath* path = nullptr;
  int model = 0;
  OurModel ours = OurModel::None;      // which of our models it is (our_model), if any
  std::array<double, kProps> params{}; // as the user gave them
  const Library* library = nullptr;
  std::string unit;                // of stresses, as the user names it (--unit); empty: the library's
  const TestDigest* run = nullptr; // what the summary and the plot need of the rows
  bool partial = false;            // a stage failed or the run was stopped: NAME.partial.*
  std::vector<Check> checks;
  const DataOverlay* overlay = nullptr; // measured points to draw beside the simulation
  int every = 1;                        // the CSV holds row 0, every Nth step and the last
  const TestProvenance* info = nullptr; // what the metadata file says of the run; none: no file
  std::vector<ParamInfo> state_vars;    // the model's state variables, one CSV column each
};

// A report with what every report has, filled here: the test's path (kept
// by the caller), the model and its parameters, the library, the unit (empty:
// the library's) and the model's state variables. What a run adds (name,
// digest, checks, overlay, metadata) its job sets.
TestReport test_report(const Library& library, int model, const std::array<double, kProps>& params,
                       const LoadingPath& path, const std::string& unit, std::vector<ParamInfo> state_vars);

// The stress unit of a test as text outputs show it (plain_unit): the
// user's, or the library's for the model.
inline std::string unit_of(const TestReport& report) {
  return plain_stress_unit(*report.library, report.model, report.unit);
}

} // namespace soillab
