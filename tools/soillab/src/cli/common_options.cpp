// The options the commands share, and the declaring and reading of a
// standard test's own options from the table of test options.
#include "cli/common_options.h"

#include <iostream>

#include "core/library_folder.h"
#include "core/standard_tests.h"
#include "base/numbers.h"

namespace soillab {

// Binds command-line options to text held by the caller, then turns that text into typed values or
// metadata. CLI11 keeps references to the bound strings and fills them during the parse, so a
// TestOptions or StandardTestTexts must stay alive at one address from declaration until its
// command has run. A test's own options come from test_table: add_standard_test_options makes one
// map entry per option, and read_standard_test later looks the same entries up by name. The
// reading therefore needs the object that the declaring filled, after the parse.
void add_test_options(CLI::App* app, TestOptions& o, bool measured_and_plots) {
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
  // Without the measured sheet and plots neither --every nor --no-plot is declared, so o.every
  // stays "1" unless the caller binds an option to it. The envelope command declares its own
  // --no-plot for this reason.
  if (!measured_and_plots) return;
  app->add_option("--every", o.every, "write every Nth step to the CSV (row 0 and the last always)")
      ->type_name("COUNT")
      ->capture_default_str();
  app->add_flag("--no-plot", o.no_plot, "write the CSV, the metadata and the gnuplot script, but render no plot");
}

nlohmann::ordered_json shared_options(const TestOptions& o, int every) {
  nlohmann::ordered_json j;
  // A default-constructed json value is null, so an option left empty appears in the metadata as
  // null and not as "".
  auto text_or_null = [](const std::string& t) {
    return t.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(t);
  };
  j["set"] = o.sets;
  j["props"] = text_or_null(o.props);
  j["params"] = text_or_null(o.params);
  j["data"] = text_or_null(o.data);
  j["rename"] = o.renames;
  j["out"] = o.out;
  // Records the folder that takes effect: with --out results and no --log-dir, log_dir is written
  // as "results".
  j["log_dir"] = o.log_dir.empty() ? o.out : o.log_dir;
  j["name"] = text_or_null(o.name);
  j["record"] = text_or_null(o.record);
  // Takes the count already parsed by the caller, so the metadata holds a number where o.every
  // holds text.
  j["every"] = every;
  j["no_plot"] = o.no_plot;
  j["unit"] = text_or_null(o.unit);
  return j;
}

void add_standard_test_options(CLI::App* app, TestKind kind, StandardTestTexts& texts) {
  // Kept so that read_standard_test picks the same table as the declaration.
  texts.kind = kind;
  const TestTable* table = test_table(kind);
  const std::vector<TestOption> none;
  // One pass over the table per kind of option gives the order of the help, while options of one
  // kind keep their table order. A table listing a Real, a Flag and a Count is declared Count,
  // Flag, Real.
  for (const OptionKind group : {OptionKind::Count, OptionKind::Flag, OptionKind::OptionalReal, OptionKind::Real})
    for (const TestOption& option : table ? table->options : none) {
      if (option.kind != group) continue;
      const std::string name = command_line_option(option.name);
      if (group == OptionKind::Flag) {
        app->add_flag(name, texts.flags[option.name], option.help);
        continue;
      }
      // The reference stays valid while later options add entries, because std::map does not move
      // its elements on insertion. CLI11 relies on that, as it writes here during the parse.
      std::string& text = texts.texts[option.name];
      // Must come before capture_default_str, which takes the string's current value as the
      // default shown in the help.
      text = option.default_text;
      CLI::Option* declared = app->add_option(name, text, option.help)->type_name(option.value_name);
      if (group != OptionKind::OptionalReal) declared->capture_default_str();
    }
  // Left empty until given: a strategy given, even the default, is counted in the CSV.
  for (const TestOption& option : host_options())
    app->add_option(command_line_option(option.name), texts.texts[option.name],
                    std::string(option.help) + " (default " + option.default_text + ")")
        ->type_name(option.value_name);
}

TestValues read_standard_test(const StandardTestTexts& texts) {
  // Host options left empty keep what default_values gives for this kind.
  TestValues values = default_values(texts.kind);
  for (const TestOption& option : host_options()) {
    const std::string& text = texts.texts.at(option.name);
    if (!text.empty()) set_host_option(values, option.name, text, command_line_option);
  }
  const TestTable* table = test_table(texts.kind);
  // A kind without a table has host options only, so the values are complete here.
  if (!table) return values;
  for (const TestOption& option : table->options) {
    const std::string name = option.name;
    if (option.kind == OptionKind::Flag) {
      *values.flag(name) = texts.flags.at(name);
      continue;
    }
    // at() throws if the option was never declared on this object. Count and OptionalReal write to
    // the fixed fields steps and path_slope whatever the option's name, so a table can hold only
    // one of each: a second would overwrite the first. An empty optional number becomes nullopt,
    // not zero.
    const std::string& text = texts.texts.at(name);
    if (option.kind == OptionKind::Count)
      values.steps = parse_steps(text);
    else if (option.kind == OptionKind::OptionalReal)
      values.path_slope = text.empty() ? std::nullopt : std::optional<double>(parse_decimal(text, "--path-slope"));
    else
      *values.real(name) = parse_decimal(text, command_line_option(name));
  }
  return values;
}

std::string lib_help(const std::string& what) {
  return what + "; a name without a folder is looked for in " + library_search_places();
}

void locate_library_option(std::string& lib) {
  // An empty name is left empty, which the info command needs to tell that --lib was not given.
  if (lib.empty()) return;
  const std::string file = locate_library(lib);
  // Goes to standard error, so the results on standard output are unaffected, and appears only
  // when the search changed the name.
  if (file != lib) std::cerr << "soillab: note: --lib " << lib << ": loading " << file << std::endl;
  lib = file;
}

void warn(const std::string& text) { std::cerr << "soillab: warning: " << text << std::endl; }

} // namespace soillab
