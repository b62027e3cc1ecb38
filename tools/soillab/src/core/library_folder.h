// Where soillab finds the libraries installed with it, and the file a --lib
// value names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace soillab {

// The libraries installed beside this program: lib/soilmodels under its
// prefix when it runs as PREFIX/bin/soillab (the .deb, the archive), else the
// program's own folder (the build's dist folder, a Windows zip). Empty when
// the program cannot tell where it is.
std::filesystem::path installed_library_folder();

// The library files of that folder (.so, or .dll on Windows), sorted by name.
std::vector<std::filesystem::path> installed_libraries();

// The file a --lib value names. A value with a folder is taken as it is; a
// bare name is a file of the current folder when there is one, else the file
// of that name among the installed libraries. Throws InputError naming both
// places when neither holds it.
std::string locate_library(const std::string& text);

// "the current folder, then in DIR": where a bare --lib name is looked for.
std::string library_search_places();

} // namespace soillab
