// The check jobs: verify, tangent and probe, from their requests.
#include "jobs/run_checks.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "check/probe.h"
#include "check/tangent.h"
#include "check/verify.h"
#include "core/library.h"
#include "jobs/outcome.h"
#include "core/model_facts.h"
#include "core/point.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "io/file_names.h"
#include "io/path_file.h"
#include "core/units.h"

namespace soillab {
namespace {

// Runs verify, tangent and probe against a library, each from a request to an outcome, with its
// table printed on the caller's stream. A check that does not pass is told in the outcome, while
// bad requests and other errors leave as exceptions. run_library_check drives the other three with
// one library, model and parameter set, holds back their exceptions until its summary is printed,
// and asks for a pending interrupt between them. The option speller here is the fallback when a
// face gives none: it returns the name unchanged.
std::string keyword(const std::string& name) { return name; }

// One filled source is enough: run_verify uses this to refuse parameters that no chosen model
// would take.
bool any_given(const ParameterInput& params) {
  return !params.sets.empty() || !params.props.empty() || !params.params_file.empty() || !params.named.empty() ||
         !params.positional.empty();
}

} // namespace

VerifyOutcome run_verify(const VerifyRequest& request, std::ostream& table) {
  // Without a log folder both names are the same, so make_folder is called twice on one folder and
  // has to accept one that exists.
  const std::string log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  for (const std::string& dir : {request.out_dir, log_dir}) make_folder(dir);
  if (any_given(request.params) && request.model.empty())
    throw InputError("verify takes parameters with --model only: without it, it checks our two models with their own");
  // Tried before the libraries are run, so that a folder that cannot be written to does not cost
  // the whole set of checks.
  check_writable(request.out_dir, "verify.json");
  const VerifyModel chosen{request.model, request.params};
  VerifyOutcome outcome;
  outcome.result = verify_libraries(request.libs, log_dir, chosen);
  // The verdict is the table's last line: the file is named before it.
  print_verify(outcome.result, table, write_verify_json(outcome.result, chosen, request.out_dir));
  outcome.passed = outcome.result.passed();
  return outcome;
}

TangentOutcome run_tangent(const TangentRequest& request, std::ostream& table) {
  const OptionSpelling spelling = request.spelling ? request.spelling : keyword;
  // Written as a negated comparison so that NaN is refused along with negative numbers: 0 and 1e-4
  // go through, -1 and NaN throw.
  if (!(request.tolerance >= 0.0)) throw InputError(spelling("tol") + " must be a relative difference of 0 or more");
  // A path file replaces the triaxial test, so its options would have no effect; the message names
  // the first one given.
  if (!request.path_file.empty() && !request.triaxial_given.empty())
    throw InputError(spelling("path") + " runs the path file's stages: give " +
                     spelling(request.triaxial_given.front()) + " to the triaxial test, without " + spelling("path"));
  // The result is dropped: the call is here for its check, before the library is loaded.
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
  // Declared before the point, which gets the raw pointer: locals are destroyed in reverse order,
  // so the recorder outlives it. It stays null when no record is asked for.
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
  TangentOutcome outcome;
  outcome.run = run;
  outcome.report = report;
  // Written before the way the run ended is looked at, so that a failed or interrupted run still
  // leaves the steps it checked in the CSV.
  outcome.files = "files         " + write_tangent_csv(run, report, request.out_dir);
  // The order of the branches matters: a failed step is reported before an interrupt, and the
  // tolerance is judged only on a run that neither cut short.
  if (run.end.failure) {
    outcome.passed = false;
    outcome.library_fault = run.end.failure->non_finite;
    outcome.complaint =
        run.end.failure->message() + "; the " + std::to_string(run.steps.size()) + " steps before it were checked";
  } else if (run.end.stopped || stop_requested()) {
    // stop_requested is asked besides the run's own flag, so a signal that arrives after the last
    // step also counts as an interrupt.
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

// Turns the request into the probe's options and hands them to the overload that takes a loaded
// library. One finding is enough not to pass; the complaint stays empty, as the table already
// tells the findings.
ProbeOutcome run_probe(const ProbeRequest& request, std::ostream& table) {
  Library library(request.lib);
  ProbeOptions p;
  // As every other command: DP or MC names our model in a library without a catalogue.
  p.model = choose_model(library, request.model);
  const ParameterSet set = assemble_parameters(library, p.model, request.params);
  p.props = set.props;
  p.param_names = set.names;
  p.p0 = request.p0;
  p.time_limit = request.time_limit;
  // The negated comparison refuses NaN as well as 0 and negative limits.
  if (!(p.time_limit > 0.0))
    throw InputError((request.spelling ? request.spelling : keyword)("time_limit") +
                     " must be a positive number of seconds");
  p.threads = request.threads;
  p.reentrant = request.reentrant;
  p.out_dir = request.out_dir;
  p.log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  make_folder(p.log_dir);
  ProbeOutcome outcome;
  outcome.result = run_probe(library, p);
  print_probe(outcome.result, library, p, table);
  outcome.files = write_probe_json(outcome.result, library, p);
  outcome.passed = outcome.result.findings() == 0;
  outcome.library = library.path();
  outcome.model = library.model_label(p.model);
  return outcome;
}

namespace {

// A check's line of the summary: its verdict and what it found.
struct SummaryLine {
  // result is "pass", "FAIL", or "ended" for a check that threw; the closing count takes whatever
  // is not "pass" as failing.
  std::string check, result, what;
};

std::string verify_summary(const VerifyOutcome& o) {
  std::size_t checks = 0, failed = 0;
  std::string first;
  for (const VerifiedLibrary& l : o.result.libraries)
    for (const VerifyEntry& e : l.entries) {
      ++checks;
      if (e.pass()) continue;
      // The increment comes after the comparison, so only the first failing entry sets the text:
      // with 2 failures among 40 entries the line reads "2 of 40 checks FAIL, the first ...". An
      // entry's note is preferred to its place.
      if (failed++ == 0) first = e.name + ": " + (e.note.empty() ? e.where() : e.note);
    }
  if (failed == 0) return std::to_string(checks) + " checks pass";
  return std::to_string(failed) + " of " + std::to_string(checks) + " checks FAIL, the first " + first;
}

std::string tangent_summary(const TangentOutcome& o) {
  // The complaint comes first because a failed or interrupted run has no verdict on the tangent to
  // describe.
  if (!o.complaint.empty() && !o.passed) return o.complaint;
  if (!o.run.claims_tangent) return "no tangent claimed (Tangent = 0): reported, not checked";
  return "the claimed tangent is met, " + tangent_kind_name(tangent_kind(o.run, o.report.tolerance)) + ": " +
         tangent_kind_meaning(tangent_kind(o.run, o.report.tolerance));
}

std::string probe_summary(const ProbeOutcome& o) {
  const std::size_t n = o.result.findings();
  std::string text =
      std::to_string(o.result.cases.size()) + " cases, " + std::to_string(n) + (n == 1 ? " finding" : " findings");
  std::string kinds;
  // Kinds are joined by commas after the totals: kinds A and B with counts 2 and 1 give "A 2
  // (first ...), B 1 (first ...)".
  for (const FindingKind& k : finding_kinds(o.result))
    kinds += (kinds.empty() ? "" : ", ") + k.kind + " " + std::to_string(k.count) + " (first " + k.first_case + ")";
  return kinds.empty() ? text : text + ": " + kinds;
}

} // namespace

LibraryCheckOutcome run_library_check(const LibraryCheckRequest& request, std::ostream& table) {
  LibraryCheckOutcome outcome;
  std::exception_ptr first_error;
  std::vector<SummaryLine> lines;
  // Each check in turn; one that ends by an exception is said in the
  // summary, and the others still run.
  auto run = [&](const char* name, auto&& job, CheckOutcome& result, auto&& summary) {
    table << "== " << name << '\n';
    try {
      job();
      if (!result.files.empty()) table << result.files << '\n';
      if (!result.complaint.empty()) table << "soillab " << name << ": " << result.complaint << '\n';
      lines.push_back({name, result.passed ? "pass" : "FAIL", summary()});
    } catch (...) {
      // Only the first exception is kept for the rethrow at the end; later ones survive as text in
      // their summary lines.
      if (!first_error) first_error = std::current_exception();
      // Needed because passed starts as true and a job that threw never assigned its outcome.
      result.passed = false;
      lines.push_back({name, "ended", what_of(std::current_exception())});
    }
    table << '\n';
  };
  VerifyRequest verify;
  verify.libs = {request.lib};
  verify.out_dir = request.out_dir;
  verify.log_dir = request.log_dir;
  verify.model = request.model;
  verify.params = request.params;
  run(
      "verify", [&] { outcome.verify = run_verify(verify, table); }, outcome.verify,
      [&] { return verify_summary(outcome.verify); });
  // After an interrupt the remaining checks are skipped and add no summary line.
  if (!stop_requested()) {
    // The copy keeps the tangent's own settings, such as tolerance and path file; the shared
    // fields are overwritten so that the checks look at the same library, model and parameters.
    TangentRequest tangent = request.tangent;
    tangent.lib = request.lib;
    tangent.model = request.model;
    tangent.params = request.params;
    tangent.out_dir = request.out_dir;
    tangent.log_dir = request.log_dir;
    run(
        "tangent", [&] { outcome.tangent = run_tangent(tangent, table); }, outcome.tangent,
        [&] { return tangent_summary(outcome.tangent); });
  }
  if (!stop_requested()) {
    ProbeRequest probe = request.probe;
    probe.lib = request.lib;
    probe.model = request.model;
    probe.params = request.params;
    probe.out_dir = request.out_dir;
    probe.log_dir = request.log_dir;
    run(
        "probe", [&] { outcome.probe = run_probe(probe, table); }, outcome.probe,
        [&] { return probe_summary(outcome.probe); });
  }
  std::size_t width = 5;
  for (const SummaryLine& l : lines) width = std::max(width, l.check.size());
  table << "check of model " << request.model << ", " << request.lib << '\n';
  // Names are padded to the longest plus 2: beside "tangent", "probe" gets 7 - 5 + 2 = 4 spaces.
  // The result gets 7 less its length, 3 after "pass"; capping the length at 6 leaves at least one
  // space and keeps the unsigned subtraction from wrapping.
  for (const SummaryLine& l : lines)
    table << "  " << l.check << std::string(width - l.check.size() + 2, ' ') << l.result
          << std::string(7 - std::min<std::size_t>(l.result.size(), 6), ' ') << l.what << '\n';
  outcome.interrupted = outcome.tangent.interrupted || stop_requested();
  // The count of lines is needed because a skipped check still has its default passed = true.
  outcome.passed = outcome.verify.passed && outcome.tangent.passed && outcome.probe.passed && lines.size() == 3;
  std::size_t failing = 0;
  for (const SummaryLine& l : lines) failing += l.result == "pass" ? 0 : 1;
  table << (outcome.passed ? "check: all three pass" : "check: " + std::to_string(failing) + " of 3 do not pass")
        << '\n';
  // Left until the summary is printed; the caller then gets the exception in place of the outcome.
  if (first_error) std::rethrow_exception(first_error);
  return outcome;
}

} // namespace soillab
