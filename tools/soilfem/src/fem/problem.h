// A boundary-value problem as the analysis takes it: the mesh, a material
// per group, which displacements are prescribed and the loads, each as a
// vector over the degrees of freedom (node k's x at 2 k, its y at 2 k + 1).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/host_call.h"
#include "core/library.h"
#include "core/point.h"
#include "mesh/mesh.h"

namespace soilfem {

using soillab::Vec6;

struct Material {
  const soillab::Library* library = nullptr;
  int model = 0;
  std::array<double, soillab::kProps> props{};
  bool undrained = false;
  std::string name; // the model's label, for messages
};

struct Problem {
  Mesh mesh;
  bool axisymmetric = false;
  std::vector<Material> materials; // one per mesh group, in its order
  // Per degree of freedom: prescribed or free; a prescribed one moves by
  // controlled[dof] times the step's control (the footing's settlement).
  std::vector<char> prescribed;
  std::vector<double> controlled;
  // Nodal forces: constant ones (a surcharge), those that grow with the
  // load factor (a pressure under load control), and gravity's, which
  // grows with the gravity factor.
  std::vector<double> dead_load, factored_load, gravity_load;
  // The initial effective stress at a point (x, y) of a material group,
  // tension positive.
  std::function<Vec6(double x, double y, int group)> initial_stress;

  int dofs() const { return 2 * static_cast<int>(mesh.nodes.size()); }
  // Sized for the mesh, every degree of freedom free and unloaded.
  void clear_conditions();
  // Node n's displacement d (0: x, 1: y) prescribed, moving by per_control
  // times the control.
  void prescribe(int node, int d, double per_control = 0.0);
  // A normal pressure (compression positive) on a boundary set's edges,
  // added to load as consistent nodal forces.
  void add_pressure(std::vector<double>& load, const std::string& set, double pressure) const;
  // Unit weight gamma acting downwards over the groups where weighs is true.
  void add_weight(std::vector<double>& load, const std::vector<double>& unit_weight) const;
};

// The lateral stress ratio for initial stresses: 1 - sin Phi for our model
// 2 (Mohr-Coulomb), 0.5 for any other.
double default_k0(const Material& m);

} // namespace soilfem
