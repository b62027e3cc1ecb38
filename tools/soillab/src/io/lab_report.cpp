// The one filling of what every test's report has.
#include "io/lab_report.h"

#include <utility>

namespace soillab {

// Asks the library for each fact once and stores the answers in the report, so code that holds a
// report can write its outputs without a Library. The catalogue entry is copied through its
// pointer and stays empty when the model has none.
TestReport test_report(const Library& library, int model, const std::array<double, kProps>& params,
                       const LoadingPath& path, const std::string& unit, std::vector<ParamInfo> state_vars) {
  TestReport report;
  report.path = path;
  report.model = model;
  report.ours = our_model(library, model);
  report.params = params;
  report.library.path = library.path();
  report.library.sha256 = library.sha256();
  report.library.export_set = library.export_set();
  report.library.model_label = library.model_label(model);
  report.library.stress_unit = library.stress_unit(model);
  if (const ModelInfo* entry = library.entry(model)) report.library.entry = *entry;
  report.unit = unit;
  report.state_vars = std::move(state_vars);
  return report;
}

} // namespace soillab
