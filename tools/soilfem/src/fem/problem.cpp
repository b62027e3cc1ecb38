#include "fem/problem.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/model_facts.h"
#include "fem/element.h"

namespace soilfem {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kOtherModelsK0 = 0.5;
constexpr int kMcPhi = 3; // Props position of our model 2's Phi

} // namespace

void Problem::clear_conditions() {
  const std::size_t n = static_cast<std::size_t>(dofs());
  prescribed.assign(n, 0);
  controlled.assign(n, 0.0);
  dead_load.assign(n, 0.0);
  factored_load.assign(n, 0.0);
  gravity_load.assign(n, 0.0);
}

void Problem::prescribe(int node, int d, double per_control) {
  prescribed[2 * node + d] = 1;
  controlled[2 * node + d] = per_control;
}

void Problem::add_pressure(std::vector<double>& load, const std::string& set, double pressure) const {
  const auto found = mesh.edge_sets.find(set);
  if (found == mesh.edge_sets.end()) return;
  // Three-point Gauss on the quadratic edge: exact for the edge's normal
  // times the shape functions (and the radius, axisymmetric).
  // The element each edge bounds, found by its mid-side node, tells which
  // way is out: Gmsh runs a boundary curve either way round.
  std::unordered_map<int, int> owner;
  const int nn = mesh.element_nodes(), corners = nn / 2;
  for (std::size_t el = 0; el < mesh.elements.size(); ++el)
    for (int a = corners; a < nn; ++a) owner.emplace(mesh.elements[el][a], static_cast<int>(el));
  const double g = std::sqrt(0.6);
  const double xis[3] = {-g, 0.0, g}, ws[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  for (const Edge3& e : found->second) {
    const Point2 &a = mesh.nodes[e[0]], &b = mesh.nodes[e[1]], &m = mesh.nodes[e[2]];
    double inside[2] = {0.0, 0.0};
    const auto found_owner = owner.find(e[2]);
    if (found_owner != owner.end())
      for (int c = 0; c < corners; ++c)
        for (int i = 0; i < 2; ++i) inside[i] += mesh.nodes[mesh.elements[found_owner->second][c]][i] / corners;
    // +1 when (ty, -tx) points out of the domain.
    const double turn = ((b[1] - a[1]) * (inside[0] - m[0]) - (b[0] - a[0]) * (inside[1] - m[1])) > 0 ? -1.0 : 1.0;
    for (int q = 0; q < 3; ++q) {
      const double s = xis[q];
      const double n[3] = {0.5 * s * (s - 1), 0.5 * s * (s + 1), 1 - s * s};
      const double dn[3] = {s - 0.5, s + 0.5, -2 * s};
      const double tx = dn[0] * a[0] + dn[1] * b[0] + dn[2] * m[0];
      const double ty = dn[0] * a[1] + dn[1] * b[1] + dn[2] * m[1];
      const double r = n[0] * a[0] + n[1] * b[0] + n[2] * m[0];
      const double w = ws[q] * (axisymmetric ? r : 1.0);
      // The pressure pushes inwards, against the outward normal turn (ty, -tx).
      for (int k = 0; k < 3; ++k) {
        load[2 * e[k]] += -pressure * turn * n[k] * ty * w;
        load[2 * e[k] + 1] += pressure * turn * n[k] * tx * w;
      }
    }
  }
}

void Problem::add_weight(std::vector<double>& load, const std::vector<double>& unit_weight) const {
  const GaussRule& rule = gauss_rule(mesh.type);
  const int nn = mesh.element_nodes();
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const double gamma = unit_weight[mesh.element_group[e]];
    if (gamma == 0.0) continue;
    const std::vector<GaussGeometry> gps = element_geometry(mesh, static_cast<int>(e), axisymmetric);
    for (int g = 0; g < rule.count; ++g) {
      double n[kMaxElementNodes], dn[kMaxElementNodes][2];
      shape_functions(mesh.type, rule.points[g][0], rule.points[g][1], n, dn);
      for (int a = 0; a < nn; ++a) load[2 * mesh.elements[e][a] + 1] -= gamma * n[a] * gps[g].volume;
    }
  }
}

double default_k0(const Material& m) {
  if (soillab::our_model(*m.library, m.model) == soillab::OurModel::MC)
    return 1.0 - std::sin(m.props[kMcPhi] * kDegree);
  return kOtherModelsK0;
}

} // namespace soilfem
