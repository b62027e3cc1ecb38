// One test's set-up, run and closed-form checks, shared by both faces.
#include "jobs/run_test.h"

#include <utility>

#include "base/errors.h"
#include "core/closed_forms.h"
#include "base/interrupt.h"
#include "core/model_facts.h"
#include "core/path_runner.h"
#include "core/standard_tests.h"
#include "fit/experiment.h"
#include "io/file_names.h"

namespace soillab {

TestRun::TestRun(const Library& library, int model, const ParameterSet& parameters, LoadingPath path,
                 const std::string& name, const std::string& unit, const std::string& path_file, TestProvenance info)
    : library_(library), path_(std::move(path)), info_(std::move(info)) {
  info_.parameter_names = parameters.names;
  if (!path_file.empty()) info_.inputs.push_back(path_file);
  for (const std::string& table : table_files(path_)) info_.inputs.push_back(table);
  // A name given by the user must be a plain file name; one made from the
  // library's model name is made into one.
  std::string stem = name.empty() && path_.kind == TestKind::PathFile ? path_.name : name;
  if (stem.empty()) stem = plain_file_stem(default_test_name(path_) + "_" + library.model_label(model));
  report_.name = stem;
  report_.path = &path_;
  report_.model = model;
  report_.ours = our_model(library, model);
  report_.params = parameters.props;
  report_.library = &library;
  report_.unit = unit;
  report_.run = &digest_;
  report_.info = &info_;
}

void TestRun::start(const std::string& log_dir, CallObserver* observer) {
  point_ = std::make_unique<MaterialPoint>(library_, report_.model, report_.params, path_.undrained, log_dir, observer);
  point_->set_strategy(report_.strategy);
  report_.state_vars = library_.state_variables(report_.model, point_->n_stat());
}

PathOutcome TestRun::run(const std::function<bool(const Row&)>& on_row) {
  MaterialPoint& point = *point_;
  PathOutcome end;
  try {
    end = run_path(point, path_, [&](const Row& row) {
      if (row.step == 0) {
        info_.initialised = point.props();
        info_.warnings =
            parameter_warnings(report_.ours, library_.model_label(report_.model), report_.params, point.props());
      }
      digest_.add(row);
      return on_row(row);
    });
  } catch (const ModelAbort& e) {
    // These tests start at zero stress by default, where many a model of
    // sand has no stiffness: say so.
    const bool from_zero = (path_.kind == TestKind::Isotropic || path_.kind == TestKind::Oedometer) && path_.p0 == 0.0;
    if (!from_zero) throw;
    throw ModelAbort(std::string(e.what()) + "; the test started from p0 = 0, zero stress (the default of " +
                     test_kind_name(path_.kind) + "): give p0 above 0 for a model that needs a confined start");
  }
  // A stopped run is kept as a failed stage is: under names that do not look complete.
  report_.partial = end.failure.has_value() || end.stopped;
  if (end.failure)
    info_.end = end.failure->message();
  else if (end.stopped)
    info_.end =
        std::string("interrupted (") + stop_signal_name() + ") after step " + std::to_string(digest_.last().step);
  // The closed forms of the material the model works with: Props as
  // TaskInitState left them (DP limits its Poisson's ratio).
  report_.checks = closed_form_checks(path_, report_.ours, point.props(), digest_);
  return end;
}

} // namespace soillab
