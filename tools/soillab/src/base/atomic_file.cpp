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
#include "base/temporaries.h"
#include "base/working_folder.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace soillab {

namespace fs = std::filesystem;

// A missing file is no error here, and any other failure to remove is dropped too. The name is
// forgotten either way.
void remove_if_present(const std::string& path) {
  restore_working_folder();
  std::error_code ignored;
  fs::remove(path, ignored);
  forget_temporary(path);
}

// Missing parent folders are made as well, and a folder already there is accepted. The second test
// catches a path that exists as something else when no error was reported.
void make_folder(const std::string& dir) {
  restore_working_folder();
  std::error_code error;
  fs::create_directories(dir, error);
  if (error || !fs::is_directory(dir))
    throw InputError("cannot create folder '" + dir + "'" + (error ? ": " + error.message() : ""));
}

// Returns null on failure with errno set, which check_writable puts in its message.
std::FILE* create_new_file(const std::string& path) {
  restore_working_folder();
#if defined(_WIN32)
  return std::fopen(path.c_str(), "wb");
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    // close may change errno, so the reason fdopen failed is kept across it.
    const int why = errno;
    close(fd);
    errno = why;
  }
  return f;
#endif
}

// Tries the folder by really creating a file in it, then removes that file. The probe has a
// temporary name, so an existing file_name is not touched.
void check_writable(const std::string& dir, const std::string& file_name) {
  restore_working_folder();
  const std::string probe = temporary_name((fs::path(dir) / file_name).string());
  std::FILE* f = create_new_file(probe);
  if (!f)
    throw InputError("cannot write in the output folder '" + dir + "' (creating a temporary file for " + file_name +
                     "): " + std::strerror(errno));
  std::fclose(f);
  remove_if_present(probe);
}

// The process id separates concurrent runs and the atomic counter separates calls and threads
// within one. In process 4120 the first two calls give ".4120-1.tmp" and ".4120-2.tmp".
std::string temporary_suffix() {
  static std::atomic<unsigned long> made{0};
  return "." + std::to_string(process_id()) + "-" + std::to_string(++made) + ".tmp";
}

std::string temporary_name(const std::string& path) {
  std::string name = path + temporary_suffix();
  // Noted before the caller can create the file, so it never exists unnoted.
  note_temporary(name);
  return name;
}

void commit_file(const std::string& temporary, const std::string& path) {
  restore_working_folder();
  std::error_code error;
#if defined(_WIN32)
  fs::remove(path, error); // rename does not replace an existing file there
#endif
  // The temporary must be on the same file system as path, or the rename fails. If it fails, the
  // throw leaves the temporary's name noted.
  fs::rename(temporary, path, error);
  if (error) throw InputError("cannot write '" + path + "': " + error.message());
  forget_temporary(temporary);
}

void write_whole_file(const std::string& file, const std::string& content, const std::string& shown) {
  restore_working_folder();
  // errno is taken right after the call that failed: a later one may change it.
  std::string why;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw InputError("cannot write '" + shown + "': " + std::strerror(errno));
  if (std::fwrite(content.data(), 1, content.size(), f) != content.size()) why = std::strerror(errno);
  // Short content may still sit in the stream's buffer after fwrite, so a full disk can first show
  // up here or in fclose. The earliest reason is the one kept.
  if (std::fflush(f) != 0 && why.empty()) why = std::strerror(errno);
  if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw InputError("cannot write '" + shown + "': " + why);
}

namespace {

// A new file of this run's own: never one that is there already, nor the
// target of a link planted under the name. What it could not write whole
// is removed; a name it could not create is left as it was.
void write_new_file(const std::string& file, const std::string& content, const std::string& shown) {
  restore_working_folder();
#if defined(_WIN32)
  try {
    write_whole_file(file, content, shown);
  } catch (const InputError&) {
    remove_if_present(file);
    throw;
  }
#else
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    // Nothing was created, so the name is only forgotten; removing it could delete someone else's
    // file.
    forget_temporary(file);
    throw InputError("cannot write '" + shown + "': " + why);
  }
  std::string why;
  const char* p = content.data();
  std::size_t left = content.size();
  // write may take only part: of 10 bytes, 4 written leaves p at the fifth and left at 6. Empty
  // content skips the loop and gives an empty file.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, and stopping on it avoids an endless loop.
      why = n < 0 ? std::strerror(errno) : "nothing written";
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) {
    remove_if_present(file);
    throw InputError("cannot write '" + shown + "': " + why);
  }
#endif
}

} // namespace

std::string write_temporary(const std::string& path, const std::string& content, const std::string& suffix) {
  std::string temporary = path + suffix;
  note_temporary(temporary);
  // Errors name the final path, which the user knows, not the temporary.
  write_new_file(temporary, content, path);
  return temporary;
}

// If writing the temporary throws, commit_file is not reached and the old file at path stays as it
// was.
void write_file_atomic(const std::string& path, const std::string& content) {
  commit_file(write_temporary(path, content), path);
}

} // namespace soillab
