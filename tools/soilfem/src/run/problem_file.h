// PROBLEM.json: a user's own problem. Every key is checked; an unknown
// key, a wrong type or a value out of range is refused with the file, the
// key's path and what is allowed.
//
// {
//   "mesh": "slope.msh",              Gmsh 4.1, beside the problem file
//   "axisymmetric": false,            x is the radius when true
//   "materials": {                    one per 2-D physical group
//     "clay": {"library": "soilmodels64.so", "model": "MC",
//              "parameters": {"G": 1000, ...} or "props": [..],
//              "undrained": false, "unit_weight": 0}
//   },
//   "boundaries": {                   1-D physical groups
//     "base": "fixed",  "left": "rollers x",  "right": "rollers x",
//     "top": {"pressure": 10},        compression positive, with the load factor
//     "plate": {"displacement": {"y": -0.01}}  reached with the load factor
//   },
//   "initial_stress": {"k0": 0.5, "top": 0.0},  from the unit weights below y = top
//   "stages": [{"name": "load", "steps": 20, "load": 1.0, "gravity": 0.0,
//               "control": "load"}],     or "arc-length", for loads alone
//   "solver": {"tolerance": 1e-6, "max_iterations": 500}
// }
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace soilfem {

struct MaterialSpec {
  std::string library, model;
  std::string library_as_given;                      // a bare name is also looked for among the installed libraries
  std::vector<std::pair<std::string, double>> named; // "parameters", by catalogue name
  std::vector<double> positional;                    // "props", by position
  bool undrained = false;
  double unit_weight = 0.0;
};

struct BoundarySpec {
  bool fix_x = false, fix_y = false;
  std::optional<double> move_x, move_y; // prescribed, reached at load factor 1
  double pressure = 0.0;
};

struct StageSpec {
  std::string name;
  int steps = 10;
  double load = 1.0, gravity = 0.0; // the factors at the stage's end
  bool arc_length = false;          // "control": "arc-length" rather than "load"
};

struct ProblemSpec {
  std::string path, mesh;
  bool axisymmetric = false;
  std::map<std::string, MaterialSpec> materials;
  std::map<std::string, BoundarySpec> boundaries;
  bool initial_k0 = false;
  double k0 = 0.5, top = 0.0;
  std::vector<StageSpec> stages;
  std::optional<double> tolerance;
  std::optional<int> max_iterations;
};

// Reads and checks PROBLEM.json; paths in it are made relative to its folder.
ProblemSpec read_problem_file(const std::string& path);

} // namespace soilfem
