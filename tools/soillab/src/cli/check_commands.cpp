// The commands that check a library rather than run a test of a material:
// verify, replay, compare, probe and tangent.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "core/record.h"
#include "io/compare.h"
#include "jobs/run_checks.h"

namespace soillab {
namespace {

// The exit status of a check, after the line that says why it did not pass.
int exit_status(const CheckOutcome& outcome) {
  // Output order: the list of written files goes to stdout before the complaint goes to stderr, so
  // a check that failed still names what it wrote. Either line is left out when its text is empty.
  if (!outcome.files.empty()) std::cout << outcome.files << std::endl;
  if (!outcome.complaint.empty()) std::cerr << "soillab: " << outcome.complaint << std::endl;
  // The order of these tests sets the precedence. An interrupted run returns the interrupt's
  // status even if `passed` or `library_fault` is also set, and a library fault outranks `passed`,
  // so a run cut short can't come back as `kExitOk`.
  if (outcome.interrupted) return interrupt_exit_status();
  if (outcome.library_fault) return kExitLibraryFault;
  return outcome.passed ? kExitOk : kExitFailed;
}

// The triaxial test's options typed on the command line: beside a path
// file, the job refuses them.
std::vector<std::string> triaxial_options_given(const CLI::App& command) {
  std::vector<std::string> given;
  // Goes through the triaxial table rather than a list kept here, so an option added to the table
  // is picked up too. `count` sees what was typed, not default values. CLI11 throws for a name the
  // command never registered, so the command must have been through `add_standard_test_options`
  // for the triaxial test. The names collected are the table's own, not their command-line
  // spelling.
  for (const TestOption& option : test_table(TestKind::Triaxial)->options)
    if (command.count(command_line_option(option.name)) > 0) given.emplace_back(option.name);
  return given;
}

// The tangent's own options, as both tangent and check read them.
void read_tangent_options(TangentRequest& request, const CLI::App& command, const std::string& tol,
                          const std::string& path, const StandardTestTexts& triaxial, const TestOptions& test) {
  // Library, model, parameters and folders are not set here: tangent puts them on this same
  // request, check on the outer one that holds it.
  request.tolerance = parse_decimal(tol, "--tol");
  request.path_file = path;
  request.triaxial_given = triaxial_options_given(command);
  request.spelling = command_line_option;
  request.unit = test.unit;
  request.record = test.record;
  request.name = test.name;
  // A path file's stages take no triaxial options: the job refuses any given.
  if (path.empty()) request.triaxial = read_standard_test(triaxial);
}

} // namespace

// Like the other functions below, this one only registers: it declares the options and queues a
// callback beside the subcommand. The callback runs after parsing, turns the filled fields into a
// request, hands it to the job and returns the exit status.
void add_verify_command(CLI::App& app, Commands& commands) {
  struct VerifyCommand {
    std::vector<std::string> libs;
    std::string out = "out", log;
    std::string model;
    ParameterInput params;
  };
  // The options are bound to these fields by reference and are filled in after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then, so a local
  // struct would not do.
  auto v = std::make_shared<VerifyCommand>();
  auto* verify_cmd = app.add_subcommand("verify", "standard set against closed forms, step size and rotated axes");
  verify_cmd->add_option("--lib", v->libs, lib_help("deliverable(s) to check"))->required();
  verify_cmd->add_option("--out", v->out, "output folder (verify.json)")->capture_default_str();
  // The field stays empty unless the option is typed and is passed on that way; the fallback named
  // in the help is not applied here.
  verify_cmd->add_option("--log-dir", v->log, "folder of the library's log (default: the output folder)");
  verify_cmd->add_option("--model", v->model,
                         "a model of the library, for the checks that hold for every model (default: our two)");
  verify_cmd->add_option("--set", v->params.sets, "its parameter by catalogue name, NAME=VALUE (repeatable)");
  verify_cmd->add_option("--props", v->params.props, "its parameters by position, comma-separated");
  verify_cmd->add_option("--params", v->params.params_file, "its parameters from a file (a fit.json)");
  commands.push_back({verify_cmd, [v](const std::string&) {
                        // Taken by reference and done before the copy into the request, so that
                        // any change made to a path reaches the job.
                        for (std::string& lib : v->libs) locate_library_option(lib);
                        VerifyRequest request;
                        request.libs = v->libs;
                        request.out_dir = v->out;
                        request.log_dir = v->log;
                        request.model = v->model;
                        request.params = v->params;
                        return exit_status(run_verify(request, std::cout));
                      }});
}

void add_replay_command(CLI::App& app, Commands& commands) {
  struct ReplayCommand {
    // The tolerance is kept as text and converted only in the callback. With the default of 0 no
    // relative difference is ignored.
    std::string file, lib, log, tol = "0";
  };
  auto r = std::make_shared<ReplayCommand>();
  auto* replay_cmd = app.add_subcommand("replay", "make recorded calls through another build");
  replay_cmd->add_option("FILE", r->file, "record file (--record)")->required();
  replay_cmd->add_option("--lib", r->lib, lib_help("deliverable to load"))->required();
  replay_cmd->add_option("--log-dir", r->log, "folder of the library's log (default: the record's folder)");
  // The field is a string, which CLI11 would show as TEXT in the help; the type name says that a
  // number is expected.
  replay_cmd->add_option("--tol", r->tol, "relative difference to ignore")->type_name("NUMBER")->capture_default_str();
  commands.push_back({replay_cmd, [r](const std::string&) {
                        locate_library_option(r->lib);
                        // The job returns the exit status itself, so this does not pass through
                        // `exit_status`; the same holds for compare.
                        return replay(r->file, r->lib, r->log, parse_decimal(r->tol, "--tol"), std::cout);
                      }});
}

void add_compare_command(CLI::App& app, Commands& commands) {
  struct CompareCommand {
    // Held as text, so the help shows the default as written, 1e-12. Being relative, it allows a
    // difference of about 1e-10 between values near 100.
    std::string a, b, tol = "1e-12";
  };
  auto c = std::make_shared<CompareCommand>();
  auto* compare_cmd = app.add_subcommand("compare", "compare two soillab CSVs column by column");
  compare_cmd->add_option("A", c->a, "first CSV")->required();
  compare_cmd->add_option("B", c->b, "second CSV")->required();
  compare_cmd->add_option("--tol", c->tol, "largest relative difference allowed")
      ->type_name("NUMBER")
      ->capture_default_str();
  commands.push_back({compare_cmd, [c](const std::string&) {
                        catch_interrupts(); // a long CSV is read in pieces, an interrupt heard between them
                        return compare_csv(c->a, c->b, parse_decimal(c->tol, "--tol"), std::cout);
                      }});
}

void add_probe_command(CLI::App& app, Commands& commands) {
  struct ProbeCommand {
    // Only some of these fields get an option below. The unit, record and name fields are neither
    // offered by this command nor read in its callback.
    TestOptions test;
    std::string p0 = "100", limit = "2", threads = "0";
    bool reentrant = false;
  };
  auto c = std::make_shared<ProbeCommand>();
  // A shorthand for the registrations only. It refers into the shared struct, so the options bound
  // through it stay valid after the return; the callback goes through `c` instead.
  TestOptions& probe_test = c->test;
  auto* probe_cmd = app.add_subcommand("probe", "robustness campaign against a library, each case in a child process");
  probe_cmd->add_option("--lib", probe_test.lib, lib_help("library to probe (.so or .dll)"))->required();
  probe_cmd->add_option("--model", probe_test.model, "model number or catalogue name")->required();
  probe_cmd->add_option("--set", probe_test.sets, "base parameter by catalogue name, NAME=VALUE (repeatable)");
  probe_cmd->add_option("--props", probe_test.props, "base parameters by position, comma-separated");
  probe_cmd->add_option("--params", probe_test.params, "base parameters from a file (a fit.json)");
  probe_cmd->add_option("--p0", c->p0, "isotropic start, compression positive")->capture_default_str();
  probe_cmd->add_option("--time-limit", c->limit, "seconds a case may take before it counts as a hang")
      ->capture_default_str();
  probe_cmd->add_option("--threads", c->threads, "also call from N threads at once against the serial results")
      ->capture_default_str();
  probe_cmd->add_flag("--reentrant", c->reentrant,
                      "the library is meant to be reentrant: --threads differences are findings");
  probe_cmd->add_option("--out", probe_test.out, "output folder (probe.json)")->capture_default_str();
  probe_cmd->add_option("--log-dir", probe_test.log_dir, "folder of the library's log (default: the output folder)");
  commands.push_back({probe_cmd, [c](const std::string&) {
                        TestOptions& t = c->test;
                        locate_library_option(t.lib);
                        ProbeRequest request;
                        request.lib = t.lib;
                        request.model = t.model;
                        // Filled by position: sets, then the positional list, then the file. The
                        // order must follow the members of `ParameterInput`.
                        request.params = ParameterInput{t.sets, t.props, t.params};
                        request.p0 = parse_decimal(c->p0, "--p0");
                        request.time_limit = parse_decimal(c->limit, "--time-limit");
                        // The lower bound matters to the cast: a -1 let through would become
                        // 4294967295 as a 32-bit unsigned.
                        request.threads =
                            static_cast<unsigned>(parse_count(c->threads, "--threads", 0, kMaxProbeThreads));
                        request.reentrant = c->reentrant;
                        request.out_dir = t.out;
                        request.log_dir = t.log_dir;
                        request.spelling = command_line_option;
                        return exit_status(run_probe(request, std::cout));
                      }});
}

void add_tangent_command(CLI::App& app, Commands& commands) {
  struct TangentCommand {
    TestOptions test;
    StandardTestTexts triaxial;
    // The default text is made from the constant, so the help and the parsed value follow it when
    // it changes.
    std::string path, tol = shortest_real(kDefaultTangentTolerance);
  };
  auto c = std::make_shared<TangentCommand>();
  auto* tan_cmd = app.add_subcommand(
      "tangent", "the model's matrix against a central difference of TaskStress, step by step (a triaxial or --path)");
  add_test_options(tan_cmd, c->test, false);
  // Needed by the callback as well: `triaxial_options_given` asks this command about each triaxial
  // option by name.
  add_standard_test_options(tan_cmd, TestKind::Triaxial, c->triaxial);
  tan_cmd->add_option("--path", c->path, "a path file to run instead of the triaxial test")->type_name("FILE");
  tan_cmd->add_option("--tol", c->tol, "largest difference a claimed tangent may have, of the largest entry")
      ->type_name("NUMBER")
      ->capture_default_str();
  // The subcommand is captured too, because the bound fields alone can't tell a typed value from a
  // default. The parent app owns it, so the plain pointer holds as long as the app does.
  commands.push_back({tan_cmd, [c, tan_cmd](const std::string&) {
                        TestOptions& tan = c->test;
                        locate_library_option(tan.lib);
                        TangentRequest request;
                        // Tolerance and path are both strings and stand side by side; swapping
                        // them would still compile.
                        read_tangent_options(request, *tan_cmd, c->tol, c->path, c->triaxial, tan);
                        request.lib = tan.lib;
                        request.model = tan.model;
                        request.params = ParameterInput{tan.sets, tan.props, tan.params};
                        request.out_dir = tan.out;
                        request.log_dir = tan.log_dir;
                        catch_interrupts(true); // nothing to keep from a call that does not return
                        return exit_status(run_tangent(request, std::cout));
                      }});
}

void add_check_command(CLI::App& app, Commands& commands) {
  struct CheckCommand {
    TestOptions test;
    StandardTestTexts triaxial;
    // These defaults repeat those of tangent and probe. Change them in both places, or check will
    // no longer run the parts as the single commands do.
    std::string path, tol = shortest_real(kDefaultTangentTolerance), limit = "2", threads = "0";
    bool reentrant = false;
  };
  auto c = std::make_shared<CheckCommand>();
  auto* check_cmd = app.add_subcommand(
      "check", "verify, tangent and probe of one library and model in one run, with one summary and one exit status");
  add_test_options(check_cmd, c->test, false);
  add_standard_test_options(check_cmd, TestKind::Triaxial, c->triaxial);
  check_cmd->add_option("--path", c->path, "tangent: a path file to run instead of the triaxial test")
      ->type_name("FILE");
  check_cmd->add_option("--tol", c->tol, "tangent: largest difference a claimed tangent may have, of the largest entry")
      ->type_name("NUMBER")
      ->capture_default_str();
  check_cmd->add_option("--time-limit", c->limit, "probe: seconds a case may take before it counts as a hang")
      ->capture_default_str();
  check_cmd->add_option("--threads", c->threads, "probe: also call from N threads at once against the serial results")
      ->capture_default_str();
  check_cmd->add_flag("--reentrant", c->reentrant,
                      "probe: the library is meant to be reentrant: --threads differences are findings");
  commands.push_back({check_cmd, [c, check_cmd](const std::string&) {
                        TestOptions& t = c->test;
                        locate_library_option(t.lib);
                        // Library, model, parameters and folders are given once, on the outer
                        // request; the tangent and probe requests inside it receive only their own
                        // options here.
                        LibraryCheckRequest request;
                        request.lib = t.lib;
                        request.model = t.model;
                        request.params = ParameterInput{t.sets, t.props, t.params};
                        request.out_dir = t.out;
                        request.log_dir = t.log_dir;
                        TangentRequest& tangent = request.tangent;
                        read_tangent_options(tangent, *check_cmd, c->tol, c->path, c->triaxial, t);
                        ProbeRequest& probe = request.probe;
                        // This command has no separate option for the probe's start: it takes the
                        // triaxial test's p0, so the tangent options must be read first. With a
                        // path file those are not read, and the value is the one a fresh request
                        // holds.
                        probe.p0 = tangent.triaxial.p0;
                        probe.time_limit = parse_decimal(c->limit, "--time-limit");
                        probe.threads =
                            static_cast<unsigned>(parse_count(c->threads, "--threads", 0, kMaxProbeThreads));
                        probe.reentrant = c->reentrant;
                        probe.spelling = command_line_option;
                        catch_interrupts();
                        const LibraryCheckOutcome outcome = run_library_check(request, std::cout);
                        // This outcome has its own type and does not go through `exit_status`. An
                        // interrupt again comes before the verdict; otherwise the status is only
                        // passed or failed, with no separate one for a library fault.
                        if (outcome.interrupted) return interrupt_exit_status();
                        return outcome.passed ? kExitOk : kExitFailed;
                      }});
}

} // namespace soillab
