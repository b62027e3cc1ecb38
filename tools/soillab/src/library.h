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
  UserModFunction entry() const { return entry_; }
  // One line naming the entry point and the catalogue names found.
  const std::string& export_set() const { return export_set_; }
  bool has_catalogue() const { return !models_.empty(); }
  const std::vector<ModelInfo>& models() const { return models_; }

  // The model a --model text names: its number, or its catalogue name.
  int resolve_model(const std::string& text) const;
  // Catalogue name of a model, or "model N" without a catalogue.
  std::string model_label(int model) const;
  // Names and units of a model's first n state variables: the catalogue's,
  // and sv1, sv2, ... without a unit where it has none.
  std::vector<ParamInfo> state_variables(int model, int n) const;
  // Unit of stresses as the catalogue gives it (the unit of G); "F/L^2" without one.
  std::string stress_unit(int model) const;

 private:
  void read_catalogue(bool lower_case);

  std::string path_;
  void* handle_ = nullptr;
  UserModFunction entry_ = nullptr;
  std::string export_set_;
  std::vector<ModelInfo> models_;
};

// The models this library is known to offer, for a deliverable without a catalogue.
constexpr int kKnownModels = 2;

} // namespace soillab
