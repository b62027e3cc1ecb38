// The names of output files: plain file names in the output folder, so that
// a test's name cannot reach outside it or trouble a shell.
#pragma once

#include <cstddef>
#include <string>

namespace soillab {

// Output names are plain file names in the output folder: letters, digits,
// '.', '_' and '-', not starting with '.'. check_file_stem throws InputError
// for any other; plain_file_stem replaces what does not fit with '_'.
void check_file_stem(const std::string& stem);
std::string plain_file_stem(const std::string& text);

// The longest name of a test, in bytes, as its file names carry it.
constexpr std::size_t kMaxTestName = 64;
// A test's name becomes part of its file names (STEM_NAME.csv) and is shown
// in plots, tables and the report: InputError (at: where it was given) for
// an empty one, one longer than kMaxTestName, one with a path separator
// ('/' or '\'), a control character, or that is '.' or '..'. Every other
// character (a space, '<', letters of any script) is taken.
void check_test_name(const std::string& name, const std::string& at);

} // namespace soillab
