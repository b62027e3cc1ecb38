// The fit command: a model's free parameters calibrated to the measured
// curves of an experiment file; fit.json, the report and the overlays.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "jobs/run_fit.h"

namespace soillab {
namespace {

// A fit's options beyond the parameters, as typed.
struct FitCommand {
  std::string experiment;
  TestOptions test;
  std::vector<std::string> free;
  // Separate from test.no_plot, which this command neither binds nor reads: the --no-plot declared
  // below sets this one.
  bool no_plot = false;
  bool intervals = false;
  // Kept as typed and turned into numbers by fit_request, which checks their ranges.
  std::string starts_text = "8", threads_text = "0", seed_text = "1";
};

// Converts the typed options into the request without touching the library. The number readers
// check their ranges here, so run_fit_command gets past this call only with counts that are in
// range.
FitRequest fit_request(const FitCommand& f, const std::string& line) {
  const TestOptions& o = f.test;
  FitRequest request;
  request.lib = o.lib;
  request.model = o.model;
  // The three sources of fixed parameters travel together, unmerged; the free ones go separately
  // in request.free.
  request.fixed = ParameterInput{o.sets, o.props, o.params};
  request.free = f.free;
  request.experiment_file = f.experiment;
  request.starts = static_cast<int>(parse_count(f.starts_text, "--starts", kMinStarts, kMaxStarts));
  // Zero is a valid entry and asks for one thread per core. The upper limit of 256 keeps the cast
  // to unsigned lossless.
  request.threads = static_cast<unsigned>(parse_count(f.threads_text, "--threads", 0, 256));
  // The limit is 2^53 = 9007199254740992. Whole numbers up to it are exact in a double, while
  // 9007199254740993 is not, so a seed within the range survives being read back as a double.
  request.seed = static_cast<std::uint64_t>(parse_count(f.seed_text, "--seed", 0, 1LL << 53));
  request.intervals = f.intervals;
  request.unit = o.unit;
  request.out_dir = o.out;
  request.log_dir = o.log_dir;
  // The stem is settled here, so the request carries the default name when --name is absent or
  // empty.
  request.stem = o.name.empty() ? kDefaultFitStem : o.name;
  request.plots = !f.no_plot;
  request.command_line = line;
  // Notes go to standard error as they arrive, apart from the summary that run_fit_command prints
  // to standard output.
  request.note = [](const std::string& note) { std::cerr << "soillab: note: " << note << std::endl; };
  return request;
}

// Reads the options before the interrupt handling is set up, then runs the fit and maps its
// outcome to an exit status.
int run_fit_command(const FitCommand& f, const std::string& line) {
  const FitRequest request = fit_request(f, line);
  // An interrupt ends the fit within a few evaluations, writing nothing.
  catch_interrupts();
  const FitOutcome outcome = run_fit(request);
  // Printed before convergence is checked, so a fit that stopped early still shows its summary and
  // files. The exit status tells a script the difference.
  std::cout << outcome.summary << outcome.files << std::endl;
  if (!outcome.result.converged) {
    std::cerr << "soillab: the fit did not converge: " << outcome.result.stopped << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

} // namespace

void add_fit_command(CLI::App& app, Commands& commands) {
  auto f = std::make_shared<FitCommand>();
  // Refers into the object owned by f, so the options bound through it remain valid as long as the
  // callback holds f.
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
  // Required, so the parser refuses a fit with nothing to vary before the callback is reached.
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
                        // Runs before fit_request copies the library name, so the request and the
                        // run use the located file.
                        locate_library_option(f->test.lib);
                        return run_fit_command(*f, line);
                      }});
}

} // namespace soillab
