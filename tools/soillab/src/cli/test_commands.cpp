// The commands that run one test: the four standard tests and run (a path
// file). They read their options, set a measured sheet beside the run when
// one is given, and stream the rows to the CSV as they come.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "core/library.h"
#include "core/parameters.h"
#include "core/record.h"
#include "core/suggest.h"
#include "fit/experiment.h"
#include "base/atomic_file.h"
#include "io/columns.h"
#include "io/csv_schema.h"
#include "io/data_overlay.h"
#include "io/file_names.h"
#include "io/measured.h"
#include "io/metadata.h"
#include "base/numbers.h"
#include "io/path_file.h"
#include "io/progress.h"
#include "io/provenance.h"
#include "io/summary.h"
#include "io/test_outputs.h"
#include "io/test_report.h"
#include "jobs/run_test.h"

namespace soillab {
namespace {

// The simulation against a measured sheet of the same test: the sheet's
// control and observed columns by the names of this test's CSV.
MeasuredData read_test_data(const std::string& file, const std::vector<std::string>& rename_texts, TestKind kind,
                            OurModel ours, bool undrained, const std::vector<ParamInfo>& state_vars) {
  const std::vector<std::string> observed = comparable_columns(kind, ours, undrained, state_vars);
  ColumnRenames renames;
  for (const std::string& text : rename_texts) add_column_rename(renames, text, "--rename");
  MeasuredData data = read_measured(file, control_column(kind), observed, renames);
  for (const std::string& w : data.warnings) warn(w);
  if (data.observed.empty())
    throw InputError(file + ": no observed column in the header (a " + test_kind_name(kind) + " test compares any of " +
                     joined(observed) + ")");
  if (!data.ignored.empty())
    std::cerr << "soillab: note: " << file << ": columns not read: " << joined(data.ignored) << std::endl;
  return data;
}

// Meets the sheet's rows as the test's rows come: by the laboratory
// columns of a standard test, by any CSV column of a path file's.
DataMatcher matcher_for(const MeasuredData& data, const TestReport& report) {
  const TestKind kind = report.path->kind;
  const std::vector<CsvColumn> columns = csv_columns(report);
  const std::vector<std::string> state_names = state_column_names(report.state_vars);
  return DataMatcher(data, [&report, kind, columns, state_names](const std::string& name, const Row& row) {
    if (kind != TestKind::PathFile) return observed_value(kind, state_column_index(state_names, name), name, row.state);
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

// What the command line adds to a test: its name, its own options for the
// metadata, and the command as typed.
struct TestCommand {
  std::string test;               // triaxial, ..., run
  nlohmann::ordered_json options; // the test's own, read
  std::string command_line;
  std::string path_file; // run only
};

int run_test(const TestOptions& o, const std::function<LoadingPath()>& make_path, TestCommand& command) {
  // An interrupt from here on ends the test after the step in hand, with
  // its files in order and the library unloaded.
  catch_interrupts();
  TestProvenance info;
  info.started = utc_now();
  info.command = command.command_line;
  info.test = command.test;
  const int every = static_cast<int>(parse_count(o.every, "--every", 1, kMaxEvery));
  checked_unit(o.unit);
  Library library(o.lib);
  const int model = choose_model(library, o.model);
  const ParameterSet set = assemble_parameters(library, model, ParameterInput{o.sets, o.props, o.params});
  LoadingPath path = make_path();
  info.options = command.options;
  info.options.update(shared_options(o, every));
  TestRun test(library, model, set, std::move(path), o.name, o.unit, command.path_file, std::move(info));
  const std::string& name = test.name();
  check_file_stem(name);
  if (!o.data.empty()) test.info().inputs.push_back(o.data);
  if (o.data.empty() && !o.renames.empty())
    throw InputError("--rename names columns of the --data sheet: give the sheet with --data");
  std::vector<std::string> read = test.info().inputs;
  if (!o.params.empty()) read.push_back(o.params);
  refuse_outputs_over_inputs(o.out, name, read);

  const std::string log_dir = o.log_dir.empty() ? o.out : o.log_dir;
  for (const std::string& dir : {o.out, log_dir}) make_folder(dir);
  std::unique_ptr<Recorder> recorder;
  if (!o.record.empty()) recorder = std::make_unique<Recorder>(o.record, o.lib, library.export_set());

  // The point asks the library what it is: a folder that cannot take the
  // outputs is found before the first call.
  check_writable(o.out, name + ".csv");
  test.start(log_dir, recorder.get());
  TestReport& report = test.report();
  std::optional<MeasuredData> data;
  if (!o.data.empty())
    data = read_test_data(o.data, o.renames, test.path().kind, test.ours(), test.path().undrained, report.state_vars);
  report.every = every;
  // Rows go to the CSV as they are computed: memory stays flat in the number of steps.
  CsvStream csv(report, o.out);
  std::optional<DataMatcher> matcher;
  if (data) matcher.emplace(matcher_for(*data, report));
  const long long steps = total_steps(test.path());
  Progress progress(std::cerr, standard_error_is_terminal(), steps);
  const PathOutcome end = test.run([&](const Row& row) {
    // TaskInitState has run: what is unusual is said before the steps.
    if (row.step == 0)
      for (const std::string& w : test.info().warnings) warn(w);
    csv.write(row);
    if (matcher) matcher->add(row);
    progress.step(row.step, row.stage);
    return !stop_requested();
  });
  progress.finish();
  std::optional<DataOverlay> overlay;
  if (matcher) overlay = matcher->finish();
  report.overlay = overlay ? &*overlay : nullptr;
  const std::string files = write_outputs(report, o.out, csv, !o.no_plot);
  print_summary(report, std::cout);
  if (overlay) print_overlay(*overlay, std::cout);
  std::cout << files << std::endl;
  const TestDigest& run = test.digest();
  if (end.failure) {
    std::cerr << "soillab: " << end.failure->message() << "; the " << run.rows() - 1
              << " steps computed before it are kept in " << name << ".partial.csv" << std::endl;
    // A stress that is not a number is the library's failure, not the material's.
    return end.failure->non_finite ? kExitLibraryFault : kExitFailed;
  }
  if (end.stopped) {
    std::cerr << "soillab: interrupted (" << stop_signal_name() << ") after step " << run.last().step << " of " << steps
              << "; the steps computed are kept in " << name << ".partial.csv" << std::endl;
    return interrupt_exit_status();
  }
  if (stop_requested()) {
    // After the last step, while the files were written: they are complete.
    std::cerr << "soillab: interrupted (" << stop_signal_name() << ") after the last step" << std::endl;
    return interrupt_exit_status();
  }
  return kExitOk;
}

// A standard test's options and how it runs.
struct StandardTestCommand {
  TestOptions shared;
  StandardTestTexts own;
};

} // namespace

void add_test_commands(CLI::App& app, Commands& commands) {
  for (const TestTable& table : test_tables()) {
    auto command = std::make_shared<StandardTestCommand>();
    CLI::App* sub = app.add_subcommand(table.name, table.summary);
    add_test_options(sub, command->shared);
    add_standard_test_options(sub, table.kind, command->own);
    const std::string test = table.name;
    commands.push_back({sub, [command, test](const std::string& line) {
                          locate_library_option(command->shared.lib);
                          TestCommand c{test, {}, line, ""};
                          return run_test(
                              command->shared,
                              [&] {
                                const TestValues values = read_standard_test(command->own);
                                LoadingPath path = standard_test_path(values, command_line_option);
                                c.options = test_options_json(values);
                                return path;
                              },
                              c);
                        }});
  }

  // The run command's options: a path file's test.
  struct PathFileCommand {
    TestOptions path_run;
    std::string path_file;
  };
  auto command = std::make_shared<PathFileCommand>();
  CLI::App* run_cmd = app.add_subcommand("run", "a path of stages from a JSON file");
  add_test_options(run_cmd, command->path_run);
  run_cmd->add_option("FILE", command->path_file, "path file")->required();
  commands.push_back({run_cmd, [command](const std::string& line) {
                        locate_library_option(command->path_run.lib);
                        TestCommand c{"run", {{"path_file", command->path_file}}, line, command->path_file};
                        return run_test(
                            command->path_run, [&] { return read_path_file(command->path_file); }, c);
                      }});
}

} // namespace soillab
