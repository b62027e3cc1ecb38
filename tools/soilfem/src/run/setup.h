// What every run sets up alike: the library and the material from the
// common options, the element type, the record option, the output names,
// and the metadata's common part.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/library.h"
#include "fem/problem.h"
#include "run/request.h"

namespace soilfem {

struct Setup {
  std::unique_ptr<soillab::Library> library;
  std::vector<std::unique_ptr<soillab::Library>> more_libraries; // a problem file's others
  Material material;
  std::vector<std::string> parameter_names;
  ElementType element = ElementType::Tri6;
  Fineness fineness = Fineness::Medium;
  SolverOptions solver;
  std::string stem, out, name; // out/name
  std::string stress_unit;     // plain
  bool no_plot = false;
  std::chrono::steady_clock::time_point started;
  std::string started_utc;
};

// Loads the library, chooses the model, assembles the parameters and checks
// the names that become files; InputError for anything unusable.
Setup prepare(const CommonRequest& c, const std::string& default_name);
// Only the outputs' part of it: the name, the folder, the record, the solver.
void prepare_outputs(Setup& s, const CommonRequest& c, const std::string& default_name);
// A material from a library, a model and parameters.
Material make_material(soillab::Library& library, const std::string& model, const soillab::ParameterInput& input,
                       bool undrained, std::vector<std::string>* names);

// The lateral stress ratio the run uses: --k0, or the model's default.
double k0_of(const CommonRequest& c, const Material& m);

// The metadata's common part: the program, command, library, model,
// parameters, mesh, solver.
nlohmann::ordered_json common_metadata(const Setup& s, const CommonRequest& c, const Mesh& mesh,
                                       const Analysis& analysis, double k0);
// Timings and counts of a run.
nlohmann::ordered_json timing_metadata(const Setup& s, const Analysis& analysis);

// The state variables' names of the materials, for the VTU.
std::vector<std::vector<std::string>> state_names(const Problem& p, const std::string& log_dir);

// The status line of a long run: on standard error, only when it is a
// terminal, from a second into the run, on process 0; cleared at the end.
class ProgressLine {
 public:
  ProgressLine(const Setup& s, bool quiet);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  void step(const StepRow& row, const char* control_name);
  void text(const std::string& line);

 private:
  const Setup& s_;
  bool shown_;
  std::size_t width_ = 0;
};

} // namespace soilfem
