/*
 * Loads a model library into the process, finds its entry point under one of three spellings and
 * copies what its catalogue functions report about models, parameters and state variables. The
 * constructor does all of this in that order, and the lookups afterwards only read the copied
 * list. That list stays empty when the catalogue is absent or unusable, and the lookups then fall
 * back to known numbers and generated labels. The library stays loaded as long as the object
 * lives, because the entry pointer leads into its code.
 */
#include "library.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "Usr_Add.h"
#include "errors.h"
#include "host_call.h"
#include "suggest.h"

namespace soillab {
namespace {

using GetModelCountFn = decltype(&GetModelCount);
using GetModelNameFn = decltype(&GetModelName);
using GetParamCountFn = decltype(&GetParamCount);
using GetParamTextFn = decltype(&GetParamName);

constexpr int kTextBuffer = soil::kCatalogueTextLength; // every catalogue text fits in it
constexpr int kMaxModels = 99;                          // sanity bound on a catalogue's count
constexpr int kMaxParams = 100;                         // Props has 100 positions

// A --lib value is always a file: the loaders search a bare name (Windows
// any path that is not full) on the system's library path, where another
// library of that name may be found first.
void* open_library(const std::string& path) {
#if defined(_WIN32)
  // If the full path cannot be formed, the path is tried as it was given.
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return reinterpret_cast<void*>(LoadLibraryA(error ? path.c_str() : full.string().c_str()));
#else
  // dlopen searches only for names without a slash, so model.so becomes ./model.so while
  // lib/model.so is left alone.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here, where load_error can report them, and not in the
  // middle of a run; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

// Call it straight after the failed load: the system keeps only the latest error, and dlerror
// clears it on reading.
std::string load_error() {
#if defined(_WIN32)
  const DWORD error = GetLastError();
  if (error == ERROR_BAD_EXE_FORMAT) {
    // The pointer size tells which build this is; the DLL is then taken to be of the other width,
    // so a 64-bit build points to the x86 folder.
    constexpr bool wide = sizeof(void*) == 8;
    const std::string own = wide ? "64" : "32", other = wide ? "32" : "64";
    return "not a DLL this " + own + "-bit soillab.exe can load (a " + other + "-bit DLL needs the " + other +
           "-bit soillab.exe, from dist/windows-" + (wide ? "x86" : "x64") + "), Windows error 193";
  }
  return "Windows error " + std::to_string(error);
#else
  const char* text = dlerror();
  return text ? text : "unknown error";
#endif
}

// Null means the library has no such export, which callers use to probe for optional names.
void* find_symbol(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

// A length-prefixed catalogue text: character 1 holds the length, the text follows.
std::string prefixed_text(const char* buffer, int buffer_length) {
  // Read as unsigned, so that a length above 127 does not turn negative. A length beyond the
  // buffer is cut: 12 in a buffer of 10 gives the 9 characters that follow the prefix.
  const int n = static_cast<unsigned char>(buffer[0]);
  const int available = buffer_length - 1;
  return std::string(buffer + 1, static_cast<std::size_t>(n < available ? n : available));
}

// A plain padded catalogue text (state-variable names and units): the text
// from character 1, blanks to the end; trailing blanks are not part of it.
std::string padded_text(const char* buffer, int buffer_length) {
  // Zero bytes at the end are trimmed like blanks, and blanks inside the text stay. An all-blank
  // buffer gives an empty text, which state_variables treats as no name.
  int n = buffer_length;
  while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\0')) --n;
  return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

Library::Library(const std::string& path) : path_(path) {
  handle_ = open_library(path);
  if (!handle_) throw InputError("cannot load library '" + path + "': " + load_error());

  struct ExportSet {
    const char* entry;
    bool lower_case_catalogue;
    bool catalogue;
    const char* text;
  };
  // Tried from the top, and the first entry point found decides both the spelling of the catalogue
  // names and whether a catalogue is looked for at all.
  const ExportSet sets[] = {
      {"User_Mod", false, true, "User_Mod, catalogue GetModelCount ... GetStateVarUnit"},
      {"user_mod", true, true, "user_mod, catalogue getmodelcount ... getstatevarunit"},
      {"USER_MOD", false, false, "USER_MOD, no catalogue"},
  };
  for (const ExportSet& set : sets) {
    if (void* entry = find_symbol(handle_, set.entry)) {
      entry_ = reinterpret_cast<UserModFunction>(entry);
      export_set_ = set.text;
      if (set.catalogue) read_catalogue(set.lower_case_catalogue);
      // read_catalogue returns silently when it finds nothing usable, so the line is corrected
      // here to agree with has_catalogue.
      if (set.catalogue && models_.empty()) export_set_ = std::string(set.entry) + ", no catalogue";
      return;
    }
  }
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  // The library is closed by hand above because the destructor does not run for an object whose
  // constructor throws.
  handle_ = nullptr;
  throw InputError("library '" + path + "' exports no known entry point (User_Mod, user_mod or USER_MOD)");
}

// Unloading invalidates the pointer that entry() handed out, so whatever calls it must be finished
// first.
Library::~Library() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

void Library::read_catalogue(bool lower_case) {
  auto get = [&](const char* mixed, const char* lower) { return find_symbol(handle_, lower_case ? lower : mixed); };
  auto model_count = reinterpret_cast<GetModelCountFn>(get("GetModelCount", "getmodelcount"));
  auto model_name = reinterpret_cast<GetModelNameFn>(get("GetModelName", "getmodelname"));
  auto param_count = reinterpret_cast<GetParamCountFn>(get("GetParamCount", "getparamcount"));
  auto param_name = reinterpret_cast<GetParamTextFn>(get("GetParamName", "getparamname"));
  auto param_unit = reinterpret_cast<GetParamTextFn>(get("GetParamUnit", "getparamunit"));
  // These five are needed together: if one is missing, models_ stays empty and the library counts
  // as having no catalogue.
  if (!model_count || !model_name || !param_count || !param_name || !param_unit) return;
  // State variables are named where the library offers all three.
  auto state_count = reinterpret_cast<GetParamCountFn>(get("GetStateVarCount", "getstatevarcount"));
  auto state_name = reinterpret_cast<GetParamTextFn>(get("GetStateVarName", "getstatevarname"));
  auto state_unit = reinterpret_cast<GetParamTextFn>(get("GetStateVarUnit", "getstatevarunit"));

  int n_models = 0;
  model_count(&n_models);
  // A count out of range discards the whole catalogue, whereas a bad parameter or state-variable
  // count below costs one model only that list.
  if (n_models < 0 || n_models > kMaxModels) return;
  char buffer[kTextBuffer + 1];
  // The catalogue counts models, parameters and state variables from 1 and takes each number by
  // address.
  for (int model = 1; model <= n_models; ++model) {
    ModelInfo info;
    info.number = model;
    model_name(&model, buffer, kTextBuffer);
    info.name = prefixed_text(buffer, kTextBuffer);
    int n_params = 0;
    param_count(&model, &n_params);
    if (n_params < 0 || n_params > kMaxParams) n_params = 0;
    for (int param = 1; param <= n_params; ++param) {
      ParamInfo p;
      param_name(&model, &param, buffer, kTextBuffer);
      p.name = prefixed_text(buffer, kTextBuffer);
      param_unit(&model, &param, buffer, kTextBuffer);
      p.unit = prefixed_text(buffer, kTextBuffer);
      info.params.push_back(p);
    }
    int n_state = 0;
    // Without all three functions the count stays 0, and state_variables makes up the names.
    if (state_count && state_name && state_unit) state_count(&model, &n_state);
    if (n_state < 0 || n_state > kMaxStateVars) n_state = 0;
    for (int k = 1; k <= n_state; ++k) {
      ParamInfo v;
      // Blanked before each call, so that characters the library leaves unwritten are trimmed and
      // not kept from the previous text. The prefixed texts carry their own length and need no
      // filling.
      std::fill(buffer, buffer + kTextBuffer, ' ');
      state_name(&model, &k, buffer, kTextBuffer);
      v.name = padded_text(buffer, kTextBuffer);
      std::fill(buffer, buffer + kTextBuffer, ' ');
      state_unit(&model, &k, buffer, kTextBuffer);
      v.unit = padded_text(buffer, kTextBuffer);
      info.state_vars.push_back(v);
    }
    models_.push_back(info);
  }
}

int Library::resolve_model(const std::string& text) const {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // The number must take up the whole text: 2 is a number, while 2a is looked up as a name.
  const bool numeric = !text.empty() && end && *end == '\0';
  std::string offered, suggestion;
  if (has_catalogue()) {
    // The catalogue's spelling, or the same name in another case (mc is MC).
    for (const ModelInfo& m : models_)
      if ((numeric && m.number == number) || (!numeric && m.name == text)) return m.number;
    std::vector<std::string> names;
    // Runs after the exact pass, so of two names that differ only in case the one spelled as given
    // wins. The same loop collects the names for the error message.
    for (const ModelInfo& m : models_) {
      if (!numeric && same_name_in_any_case(m.name, text)) return m.number;
      offered += (offered.empty() ? "" : ", ") + std::to_string(m.number) + " " + m.name;
      names.push_back(m.name);
    }
    if (!numeric) suggestion = did_you_mean(text, names);
  } else {
    // The range is tested on the long before the cast, so a huge number cannot wrap into a valid
    // one.
    if (numeric && number >= 1 && number <= kKnownModels) return static_cast<int>(number);
    offered = numeric ? "1 and 2" : "1 and 2; without a catalogue give the number";
  }
  throw InputError("unknown model '" + text + "'" + suggestion + " (the library offers " + offered + ")");
}

// Any number gets a label: 2 without a catalogue entry becomes model2.
std::string Library::model_label(int model) const {
  for (const ModelInfo& m : models_)
    if (m.number == model) return m.name;
  return "model" + std::to_string(model);
}

// Returns n entries whatever the catalogue holds: names past n are dropped, and missing or blank
// ones are generated from their position. With n = 3 and one catalogue name, that name is followed
// by sv2 and sv3.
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

// Relies on the model's first parameter being a stress-like one, so the order of the catalogue's
// parameters matters here. A blank unit is returned as it is; the general form serves a model that
// is not listed or has no parameters.
std::string Library::stress_unit(int model) const {
  for (const ModelInfo& m : models_)
    if (m.number == model && !m.params.empty()) return m.params.front().unit;
  return "F/L^2";
}

} // namespace soillab
