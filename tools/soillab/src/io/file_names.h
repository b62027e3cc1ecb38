// The names of output files: plain file names in the output folder, so that
// a test's name cannot reach outside it or trouble a shell.
#pragma once

#include <string>

namespace soillab {

// Output names are plain file names in the output folder: letters, digits,
// '.', '_' and '-', not starting with '.'. check_file_stem throws InputError
// for any other; plain_file_stem replaces what does not fit with '_'.
void check_file_stem(const std::string& stem);
std::string plain_file_stem(const std::string& text);

} // namespace soillab
