// Loading a deliverable as the host does: the file opened and its digest
// taken from the same descriptor, the entry point found by export set, the
// catalogue's texts read from their fixed-size buffers.
#include "core/library.h"
#include "core/units.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Usr_Add.h"
#include "base/errors.h"
#include "base/library_call.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/working_folder.h"
#include "core/calling_convention.h"
#include "core/host_call.h"
#include "core/suggest.h"

namespace soillab {
namespace {

using GetModelCountFn = decltype(&GetModelCount);
using GetModelNameFn = decltype(&GetModelName);
using GetParamCountFn = decltype(&GetParamCount);
using GetParamTextFn = decltype(&GetParamName);

constexpr int kTextBuffer = soil::kCatalogueTextLength; // every catalogue text fits in it
constexpr int kMaxModels = kMaxModelNumber;             // sanity bound on a catalogue's count
constexpr int kMaxParams = 100;                         // Props has 100 positions

#if !defined(_WIN32)
// A descriptor closed however the load ends.
struct OpenFile {
  int fd;
  explicit OpenFile(const std::string& file) : fd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

std::string descriptor_sha256(int fd, const std::string& path) {
  Sha256 h;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) throw InputError("cannot read library '" + path + "' for its SHA-256");
    h.add(buffer, static_cast<std::size_t>(n));
  }
  return h.hex();
}
#endif

// A --lib value is always a file: the loaders search a bare name (Windows
// any path that is not full) on the system's library path, where another
// library of that name may be found first.
std::string file_to_load(const std::string& path) {
#if defined(_WIN32)
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
#else
  return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

// sha256 receives the digest of the file loaded; path names it in messages.
void* open_library(const std::string& file, const std::string& path, std::string& sha256) {
#if defined(_WIN32)
  void* handle = reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
  // Windows keeps a loaded DLL from being overwritten: the file read now is the one loaded.
  if (handle) {
    try {
      sha256 = file_sha256(path);
    } catch (...) {
      FreeLibrary(reinterpret_cast<HMODULE>(handle));
      throw;
    }
  }
  return handle;
#else
  // The file is opened before the loader opens it and read afterwards: the
  // same file (device and inode) at the path before and after the load is
  // the one the loader mapped, whatever is renamed over the path later.
  const OpenFile before(file);
  void* handle = nullptr;
  {
    // The library's own start-up code runs in dlopen; a change of folder
    // there is undone.
    const HeldWorkingFolder held;
    const LibraryCall marked(path.c_str(), "its loading", kNoStep);
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle || before.fd < 0) return handle;
  struct stat opened {
  }, loaded{};
  if (fstat(before.fd, &opened) != 0 || stat(file.c_str(), &loaded) != 0 || opened.st_dev != loaded.st_dev ||
      opened.st_ino != loaded.st_ino) {
    dlclose(handle);
    throw InputError("library '" + path + "' was replaced while it was being loaded: load it again");
  }
  sha256 = descriptor_sha256(before.fd, path);
  return handle;
#endif
}

// Why the file did not load (dlerror names the file tried; Windows does not).
std::string load_error([[maybe_unused]] const std::string& file) {
#if defined(_WIN32)
  const DWORD error = GetLastError();
  if (error == ERROR_BAD_EXE_FORMAT) {
    constexpr bool wide = sizeof(void*) == 8;
    const std::string own = wide ? "64" : "32", other = wide ? "32" : "64";
    return "not a DLL this " + own + "-bit soillab.exe can load (a " + other + "-bit DLL needs the " + other +
           "-bit soillab.exe, from dist/windows-" + (wide ? "x86" : "x64") + "), Windows error 193";
  }
  // The system's own text ("The specified module could not be found."),
  // without the line end it comes with.
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return std::string(text, n) + (n > 0 ? " " : "") + "(Windows error " + std::to_string(error) + ", tried " + file +
         ")";
#else
  const char* text = dlerror();
  return text ? text : "unknown error";
#endif
}

void* find_symbol(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

void close_library(void* handle) {
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

// The declared length comes first in a buffer far larger than it, the rest
// filled with a guard byte: a library that writes past what it was given
// writes into the guard, where it is seen, instead of into soillab.
constexpr std::size_t kGuardedBuffer = 1 << 16;
constexpr char kGuardByte = '\xa5';
constexpr std::size_t kMostNotes = 20; // a catalogue's anomalies said, the rest counted

class TextBuffer {
 public:
  TextBuffer() : bytes_(kGuardedBuffer, kGuardByte) {}
  // Ready for a call: the declared part filled with fill, the guard whole.
  char* ready(char fill) {
    std::fill(bytes_.begin(), bytes_.begin() + kTextBuffer, fill);
    if (overrun()) std::fill(bytes_.begin() + kTextBuffer, bytes_.end(), kGuardByte);
    return bytes_.data();
  }
  const char* data() const { return bytes_.data(); }
  // Whether the last call wrote past the declared length.
  bool overrun() const {
    return std::any_of(bytes_.begin() + kTextBuffer, bytes_.end(), [](char c) { return c != kGuardByte; });
  }

 private:
  std::vector<char> bytes_;
};

// A length-prefixed catalogue text: character 1 holds the length, the text
// follows. NULs that pad it after its text are not part of it (padding
// counts how many were dropped).
std::string prefixed_text(const char* buffer, int buffer_length, int& padding) {
  const int n = static_cast<unsigned char>(buffer[0]);
  const int available = buffer_length - 1;
  int length = n < available ? n : available;
  padding = 0;
  while (length > 0 && buffer[length] == '\0') --length, ++padding;
  return std::string(buffer + 1, static_cast<std::size_t>(length));
}

// A plain padded catalogue text (state-variable names and units): the text
// from character 1, blanks to the end; trailing blanks are not part of it.
std::string padded_text(const char* buffer, int buffer_length) {
  int n = buffer_length;
  while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\0')) --n;
  return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

Library::Library(const std::string& path) : path_(path) {
  const std::string file = file_to_load(path);
  handle_ = open_library(file, path, sha256_);
  if (!handle_) {
    const std::string why = load_error(file); // first: the text is the last error's
    throw InputError("cannot load library '" + path + "': " + why);
  }

  struct ExportSet {
    const char* entry;
    bool lower_case_catalogue;
    bool catalogue;
    const char* text;
  };
  const ExportSet sets[] = {
      {"User_Mod", false, true, "User_Mod, catalogue GetModelCount ... GetStateVarUnit"},
      {"user_mod", true, true, "user_mod, catalogue getmodelcount ... getstatevarunit"},
      {"USER_MOD", false, false, "USER_MOD, no catalogue"},
  };
  for (const ExportSet& set : sets) {
    if (void* entry = find_symbol(handle_, set.entry)) {
      entry_ = reinterpret_cast<UserModFunction>(entry);
      try {
        // The catalogue's first calls, marked as its reading is.
        const HeldWorkingFolder held;
        const LibraryCall marked(path_.c_str(), "its catalogue", kNoStep);
        check_catalogue_convention(handle_, find_symbol, set.lower_case_catalogue, path);
      } catch (...) {
        close_library(handle_);
        throw;
      }
      export_set_ = set.text;
      if (set.catalogue) read_catalogue(set.lower_case_catalogue);
      if (set.catalogue && models_.empty()) export_set_ = std::string(set.entry) + ", no catalogue";
      return;
    }
  }
  close_library(handle_);
  handle_ = nullptr;
  throw InputError("library '" + path + "' exports no known entry point (User_Mod, user_mod or USER_MOD)");
}

Library::~Library() {
  if (handle_) close_library(handle_);
}

void Library::read_catalogue(bool lower_case) {
  auto get = [&](const char* mixed, const char* lower) { return find_symbol(handle_, lower_case ? lower : mixed); };
  auto model_count = reinterpret_cast<GetModelCountFn>(get("GetModelCount", "getmodelcount"));
  auto model_name = reinterpret_cast<GetModelNameFn>(get("GetModelName", "getmodelname"));
  auto param_count = reinterpret_cast<GetParamCountFn>(get("GetParamCount", "getparamcount"));
  auto param_name = reinterpret_cast<GetParamTextFn>(get("GetParamName", "getparamname"));
  auto param_unit = reinterpret_cast<GetParamTextFn>(get("GetParamUnit", "getparamunit"));
  if (!model_count || !model_name || !param_count || !param_name || !param_unit) return;
  // State variables are named where the library offers all three.
  auto state_count = reinterpret_cast<GetParamCountFn>(get("GetStateVarCount", "getstatevarcount"));
  auto state_name = reinterpret_cast<GetParamTextFn>(get("GetStateVarName", "getstatevarname"));
  auto state_unit = reinterpret_cast<GetParamTextFn>(get("GetStateVarUnit", "getstatevarunit"));

  const HeldWorkingFolder held;
  const LibraryCall marked(path_.c_str(), "its catalogue", kNoStep);
  auto note = [&](const std::string& text) {
    if (catalogue_notes_.size() < kMostNotes)
      catalogue_notes_.push_back(text);
    else
      ++notes_not_shown_;
  };
  TextBuffer buffer;
  // One catalogue text: fetched into the guarded buffer, checked, and made
  // readable (what is not UTF-8 as Latin-1, control characters escaped).
  auto text = [&](const std::string& what, char fill, bool prefixed, const auto& fetch) {
    fetch(buffer.ready(fill));
    if (buffer.overrun()) note(what + " " + kWrittenPast + " the " + std::to_string(kTextBuffer) + " characters given");
    int padding = 0;
    const std::string raw =
        prefixed ? prefixed_text(buffer.data(), kTextBuffer, padding) : padded_text(buffer.data(), kTextBuffer);
    if (padding > 0) note(what + " is followed by " + std::to_string(padding) + " NUL characters, left out");
    std::string shown = readable_text(raw);
    if (!is_utf8(raw))
      note(what + " is not UTF-8: shown as '" + shown + "'");
    else if (shown != raw)
      note(what + " holds control characters: shown as '" + shown + "'");
    return shown;
  };
  auto counted = [&](const std::string& function, const std::string& of, int count, int most) {
    if (count >= 0 && count <= most) return count;
    note(function + " answers " + std::to_string(count) + of + ", outside 0 to " + std::to_string(most) +
         ": none are read");
    return 0;
  };

  int n_models = 0;
  model_count(&n_models);
  n_models = counted("GetModelCount", "", n_models, kMaxModels);
  for (int model = 1; model <= n_models; ++model) {
    ModelInfo info;
    info.number = model;
    const std::string of_model = " of model " + std::to_string(model);
    info.name = text("the name" + of_model, '\0', true, [&](char* b) { model_name(&model, b, kTextBuffer); });
    int n_params = 0;
    param_count(&model, &n_params);
    n_params = counted("GetParamCount", " for model " + std::to_string(model), n_params, kMaxParams);
    for (int param = 1; param <= n_params; ++param) {
      ParamInfo p;
      const std::string of_param = " of parameter " + std::to_string(param) + of_model;
      p.name = text("the name" + of_param, '\0', true, [&](char* b) { param_name(&model, &param, b, kTextBuffer); });
      p.unit = text("the unit" + of_param, '\0', true, [&](char* b) { param_unit(&model, &param, b, kTextBuffer); });
      info.params.push_back(p);
    }
    int n_state = 0;
    if (state_count && state_name && state_unit) {
      state_count(&model, &n_state);
      n_state = counted("GetStateVarCount", " for model " + std::to_string(model), n_state, kMaxStateVars);
    }
    for (int k = 1; k <= n_state; ++k) {
      ParamInfo v;
      const std::string of_var = " of state variable " + std::to_string(k) + of_model;
      v.name = text("the name" + of_var, ' ', false, [&](char* b) { state_name(&model, &k, b, kTextBuffer); });
      v.unit = text("the unit" + of_var, ' ', false, [&](char* b) { state_unit(&model, &k, b, kTextBuffer); });
      info.state_vars.push_back(v);
    }
    models_.push_back(info);
  }
  if (notes_not_shown_ > 0)
    catalogue_notes_.push_back("and " + std::to_string(notes_not_shown_) + " more of the catalogue's anomalies");
}

int Library::resolve_model(const std::string& text) const {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  const bool numeric = !text.empty() && end && *end == '\0';
  std::string offered, suggestion;
  if (has_catalogue()) {
    // The catalogue's spelling, or the same name in another case (mc is MC).
    for (const ModelInfo& m : models_)
      if ((numeric && m.number == number) || (!numeric && m.name == text)) return m.number;
    std::vector<std::string> names;
    for (const ModelInfo& m : models_) {
      if (!numeric && same_name_in_any_case(m.name, text)) return m.number;
      offered += (offered.empty() ? "" : ", ") + std::to_string(m.number) + " " + m.name;
      names.push_back(m.name);
    }
    if (!numeric) suggestion = did_you_mean(text, names);
  } else {
    if (numeric && number >= 1 && number <= kMaxModelNumber) return static_cast<int>(number);
    for (const ModelInfo& m : adopted_)
      if (m.name == text) return m.number;
    offered = "no catalogue: give the model's number, 1 to " + std::to_string(kMaxModelNumber) +
              ", or DP or MC for our deliverable";
  }
  throw InputError("unknown model '" + text + "'" + suggestion + " (the library offers " + offered + ")");
}

const ModelInfo* Library::entry(int model) const {
  for (const std::vector<ModelInfo>* list : {&models_, &adopted_})
    for (const ModelInfo& m : *list)
      if (m.number == model) return &m;
  return nullptr;
}

void Library::adopt(const ModelInfo& info) {
  if (has_catalogue() || entry(info.number)) return;
  adopted_.push_back(info);
}

std::string Library::model_label(int model) const {
  const ModelInfo* m = entry(model);
  return m ? m->name : "model" + std::to_string(model);
}

std::vector<ParamInfo> Library::state_variables(int model, int n) const {
  const std::vector<ParamInfo>* named = nullptr;
  for (const ModelInfo& m : models_)
    if (m.number == model) named = &m.state_vars;
  std::vector<ParamInfo> vars;
  for (int k = 0; k < n; ++k) {
    const bool has =
        named && k < static_cast<int>(named->size()) && !(*named)[static_cast<std::size_t>(k)].name.empty();
    vars.push_back(has ? (*named)[static_cast<std::size_t>(k)] : ParamInfo{"sv" + std::to_string(k + 1), ""});
  }
  return vars;
}

std::string Library::stress_unit(int model) const {
  if (const ModelInfo* m = entry(model))
    for (const ParamInfo& p : m->params)
      if (is_stress_unit(p.unit)) return p.unit;
  return "F/L^2";
}

} // namespace soillab
