// The commands that run one test: the four standard tests and run (a path
// file). They read their options, set a measured sheet beside the run when
// one is given, and stream the rows to the CSV as they come.
#include <iostream>
#include <memory>
#include <utility>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "io/progress.h"
#include "jobs/lab_test.h"

namespace soillab {
namespace {

// The request of a test command: the shared options, the test's own read
// by make_request.
int run_test(const TestOptions& o, TestRequest& request) {
  // An interrupt from here on ends the test after the step in hand, with
  // its files in order and the library unloaded.
  catch_interrupts();
  request.every = static_cast<int>(parse_count(o.every, "--every", 1, kMaxEvery));
  request.lib = o.lib;
  request.model = o.model;
  request.params = ParameterInput{o.sets, o.props, o.params};
  request.spelling = command_line_option;
  request.unit = o.unit;
  request.name = o.name;
  request.out_dir = o.out;
  request.log_dir = o.log_dir;
  request.record = o.record;
  request.data = o.data;
  request.renames = o.renames;
  request.plots = !o.no_plot;
  const int every = request.every;
  request.add_face_options = [&o, every](nlohmann::ordered_json& options) { options.update(shared_options(o, every)); };
  TestJob job(request);
  const long long steps = job.total_steps();
  Progress progress(std::cerr, standard_error_is_terminal(), steps);
  TestSink sink;
  sink.row = [&](const Row& row) {
    progress.step(row.step, row.stage);
    return !stop_requested();
  };
  sink.warning = warn;
  sink.note = [](const std::string& note) { std::cerr << "soillab: note: " << note << std::endl; };
  // The progress line ends before the outputs' remarks.
  sink.ended = [&] { progress.finish(); };
  const TestOutcome end = job.run(sink);
  std::cout << end.printed << std::endl;
  if (end.failure) {
    std::cerr << "soillab: " << end.failure->message() << "; the " << end.rows - 1
              << " steps computed before it are kept in " << end.name << ".partial.csv" << std::endl;
    // A stress that is not a number is the library's failure, not the material's.
    return end.failure->non_finite ? kExitLibraryFault : kExitFailed;
  }
  if (end.stopped) {
    std::cerr << "soillab: interrupted (" << stop_signal_name() << ") after step " << end.last_step << " of " << steps
              << "; the steps computed are kept in " << end.name << ".partial.csv" << std::endl;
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
                          TestRequest request;
                          request.test = test;
                          request.command_line = line;
                          request.values = read_standard_test(command->own);
                          return run_test(command->shared, request);
                        }});
  }

  // The run command's options: a path file's test.
  struct PathFileCommand {
    TestOptions path_run;
    StandardTestTexts host; // the host's iteration, every test's
    std::string path_file;
  };
  auto command = std::make_shared<PathFileCommand>();
  CLI::App* run_cmd = app.add_subcommand("run", "a path of stages from a JSON file");
  add_test_options(run_cmd, command->path_run);
  add_standard_test_options(run_cmd, TestKind::PathFile, command->host);
  run_cmd->add_option("FILE", command->path_file, "path file")->required();
  commands.push_back({run_cmd, [command](const std::string& line) {
                        locate_library_option(command->path_run.lib);
                        TestRequest request;
                        request.test = "run";
                        request.command_line = line;
                        request.values = read_standard_test(command->host);
                        request.path_file = command->path_file;
                        return run_test(command->path_run, request);
                      }});
}

} // namespace soillab
