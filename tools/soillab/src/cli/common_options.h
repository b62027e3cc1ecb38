// The options the commands share: those of every test, a standard test's
// own from the table of test options, --lib's help and the finding of a
// bare library name among the installed ones.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "jobs/lab_options.h"

namespace soillab {

// Options every test shares. Numbers are kept as the user wrote them and
// read by the numbers unit, decimal only: CLI11 would take 010 as octal and
// 0x10 as hexadecimal.
struct TestOptions {
  std::string lib, model, props, params, data, out = "out", log_dir, record, name, unit;
  std::vector<std::string> sets, renames;
  std::string every = "1";
  bool no_plot = false;
};

// measured_and_plots: the options of a test's measured sheet, CSV rows and
// plots, which a check that writes its own table does not take.
void add_test_options(CLI::App* app, TestOptions& o, bool measured_and_plots = true);

// The options every test shares, for the metadata, beside the test's own.
nlohmann::ordered_json shared_options(const TestOptions& o, int every);

// A standard test's own options as the user typed them, by the table's names.
struct StandardTestTexts {
  TestKind kind = TestKind::Triaxial;
  std::map<std::string, std::string> texts; // numbers and counts, the table's default until given
  std::map<std::string, bool> flags;
};

// Declares kind's options from the table: the count of steps first, then
// the flags, the optional numbers and the numbers, as --help lists them.
void add_standard_test_options(CLI::App* app, TestKind kind, StandardTestTexts& texts);

// The options read, each number by the numbers unit under its option's name.
TestValues read_standard_test(const StandardTestTexts& texts);

// The --lib option's help: what it takes and where a bare name is looked for.
std::string lib_help(const std::string& what);

// A bare name found among the installed libraries becomes that file's path, with a note.
void locate_library_option(std::string& lib);

void warn(const std::string& text);

} // namespace soillab
