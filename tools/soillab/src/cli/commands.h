// The commands of the command line, each declared by its own unit: its
// options on the parser, and what it does once they are parsed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace soillab {

struct Command {
  CLI::App* app;                                           // the subcommand, to see whether it was given
  std::function<int(const std::string& command_line)> run; // its exit status; the command line as typed
};
using Commands = std::vector<Command>;

// In the order soillab --help lists them.
void add_info_command(CLI::App& app, Commands& commands);
void add_test_commands(CLI::App& app, Commands& commands); // triaxial, oedometer, isotropic, shear, run
void add_verify_command(CLI::App& app, Commands& commands);
void add_replay_command(CLI::App& app, Commands& commands);
void add_fit_command(CLI::App& app, Commands& commands);
void add_compare_command(CLI::App& app, Commands& commands);
void add_probe_command(CLI::App& app, Commands& commands);
void add_tangent_command(CLI::App& app, Commands& commands);
void add_check_command(CLI::App& app, Commands& commands);
void add_envelope_command(CLI::App& app, Commands& commands);

} // namespace soillab
