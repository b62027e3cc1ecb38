/*
 * Prepares a run from the shared options and describes it afterwards. There are two ways in:
 * prepare does everything for a run with one library, while a run with several calls
 * prepare_outputs and then make_material for each material. Both fill a Setup, whose start time,
 * names and solver options the metadata, the timing and the progress line read later. A Material
 * only points at its Library, so whoever owns the library must keep it alive as long as the
 * material is used.
 */
#include "run/setup.h"

#include <ctime>
#include <iostream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/numbers.h"
#include "core/library_folder.h"
#include "core/model_facts.h"
#include "core/parameters.h"
#include "core/point.h"
#include "core/units.h"
#include "io/file_names.h"
#include "io/progress.h"

namespace soilfem {

// Must run before timing_metadata or a ProgressLine, which measure from s.started.
void prepare_outputs(Setup& s, const CommonRequest& c, const std::string& default_name) {
  s.started = std::chrono::steady_clock::now();
  {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    s.started_utc = text;
  }
  if (c.element == "tri6") {
    s.element = ElementType::Tri6;
  } else if (c.element == "quad8") {
    s.element = ElementType::Quad8;
  } else {
    throw soillab::InputError("--element " + soillab::printable(c.element) + ": choose tri6 or quad8");
  }
  s.fineness = fineness_from(c.mesh);
  s.name = c.name.empty() ? default_name : c.name;
  // Checked before the name is joined to the folder, since every output path is built from it.
  soillab::check_file_stem(s.name);
  s.out = c.out;
  s.stem = s.out + "/" + s.name;
  // Copied before the record fields and log_dir are set below; a later copy would overwrite them.
  s.solver = c.solver;
  s.no_plot = c.no_plot;
  if (!c.record.empty()) {
    const std::size_t colon = c.record.find(':');
    if (colon == std::string::npos)
      throw soillab::InputError("--record " + soillab::printable(c.record) + ": give ELEMENT:POINT, both from 1");
    // Both numbers count from 1: "12:3" is point 3 of element 12. The upper limit of 1000000000
    // fits an int, so the cast loses nothing.
    s.solver.record_element =
        static_cast<int>(soillab::parse_count(c.record.substr(0, colon), "--record's element", 1, 1000000000));
    s.solver.record_point =
        static_cast<int>(soillab::parse_count(c.record.substr(colon + 1), "--record's point", 1, kMaxGaussPoints));
    s.solver.record_path = s.stem + "_record.jsonl";
  }
  // A folder that cannot be written to is found now rather than after the whole computation.
  on_process_zero([&] {
    soillab::make_folder(s.out);
    soillab::check_writable(s.out, s.name + ".json");
  });
  s.solver.log_dir = s.out;
}

// The model is chosen first because the parameters are assembled for that model. names may be
// null; when given, it receives the names that go with props, index by index.
Material make_material(soillab::Library& library, const std::string& model, const soillab::ParameterInput& input,
                       bool undrained, std::vector<std::string>* names) {
  Material m;
  m.model = soillab::choose_model(library, model);
  const soillab::ParameterSet ps = soillab::assemble_parameters(library, m.model, input);
  if (names) *names = ps.names;
  m.library = &library;
  m.props = ps.props;
  m.undrained = undrained;
  m.name = library.model_label(m.model);
  return m;
}

Setup prepare(const CommonRequest& c, const std::string& default_name) {
  Setup s;
  // The required options are checked before prepare_outputs, so a request without them creates no
  // folder.
  if (c.lib.empty()) throw soillab::InputError("--lib is required: the plug-in library to load (.so)");
  if (c.model.empty()) throw soillab::InputError("--model is required: the model's number or catalogue name");
  prepare_outputs(s, c, default_name);
  // The material keeps the library's address. Returning s moves the unique_ptr but not the
  // Library, so the pointer stays good.
  s.library = std::make_unique<soillab::Library>(soillab::locate_library(c.lib));
  s.material = make_material(*s.library, c.model, c.parameters, c.undrained, &s.parameter_names);
  s.stress_unit = soillab::plain_stress_unit(*s.library, s.material.model, soillab::checked_unit(c.unit));
  return s;
}

double k0_of(const CommonRequest& c, const Material& m) {
  if (c.k0.empty()) return default_k0(m);
  const double k0 = soillab::parse_decimal(c.k0, "--k0");
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!(k0 > 0.0)) throw soillab::InputError("--k0 " + soillab::printable(c.k0) + ": a ratio above 0");
  return k0;
}

// Library, model and parameters are those of s.material alone; a run with several materials adds
// its own list. The caller passes the k0 it used, and may erase the entry if it has none.
nlohmann::ordered_json common_metadata(const Setup& s, const CommonRequest& c, const Mesh& mesh,
                                       const Analysis& analysis, double k0) {
  nlohmann::ordered_json j;
  j["program"] = std::string("soilfem ") + SOILLAB_VERSION;
  j["command"] = c.command;
  j["started"] = s.started_utc;
  int processes = 1;
  MPI_Comm_size(PETSC_COMM_WORLD, &processes);
  j["processes"] = processes;
  const soillab::Library& library = *s.material.library;
  j["library"] = {{"path", library.path()}, {"sha256", library.sha256()}, {"exports", library.export_set()}};
  j["model"] = {{"number", s.material.model}, {"name", s.material.name}};
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < s.parameter_names.size(); ++k) params[s.parameter_names[k]] = s.material.props[k];
  j["parameters"] = params;
  j["undrained"] = c.undrained;
  j["K0"] = k0;
  j["stress_unit"] = s.stress_unit;
  j["mesh"] = {{"fineness", c.mesh},
               {"element", element_name(mesh.type)},
               {"elements", mesh.elements.size()},
               {"nodes", mesh.nodes.size()},
               {"gauss_points", analysis.gauss_points()}};
  j["solver"] = {{"method", analysis.method()},
                 {"linear", analysis.linear_solver()},
                 {"tolerance", s.solver.tolerance},
                 {"max_iterations", s.solver.max_iterations},
                 {"threads", s.solver.threads}};
  return j;
}

nlohmann::ordered_json timing_metadata(const Setup& s, const Analysis& analysis) {
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started).count();
  int processes = 1;
  MPI_Comm_size(PETSC_COMM_WORLD, &processes);
  // The library's share, per process on average, against the wall time.
  const double model = analysis.model_seconds() / processes / std::max(1, s.solver.threads);
  return {{"seconds", total},
          {"library_seconds", model},
          {"host_seconds", total - model},
          {"stress_calls", analysis.stress_calls()}};
}

// One list for each material, in the order of p.materials.
std::vector<std::vector<std::string>> state_names(const Problem& p, const std::string& log_dir) {
  std::vector<std::vector<std::string>> out;
  for (const Material& m : p.materials) {
    std::vector<std::string> names;
    for (const soillab::ParamInfo& info : soillab::state_variables(*m.library, m.model, m.props, log_dir))
      names.push_back(info.name);
    out.push_back(names);
  }
  return out;
}

// Decided once: only process 0 writes, and only to a terminal, so a redirected log gets no
// carriage returns.
ProgressLine::ProgressLine(const Setup& s, bool quiet)
    : s_(s), shown_(!quiet && process_rank() == 0 && soillab::standard_error_is_terminal()) {}

// A width of 0 means nothing was ever shown, so there is nothing to wipe.
ProgressLine::~ProgressLine() {
  if (width_ > 0) std::cerr << "\r" << std::string(width_, ' ') << "\r" << std::flush;
}

void ProgressLine::text(const std::string& line) {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_.started).count();
  // Runs shorter than a second show no progress at all.
  if (seconds < 1.0) return;
  const std::string shown = "soilfem: " + line + ", " + std::to_string(static_cast<int>(seconds)) + " s";
  // The carriage return goes back over the old line, and spaces cover what a shorter one would
  // leave: 52 characters after 60 get 8 spaces. width_ keeps the longest line so far, which the
  // destructor then blanks.
  std::cerr << "\r" << shown << std::string(width_ > shown.size() ? width_ - shown.size() : 0, ' ') << std::flush;
  width_ = std::max(width_, shown.size());
}

void ProgressLine::step(const StepRow& row, const char* control_name) {
  // text tests this too; returning here saves formatting a line that nobody sees.
  if (!shown_) return;
  std::ostringstream line;
  line << "step " << row.step << ", " << control_name << " " << row.control << ", load " << row.load << ", "
       << row.iterations << " iterations, " << row.plastic << " plastic points";
  text(line.str());
}

} // namespace soilfem
