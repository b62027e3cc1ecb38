// soillab: laboratory tests on one material point, through the very library
// a host loads. main() and the dispatch: each command's options and work are
// in its own unit (commands.h); the ways a command ends early are mapped to
// exit statuses by jobs/outcome.h.
#include <algorithm>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "check/probe_windows.h"
#include "cli/commands.h"
#include "base/errors.h"
#include "base/library_call.h"
#include "base/working_folder.h"
#include "core/suggest.h"
#include "jobs/outcome.h"

namespace {

using namespace soillab;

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

int run(int argc, char** argv) {
#if defined(_WIN32)
  // A probe case's own process: not a command a user gives.
  if (argc > 1 && std::string(argv[1]) == probing::kProbeCaseArgument)
    probing::probe_case_main(std::vector<std::string>(argv + 2, argv + argc));
#endif
  CLI::App app{"soillab: laboratory tests on one material point, through a loaded soil-model library"};
  app.require_subcommand(1);
  Commands commands;
  add_info_command(app, commands);
  add_test_commands(app, commands);
  add_verify_command(app, commands);
  add_replay_command(app, commands);
  add_fit_command(app, commands);
  add_compare_command(app, commands);
  add_probe_command(app, commands);
  add_tangent_command(app, commands);
  add_check_command(app, commands);
  add_envelope_command(app, commands);

  if (const std::string refused = command_line_refusal(app, argc, argv); !refused.empty()) {
    std::cerr << "soillab: " << refused << std::endl;
    return kExitBadInput;
  }
  app.set_version_flag("--version", std::string("soillab ") + SOILLAB_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "soillab: " << e.what() << std::endl;
    return kExitBadInput;
  }
  const std::string line = command_line(argc, argv);
  for (const Command& command : commands)
    if (*command.app) return command.run(line);
  return kExitBadInput;
}

// The line a command that ended by an exception leaves on standard error,
// and its exit status.
int report_ending(const std::exception_ptr& thrown) {
  std::cerr << "soillab: " << ending_line(thrown) << std::endl;
  return exit_status(outcome_of(thrown));
}

} // namespace

int main(int argc, char** argv) {
  guard_library_calls();
  hold_working_folder();
  try {
    return run(argc, argv);
  } catch (...) {
    return report_ending(std::current_exception());
  }
}
