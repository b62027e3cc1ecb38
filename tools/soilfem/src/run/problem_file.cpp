/*
 * Turns a JSON problem file into a ProblemSpec, refusing the first thing that is wrong with an
 * InputError that names the file and the key. The text is parsed, its top-level keys are checked,
 * and then the mesh, materials, boundaries, initial stress, stages and solver settings are read in
 * that order. A Reader carries the file's name and does the type and key checks, while range
 * checks stand beside each value. Optional keys that are absent leave the spec's defaults alone.
 * Relative mesh and library paths are taken from the problem file's own folder, not from the
 * working directory.
 */
#include "run/problem_file.h"

#include <cmath>
#include <filesystem>
#include <set>

#include "base/errors.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "base/strict_json.h"

namespace soilfem {
namespace {

using nlohmann::json;
using soillab::InputError;

// Checks JSON values and words the refusals. Each method takes the dotted key of the value, such
// as solver.tolerance, purely for the message.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // Never returns, so callers go on without an else, relying on the check having passed. An empty
  // key is left out of the message: a bad top level reads "file: must be an object".
  [[noreturn]] void refuse(const std::string& key, const std::string& what) const {
    throw InputError(file_ + ": " + (key.empty() ? "" : key + ": ") + what);
  }
  // Proves that the value is an object as well as checking its keys, so call it before contains or
  // indexing. A misspelt optional key is refused here instead of being silently ignored. The
  // allowed names are listed in the set's alphabetical order.
  void only(const json& object, const std::string& key, const std::set<std::string>& allowed) const {
    if (!object.is_object()) refuse(key, "must be an object");
    for (auto it = object.begin(); it != object.end(); ++it)
      if (!allowed.count(it.key())) {
        std::string list;
        for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
        refuse(join(key, it.key()), "unknown key; allowed: " + list);
      }
  }
  // The sub-key comes from the user's file, so it goes through printable before it reaches a
  // message.
  static std::string join(const std::string& key, const std::string& sub) {
    return key.empty() ? sub : key + "." + soillab::printable(sub);
  }
  // Integers and decimals both pass; a number written in quotes does not.
  double number(const json& v, const std::string& key) const {
    if (!v.is_number()) refuse(key, "must be a number");
    return v.get<double>();
  }
  std::string text(const json& v, const std::string& key) const {
    if (!v.is_string()) refuse(key, "must be a text");
    return v.get<std::string>();
  }
  // Only JSON's own true and false pass, so 0 and 1 are refused.
  bool flag(const json& v, const std::string& key) const {
    if (!v.is_boolean()) refuse(key, "must be true or false");
    return v.get<bool>();
  }

 private:
  std::string file_;
};

// Keeps the trailing slash so that a name can be appended directly: "runs/a.json" gives "runs/",
// and "a.json" gives an empty folder.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// An absolute path is kept as it is, and an empty name stays empty rather than turning into the
// folder itself.
std::string beside(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return folder + name;
}

} // namespace

ProblemSpec read_problem_file(const std::string& path) {
  soillab::InputFile in(path, "cannot read problem file '" + soillab::printable(path) + "'");
  const std::string shown = soillab::printable(path);
  const Reader r(shown);
  json j;
  try {
    // A parse error is caught and thrown again through the Reader, so that it names the file like
    // the other refusals.
    j = soillab::parse_strict_json(in.read_all(), [](const std::string&) { return std::string("a finite number"); });
  } catch (const InputError& e) {
    r.refuse("", e.what());
  }
  // Must come before the lookups below, which need j to be an object.
  r.only(j, "", {"mesh", "axisymmetric", "materials", "boundaries", "initial_stress", "stages", "solver"});
  ProblemSpec p;
  p.path = path;
  const std::string folder = folder_of(path);
  if (!j.contains("mesh")) r.refuse("mesh", "is required: the Gmsh .msh file of the geometry");
  p.mesh = beside(folder, r.text(j["mesh"], "mesh"));
  // Gmsh would open anything and find no groups in it: say what is wrong.
  std::error_code missing;
  // The error_code overload returns false instead of throwing when the path cannot be examined; a
  // directory is refused too.
  if (!std::filesystem::is_regular_file(p.mesh, missing))
    r.refuse("mesh", "'" + soillab::printable(p.mesh) + "' does not exist (it is read beside the problem file)");
  // The length test comes first because size() - 4 would wrap around for a shorter name.
  if (p.mesh.size() < 4 || p.mesh.compare(p.mesh.size() - 4, 4, ".msh") != 0)
    r.refuse("mesh", "'" + soillab::printable(p.mesh) + "' is not a .msh file: mesh a geometry first (gmsh -2)");
  if (j.contains("axisymmetric")) p.axisymmetric = r.flag(j["axisymmetric"], "axisymmetric");

  if (!j.contains("materials") || !j["materials"].is_object() || j["materials"].empty())
    r.refuse("materials", "is required: an object naming each 2-D physical group's material");
  for (auto it = j["materials"].begin(); it != j["materials"].end(); ++it) {
    const std::string key = Reader::join("materials", it.key());
    const json& m = it.value();
    r.only(m, key, {"library", "model", "parameters", "props", "undrained", "unit_weight"});
    MaterialSpec material;
    if (!m.contains("library")) r.refuse(key + ".library", "is required: the plug-in library (.so)");
    material.library_as_given = r.text(m["library"], key + ".library");
    material.library = beside(folder, material.library_as_given);
    if (!m.contains("model")) r.refuse(key + ".model", "is required: the model's number or catalogue name");
    // A whole number becomes its text, 2 giving "2", so both spellings end up in one string field.
    // A decimal such as 2.5 falls through to text() and is refused.
    material.model = m["model"].is_number_integer() ? std::to_string(m["model"].get<long long>())
                                                    : r.text(m["model"], key + ".model");
    // The two are equal when both are present or both are missing, and either case is refused.
    if (m.contains("parameters") == m.contains("props"))
      r.refuse(key, "give the parameters once: \"parameters\" by name or \"props\" by position");
    if (m.contains("parameters") && !m["parameters"].is_object())
      r.refuse(key + ".parameters", "must be an object of NAME: VALUE");
    if (m.contains("parameters")) {
      const json& ps = m["parameters"];
      for (auto q = ps.begin(); q != ps.end(); ++q)
        material.named.emplace_back(q.key(), r.number(q.value(), key + ".parameters." + q.key()));
    } else {
      const json& ps = m["props"];
      if (!ps.is_array() || ps.empty()) r.refuse(key + ".props", "must be a list of numbers, by position");
      // The order of the list is kept, since position alone identifies each value.
      for (std::size_t k = 0; k < ps.size(); ++k)
        material.positional.push_back(r.number(ps[k], key + ".props[" + std::to_string(k) + "]"));
    }
    if (m.contains("undrained")) material.undrained = r.flag(m["undrained"], key + ".undrained");
    if (m.contains("unit_weight")) {
      material.unit_weight = r.number(m["unit_weight"], key + ".unit_weight");
      if (material.unit_weight < 0) r.refuse(key + ".unit_weight", "must be 0 or more");
    }
    p.materials[it.key()] = material;
  }

  if (j.contains("boundaries")) {
    const json& bs = j["boundaries"];
    if (!bs.is_object()) r.refuse("boundaries", "must be an object naming 1-D physical groups");
    for (auto it = bs.begin(); it != bs.end(); ++it) {
      const std::string key = Reader::join("boundaries", it.key());
      BoundarySpec b;
      const json& v = it.value();
      // A boundary is either one of three fixed words or an object of values; the object may give
      // a pressure and a displacement together.
      if (v.is_string()) {
        const std::string t = v.get<std::string>();
        if (t == "fixed") {
          b.fix_x = b.fix_y = true;
        } else if (t == "rollers x") {
          b.fix_x = true;
        } else if (t == "rollers y") {
          b.fix_y = true;
        } else {
          r.refuse(key,
                   "'" + soillab::printable(t) +
                       "' is not a condition; allowed: \"fixed\", \"rollers x\" (x fixed), \"rollers y\" (y fixed), "
                       "{\"pressure\": P}, {\"displacement\": {\"x\": X, \"y\": Y}}");
        }
      } else {
        r.only(v, key, {"pressure", "displacement"});
        if (v.contains("pressure")) b.pressure = r.number(v["pressure"], key + ".pressure");
        if (v.contains("displacement")) {
          r.only(v["displacement"], key + ".displacement", {"x", "y"});
          // Either direction may be left out, and then its field is not touched.
          if (v["displacement"].contains("x")) b.move_x = r.number(v["displacement"]["x"], key + ".displacement.x");
          if (v["displacement"].contains("y")) b.move_y = r.number(v["displacement"]["y"], key + ".displacement.y");
        }
        if (!v.contains("pressure") && !v.contains("displacement"))
          r.refuse(key, "give \"pressure\" or \"displacement\"");
      }
      p.boundaries[it.key()] = b;
    }
  }

  if (j.contains("initial_stress")) {
    r.only(j["initial_stress"], "initial_stress", {"k0", "top"});
    // The key's presence alone switches this on: an empty object is enough, and k0 and top then
    // keep their defaults.
    p.initial_k0 = true;
    if (j["initial_stress"].contains("k0")) {
      p.k0 = r.number(j["initial_stress"]["k0"], "initial_stress.k0");
      // Written as a negation so that a NaN would be refused as well.
      if (!(p.k0 > 0)) r.refuse("initial_stress.k0", "must be above 0");
    }
    if (j["initial_stress"].contains("top")) p.top = r.number(j["initial_stress"]["top"], "initial_stress.top");
  }

  if (j.contains("stages")) {
    if (!j["stages"].is_array() || j["stages"].empty()) r.refuse("stages", "must be a list of stages");
    for (std::size_t k = 0; k < j["stages"].size(); ++k) {
      const std::string key = "stages[" + std::to_string(k) + "]";
      const json& s = j["stages"][k];
      r.only(s, key, {"name", "steps", "load", "gravity", "control"});
      StageSpec st;
      // Default names count from 1 while the keys in messages count from 0: an unnamed stages[0]
      // is called "stage 1".
      st.name = s.contains("name") ? r.text(s["name"], key + ".name") : "stage " + std::to_string(k + 1);
      if (s.contains("steps")) {
        const double n = r.number(s["steps"], key + ".steps");
        // The range is checked before the cast, so the value fits an int. 10.0 passes as 10, while
        // 2.5 differs from its floor and is refused.
        if (!(n >= 1 && n <= 1e6 && n == std::floor(n)))
          r.refuse(key + ".steps", "must be a whole number from 1 to 1000000");
        st.steps = static_cast<int>(n);
      }
      if (s.contains("load")) st.load = r.number(s["load"], key + ".load");
      if (s.contains("gravity")) {
        st.gravity = r.number(s["gravity"], key + ".gravity");
        if (st.gravity < 0 || st.gravity > 1) r.refuse(key + ".gravity", "must be from 0 to 1");
      }
      if (s.contains("control")) {
        const std::string control = r.text(s["control"], key + ".control");
        if (control != "load" && control != "arc-length")
          r.refuse(key + ".control",
                   "'" + soillab::printable(control) + "' is not a control; allowed: \"load\", \"arc-length\"");
        st.arc_length = control == "arc-length";
      }
      p.stages.push_back(st);
    }
  } else {
    // Leaving out stages still gives one stage to run, whereas an empty list is refused above. The
    // values are given by position, so their order matters.
    p.stages.push_back({"load", 10, 1.0, 0.0, false});
  }
  if (j.contains("solver")) {
    r.only(j["solver"], "solver", {"tolerance", "max_iterations"});
    if (j["solver"].contains("tolerance")) {
      p.tolerance = r.number(j["solver"]["tolerance"], "solver.tolerance");
      if (!(*p.tolerance > 0)) r.refuse("solver.tolerance", "must be above 0");
    }
    if (j["solver"].contains("max_iterations")) {
      const double n = r.number(j["solver"]["max_iterations"], "solver.max_iterations");
      // Same whole-number rule as for a stage's steps, again checked ahead of the cast.
      if (!(n >= 1 && n <= 1e6 && n == std::floor(n)))
        r.refuse("solver.max_iterations", "must be a whole number from 1 to 1000000");
      p.max_iterations = static_cast<int>(n);
    }
  }
  return p;
}

} // namespace soilfem
