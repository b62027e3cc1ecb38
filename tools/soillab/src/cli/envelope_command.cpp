// The envelope command: a model's response envelopes from one state.
#include <iostream>
#include <memory>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "jobs/run_envelope.h"

namespace soillab {

// Declares the envelope subcommand and queues a callback that turns its parsed text into an
// EnvelopeRequest for run_envelope. Parsing only fills the strings; numbers are read and checked
// when the callback runs, so a malformed one is reported before any library work starts. The
// callback then prints the outcome, or reports that the path to the starting state failed.
void add_envelope_command(CLI::App& app, Commands& commands) {
  struct EnvelopeCommand {
    TestOptions test;
    StandardTestTexts host;
    std::string p0 = "100", path, plane = "rendulic", directions = "16", strain_size = "1e-4", stress_size = "1";
  };
  // Shared with the callback below, which keeps the strings bound to the parser alive after this
  // function returns.
  auto c = std::make_shared<EnvelopeCommand>();
  auto* cmd =
      app.add_subcommand("envelope", "response envelopes: strain and stress increments of one size in N directions");
  // The false leaves out --data, --rename, --every and --no-plot; the last is declared again on
  // the next line because an envelope does draw plots.
  add_test_options(cmd, c->test, false);
  cmd->add_flag("--no-plot", c->test.no_plot, "write the CSV, the metadata and the gnuplot script, but render no plot");
  // Declared for the host options: the callback takes only the host part of what
  // read_standard_test returns.
  add_standard_test_options(cmd, TestKind::PathFile, c->host);
  cmd->add_option("--p0", c->p0, "isotropic effective stress of the start, compression positive")
      ->type_name("NUMBER")
      ->capture_default_str();
  cmd->add_option("--path", c->path, "a path file whose end is the start instead of p0")->type_name("FILE");
  cmd->add_option("--plane", c->plane, "rendulic (an axisymmetric start), or two components, e.g. 11,22")
      ->type_name("PLANE")
      ->capture_default_str();
  cmd->add_option("--directions", c->directions, "directions in the plane, 2 to 3600")
      ->type_name("COUNT")
      ->capture_default_str();
  cmd->add_option("--strain-size", c->strain_size, "size of each strain increment in the plane")
      ->type_name("NUMBER")
      ->capture_default_str();
  cmd->add_option("--stress-size", c->stress_size, "size of each stress increment in the plane, in the stress unit")
      ->type_name("NUMBER")
      ->capture_default_str();
  commands.push_back({cmd, [c, cmd](const std::string& line) {
                        TestOptions& t = c->test;
                        // Has to run before the request copies t.lib, since it replaces the name
                        // in place.
                        locate_library_option(t.lib);
                        // The text of p0 cannot show whether it was typed, as it starts at "100".
                        // Counting the option's occurrences can, so even an explicit --p0 100 is
                        // refused together with --path.
                        if (!c->path.empty() && cmd->count("--p0") > 0)
                          throw InputError("--path starts from the end of the path file: give --p0 without --path");
                        EnvelopeRequest request;
                        request.lib = t.lib;
                        request.model = t.model;
                        request.params = ParameterInput{t.sets, t.props, t.params};
                        request.p0 = parse_decimal(c->p0, "--p0");
                        request.path_file = c->path;
                        request.plane = c->plane;
                        // The range is checked before the cast, so the value fits an int.
                        request.directions = static_cast<int>(parse_count(c->directions, "--directions", 2, 3600));
                        request.strain_size = parse_decimal(c->strain_size, "--strain-size");
                        request.stress_size = parse_decimal(c->stress_size, "--stress-size");
                        request.host = read_standard_test(c->host).host;
                        request.unit = t.unit;
                        request.out_dir = t.out;
                        request.log_dir = t.log_dir;
                        request.name = t.name;
                        request.record = t.record;
                        request.plots = !t.no_plot;
                        request.command_line = line;
                        // Called once the options are read and before the long work, as in the
                        // other commands that compute.
                        catch_interrupts();
                        const EnvelopeOutcome outcome = run_envelope(request);
                        // A failure here belongs to the path leading to the start, so there is no
                        // state to probe from and nothing is printed to standard output.
                        if (outcome.failure) {
                          std::cerr << "soillab: the path to the envelope's start failed: "
                                    << outcome.failure->message() << "; no probe was made" << std::endl;
                          return kExitFailed;
                        }
                        std::cout << outcome.printed;
                        return kExitOk;
                      }});
}

} // namespace soillab
