// A deliverable loaded as the host loads it: dlopen or LoadLibrary, the entry
// point resolved by whichever export set the file has, and the catalogue read
// when the deliverable offers one.
#pragma once

#include <string>
#include <vector>

#include "UsrMod.h"

namespace soillab {

struct ParamInfo {
  std::string name, unit;
};

struct ModelInfo {
  int number = 0;
  std::string name;
  std::vector<ParamInfo> params;
  std::vector<ParamInfo> state_vars; // as GetStateVarCount, Name and Unit give them
};

class Library {
 public:
  // Throws InputError when the file cannot be loaded or exports no known entry point.
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& path() const { return path_; }
  // SHA-256 of the very file that was loaded, taken once at load: what the
  // metadata name, even when the file is later replaced or deleted.
  const std::string& sha256() const { return sha256_; }
  UserModFunction entry() const { return entry_; }
  // One line naming the entry point and the catalogue names found.
  const std::string& export_set() const { return export_set_; }
  bool has_catalogue() const { return !models_.empty(); }
  // The library's own catalogue.
  const std::vector<ModelInfo>& models() const { return models_; }
  // What was odd in the catalogue's answers, one line each, bounded: a
  // count out of range (and so not read), a text written past its buffer,
  // padded with NULs, or not UTF-8 (shown as Latin-1).
  const std::vector<std::string>& catalogue_notes() const { return catalogue_notes_; }
  // A model's entry: the catalogue's, or the one the user named it by in a
  // library without a catalogue (adopt); nullptr when there is neither.
  const ModelInfo* entry(int model) const;
  // Takes a model of a library without a catalogue as the user names it:
  // its entry gives names and units from then on. Before the library is
  // shared between threads.
  void adopt(const ModelInfo& info);

  // The model a --model text names: its number, or its catalogue name.
  int resolve_model(const std::string& text) const;
  // Catalogue name of a model, or "model N" without a catalogue.
  std::string model_label(int model) const;
  // Names and units of a model's first n state variables: the catalogue's,
  // and sv1, sv2, ... without a unit where it has none.
  std::vector<ParamInfo> state_variables(int model, int n) const;
  // Unit of stresses as the entry gives it: the unit of the first parameter
  // whose unit is a stress (see is_stress_unit), as written there ("F/L^2#");
  // "F/L^2" when none is.
  std::string stress_unit(int model) const;

 private:
  void read_catalogue(bool lower_case);

  std::string path_;
  std::string sha256_;
  void* handle_ = nullptr;
  UserModFunction entry_ = nullptr;
  std::string export_set_;
  std::vector<ModelInfo> models_;
  std::vector<ModelInfo> adopted_;
  std::vector<std::string> catalogue_notes_;
  std::size_t notes_not_shown_ = 0;
};

// The words of a catalogue note on a text written past its buffer.
inline constexpr char kWrittenPast[] = "was written past";

// The numbers a model of a library without a catalogue may have.
constexpr int kMaxModelNumber = 99;

} // namespace soillab
