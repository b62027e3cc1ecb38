// The quadratic elements' shape functions and Gauss rules: 6-node
// triangles with 3 points, 8-node quadrilaterals with 2 x 2 (reduced)
// points; plane strain or axisymmetric.
#pragma once

#include <array>
#include <vector>

#include "mesh/mesh.h"

namespace soilfem {

constexpr int kMaxGaussPoints = 4;
// The strain components an element's B matrix gives: e11, e22, e33 (the
// hoop strain u_r / r when axisymmetric, zero in plane strain), gamma12.
constexpr int kPlaneComponents = 4;
constexpr int kMaxElementDofs = 2 * kMaxElementNodes;

struct GaussRule {
  int count = 0;
  std::array<std::array<double, 3>, kMaxGaussPoints> points{}; // xi, eta, weight
};
const GaussRule& gauss_rule(ElementType type);

// Shape functions and their derivatives in xi and eta at one point.
void shape_functions(ElementType type, double xi, double eta, double* n, double (*dn)[2]);

// One Gauss point's geometry: where it is, its volume (times the radius
// when axisymmetric: per radian), and B, row by row, column 2 a + d for
// node a's displacement d.
struct GaussGeometry {
  double x = 0, y = 0, volume = 0;
  std::array<std::array<double, kMaxElementDofs>, kPlaneComponents> b{};
};

// The element's Gauss points. Throws InputError for an element that is
// inverted or degenerate at a point (naming it 1-based).
std::vector<GaussGeometry> element_geometry(const Mesh& mesh, int element, bool axisymmetric);

} // namespace soilfem
