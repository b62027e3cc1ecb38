// Helpers of the native host-level tests: the three built deliverables, a
// fresh output folder per test, and reading the log back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_library.h"

namespace soilhost {

struct Deliverable {
  const char* name;
  const char* path;
  const char* entry_name;
  const char* title; // message-box title
};

inline const std::vector<Deliverable>& deliverables() {
  static const std::vector<Deliverable> all = {
      {"soilmodels64", SOILMODELS_LIB_64, "USER_MOD", "KORB_Example"},
      {"soilmodels32a", SOILMODELS_LIB_32A, "user_mod", "KORB_Example"},
      {"soilmodels32b", SOILMODELS_LIB_32B, "User_Mod", "KORB_example"},
  };
  return all;
}

inline void PrintTo(const Deliverable& d, std::ostream* os) { *os << d.name; }

inline std::string deliverable_name(const testing::TestParamInfo<Deliverable>& info) { return info.param.name; }

// A new, empty folder for one test; its path ends with '/', as OutputDir must.
inline std::string fresh_dir(const std::string& tag) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / ("soilmodels-" + tag + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  if (!made) throw std::runtime_error("cannot create a temporary folder");
  return std::string(made) + "/";
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A loaded deliverable with its entry point resolved under its own name.
struct Loaded {
  Library library;
  UserModFunction entry;
  explicit Loaded(const Deliverable& d) : library(d.path), entry(library.function<UserModFunction>(d.entry_name)) {}
};

} // namespace soilhost
