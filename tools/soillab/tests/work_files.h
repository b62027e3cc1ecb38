// The tests' own files: a fresh folder for each case under the work folder
// of the build, and a file read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace soillab_test {

// relative: the folder's path under the work folder, emptied first so that
// a case never sees what an earlier run left.
inline std::string work_dir(const std::string& relative) {
  const std::filesystem::path dir = std::filesystem::path(SOILLAB_WORK_DIR) / relative;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace soillab_test
