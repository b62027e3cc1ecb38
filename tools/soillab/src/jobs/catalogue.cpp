// The catalogue with its units made plain.
#include "jobs/catalogue.h"

#include "core/units.h"

namespace soillab {

// Copies the library's model list and passes each parameter's and state variable's unit through
// plain_unit; the attributes come from a call given an empty parameter list.
std::vector<ModelInfo> shown_catalogue(const Library& library) {
  std::vector<ModelInfo> models = library.models();
  for (ModelInfo& m : models) {
    for (ParamInfo& p : m.params) p.unit = plain_unit(p.unit);
    for (ParamInfo& v : m.state_vars) v.unit = plain_unit(v.unit);
  }
  return models;
}

ModelAttributes shown_attributes(const Library& library, int model, const std::string& log_dir) {
  return model_attributes(library, model, {}, log_dir);
}

} // namespace soillab
