// Finding libraries: the folder installed beside the program, the libraries
// in it, and the file a --lib value names (a path, or a bare name looked up
// there).
#include "core/library_folder.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "base/errors.h"
#include "core/suggest.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* kLibrarySuffix = ".dll";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

// The running program's own file, not argv[0]: a program found on PATH has
// a bare argv[0].
fs::path own_program() {
#if defined(_WIN32)
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A return equal to the buffer size means the path was cut short, so it counts as unknown, like
  // a failed call, and the result is empty.
  if (n == 0 || n == MAX_PATH) return {};
  return fs::path(std::string(buffer, n));
#else
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program;
#endif
}

// The colon counts as a separator so that a drive form such as C:name.dll is taken as a path; "."
// and ".." name folders, so they are not looked up either.
bool is_bare_name(const std::string& text) {
  return text.find_first_of("/\\:") == std::string::npos && text != "." && text != "..";
}

} // namespace

fs::path installed_library_folder() {
  const fs::path program = own_program();
  if (program.empty()) return {};
  fs::path own_folder = program.parent_path();
  // For /opt/x/bin/soillab this gives /opt/x/lib/soilmodels. It is returned only if the program's
  // folder is called bin and this folder exists; otherwise the program's own folder is used.
  fs::path prefixed = own_folder.parent_path() / "lib" / "soilmodels";
  std::error_code error;
  if (own_folder.filename() == "bin" && fs::is_directory(prefixed, error)) return prefixed;
  return own_folder;
}

std::vector<fs::path> installed_libraries() {
  std::vector<fs::path> found;
  const fs::path folder = installed_library_folder();
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return found;
  // With the error argument, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code kind_error;
    // An entry whose kind cannot be determined counts as not regular and is left out.
    if (entry.path().extension() == kLibrarySuffix && entry.is_regular_file(kind_error)) found.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the list the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

std::string library_search_places() {
  const fs::path folder = installed_library_folder();
  return folder.empty() ? "the current folder" : "the current folder, then in " + folder.string();
}

std::string locate_library(const std::string& text) {
  if (!is_bare_name(text)) return text;
  std::error_code error;
  if (fs::exists(text, error)) return text;
  const fs::path folder = installed_library_folder();
  if (folder.empty()) throw InputError("no library '" + printable(text) + "' in the current folder");
  if (fs::is_regular_file(folder / text, error)) return (folder / text).string();
  // The installed names are gathered only for the message, to suggest a close one and to list them
  // all.
  std::vector<std::string> names;
  for (const fs::path& lib : installed_libraries()) names.push_back(lib.filename().string());
  throw InputError("no library '" + printable(text) + "' in the current folder or in " + folder.string() +
                   did_you_mean(text, names) +
                   (names.empty() ? "; none is installed there" : "; installed there: " + joined(names)));
}

} // namespace soillab
