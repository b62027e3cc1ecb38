// soillab: laboratory tests on one material point, through the very library
// a host loads. The command line only: every test, check and file is made by
// the units it calls.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "core/closed_forms.h"
#include "io/columns.h"
#include "fit/data_overlay.h"
#include "core/digest.h"
#include "fit/experiment.h"
#include "io/input_file.h"
#include "core/interrupt.h"
#include "io/measured.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/library_folder.h"
#include "fit/fit.h"
#include "io/metadata.h"
#include "core/model_facts.h"
#include "fit/fit_report.h"
#include "io/numbers.h"
#include "io/output.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/standard_tests.h"
#include "io/path_file.h"
#include "core/point.h"
#include "check/probe.h"
#include "io/progress.h"
#include "core/record.h"
#include "core/suggest.h"
#include "check/tangent.h"
#include "check/verify.h"

namespace {

using namespace soillab;

// Options every test shares. Numbers are kept as the user wrote them and
// read by the numbers unit, decimal only: CLI11 would take 010 as octal and
// 0x10 as hexadecimal.
struct TestOptions {
  // On this line only out has a default; an empty text in the others means not given, and the code
  // tests for it with empty().
  std::string lib, model, props, params, data, out = "out", log_dir, record, name, unit;
  std::vector<std::string> sets, renames;
  // The defaults are texts too, so they pass through the same reading as a typed value.
  std::string steps = "100", every = "1";
  bool no_plot = false;
};

// The options every test shares, for the metadata, beside the test's own.
nlohmann::ordered_json shared_options(const TestOptions& o, int every) {
  // ordered_json keeps the keys in the order they are assigned, so moving a line below moves the
  // entry in the metadata.
  nlohmann::ordered_json j;
  // Turns an empty text into null, which keeps an option not given apart from one with a value.
  auto text_or_null = [](const std::string& t) {
    return t.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(t);
  };
  j["set"] = o.sets;
  j["props"] = text_or_null(o.props);
  j["params"] = text_or_null(o.params);
  j["data"] = text_or_null(o.data);
  j["rename"] = o.renames;
  j["out"] = o.out;
  // Resolved and not as typed: without --log-dir the entry names the output folder.
  j["log_dir"] = o.log_dir.empty() ? o.out : o.log_dir;
  j["name"] = text_or_null(o.name);
  j["record"] = text_or_null(o.record);
  j["every"] = every;
  j["no_plot"] = o.no_plot;
  j["unit"] = text_or_null(o.unit);
  return j;
}

// The upper bound given for --every. It lies below 2147483647, so the cast to int in run_test
// loses nothing.
constexpr long long kMaxEvery = 1000000000;

void warn(const std::string& text) { std::cerr << "soillab: warning: " << text << std::endl; }

// The simulation against a measured sheet of the same test: the sheet's
// control and observed columns by the names of this test's CSV.
MeasuredData read_test_data(const std::string& file, const std::vector<std::string>& rename_texts, TestKind kind,
                            OurModel ours, bool undrained, const std::vector<ParamInfo>& state_vars) {
  // What can be compared depends on the kind of test, the model, the drainage and the state
  // variables, so the same sheet may offer different columns to another test.
  const std::vector<std::string> observed = observable_columns(kind, ours, undrained, state_vars);
  ColumnRenames renames;
  // All renames are collected before the sheet is read, because read_measured applies them to its
  // header.
  for (const std::string& text : rename_texts) add_column_rename(renames, text, "--rename");
  MeasuredData data = read_measured(file, control_column(kind), observed, renames);
  for (const std::string& w : data.warnings) warn(w);
  // A sheet without a single comparable column would give an overlay with nothing in it, so it is
  // refused with the names that would do.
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
  // columns and state_names are made once and copied into the function below, since they end with
  // this call. report is held by reference and has to outlive the matcher.
  const std::vector<CsvColumn> columns = csv_columns(report);
  const std::vector<std::string> state_names = state_column_names(report.state_vars);
  return DataMatcher(data, [&report, kind, columns, state_names](const std::string& name, const Row& row) {
    // A standard test takes the value from the state of the row by its laboratory name; only a
    // path file's test goes on to the CSV values below.
    if (kind != TestKind::Custom) return observed_value(kind, state_column_index(state_names, name), name, row.state);
    const std::vector<double> values = csv_values(report, row);
    // Relies on columns and values having the same order, so that column k is the heading of value
    // k.
    for (std::size_t k = 0; k < columns.size(); ++k)
      if (columns[k].name == name) return values[k];
    // A name that no column has gives NaN, where a 0 would look like a computed value.
    return std::nan("");
  });
}

// A test never writes over a file it reads: NAME.json would replace a path
// file of that name in the output folder, NAME.csv a table or a sheet.
void refuse_outputs_over_inputs(const std::string& out, const std::string& name,
                                const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  // Both the complete and the partial names are tried, because how the run will end is not known
  // yet. An ending missing from this list is not guarded.
  for (const char* ending : {".csv", ".json", ".gp", ".png", ".svg", ".data.csv", ".partial.csv", ".partial.json",
                             ".partial.gp", ".partial.png", ".partial.svg", ".partial.data.csv"}) {
    // With --out out and the name sand, the first file tried is sand.csv in the folder out.
    const fs::path output = fs::path(out) / (name + ending);
    for (const std::string& input : inputs) {
      // With an error code, equivalent returns false for an output that does not exist yet instead
      // of throwing, which is the usual case. It compares the files and not their spelling, so
      // ./a.json and a.json count as the same.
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

// Carries one test from the typed options to its files and exit status. Refusals come first, then
// the folders, then the first call of the model, and the outputs after the last row. make_path is
// a function so that the path is built only after the library, the model and the parameters have
// been accepted.
int run_test(const TestOptions& o, const std::function<Path()>& make_path, const TestCommand& command) {
  // An interrupt from here on ends the test after the step in hand, with
  // its files in order and the library unloaded.
  catch_interrupts();
  RunInfo info;
  info.started = utc_now();
  info.command = command.command_line;
  info.test = command.test;
  const int every = static_cast<int>(parse_count(o.every, "--every", 1, kMaxEvery));
  // Only the refusal of a bad unit matters here; the return value is not used.
  checked_unit(o.unit);
  // Declared before the point and the recorder: locals end in reverse order, so the library is
  // still loaded while the point is taken down.
  Library library(o.lib);
  const int model = choose_model(library, o.model);
  const OurModel ours = our_model(library, model);
  const ParameterSet set = assemble_parameters(library, model, ParameterInput{o.sets, o.props, o.params});
  // The parameters as given. What the library makes of them is point.props(), and the two are kept
  // apart down to the warnings and the closed forms.
  const std::array<double, kProps>& params = set.props;
  info.parameter_names = set.names;
  // For a standard test this call also fills command.options, because the callback writes to the
  // caller's TestCommand, which command refers to. The options must not be copied into info before
  // it.
  Path path = make_path();
  // A name given by the user must be a plain file name; one made from the
  // library's model name is made into one.
  std::string name = o.name.empty() && path.kind == TestKind::Custom ? path.name : o.name;
  // The order of choice is --name, then the name in a path file, then one made from the test and
  // the model.
  if (name.empty()) name = plain_file_stem(default_test_name(path) + "_" + library.model_label(model));
  check_file_stem(name);
  info.options = command.options;
  // update overwrites a key that is already there, so a test's own option must not share its name
  // with a shared one.
  info.options.update(shared_options(o, every));
  if (!command.path_file.empty()) info.inputs.push_back(command.path_file);
  for (const std::string& table : table_files(path)) info.inputs.push_back(table);
  if (!o.data.empty()) info.inputs.push_back(o.data);
  // A rename without a sheet would do nothing, so it is refused instead of passed over.
  if (o.data.empty() && !o.renames.empty())
    throw InputError("--rename names columns of the --data sheet: give the sheet with --data");
  // A copy for the overwrite check alone: the parameter file is added here and so is protected
  // too, without appearing among info.inputs.
  std::vector<std::string> read = info.inputs;
  if (!o.params.empty()) read.push_back(o.params);
  // Comes before the folders and the record file are made, so a refusal here leaves neither
  // behind.
  refuse_outputs_over_inputs(o.out, name, read);

  const std::string log_dir = o.log_dir.empty() ? o.out : o.log_dir;
  for (const std::string& dir : {o.out, log_dir}) make_folder(dir);
  // Stays null without --record, and the point is then given a null pointer. Declared before the
  // point, it outlives it.
  std::unique_ptr<Recorder> recorder;
  if (!o.record.empty()) recorder = std::make_unique<Recorder>(o.record, o.lib, library.export_set());

  // The point asks the library what it is: a folder that cannot take the
  // outputs is found before the first call.
  check_writable(o.out, name + ".csv");
  MaterialPoint point(library, model, params, path.undrained, log_dir, recorder.get());
  // Needs the point to exist, since the number of state variables is asked of it.
  const std::vector<ParamInfo> state_vars = library.state_variables(model, point.n_stat());
  std::optional<MeasuredData> data;
  if (!o.data.empty()) data = read_test_data(o.data, o.renames, path.kind, ours, path.undrained, state_vars);
  RunDigest run;
  TestReport report;
  report.name = name;
  // The report only points at the path, the library, the run and the info. These locals have to
  // stay where they are until the outputs are written.
  report.path = &path;
  report.model = model;
  report.ours = ours;
  report.params = params;
  report.library = &library;
  report.unit = o.unit;
  report.run = &run;
  report.every = every;
  report.info = &info;
  report.state_vars = state_vars;
  // Rows go to the CSV as they are computed: memory stays flat in the number of steps.
  CsvStream csv(report, o.out);
  // Empty without a sheet. It is filled only after report.state_vars is set, because matcher_for
  // takes its columns from the report at that moment.
  std::optional<DataMatcher> matcher;
  if (data) matcher.emplace(matcher_for(*data, report));
  const long long steps = total_steps(path);
  // Progress goes to standard error, which leaves standard output to the summary and the list of
  // files.
  Progress progress(std::cerr, standard_error_is_terminal(), steps);
  // Called with one row after another, beginning with row 0. The value returned tells run_path
  // whether to go on.
  const RunEnd end = run_path(point, path, [&](const Row& row) {
    if (row.step == 0) {
      // TaskInitState has run: what it changed, and what is unusual, is said before the steps.
      info.initialised = point.props();
      // Gets the parameters both as given and as the library left them, so that a change can be
      // reported.
      info.warnings = parameter_warnings(ours, library.model_label(model), params, point.props());
      for (const std::string& w : info.warnings) warn(w);
    }
    // The row is added, written and matched before the interrupt is looked at, so a stopped run
    // has its last step in all three places.
    run.add(row);
    csv.write(row);
    if (matcher) matcher->add(row);
    progress.step(row.step, row.stage);
    // An interrupt sets a flag and is heard here, between two steps, not in the middle of a call
    // into the library.
    return !stop_requested();
  });
  // Ends the progress display before the messages below use the same stream.
  progress.finish();
  // A stopped run is kept as a failed stage is: under names that do not look complete.
  report.partial = end.failure.has_value() || end.stopped;
  // A failure is looked at before an interrupt, so if both occurred the file records the failure.
  if (end.failure)
    info.end = end.failure->message();
  else if (end.stopped)
    info.end = std::string("interrupted (") + stop_signal_name() + ") after step " + std::to_string(run.last().step);
  // The closed forms of the material the model works with: Props as
  // TaskInitState left them (DP limits its Poisson's ratio).
  report.checks = closed_form_checks(path, ours, point.props(), run);
  // The report gets a pointer into this optional, or null without a sheet, so it has to live until
  // the outputs are written.
  std::optional<DataOverlay> overlay;
  if (matcher) overlay = matcher->finish();
  report.overlay = overlay ? &*overlay : nullptr;
  // The report must be complete by now: partial, the checks, the overlay and info.end are set
  // above.
  const std::string files = write_outputs(report, o.out, csv, !o.no_plot);
  print_summary(report, std::cout);
  if (overlay) print_overlay(*overlay, std::cout);
  std::cout << files << std::endl;
  // The files are on disk at this point, so a failed run keeps its steps; what remains is the
  // message and the status.
  if (end.failure) {
    // Row 0 is the initial state and not a step, so 41 rows are reported as 40 steps.
    std::cerr << "soillab: " << end.failure->message() << "; the " << run.rows() - 1
              << " steps computed before it are kept in " << name << ".partial.csv" << std::endl;
    return kExitFailed;
  }
  if (end.stopped) {
    std::cerr << "soillab: interrupted (" << stop_signal_name() << ") after step " << run.last().step << " of " << steps
              << "; the steps computed are kept in " << name << ".partial.csv" << std::endl;
    return interrupt_exit_status();
  }
  // The interrupt came too late to stop run_path, so the names carry no .partial. The status still
  // tells a calling script that one was heard.
  if (stop_requested()) {
    // After the last step, while the files were written: they are complete.
    std::cerr << "soillab: interrupted (" << stop_signal_name() << ") after the last step" << std::endl;
    return interrupt_exit_status();
  }
  return kExitOk;
}

// The --lib option's help: what it takes and where a bare name is looked for.
std::string lib_help(const std::string& what) {
  return what + "; a name without a folder is looked for in " + library_search_places();
}

// measured_and_plots: the options of a test's measured sheet, CSV rows and
// plots, which a check that writes its own table does not take.
void add_test_options(CLI::App* app, TestOptions& o, bool measured_and_plots = true) {
  app->add_option("--lib", o.lib, lib_help("deliverable to load (.so or .dll)"))->required();
  app->add_option("--model", o.model, "model number or catalogue name (DP or MC: ours, in a library without one)")
      ->required();
  app->add_option("--unit", o.unit, "stress unit to label the outputs with (default: the catalogue's)");
  app->add_option("--set", o.sets, "parameter by catalogue name, NAME=VALUE (repeatable)");
  app->add_option("--props", o.props, "parameters by position, comma-separated");
  if (measured_and_plots)
    app->add_option("--data", o.data, "measured sheet to set against the simulation (points on the plots, RMS)");
  if (measured_and_plots)
    app->add_option("--rename", o.renames,
                    "a --data column under another name, HEADER=NAME (\"Axial strain=eps_a\"; repeatable)");
  app->add_option("--params", o.params, "parameters from a file: the \"parameters\" of a fit.json (--set overrides)");
  app->add_option("--out", o.out, "output folder")->capture_default_str();
  app->add_option("--log-dir", o.log_dir, "folder of the library's log (default: the output folder)");
  app->add_option("--record", o.record, "write every library call to this JSON-lines file");
  app->add_option("--name", o.name, "file stem of the outputs");
  if (!measured_and_plots) return;
  app->add_option("--every", o.every, "write every Nth step to the CSV (row 0 and the last always)")
      ->type_name("COUNT")
      ->capture_default_str();
  app->add_flag("--no-plot", o.no_plot, "write the CSV, the metadata and the gnuplot script, but render no plot");
}

// Kept apart from add_test_options because run takes those as well and has its steps in the path
// file.
void add_steps_option(CLI::App* app, TestOptions& o) {
  app->add_option("--steps", o.steps, "steps (per stage)")->type_name("COUNT")->capture_default_str();
}

// The triaxial test's own options, which the tangent check runs too.
struct TriaxialOptions {
  bool extension = false, undrained = false, constant_p = false;
  // path_slope has no default on purpose of its reading: empty means not given, and triaxial_from
  // decides by it.
  std::string p0 = "100", strain = "0.2", path_slope;
};

// Binds the options to t and checks nothing. Options that exclude each other pass the parser and
// are refused in triaxial_from.
void add_triaxial_options(CLI::App* app, TriaxialOptions& t) {
  app->add_flag("--extension", t.extension, "extension instead of compression");
  app->add_flag("--undrained", t.undrained, "undrained instead of drained");
  app->add_flag("--constant-p", t.constant_p, "drained, p' held at p0, the lateral stresses equal");
  app->add_option("--path-slope", t.path_slope,
                  "drained, the effective stress path dq/dp' = S (3: the standard test; negative: the cell unloaded)")
      ->type_name("S");
  app->add_option("--p0", t.p0, "isotropic effective confining stress, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--strain", t.strain, "magnitude of the final axial strain")
      ->type_name("NUMBER")
      ->capture_default_str();
}

// The triaxial path the options give; options receives them for the metadata.
Path triaxial_from(const TriaxialOptions& t, const std::string& steps, nlohmann::ordered_json& options) {
  // The choice below looks at constant_p first, so without this refusal a slope given beside it
  // would be dropped silently.
  if (t.constant_p && !t.path_slope.empty()) throw InputError("give --constant-p or --path-slope, not both");
  const LateralControl lateral = t.constant_p            ? LateralControl::ConstantP
                                 : !t.path_slope.empty() ? LateralControl::Slope
                                                         : LateralControl::CellPressure;
  // In the standard drained test the cell pressure is held: an axial stress raised by 3 raises q
  // by 3 and p' by 3/3 = 1, which is the slope of 3 used when none is given.
  const double slope = t.path_slope.empty() ? 3.0 : parse_decimal(t.path_slope, "--path-slope");
  // Read into a variable of its own because the metadata below needs the number as well as the
  // path.
  const double strain = parse_decimal(t.strain, "--strain");
  Path p =
      triaxial_path(parse_decimal(t.p0, "--p0"), strain, parse_steps(steps), t.extension, t.undrained, lateral, slope);
  // p0 and the steps are taken from the finished path, so the metadata holds what is run. A slope
  // not given is stored as null, which keeps the assumed 3 apart from a typed one.
  options = {{"p0", p.p0},
             {"strain", strain},
             {"steps", p.stages[0].steps},
             {"extension", t.extension},
             {"undrained", t.undrained},
             {"constant_p", t.constant_p},
             {"path_slope", t.path_slope.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(slope)}};
  return p;
}

// A fit's options beyond the parameters.
struct FitCommand {
  std::string experiment;
  TestOptions test;
  std::vector<std::string> free;
  // starts, threads and seed are overwritten from the typed texts in run before run_fit is called;
  // the values here only match the defaults of those texts.
  int starts = 8;
  unsigned threads = 0;
  std::uint64_t seed = 1;
  bool no_plot = false;
  bool intervals = false;
};

constexpr int kMaxStarts = 1000;

// Joins the arguments with single blanks for the metadata and reports. The shell has already
// removed the user's quotes, so the two words run and "my path.json" are written as run 'my
// path.json'.
std::string command_line(int argc, char** argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    // An empty argument is not plain either: it is written as a pair of quotes, or it would vanish
    // between two blanks.
    const bool plain = !a.empty() && a.find_first_of(" \t'\"\\$`;&|<>()*?!#~") == std::string::npos;
    line += (k ? " " : "") + (plain ? a : "'" + a + "'");
  }
  return line;
}

// Goes from the typed options of a fit to its files and exit status. Cheap refusals come before
// the experiment is read, and nothing is written to the result files until fit has returned.
int run_fit(const FitCommand& f, const std::string& line) {
  // An interrupt ends the fit within a few evaluations, writing nothing.
  catch_interrupts();
  const TestOptions& o = f.test;
  checked_unit(o.unit);
  Library library(o.lib);
  const int model = choose_model(library, o.model);
  // Posed with an empty Experiment: reading the real one needs the state variables, and those are
  // asked of the problem itself.
  FitProblem problem = fit_problem(library, model, ParameterInput{o.sets, o.props, o.params}, f.free, Experiment{});
  problem.unit = o.unit;
  // Set before the folders are made and before fit_state_variables gets the problem, so that a
  // library that logs has its folder by then.
  problem.log_dir = o.log_dir.empty() ? o.out : o.log_dir;
  const std::string stem = o.name.empty() ? kDefaultFitStem : o.name;
  check_file_stem(stem);
  for (const std::string& dir : {o.out, problem.log_dir}) make_folder(dir);
  // Tries the output folder before the long work, so that a fit is not lost at its end for want of
  // a place to write.
  check_writable(o.out, fit_json_name(stem));
  // The order of these steps is fixed: the state variables come from the posed problem and go into
  // the reading of the experiment.
  problem.state_vars = fit_state_variables(problem);
  problem.experiment = read_experiment(f.experiment, our_model(library, model), problem.state_vars);
  for (const ExperimentTest& t : problem.experiment.tests)
    if (!t.data.ignored.empty())
      std::cerr << "soillab: note: " << t.data_file << ": columns not read: " << joined(t.data.ignored) << std::endl;

  FitContext context;
  context.command_line = line;
  context.out_dir = o.out;
  context.stem = stem;
  context.plots = !f.no_plot;

  FitOptions options;
  options.starts = f.starts;
  options.threads = f.threads;
  options.seed = f.seed;
  options.intervals = f.intervals;
  FitResult result;
  // Both handlers return before write_fit_outputs, which is why a failed or interrupted fit leaves
  // earlier results untouched.
  try {
    result = fit(problem, options);
  } catch (const FitFailure& e) {
    std::cerr << "soillab: the fit failed: " << e.what() << std::endl;
    return kExitFailed;
  } catch (const FitInterrupted& e) {
    std::cerr << "soillab: the fit was " << e.what() << "; nothing was written, an earlier fit's files are as they were"
              << std::endl;
    return interrupt_exit_status();
  }
  print_fit_summary(problem, result, std::cout);
  std::cout << write_fit_outputs(problem, result, context) << std::endl;
  // A fit that did not converge has its summary and files by now; it differs from a good one in
  // the message and the status.
  if (!result.converged) {
    std::cerr << "soillab: the fit did not converge: " << result.stopped << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

// Without --lib: the libraries installed beside soillab, each with its export set.
int list_installed_libraries() {
  const std::vector<std::filesystem::path> libs = installed_libraries();
  // Nothing to list counts as bad input, since the user then has to name a file with --lib.
  if (libs.empty()) {
    std::cerr << "soillab: no library installed beside soillab (none in " << installed_library_folder().string()
              << "): give --lib FILE" << std::endl;
    return kExitBadInput;
  }
  std::cout << "libraries in " << installed_library_folder().string() << '\n';
  std::size_t width = 0;
  // The longest name sets the column, so all names are measured before the first is printed.
  for (const std::filesystem::path& lib : libs) width = std::max(width, lib.filename().string().size());
  for (const std::filesystem::path& lib : libs) {
    const std::string name = lib.filename().string();
    // With a longest name of 10 characters, one of 7 is followed by 10 - 7 + 2 = 5 blanks.
    std::cout << "  " << name << std::string(width - name.size() + 2, ' ');
    try {
      // Loads one library at a time: the temporary ends with the statement.
      std::cout << Library(lib.string()).export_set() << '\n';
    } catch (const InputError& e) {
      // A file that does not load is reported in its place in the list, and the loop goes on.
      std::cout << "not loaded: " << e.what() << '\n';
    }
  }
  std::cout << "soillab info --lib NAME lists a library's models and parameters" << std::endl;
  return kExitOk;
}

int info(const std::string& path) {
  if (path.empty()) return list_installed_libraries();
  const Library library(path);
  std::cout << "library   " << path << "\nexports   " << library.export_set() << '\n';
  // Without a catalogue there are no names to print, but the library has loaded, so the status is
  // still success.
  if (!library.has_catalogue()) {
    std::cout << "no catalogue: choose the model by number and give the parameters by position with --props; "
                 "for our deliverable name the model, --model DP (1) or --model MC (2), to have its names, "
                 "yield functions and checks\n";
    return kExitOk;
  }
  for (const ModelInfo& m : library.models()) {
    std::cout << "model " << m.number << "   " << m.name << '\n';
    // Counted from 1 in the output, which is the position the value takes in --props.
    for (std::size_t k = 0; k < m.params.size(); ++k)
      std::cout << "  " << k + 1 << "  " << m.params[k].name << "  [" << plain_unit(m.params[k].unit) << "]\n";
  }
  return kExitOk;
}

// Words the parser would pass with a bare "not expected": a command that
// does not exist, or an option that the command does not take (another
// command's, or none at all). Empty when the command line is fine so far.
std::string command_line_refusal(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> commands;
  // The filter that accepts everything matters: without one CLI11 returns the subcommands already
  // parsed, and there are none before the parse.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    commands.push_back(sub->get_name());
  const std::string list = "the commands: " + joined(commands);
  if (argc < 2) return "no command given (" + list + "; soillab --help says more)";
  const std::string first = argv[1];
  // A first word with a dash, such as --help or --version, belongs to the program itself and is
  // left to the parser.
  if (first.rfind('-', 0) == 0) return "";
  const auto found = std::find(commands.begin(), commands.end(), first);
  if (found == commands.end())
    return "unknown command '" + printable(first) + "'" + did_you_mean(first, commands) + " (" + list + ")";
  // get_subcommand throws for an unknown name, so it comes after the check above.
  const CLI::App* sub = app.get_subcommand(first);
  std::vector<std::string> own;
  // CLI11 lists long names without their dashes, hence the "--" put back. A positional argument
  // such as FILE has no long name and is skipped, and help is handled apart below.
  for (const CLI::Option* o : sub->get_options())
    if (!o->get_lnames().empty() && o->get_lnames().front() != "help") own.push_back("--" + o->get_lnames().front());
  // Starts at 2, behind the program's name and the command.
  for (int k = 2; k < argc; ++k) {
    std::string option = argv[k];
    // Only words that begin with two dashes are judged. A value such as -5 or a file name passes,
    // as does the bare -- that ends the options.
    if (option.rfind("--", 0) != 0 || option == "--") continue;
    // --p0=200 is cut to --p0. Without an equals sign find returns npos, and substr then keeps the
    // whole word.
    option = option.substr(0, option.find('='));
    if (option == "--help" || std::find(own.begin(), own.end(), option) != own.end()) continue;
    // Answered before the search below, which would only name the commands that do take --steps
    // and not say where run gets them.
    if (first == "run" && option == "--steps")
      return "run does not take --steps: the path file gives each stage its steps";
    // oedometer --gamma 0.1 finds shear here and is told that --gamma is an option of shear. Only
    // an option that no other command has gets a suggestion from the command's own.
    std::vector<std::string> takers;
    for (const std::string& other : commands)
      if (app.get_subcommand(other)->get_option_no_throw(option)) takers.push_back(other);
    if (!takers.empty()) return first + " does not take " + option + " (an option of " + joined(takers, " and ") + ")";
    return first + " has no option " + printable(option) + did_you_mean(option, own) + " (its options: " + joined(own) +
           ")";
  }
  return "";
}

// Declares all commands, parses and runs the one given. CLI11 holds references to the variables
// declared here, so they have to stay in this scope for the parse, and the command then reads them
// from it.
int run(int argc, char** argv) {
  CLI::App app{"soillab: laboratory tests on one material point, through a loaded soil-model library"};
  // Exactly one command must be given, on which the chain of branches below relies.
  app.require_subcommand(1);

  std::string info_lib;
  auto* info_cmd = app.add_subcommand(
      "info", "export set, models, parameters and units of a library; without --lib the libraries installed");
  info_cmd->add_option("--lib", info_lib, lib_help("deliverable to load"));

  // One object for each test command, so that two commands do not bind the same variable. usr gets
  // no --steps option, as its path file gives the steps.
  TestOptions tri, oed, iso, shr, usr;
  TriaxialOptions tri_own;
  auto* tri_cmd = app.add_subcommand("triaxial", "triaxial compression or extension");
  add_test_options(tri_cmd, tri);
  add_steps_option(tri_cmd, tri);
  add_triaxial_options(tri_cmd, tri_own);

  // With these defaults the sample is loaded to an axial strain of 0.1 and unloaded to 0.05; both
  // are strains from the start, not increments.
  std::string oed_p0 = "0", oed_strain = "0.1", oed_unload = "0.05";
  auto* oed_cmd = app.add_subcommand("oedometer", "one-dimensional loading and unloading");
  add_test_options(oed_cmd, oed);
  add_steps_option(oed_cmd, oed);
  oed_cmd->add_option("--p0", oed_p0, "initial isotropic stress, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();
  oed_cmd->add_option("--strain", oed_strain, "axial compressive strain at the end of loading")
      ->type_name("NUMBER")
      ->capture_default_str();
  oed_cmd->add_option("--unload-to", oed_unload, "axial compressive strain at the end of unloading")
      ->type_name("NUMBER")
      ->capture_default_str();

  std::string iso_p0 = "0", iso_p = "100";
  auto* iso_cmd = app.add_subcommand("isotropic", "isotropic compression to a mean stress");
  add_test_options(iso_cmd, iso);
  add_steps_option(iso_cmd, iso);
  iso_cmd->add_option("--p0", iso_p0, "initial isotropic stress, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();
  iso_cmd->add_option("--p", iso_p, "final mean stress, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();

  // The engineering strain is twice the tensor's shear component, so the default of 0.1 is a
  // tensor strain of 0.05.
  std::string shr_p0 = "100", shr_gamma = "0.1";
  auto* shr_cmd = app.add_subcommand("shear", "direct simple shear at constant vertical stress");
  add_test_options(shr_cmd, shr);
  add_steps_option(shr_cmd, shr);
  shr_cmd->add_option("--p0", shr_p0, "initial isotropic and constant vertical stress, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();
  shr_cmd->add_option("--gamma", shr_gamma, "final engineering shear strain gamma12")
      ->type_name("NUMBER")
      ->capture_default_str();

  std::string path_file;
  auto* run_cmd = app.add_subcommand("run", "a path of stages from a JSON file");
  add_test_options(run_cmd, usr);
  // A name without dashes makes the argument positional in CLI11; it is told by its place and not
  // by a word.
  run_cmd->add_option("FILE", path_file, "path file")->required();

  std::vector<std::string> verify_libs;
  std::string verify_log = "out";
  auto* verify_cmd = app.add_subcommand("verify", "standard set against closed forms, step size and rotated axes");
  verify_cmd->add_option("--lib", verify_libs, lib_help("deliverable(s) to check"))->required();
  verify_cmd->add_option("--log-dir", verify_log, "folder of the library's log")->capture_default_str();
  // An empty model means our two models, so the three parameter options below have a meaning only
  // beside --model.
  VerifyModel verify_model;
  verify_cmd->add_option("--model", verify_model.model,
                         "a model of the library, for the checks that hold for every model (default: our two)");
  verify_cmd->add_option("--set", verify_model.params.sets, "its parameter by catalogue name, NAME=VALUE (repeatable)");
  verify_cmd->add_option("--props", verify_model.params.props, "its parameters by position, comma-separated");
  verify_cmd->add_option("--params", verify_model.params.params_file, "its parameters from a file (a fit.json)");

  std::string replay_file, replay_lib, replay_log, replay_tol = "0";
  auto* replay_cmd = app.add_subcommand("replay", "make recorded calls through another build");
  replay_cmd->add_option("FILE", replay_file, "record file (--record)")->required();
  replay_cmd->add_option("--lib", replay_lib, lib_help("deliverable to load"))->required();
  replay_cmd->add_option("--log-dir", replay_log, "folder of the library's log (default: the record's folder)");
  replay_cmd->add_option("--tol", replay_tol, "relative difference to ignore")
      ->type_name("NUMBER")
      ->capture_default_str();

  FitCommand fit_command;
  // Kept as texts until fit is known to be the command. They are read inside the try below, where
  // a bad count becomes a message and a status.
  std::string starts_text = "8", threads_text = "0", seed_text = "1";
  auto* fit_cmd = app.add_subcommand("fit", "calibrate a model's free parameters to measured laboratory curves");
  fit_cmd->add_option("EXPERIMENT", fit_command.experiment, "experiment file (JSON): the tests and their data")
      ->required();
  fit_cmd->add_option("--lib", fit_command.test.lib, lib_help("deliverable to load (.so or .dll)"))->required();
  fit_cmd
      ->add_option("--model", fit_command.test.model,
                   "model number or catalogue name (DP or MC: ours, in a library without one)")
      ->required();
  fit_cmd->add_option("--unit", fit_command.test.unit,
                      "stress unit to label the outputs with (default: the catalogue's)");
  fit_cmd->add_option("--set", fit_command.test.sets, "a fixed parameter, NAME=VALUE (repeatable)");
  fit_cmd->add_option("--props", fit_command.test.props, "fixed parameters by position; leave a free one's cell empty");
  fit_cmd->add_option("--params", fit_command.test.params,
                      "fixed parameters from a file (a fit.json); --set and --free override it");
  fit_cmd->add_option("--free", fit_command.free, "a free parameter, NAME=LO:HI or NAME=LO:HI:START (repeatable)")
      ->required();
  fit_cmd->add_option("--starts", starts_text, "starts spread over the bounds")->capture_default_str();
  fit_cmd->add_option("--threads", threads_text, "threads for the starts (0: one per core)")->capture_default_str();
  fit_cmd->add_option("--seed", seed_text, "seed of the start design")->capture_default_str();
  fit_cmd->add_option("--out", fit_command.test.out, "output folder")->capture_default_str();
  fit_cmd->add_option("--log-dir", fit_command.test.log_dir,
                      "folder of the library's log (default: the output folder)");
  fit_cmd->add_option("--name", fit_command.test.name,
                      "file stem of every file of the fit: STEM.json, STEM_report.html (report.html for the default "
                      "fit), STEM_TEST.csv, the overlays");
  fit_cmd->add_flag("--no-plot", fit_command.no_plot, "write no overlay plots");
  fit_cmd->add_flag("--intervals", fit_command.intervals,
                    "also each free parameter's 95 % profile-likelihood interval (refits with it held)");

  std::string csv_a, csv_b, compare_tol = "1e-12";
  auto* compare_cmd = app.add_subcommand("compare", "compare two soillab CSVs column by column");
  compare_cmd->add_option("A", csv_a, "first CSV")->required();
  compare_cmd->add_option("B", csv_b, "second CSV")->required();
  compare_cmd->add_option("--tol", compare_tol, "largest relative difference allowed")
      ->type_name("NUMBER")
      ->capture_default_str();

  // Reused for its strings only: probe declares its options one by one, as several shared ones do
  // not apply to it.
  TestOptions probe_test;
  std::string probe_p0 = "100", probe_limit = "2", probe_threads = "0";
  bool probe_reentrant = false;
  auto* probe_cmd = app.add_subcommand("probe", "robustness campaign against a library, each case in a child process");
  probe_cmd->add_option("--lib", probe_test.lib, "library to probe (.so)")->required();
  probe_cmd->add_option("--model", probe_test.model, "model number or catalogue name")->required();
  probe_cmd->add_option("--set", probe_test.sets, "base parameter by catalogue name, NAME=VALUE (repeatable)");
  probe_cmd->add_option("--props", probe_test.props, "base parameters by position, comma-separated");
  probe_cmd->add_option("--params", probe_test.params, "base parameters from a file (a fit.json)");
  probe_cmd->add_option("--p0", probe_p0, "isotropic start, compression positive")->capture_default_str();
  probe_cmd->add_option("--time-limit", probe_limit, "seconds a case may take before it counts as a hang")
      ->capture_default_str();
  probe_cmd->add_option("--threads", probe_threads, "also call from N threads at once against the serial results")
      ->capture_default_str();
  probe_cmd->add_flag("--reentrant", probe_reentrant,
                      "the library is meant to be reentrant: --threads differences are findings");
  probe_cmd->add_option("--out", probe_test.out, "output folder (probe.json)")->capture_default_str();
  probe_cmd->add_option("--log-dir", probe_test.log_dir, "folder of the library's log (default: the output folder)");

  TestOptions tan;
  TriaxialOptions tan_triaxial;
  // The number is written as text so that the default and a typed tolerance are read in the same
  // way.
  std::string tan_path, tan_tol = shortest_real(kDefaultTangentTolerance);
  auto* tan_cmd = app.add_subcommand(
      "tangent", "the model's matrix against a central difference of TaskStress, step by step (a triaxial or --path)");
  // false leaves out the sheet, the renames, --every and --no-plot, which belong to a test's CSV
  // and plots.
  add_test_options(tan_cmd, tan, false);
  add_steps_option(tan_cmd, tan);
  add_triaxial_options(tan_cmd, tan_triaxial);
  tan_cmd->add_option("--path", tan_path, "a path file to run instead of the triaxial test")->type_name("FILE");
  tan_cmd->add_option("--tol", tan_tol, "largest difference a claimed tangent may have, of the largest entry")
      ->type_name("NUMBER")
      ->capture_default_str();

  // Looks at the words before the parser does, to give a fuller message. It searches the options
  // declared so far, so every command has to be declared above this line.
  if (const std::string refused = command_line_refusal(app, argc, argv); !refused.empty()) {
    std::cerr << "soillab: " << refused << std::endl;
    return kExitBadInput;
  }
  app.set_version_flag("--version", std::string("soillab ") + SOILLAB_VERSION);
  // CLI11 reports a request for help or the version by throwing. Those types derive from
  // ParseError, so they must be caught before it, or asking for help would end as bad input.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A real parse error gets our own status instead of CLI11's code, the same one as any other
    // bad input.
    std::cerr << "soillab: " << e.what() << std::endl;
    return kExitBadInput;
  }

  const std::string line = command_line(argc, argv);
  try {
    // A bare name found among the installed libraries becomes that file's path.
    auto locate = [](std::string& lib) {
      // The loop below passes the variables of all these commands though only one command was
      // given, so the others arrive empty and are left alone.
      if (lib.empty()) return;
      const std::string file = locate_library(lib);
      if (file != lib) std::cerr << "soillab: note: --lib " << lib << ": loading " << file << std::endl;
      lib = file;
    };
    // probe is missing from this list because it loads the library by the path given. verify has a
    // vector of names and so its own loop.
    for (std::string* lib :
         {&tri.lib, &oed.lib, &iso.lib, &shr.lib, &usr.lib, &tan.lib, &fit_command.test.lib, &info_lib, &replay_lib})
      locate(*lib);
    for (std::string& lib : verify_libs) locate(lib);
    // An App converts to true when it was given on the command line. One command is required, so
    // one of these branches is taken, and each of them returns.
    if (*info_cmd) return info(info_lib);
    auto number = [](const std::string& text, const char* option) { return parse_decimal(text, option); };
    if (*tri_cmd) {
      // options starts empty. The callback fills it through the reference when run_test builds the
      // path, and run_test sees the result because it holds the same object.
      TestCommand c{"triaxial", {}, line, ""};
      return run_test(
          tri, [&] { return triaxial_from(tri_own, tri.steps, c.options); }, c);
    }
    if (*oed_cmd) {
      TestCommand c{"oedometer", {}, line, ""};
      return run_test(
          oed,
          [&] {
            Path p = oedometer_path(number(oed_p0, "--p0"), number(oed_strain, "--strain"),
                                    number(oed_unload, "--unload-to"), parse_steps(oed.steps));
            // The texts are read a second time to give the metadata numbers. The steps of stage 0
            // stand for both stages, as --steps is a count per stage.
            c.options = {{"p0", p.p0},
                         {"strain", number(oed_strain, "--strain")},
                         {"unload_to", number(oed_unload, "--unload-to")},
                         {"steps", p.stages[0].steps}};
            return p;
          },
          c);
    }
    if (*iso_cmd) {
      TestCommand c{"isotropic", {}, line, ""};
      return run_test(
          iso,
          [&] {
            // Built from the two mean stresses: the defaults compress the sample from 0 to 100.
            Path p = isotropic_path(number(iso_p0, "--p0"), number(iso_p, "--p"), parse_steps(iso.steps));
            c.options = {{"p0", p.p0}, {"p", number(iso_p, "--p")}, {"steps", p.stages[0].steps}};
            return p;
          },
          c);
    }
    if (*shr_cmd) {
      TestCommand c{"shear", {}, line, ""};
      return run_test(
          shr,
          [&] {
            Path p = shear_path(number(shr_p0, "--p0"), number(shr_gamma, "--gamma"), parse_steps(shr.steps));
            c.options = {{"p0", p.p0}, {"gamma", number(shr_gamma, "--gamma")}, {"steps", p.stages[0].steps}};
            return p;
          },
          c);
    }
    if (*run_cmd) {
      // The path file is named twice: once as an option for the metadata and once as an input,
      // which run_test lists and refuses to overwrite.
      TestCommand c{"run", {{"path_file", path_file}}, line, path_file};
      return run_test(
          usr, [&] { return read_path_file(path_file); }, c);
    }
    if (*tan_cmd) {
      const double tolerance = number(tan_tol, "--tol");
      // The negated comparison also refuses a NaN, which would make tolerance < 0.0 false and slip
      // through; 0 passes.
      if (!(tolerance >= 0.0)) throw InputError("--tol must be a relative difference of 0 or more");
      // The names repeat those declared by add_steps_option and add_triaxial_options. An option
      // added there and not here would be accepted beside --path and have no effect. Only typed
      // options are counted, not defaults.
      if (!tan_path.empty())
        for (const char* option :
             {"--steps", "--p0", "--strain", "--extension", "--undrained", "--constant-p", "--path-slope"})
          if (tan_cmd->count(option) > 0)
            throw InputError(std::string("--path runs the path file's stages: give ") + option +
                             " to the triaxial test, without --path");
      // triaxial_from needs somewhere to put its metadata; the tangent check does not read it.
      nlohmann::ordered_json unused;
      TangentInput input;
      input.lib = tan.lib;
      input.model = tan.model;
      // Filled by position: sets, props, parameter file. The last two are both text, so their
      // order is not checked by the compiler.
      input.params = ParameterInput{tan.sets, tan.props, tan.params};
      input.unit = tan.unit;
      input.out = tan.out;
      input.log_dir = tan.log_dir;
      input.record = tan.record;
      input.name = tan.name;
      input.tolerance = tolerance;
      // The path is built only when tangent_command asks for it. The function refers to locals of
      // run, so it may be used only during this call.
      return tangent_command(
          input,
          [&] { return tan_path.empty() ? triaxial_from(tan_triaxial, tan.steps, unused) : read_path_file(tan_path); },
          std::cout, std::cerr);
    }
    if (*verify_cmd) {
      make_folder(verify_log);
      const bool parameters = !verify_model.params.sets.empty() || !verify_model.params.props.empty() ||
                              !verify_model.params.params_file.empty();
      // Parameters without a model would apply to nothing, as the default run uses its own, so
      // they are refused and not ignored.
      if (parameters && verify_model.model.empty())
        throw InputError(
            "verify takes parameters with --model only: without it, it checks our two models with their own");
      return verify(verify_libs, verify_log, verify_model, std::cout);
    }
    if (*fit_cmd) {
      // The counts are read before run_fit and so before the library is loaded. The lower bound of
      // 1 refuses a fit without a start.
      fit_command.starts = static_cast<int>(parse_count(starts_text, "--starts", 1, kMaxStarts));
      fit_command.threads = static_cast<unsigned>(parse_count(threads_text, "--threads", 0, 256));
      // The upper bound of 2^53 keeps the seed among the integers a double can hold exactly.
      fit_command.seed = static_cast<std::uint64_t>(parse_count(seed_text, "--seed", 0, 1LL << 53));
      return run_fit(fit_command, line);
    }
    // An empty replay_log is passed on as it is; the choice of the record's folder, promised by
    // the help, is replay's.
    if (*replay_cmd) return replay(replay_file, replay_lib, replay_log, number(replay_tol, "--tol"), std::cout);
    if (*probe_cmd) {
      Library library(probe_test.lib);
      ProbeOptions p;
      // As every other command: DP or MC names our model in a library without a catalogue.
      p.model = choose_model(library, probe_test.model);
      // Needs p.model from the line above it, since the parameters are assembled for one model of
      // the library.
      const ParameterSet set =
          assemble_parameters(library, p.model, ParameterInput{probe_test.sets, probe_test.props, probe_test.params});
      p.props = set.props;
      p.param_names = set.names;
      p.p0 = number(probe_p0, "--p0");
      p.time_limit = number(probe_limit, "--time-limit");
      // Refuses 0, negative numbers and, through the negation, NaN; with a limit of 0 no case
      // could finish in time.
      if (!(p.time_limit > 0.0)) throw InputError("--time-limit must be a positive number of seconds");
      // The bounds are applied before the cast, so a negative count cannot wrap round to a large
      // one.
      p.threads = static_cast<unsigned>(parse_count(probe_threads, "--threads", 0, 256));
      p.reentrant = probe_reentrant;
      p.out_dir = probe_test.out;
      p.log_dir = probe_test.log_dir.empty() ? probe_test.out : probe_test.log_dir;
      make_folder(p.log_dir);
      const ProbeResult result = run_probe(library, p);
      // The report goes to the screen first, so it is not lost if the JSON file cannot be written.
      print_probe(result, library, p, std::cout);
      std::cout << write_probe_json(result, library, p) << std::endl;
      // One finding is enough for the failed status, which keeps it apart from bad input for a
      // calling script.
      return result.findings() == 0 ? kExitOk : kExitFailed;
    }
    if (*compare_cmd) {
      catch_interrupts(); // a long CSV is read in pieces, an interrupt heard between them
      return compare_csv(csv_a, csv_b, number(compare_tol, "--tol"), std::cout);
    }
  } catch (const ReadInterrupted& e) {
    std::cerr << "soillab: " << e.what() << "; nothing was written" << std::endl;
    return interrupt_exit_status();
  } catch (const InputError& e) {
    // Catches what a command refuses, from a mistyped tolerance to an output that would replace an
    // input. The message goes to standard error, and the locals of the command have been taken
    // down by then.
    std::cerr << "soillab: " << e.what() << std::endl;
    return kExitBadInput;
  } catch (const ModelAbort& e) {
    // Has a status of its own, so that a script can tell it from bad input and from a failed
    // check.
    std::cerr << "soillab: " << e.what() << std::endl;
    return kExitAborted;
  }
  // Only satisfies the compiler in practice: one command is required and every command declared
  // above has a branch that returns.
  return kExitBadInput;
}

} // namespace

// The last net: a std::exception that run does not handle, such as one thrown while the options
// are declared, ends in a message and a status and not in a terminated program.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "soillab: " << e.what() << std::endl;
    return soillab::kExitBadInput;
  }
}
