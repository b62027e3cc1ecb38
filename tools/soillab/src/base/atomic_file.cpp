// Folders, temporary names and files written whole and renamed into place.
#include "base/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/process.h"

namespace soillab {

namespace fs = std::filesystem;

void remove_if_present(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void make_folder(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error || !fs::is_directory(dir))
    throw InputError("cannot create folder '" + dir + "'" + (error ? ": " + error.message() : ""));
}

void check_writable(const std::string& dir, const std::string& file_name) {
  const std::string probe = temporary_name((fs::path(dir) / file_name).string());
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f)
    throw InputError("cannot write in the output folder '" + dir + "' (creating a temporary file for " + file_name +
                     "): " + std::strerror(errno));
  std::fclose(f);
  remove_if_present(probe);
}

std::string temporary_suffix() {
  static std::atomic<unsigned long> made{0};
  return "." + std::to_string(process_id()) + "-" + std::to_string(++made) + ".tmp";
}

std::string temporary_name(const std::string& path) { return path + temporary_suffix(); }

void commit_file(const std::string& temporary, const std::string& path) {
  std::error_code error;
#if defined(_WIN32)
  fs::remove(path, error); // rename does not replace an existing file there
#endif
  fs::rename(temporary, path, error);
  if (error) throw InputError("cannot write '" + path + "': " + error.message());
}

void write_whole_file(const std::string& file, const std::string& content, const std::string& shown) {
  // errno is taken right after the call that failed: a later one may change it.
  std::string why;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw InputError("cannot write '" + shown + "': " + std::strerror(errno));
  if (std::fwrite(content.data(), 1, content.size(), f) != content.size()) why = std::strerror(errno);
  if (std::fflush(f) != 0 && why.empty()) why = std::strerror(errno);
  if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw InputError("cannot write '" + shown + "': " + why);
}

std::string write_temporary(const std::string& path, const std::string& content, const std::string& suffix) {
  std::string temporary = path + suffix;
  try {
    write_whole_file(temporary, content, path);
  } catch (const InputError&) {
    remove_if_present(temporary);
    throw;
  }
  return temporary;
}

void write_file_atomic(const std::string& path, const std::string& content) {
  commit_file(write_temporary(path, content), path);
}

} // namespace soillab
