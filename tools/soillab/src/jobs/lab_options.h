// Each standard test's options and their defaults, in one table: the command
// line declares its options from it, the Python module its keyword arguments
// and docstrings; and the reading of those options into a loading path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_strategy.h"
#include "core/loading_path.h"

namespace soillab {

// How a test option is given: a number, a count of steps, a flag, a
// number that may be left out, or one name of a list.
enum class OptionKind { Real, Count, Flag, OptionalReal, Choice };

struct TestOption {
  const char* name; // the keyword; the command line's option with '-' for '_'
  OptionKind kind;
  const char* default_text; // as the command line's --help shows it; empty for none
  const char* help;         // the command line's help text
  const char* value_name;   // the command line's name of the value (NUMBER); empty for a flag
};

struct TestTable {
  TestKind kind;
  std::string name;
  const char* summary; // the command line's description of the command
  const char* notes;   // what the Python docstring says beyond the summary
  std::vector<TestOption> options;
};

// The four standard tests, in the command line's order.
const std::vector<TestTable>& test_tables();
// The options of the host's iteration, which every test takes (a path
// file's too): choices, their default text the default's name.
const std::vector<TestOption>& host_options();
// The names a choice takes.
const std::vector<std::string>& option_choices(const std::string& name);
// The table of a standard test; none for a path file.
const TestTable* test_table(TestKind kind);
// "number", "count", "flag" or "optional number".
const char* option_kind_name(OptionKind kind);
// The command line's spelling of an option: --constant-p for constant_p.
std::string command_line_option(const std::string& name);

// How a face names an option in its messages: the keyword, or the command line's --option.
using OptionSpelling = std::string (*)(const std::string& name);

// A standard test's options, read: the table's defaults until set.
struct TestValues {
  TestKind kind = TestKind::Triaxial;
  double p0 = 0, strain = 0, unload_to = 0, p = 0, gamma = 0;
  int steps = 0;
  bool extension = false, undrained = false, constant_p = false;
  std::optional<double> path_slope;
  HostStrategy host;

  // The field of a number or a flag by its name; none for another name.
  double* real(const std::string& name);
  bool* flag(const std::string& name);
};

// The options of a test as a face that names them by keyword takes them:
// a standard test's table, a path file's path_file and path_text.
std::vector<std::string> test_keywords(TestKind kind);
// InputError for a keyword the test does not take, with the nearest.
void check_test_keyword(TestKind kind, const std::string& key);
// The count of steps from a whole number of any size in decimal, checked
// as --steps is.
int checked_steps(const std::string& whole_number);

// The options of a standard test at their defaults.
TestValues default_values(TestKind kind);

// A host option (host_options) given by name; given newton, the strategy is chosen.
// InputError, with the names it takes, for another value.
// spelling none: by keyword.
void set_host_option(TestValues& values, const std::string& name, const std::string& value, OptionSpelling spelling);

// The loading path of a standard test; InputError for options that do not go together.
LoadingPath standard_test_path(const TestValues& values, OptionSpelling spelling);

// A test's loading path: a standard test's from its values (spelling
// none: by keyword), a path file's from its file, or else from its text.
LoadingPath test_path(const TestValues& values, const std::string& path_file, const std::string& path_text,
                      OptionSpelling spelling);

// The file stem of a test's outputs: the name the user gave, checked to be a
// plain file name; else a path file's name; else the test's and the model's
// made into one.
std::string test_file_stem(const std::string& given, const LoadingPath& path, const std::string& model_label);

// Every option of a standard test with its value, in the table's order, for the metadata.
nlohmann::ordered_json test_options_json(const TestValues& values);

} // namespace soillab
