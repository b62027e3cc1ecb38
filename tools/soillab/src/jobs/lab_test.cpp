// The test job: its checks, set-up, run, closed-form checks and outputs.
#include "jobs/lab_test.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <utility>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "core/closed_forms.h"
#include "core/model_facts.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/record.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
#include "io/columns.h"
#include "io/csv_line.h"
#include "io/data_overlay.h"
#include "io/file_names.h"
#include "io/measured.h"
#include "io/metadata.h"
#include "io/summary.h"
#include "io/lab_outputs.h"
#include "io/lab_plot.h"
#include "core/units.h"

namespace soillab {
namespace {

// The simulation against a measured sheet of the same test: the sheet's
// control and observed columns by the names of this test's CSV.
MeasuredData read_test_data(const std::string& file, const std::vector<std::string>& rename_texts, TestKind kind,
                            OurModel ours, bool undrained, const std::vector<ParamInfo>& state_vars,
                            const TestSink& sink) {
  const std::vector<std::string> observed = comparable_columns(kind, ours, undrained, state_vars);
  ColumnRenames renames;
  for (const std::string& text : rename_texts) add_column_rename(renames, text, "--rename");
  MeasuredData data = read_measured(file, control_column(kind), observed, renames);
  if (sink.warning)
    for (const std::string& w : data.warnings) sink.warning(w);
  if (data.observed.empty())
    throw InputError(file + ": no observed column in the header (a " + test_kind_name(kind) + " test compares any of " +
                     joined(observed) + ")");
  if (!data.ignored.empty() && sink.note) sink.note(file + ": columns not read: " + joined(data.ignored));
  return data;
}

// Meets the sheet's rows as the test's rows come: by the laboratory
// columns of a standard test, by any CSV column of a path file's.
DataMatcher matcher_for(const MeasuredData& data, const TestReport& report) {
  const TestKind kind = report.path.kind;
  const std::vector<CsvColumn> columns = csv_columns(report);
  const std::vector<std::string> state_names = state_column_names(report.state_vars);
  return DataMatcher(data, [&report, kind, columns, state_names](const std::string& name, const Row& row) {
    if (has_laboratory_columns(kind))
      return observed_value(kind, state_column_index(state_names, name), name, row.state);
    const std::vector<double> values = csv_values(report, row);
    for (std::size_t k = 0; k < columns.size(); ++k)
      if (columns[k].name == name) return values[k];
    return std::nan("");
  });
}

// A test never writes over a file it reads: NAME.json would replace a path
// file of that name in the output folder, NAME.csv a table or a sheet.
void refuse_outputs_over_inputs(const std::string& out, const std::string& name,
                                const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  for (const char* ending : {".csv", ".json", ".gp", ".png", ".svg", ".data.csv", ".partial.csv", ".partial.json",
                             ".partial.gp", ".partial.png", ".partial.svg", ".partial.data.csv"}) {
    const fs::path output = fs::path(out) / (name + ending);
    for (const std::string& input : inputs) {
      std::error_code error;
      if (fs::equivalent(output, input, error))
        throw InputError(output.string() + " would replace '" + input +
                         "', which this test reads: give another --name or --out");
    }
  }
}

} // namespace

std::string csv_text(const std::vector<CsvColumn>& columns, const std::vector<std::vector<double>>& rows) {
  std::string text = csv_header_line(columns);
  for (const std::vector<double>& row : rows) text += csv_line(columns, row);
  return text;
}

TestJob::TestJob(const TestRequest& request) : request_(request) {
  if (request_.every < 1 || request_.every > kMaxEvery)
    throw InputError("every must be from 1 to " + std::to_string(kMaxEvery));
  checked_unit(request_.unit);
  owned_ = std::make_unique<Library>(request_.lib);
  library_ = owned_.get();
  set_up();
}

TestJob::TestJob(Library& library, const TestRequest& request) : request_(request), library_(&library) {
  if (request_.every < 1 || request_.every > kMaxEvery)
    throw InputError("every must be from 1 to " + std::to_string(kMaxEvery));
  checked_unit(request_.unit);
  set_up();
}

TestJob::~TestJob() = default;

long long TestJob::total_steps() const { return soillab::total_steps(report_.path); }

void TestJob::set_up() {
  const TestRequest& r = request_;
  Library& library = *library_;
  const int model = choose_model(library, r.model);
  const ParameterSet parameters = assemble_parameters(library, model, r.params);
  const LoadingPath path = test_path(r.values, r.path_file, r.path_text, r.spelling);
  TestProvenance info;

  info.started = utc_now();
  info.command = r.command_line;
  info.test = r.test;
  info.options = path.standard()
                     ? test_options_json(r.values)
                     : nlohmann::ordered_json{{"path_file", r.path_file.empty() ? nlohmann::ordered_json()
                                                                                : nlohmann::ordered_json(r.path_file)}};
  if (r.add_face_options) r.add_face_options(info.options);
  info.parameter_names = parameters.names;
  if (!r.path_file.empty()) info.inputs.push_back(r.path_file);
  for (const std::string& table : table_files(path)) info.inputs.push_back(table);
  if (!r.data.empty()) info.inputs.push_back(r.data);

  const std::string stem = test_file_stem(r.name, path, library.model_label(model));
  // The unit of a --params fit.json's fit, unless the request names another.
  report_ =
      test_report(library, model, parameters.props, path, checked_unit(r.unit.empty() ? parameters.unit : r.unit), {});
  report_.strategy = r.values.host;
  report_.name = stem;
  report_.run.emplace();
  report_.info = std::move(info);
  report_.every = r.every;

  if (r.data.empty() && !r.renames.empty())
    throw InputError("--rename names columns of the --data sheet: give the sheet with --data");
  log_dir_ = r.log_dir.empty() ? r.out_dir : r.log_dir;
  if (r.out_dir.empty()) return;
  std::vector<std::string> read = report_.info->inputs;
  if (!r.params.params_file.empty()) read.push_back(r.params.params_file);
  refuse_outputs_over_inputs(r.out_dir, stem, read);
  for (const std::string& dir : {r.out_dir, log_dir_}) make_folder(dir);
}

TestOutcome TestJob::run(const TestSink& sink) {
  const TestRequest& r = request_;
  Library& library = *library_;
  const bool writes = !r.out_dir.empty();
  const LoadingPath& path = report_.path;
  TestProvenance& info = *report_.info;
  TestDigest& digest = *report_.run;
  std::unique_ptr<Recorder> recorder;
  if (!r.record.empty()) recorder = std::make_unique<Recorder>(r.record, r.lib, library.export_set());
  // The point asks the library what it is: a folder that cannot take the
  // outputs is found before the first call.
  if (writes) check_writable(r.out_dir, report_.name + ".csv");
  MaterialPoint point(library, report_.model, report_.params, path.undrained, log_dir_, recorder.get());
  point.set_strategy(report_.strategy);
  report_.state_vars = library.state_variables(report_.model, point.n_stat());
  std::optional<MeasuredData> data;
  if (!r.data.empty())
    data = read_test_data(r.data, r.renames, path.kind, report_.ours, path.undrained, report_.state_vars, sink);

  TestOutcome outcome;
  outcome.name = report_.name;
  outcome.total_steps = total_steps();
  outcome.columns = csv_columns(report_);
  // Rows go to the CSV as they are computed: memory stays flat in the number of steps.
  std::optional<CsvStream> csv;
  if (writes) csv.emplace(report_, r.out_dir);
  std::optional<DataMatcher> matcher;
  if (data) matcher.emplace(matcher_for(*data, report_));
  PathOutcome end;
  try {
    end = run_path(point, path, [&](const Row& row) {
      if (row.step == 0) {
        info.initialised = point.props();
        info.warnings =
            parameter_warnings(report_.ours, library.model_label(report_.model), report_.params, point.props());
        // TaskInitState has run: what is unusual is said before the steps.
        if (sink.warning)
          for (const std::string& w : info.warnings) sink.warning(w);
      }
      digest.add(row);
      ++outcome.rows;
      if (csv) csv->write(row);
      if (matcher) matcher->add(row);
      if (r.keep_values) outcome.values.push_back(csv_values(report_, row));
      return sink.row ? sink.row(row) : true;
    });
  } catch (const ModelAbort& e) {
    // These tests start at zero stress by default, where many a model of
    // sand has no stiffness: say so.
    const bool from_zero = (path.kind == TestKind::Isotropic || path.kind == TestKind::Oedometer) && path.p0 == 0.0;
    if (!from_zero) throw;
    throw ModelAbort(std::string(e.what()) + "; the test started from p0 = 0, zero stress (the default of " +
                     test_kind_name(path.kind) + "): give p0 above 0 for a model that needs a confined start");
  }
  // A stopped run is kept as a failed stage is: under names that do not look complete.
  report_.partial = end.failure.has_value() || end.stopped;
  if (end.failure)
    info.end = end.failure->message();
  else if (end.stopped)
    info.end = std::string("interrupted (") + stop_signal_name() + ") after step " + std::to_string(digest.last().step);
  // The closed forms of the material the model works with: Props as
  // TaskInitState left them (DP limits its Poisson's ratio).
  report_.checks = closed_form_checks(path, report_.ours, point.props(), digest);
  outcome.failure = end.failure;
  outcome.stopped = end.stopped;
  outcome.last_step = digest.last().step;

  if (sink.ended) sink.ended();
  if (matcher) report_.overlay = matcher->finish();
  if (!writes) {
    outcome.metadata = test_metadata(report_, info, outcome.rows).dump();
    std::ostringstream summary;
    print_summary(report_, summary);
    outcome.summary = summary.str();
    outcome.panels = test_panels(report_);
    return outcome;
  }
  const std::string files = write_outputs(report_, r.out_dir, *csv, r.plots);
  std::ostringstream printed;
  print_summary(report_, printed);
  if (report_.overlay) print_overlay(*report_.overlay, printed);
  printed << files;
  outcome.printed = printed.str();
  return outcome;
}

} // namespace soillab
