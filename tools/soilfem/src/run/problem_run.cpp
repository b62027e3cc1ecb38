// A user's problem: the mesh of the problem file, a material per group,
// its boundaries, initial stresses and stages, run step by step.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>

#include "base/errors.h"
#include "core/library_folder.h"
#include "core/units.h"
#include "io/file_names.h"
#include "run/problem_file.h"
#include "run/request.h"
#include "run/run_files.h"
#include "run/setup.h"

namespace soilfem {
namespace {

// The map keeps the sets sorted by name, so the list in an error reads the same each time; an
// empty mesh gives "none" rather than a blank.
std::string names_of(const std::map<std::string, std::vector<Edge3>>& sets) {
  std::string out;
  for (const auto& [name, edges] : sets) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "none" : out;
}

std::string names_of(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& n : list) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

} // namespace

// Everything the user can get wrong is refused before the first step: the file, the output names,
// the mesh's groups, the libraries and parameters, then the stages. Only then is the analysis
// built and stepped, and the metadata and summary are put together from where it ended. The
// materials in p point at libraries that s owns, so s is declared first and outlives p.
Outcome run_problem(const ProblemRequest& r) {
  const ProblemSpec spec = read_problem_file(r.problem_file);
  const std::string file = soillab::printable(r.problem_file);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept:
  // "runs/slope.json" and "slope.json" both give "slope".
  std::string stem = r.problem_file.substr(r.problem_file.find_last_of('/') + 1);
  // The size must exceed 5, so a file called just ".json" keeps its name instead of leaving an
  // empty stem.
  if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".json") == 0) stem.resize(stem.size() - 5);
  Setup s;
  // A copy, as the request is const. Tolerance and iteration limit from the problem file win over
  // the request's, and must be set before prepare_outputs copies the solver options into s.
  CommonRequest common = r.common;
  if (spec.tolerance) common.solver.tolerance = *spec.tolerance;
  if (spec.max_iterations) common.solver.max_iterations = *spec.max_iterations;
  prepare_outputs(s, common, soillab::plain_file_stem(stem));

  Problem p;
  p.axisymmetric = spec.axisymmetric;
  p.mesh = read_msh(spec.mesh);
  // Every group has a material, every material a group, every boundary a set.
  for (const auto& [name, m] : spec.materials)
    if (std::find(p.mesh.groups.begin(), p.mesh.groups.end(), name) == p.mesh.groups.end())
      throw soillab::InputError(
          file + ": materials." + soillab::printable(name) +
          ": the mesh has no 2-D physical group of that name; it has: " + names_of(p.mesh.groups));
  for (const auto& [name, b] : spec.boundaries)
    if (!p.mesh.edge_sets.count(name))
      throw soillab::InputError(
          file + ": boundaries." + soillab::printable(name) +
          ": the mesh has no 1-D physical group of that name; it has: " + names_of(p.mesh.edge_sets));
  // One Library for each path, however many groups name it. The map only borrows the pointers;
  // s.more_libraries owns the objects.
  std::map<std::string, soillab::Library*> loaded;
  std::vector<double> weights;
  // The walk follows the mesh's groups, not the file's materials, so that p.materials, weights and
  // p.mesh.groups share one index. The initial stress and the "materials" metadata both rely on
  // that.
  for (const std::string& group : p.mesh.groups) {
    const auto found = spec.materials.find(group);
    if (found == spec.materials.end())
      throw soillab::InputError(file + ": materials: no material for the mesh's physical group '" +
                                soillab::printable(group) + "'");
    const MaterialSpec& m = found->second;
    // Beside the problem file, or a bare name among the installed libraries.
    std::error_code missing;
    const bool bare = m.library_as_given.find('/') == std::string::npos;
    std::string path = m.library;
    // The overload with an error code does not throw: a path that cannot be looked at counts as
    // not there.
    if (!std::filesystem::exists(m.library, missing)) {
      const std::string key = file + ": materials." + soillab::printable(group) + ".library: ";
      if (!bare) throw soillab::InputError(key + "'" + soillab::printable(m.library) + "' does not exist");
      try {
        // Only a bare name gets here. The search's own error is replaced by one that names the key
        // and both places tried.
        path = soillab::locate_library(m.library_as_given);
      } catch (const soillab::InputError&) {
        throw soillab::InputError(key + "no library '" + soillab::printable(m.library_as_given) +
                                  "' beside the problem file (" + soillab::printable(m.library) +
                                  ") nor among the installed libraries");
      }
    }
    // A new path inserts a null pointer; the reference lets the assignment below fill that same
    // entry, so the next group with this path finds it loaded.
    soillab::Library*& library = loaded[path];
    if (!library) {
      // Held by unique_ptr so that a Library keeps its address while the vector grows; the
      // materials store that address.
      s.more_libraries.push_back(std::make_unique<soillab::Library>(path));
      library = s.more_libraries.back().get();
    }
    soillab::ParameterInput input;
    input.named = m.named;
    input.positional = m.positional;
    try {
      std::vector<std::string> names;
      p.materials.push_back(make_material(*library, m.model, input, m.undrained, &names));
      // Only the first material's names are kept, because common_metadata pairs them by index with
      // the props of s.material, which is the first material too.
      if (p.materials.size() == 1) s.parameter_names = names;
    } catch (const soillab::InputError& e) {
      throw soillab::InputError(file + ": materials." + soillab::printable(group) + ": " + e.what());
    }
    weights.push_back(m.unit_weight);
  }
  s.material = p.materials.front();
  s.stress_unit = soillab::plain_stress_unit(*s.material.library, s.material.model, "");

  p.clear_conditions();
  // The nodes with a prescribed displacement. Empty means that loads alone drive the run: this
  // then selects load control, allows arc length and puts "collapse" into the metadata.
  std::vector<int> moved;
  for (const auto& [name, b] : spec.boundaries) {
    // A corner node that belongs to two boundaries is visited under both, in the order of the
    // boundaries' names.
    for (int node : p.mesh.nodes_of(name)) {
      if (b.fix_x) p.prescribe(node, 0);
      if (b.fix_y) p.prescribe(node, 1);
      if (b.move_x) p.prescribe(node, 0, *b.move_x);
      if (b.move_y) p.prescribe(node, 1, *b.move_y);
      if (b.move_x || b.move_y) moved.push_back(node);
    }
    if (b.pressure != 0.0) p.add_pressure(p.factored_load, name, b.pressure);
  }
  // Arc length finds a load's increments; a prescribed displacement is
  // already its own control.
  for (std::size_t k = 0; k < spec.stages.size(); ++k)
    if (spec.stages[k].arc_length && !moved.empty())
      throw soillab::InputError(file + ": stages[" + std::to_string(k) +
                                "].control: \"arc-length\" is for pressures and gravity; this problem prescribes "
                                "displacements, which control the load already");
  bool any_weight = false;
  for (double w : weights) any_weight = any_weight || w > 0;
  if (spec.initial_k0) {
    // The weight is carried from the start: it is a dead load.
    for (const StageSpec& st : spec.stages)
      if (st.gravity != 0.0)
        throw soillab::InputError(file +
                                  ": stages: \"gravity\" is for gravity loading; with \"initial_stress\" the "
                                  "weight acts from the start");
    if (any_weight) p.add_weight(p.dead_load, weights);
    const double k0 = spec.k0, top = spec.top;
    // Stresses are negative in compression. With a unit weight of 20, top at 10 and k0 of 0.5, a
    // point at y = 4 gets v = -20 * 6 = -120 and -60 sideways; above top the depth is cut to 0.
    // The captures are copies, so the function does not depend on this block's variables.
    p.initial_stress = [weights, k0, top](double, double y, int group) {
      const double v = -weights[group] * std::max(0.0, top - y);
      return Vec6{k0 * v, v, k0 * v, 0, 0, 0};
    };
  } else {
    // Without initial stresses the body starts at zero stress, and the weight comes on with the
    // stages' gravity factor.
    if (any_weight) p.add_weight(p.gravity_load, weights);
    p.initial_stress = [](double, double, int) { return Vec6{}; };
  }

  Analysis analysis(p, s.solver);
  analysis.initialise();
  // The load is the reaction: minus the vertical internal force summed over the moved nodes, so
  // pushing down counts as positive; it stays 0 when nothing is moved. Displacements alternate x
  // and y, and largest is the longest vector of any node: (0.003, -0.004) gives 0.005.
  auto load_of = [&](const Analysis& a, double& load, double& largest) {
    load = 0.0;
    for (int node : moved) load -= a.internal_force()[2 * node + 1];
    // The factor 2 pi turns the force per radian into that of the full ring.
    if (p.axisymmetric) load *= 2 * 3.14159265358979323846;
    largest = 0.0;
    const std::vector<double>& u = a.displacement();
    for (std::size_t k = 0; k + 1 < u.size(); k += 2) largest = std::max(largest, std::hypot(u[k], u[k + 1]));
  };
  RunFiles files(s, p, analysis);
  // The state before any stage is kept as step 0.
  files.step(0);
  auto progress = std::make_unique<ProgressLine>(s, r.common.quiet);
  RunResult all;
  double load_factor = 0.0, gravity = 0.0;
  // Each stage runs over its own time from 0 to 1, and the rates are the change since the stage
  // before. If the load goes from 1.0 to 1.5 in 20 steps, the rate is 0.5, a step is 0.05 of the
  // stage and adds 0.025 to the factor. The smallest step is the first halved ten times.
  for (std::size_t k = 0; k < spec.stages.size(); ++k) {
    const StageSpec& st = spec.stages[k];
    Stepping stepping;
    stepping.load_rate = stepping.control_rate = st.load - load_factor;
    stepping.gravity_rate = st.gravity - gravity;
    stepping.total = 1.0;
    stepping.first = stepping.largest = 1.0 / st.steps;
    stepping.smallest = stepping.first / 1024;
    stepping.control_offset = static_cast<double>(k);
    // A tenth of the iteration limit, but at least 1: 500 gives 50, and 5 gives 1 instead of 0.
    stepping.easy = std::max(1, s.solver.max_iterations / 10);
    stepping.load_controlled = moved.empty();
    stepping.arc_length = st.arc_length;
    // The rows so far are passed on so that step numbers continue across stages; starting again
    // would reuse the numbers of earlier VTU files.
    const RunResult stage = run_steps(
        analysis, stepping, load_of,
        [&](const StepRow& row) {
          files.step(row.step);
          progress->step(row, "stage time");
        },
        static_cast<int>(all.rows.size()));
    all.rows.insert(all.rows.end(), stage.rows.begin(), stage.rows.end());
    // Rows add up over the stages, while the end and failure are those of the last stage run.
    all.end = stage.end;
    all.failure = stage.failure;
    all.failed_from = stage.failed_from;
    all.failed_size = stage.failed_size;
    all.collapse_criterion = stage.collapse_criterion;
    load_factor = st.load;
    gravity = st.gravity;
    // Any end but Reached drops the later stages, as their rates assume that this stage got to its
    // factors.
    if (stage.end != RunEnd::Reached) break;
  }
  // Destroying the progress line wipes it from the terminal before anything else is reported.
  progress.reset();
  Outcome out;
  out.stem = s.stem;
  nlohmann::ordered_json j = common_metadata(s, common, p.mesh, analysis, spec.initial_k0 ? spec.k0 : 0.0);
  j["benchmark"] = "problem " + stem;
  j["problem_file"] = r.problem_file;
  j["mesh_file"] = spec.mesh;
  if (!spec.initial_k0) j.erase("K0");
  nlohmann::ordered_json materials = nlohmann::ordered_json::object();
  for (std::size_t g = 0; g < p.materials.size(); ++g)
    materials[p.mesh.groups[g]] = {{"library", p.materials[g].library->path()},
                                   {"sha256", p.materials[g].library->sha256()},
                                   {"model", p.materials[g].name},
                                   {"unit_weight", weights[g]}};
  j["materials"] = materials;
  // Where only loads move: the factors the run ended at, and each
  // pressure's value there (compression positive).
  const bool collapsed = all.end == RunEnd::Collapse;
  // The factors are read from the analysis, not from the stage, since a collapse leaves the run
  // short of the stage's target. A pressure of 10 at load factor 1.37 is reported as 13.7.
  nlohmann::ordered_json collapse = {
      {"found", collapsed}, {"load_factor", analysis.load_factor()}, {"gravity_factor", analysis.gravity_factor()}};
  nlohmann::ordered_json pressures = nlohmann::ordered_json::object();
  std::string pressure_text;
  for (const auto& [name, b] : spec.boundaries)
    if (b.pressure != 0.0) {
      pressures[name] = b.pressure * analysis.load_factor();
      pressure_text += (pressure_text.empty() ? "" : ", ") + soillab::printable(name) + " " +
                       std::to_string(b.pressure * analysis.load_factor()) + " " + s.stress_unit;
    }
  collapse["pressures"] = pressures;
  collapse["criterion"] = collapsed ? nlohmann::ordered_json(all.collapse_criterion) : nullptr;
  if (collapsed && all.collapse_criterion == kSmallestStepCriterion) {
    // The attempt beyond the collapse load, and where the model aborted in it.
    collapse["beyond"] = {{"from", all.failed_from},
                          {"step", all.failed_size},
                          {"reason", all.failure.reason},
                          {"residual", all.failure.residual},
                          {"iterations", all.failure.iterations}};
    if (all.failure.aborted)
      collapse["beyond"]["abort"] = {{"element", all.failure.abort_element}, {"point", all.failure.abort_point}};
  }
  if (moved.empty()) j["collapse"] = collapse;
  const std::vector<Column> columns = {
      {"stage time", "-"}, {"reaction", load_unit(s.stress_unit, false)}, {"displacement", "L"}};
  // The metadata must be complete here, as finish writes it out. NaN says that there is no closed
  // form to compare with.
  out.status = files.finish(all, j, columns, std::numeric_limits<double>::quiet_NaN(), out);
  out.rows = all.rows;
  out.summary = "problem " + stem + ": " + std::to_string(all.rows.size()) + " steps, " +
                std::to_string(spec.stages.size()) + " stages" + files.end_text(all);
  // end_text is silent about a collapse, so it is worded here.
  if (collapsed) {
    out.summary += "; collapse at load factor " + std::to_string(analysis.load_factor());
    if (!pressure_text.empty()) out.summary += " (pressure " + pressure_text + ")";
    if (all.failure.aborted && all.collapse_criterion == kSmallestStepCriterion)
      out.summary += ", the model aborting beyond it at element " + std::to_string(all.failure.abort_element) +
                     ", point " + std::to_string(all.failure.abort_point);
  }
  return out;
}

} // namespace soilfem
