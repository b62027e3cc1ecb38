// What a benchmark or a problem run is asked to do, as the command line and
// Python give it, and what it reports back.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/parameters.h"
#include "fem/analysis.h"
#include "mesh/gmsh_mesh.h"
#include "run/stepping.h"

namespace soilfem {

// The options every command shares.
struct CommonRequest {
  std::string lib, model, unit, out = "out", name;
  soillab::ParameterInput parameters;
  std::string element = "tri6"; // or quad8
  std::string mesh = "medium";
  SolverOptions solver;
  std::string record; // ELEMENT:POINT
  bool undrained = false;
  bool no_plot = false, quiet = false;
  std::string k0;      // empty: the default
  std::string command; // as typed, for the metadata
};

struct FootingRequest {
  CommonRequest common;
  double width = 1.0;
  bool rough = false, circular = false;
  double surcharge = 0.0, gamma = 0.0;
  double settlement = 0.0;                   // 0: on until collapse
  double steps = 100;                        // the first step is the settlement over this
  double domain_width = 0, domain_depth = 0; // 0: from the mechanism's size
};

struct SlopeRequest {
  CommonRequest common;
  double height = 10.0, ratio = 2.0, gamma = 20.0;
  double angle = 0.0;              // degrees to the horizontal; 0: the ratio says
  std::vector<std::string> reduce; // parameters a model not ours reduces
  double precision = 0.005;
  double lowest = 0.5, highest = 4.0;
};

struct ProblemRequest {
  CommonRequest common;
  std::string problem_file;
};

// The result a run hands back to its face: the exit status, the files
// written, the curve and the summary.
struct Outcome {
  int status = 0;
  std::string summary;
  std::string stem; // OUT/NAME
  std::vector<StepRow> rows;
  std::string metadata; // NAME.json's text
  // The end state's fields, on process 0: the nodes, their displacements
  // and the Gauss points.
  std::vector<Point2> nodes;
  std::vector<double> displacement;
  std::vector<PointOutput> points;
};

Outcome run_footing(const FootingRequest& request);
Outcome run_slope(const SlopeRequest& request);
Outcome run_problem(const ProblemRequest& request);

// Exit status 6: the global iteration failed at the smallest step before
// the run's end.
constexpr int kExitNoConvergence = 6;
constexpr int kExitLibraryFault = 5;

} // namespace soilfem
