// The check jobs: verify, tangent and probe, from their requests.
#include "jobs/run_checks.h"

#include <memory>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "check/probe.h"
#include "check/tangent.h"
#include "check/verify.h"
#include "core/library.h"
#include "core/model_facts.h"
#include "core/point.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "io/file_names.h"
#include "io/path_file.h"
#include "core/units.h"

namespace soillab {
namespace {

std::string keyword(const std::string& name) { return name; }

bool any_given(const ParameterInput& params) {
  return !params.sets.empty() || !params.props.empty() || !params.params_file.empty() || !params.named.empty() ||
         !params.positional.empty();
}

} // namespace

CheckOutcome run_verify(const VerifyRequest& request, std::ostream& table) {
  make_folder(request.log_dir);
  if (any_given(request.params) && request.model.empty())
    throw InputError("verify takes parameters with --model only: without it, it checks our two models with their own");
  CheckOutcome outcome;
  outcome.passed = verify(request.libs, request.log_dir, VerifyModel{request.model, request.params}, table) == kExitOk;
  return outcome;
}

CheckOutcome run_tangent(const TangentRequest& request, std::ostream& table) {
  const OptionSpelling spelling = request.spelling ? request.spelling : keyword;
  if (!(request.tolerance >= 0.0)) throw InputError(spelling("tol") + " must be a relative difference of 0 or more");
  if (!request.path_file.empty() && !request.triaxial_given.empty())
    throw InputError(spelling("path") + " runs the path file's stages: give " +
                     spelling(request.triaxial_given.front()) + " to the triaxial test, without " + spelling("path"));
  checked_unit(request.unit);
  Library library(request.lib);
  const int model = choose_model(library, request.model);
  const ParameterSet set = assemble_parameters(library, model, request.params);
  const LoadingPath path =
      request.path_file.empty() ? standard_test_path(request.triaxial, spelling) : read_path_file(request.path_file);
  const std::string name = test_file_stem(request.name, path, library.model_label(model));
  const std::string log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  for (const std::string& dir : {request.out_dir, log_dir}) make_folder(dir);
  check_writable(request.out_dir, name + "_tangent.csv");
  std::unique_ptr<Recorder> recorder;
  if (!request.record.empty()) recorder = std::make_unique<Recorder>(request.record, request.lib, library.export_set());

  MaterialPoint point(library, model, set.props, path.undrained, log_dir, recorder.get());
  const TangentRun run = check_tangent(point, path);
  TangentReport report;
  report.name = name;
  report.library = request.lib;
  report.model = library.model_label(model);
  report.unit = request.unit.empty() ? plain_unit(library.stress_unit(model)) : request.unit;
  report.tolerance = request.tolerance;
  print_tangent(run, report, table);
  CheckOutcome outcome;
  outcome.files = "files         " + write_tangent_csv(run, report, request.out_dir);
  if (run.end.failure) {
    outcome.passed = false;
    outcome.library_fault = run.end.failure->non_finite;
    outcome.complaint =
        run.end.failure->message() + "; the " + std::to_string(run.steps.size()) + " steps before it were checked";
  } else if (run.end.stopped || stop_requested()) {
    outcome.passed = false;
    outcome.interrupted = true;
    outcome.complaint = std::string("interrupted (") + stop_signal_name() + ") after step " +
                        std::to_string(run.steps.size()) + "; the steps checked are in the CSV";
  } else if (!tangent_passes(run, request.tolerance)) {
    outcome.passed = false;
    outcome.complaint = tangent_miss(run, report);
  }
  return outcome;
}

CheckOutcome run_probe(const ProbeRequest& request, std::ostream& table) {
  Library library(request.lib);
  ProbeOptions p;
  // As every other command: DP or MC names our model in a library without a catalogue.
  p.model = choose_model(library, request.model);
  const ParameterSet set = assemble_parameters(library, p.model, request.params);
  p.props = set.props;
  p.param_names = set.names;
  p.p0 = request.p0;
  p.time_limit = request.time_limit;
  if (!(p.time_limit > 0.0))
    throw InputError((request.spelling ? request.spelling : keyword)("time_limit") +
                     " must be a positive number of seconds");
  p.threads = request.threads;
  p.reentrant = request.reentrant;
  p.out_dir = request.out_dir;
  p.log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  make_folder(p.log_dir);
  const ProbeResult result = run_probe(library, p);
  print_probe(result, library, p, table);
  CheckOutcome outcome;
  outcome.files = write_probe_json(result, library, p);
  outcome.passed = result.findings() == 0;
  return outcome;
}

} // namespace soillab
