// The fit command: a model's free parameters calibrated to the measured
// curves of an experiment file; fit.json, the report and the overlays.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "core/library.h"
#include "core/parameters.h"
#include "core/suggest.h"
#include "fit/fit_files.h"
#include "fit/fit_report.h"
#include "base/atomic_file.h"
#include "io/file_names.h"
#include "base/numbers.h"
#include "io/test_outputs.h"
#include "jobs/run_fit.h"

namespace soillab {
namespace {

// A fit's options beyond the parameters.
struct FitCommand {
  std::string experiment;
  TestOptions test;
  std::vector<std::string> free;
  int starts = 8;
  unsigned threads = 0;
  std::uint64_t seed = 1;
  bool no_plot = false;
  bool intervals = false;
  std::string starts_text = "8", threads_text = "0", seed_text = "1"; // as typed
};

constexpr int kMaxStarts = 1000;

int run_fit(const FitCommand& f, const std::string& line) {
  // An interrupt ends the fit within a few evaluations, writing nothing.
  catch_interrupts();
  const TestOptions& o = f.test;
  checked_unit(o.unit);
  Library library(o.lib);
  const int model = choose_model(library, o.model);
  FitProblem problem = pose_fit(library, model, ParameterInput{o.sets, o.props, o.params}, f.free, o.unit,
                                o.log_dir.empty() ? o.out : o.log_dir);
  const std::string stem = o.name.empty() ? kDefaultFitStem : o.name;
  check_file_stem(stem);
  for (const std::string& dir : {o.out, problem.log_dir}) make_folder(dir);
  check_writable(o.out, fit_json_name(stem));
  read_fit_experiment(problem, [&](OurModel ours, const std::vector<ParamInfo>& state_vars) {
    return read_experiment(f.experiment, ours, state_vars);
  });
  for (const ExperimentTest& t : problem.experiment.tests)
    if (!t.data.ignored.empty())
      std::cerr << "soillab: note: " << t.data_file << ": columns not read: " << joined(t.data.ignored) << std::endl;

  FitContext context;
  context.command_line = line;
  context.out_dir = o.out;
  context.stem = stem;
  context.plots = !f.no_plot;
  check_fit_names_free(problem, context);

  FitOptions options;
  options.starts = f.starts;
  options.threads = f.threads;
  options.seed = f.seed;
  options.intervals = f.intervals;
  FitResult result;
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
  if (!result.converged) {
    std::cerr << "soillab: the fit did not converge: " << result.stopped << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

} // namespace

void add_fit_command(CLI::App& app, Commands& commands) {
  auto f = std::make_shared<FitCommand>();
  TestOptions& test = f->test;
  auto* fit_cmd = app.add_subcommand("fit", "calibrate a model's free parameters to measured laboratory curves");
  fit_cmd->add_option("EXPERIMENT", f->experiment, "experiment file (JSON): the tests and their data")->required();
  fit_cmd->add_option("--lib", test.lib, lib_help("deliverable to load (.so or .dll)"))->required();
  fit_cmd
      ->add_option("--model", test.model, "model number or catalogue name (DP or MC: ours, in a library without one)")
      ->required();
  fit_cmd->add_option("--unit", test.unit, "stress unit to label the outputs with (default: the catalogue's)");
  fit_cmd->add_option("--set", test.sets, "a fixed parameter, NAME=VALUE (repeatable)");
  fit_cmd->add_option("--props", test.props, "fixed parameters by position; leave a free one's cell empty");
  fit_cmd->add_option("--params", test.params,
                      "fixed parameters from a file (a fit.json); --set and --free override it");
  fit_cmd->add_option("--free", f->free, "a free parameter, NAME=LO:HI or NAME=LO:HI:START (repeatable)")->required();
  fit_cmd->add_option("--starts", f->starts_text, "starts spread over the bounds")->capture_default_str();
  fit_cmd->add_option("--threads", f->threads_text, "threads for the starts (0: one per core)")->capture_default_str();
  fit_cmd->add_option("--seed", f->seed_text, "seed of the start design")->capture_default_str();
  fit_cmd->add_option("--out", test.out, "output folder")->capture_default_str();
  fit_cmd->add_option("--log-dir", test.log_dir, "folder of the library's log (default: the output folder)");
  fit_cmd->add_option("--name", test.name,
                      "file stem of every file of the fit: STEM.json, STEM_report.html (report.html for the default "
                      "fit), STEM_TEST.csv, the overlays");
  fit_cmd->add_flag("--no-plot", f->no_plot, "write no overlay plots");
  fit_cmd->add_flag("--intervals", f->intervals,
                    "also each free parameter's 95 % profile-likelihood interval (refits with it held)");
  commands.push_back({fit_cmd, [f](const std::string& line) {
                        locate_library_option(f->test.lib);
                        f->starts = static_cast<int>(parse_count(f->starts_text, "--starts", 1, kMaxStarts));
                        f->threads = static_cast<unsigned>(parse_count(f->threads_text, "--threads", 0, 256));
                        f->seed = static_cast<std::uint64_t>(parse_count(f->seed_text, "--seed", 0, 1LL << 53));
                        return run_fit(*f, line);
                      }});
}

} // namespace soillab
