/*
 * Turns a mesh element into what integration over it needs: for each Gauss point its position, its
 * integration weight as a volume, and the matrix that takes nodal displacements to strains.
 * element_geometry takes the rule for the mesh's element type, evaluates the shape functions at
 * each of its points and maps their derivatives to x and y through the Jacobian. Node order in the
 * mesh must match the order used in shape_functions.
 */
#include "fem/element.h"

#include <cmath>
#include <string>

#include "base/errors.h"

namespace soilfem {

const GaussRule& gauss_rule(ElementType type) {
  // Built once on the first call and shared afterwards, so the returned reference stays valid.
  static const GaussRule tri = [] {
    GaussRule r;
    r.count = 3;
    // The weights add up to 1/2, the area of the reference triangle; the quadrilateral's add up to
    // 4, the area of its square.
    const double w = 1.0 / 6.0;
    r.points[0] = {1.0 / 6.0, 1.0 / 6.0, w};
    r.points[1] = {2.0 / 3.0, 1.0 / 6.0, w};
    r.points[2] = {1.0 / 6.0, 2.0 / 3.0, w};
    return r;
  }();
  static const GaussRule quad = [] {
    GaussRule r;
    r.count = 4;
    const double g = 1.0 / std::sqrt(3.0);
    r.points[0] = {-g, -g, 1.0};
    r.points[1] = {g, -g, 1.0};
    r.points[2] = {g, g, 1.0};
    r.points[3] = {-g, g, 1.0};
    return r;
  }();
  return type == ElementType::Tri6 ? tri : quad;
}

void shape_functions(ElementType type, double xi, double eta, double* n, double (*dn)[2]) {
  if (type == ElementType::Tri6) {
    const double l1 = 1.0 - xi - eta, l2 = xi, l3 = eta;
    n[0] = l1 * (2 * l1 - 1);
    n[1] = l2 * (2 * l2 - 1);
    n[2] = l3 * (2 * l3 - 1);
    // Mid-side nodes follow the corners: 3 lies between corners 0 and 1, 4 between 1 and 2, 5
    // between 2 and 0.
    n[3] = 4 * l1 * l2;
    n[4] = 4 * l2 * l3;
    n[5] = 4 * l3 * l1;
    // d/dxi and d/deta, with dl1 = -dxi - deta.
    dn[0][0] = -(4 * l1 - 1);
    dn[0][1] = -(4 * l1 - 1);
    dn[1][0] = 4 * l2 - 1;
    dn[1][1] = 0;
    dn[2][0] = 0;
    dn[2][1] = 4 * l3 - 1;
    dn[3][0] = 4 * (l1 - l2);
    dn[3][1] = -4 * l2;
    dn[4][0] = 4 * l3;
    dn[4][1] = 4 * l2;
    dn[5][0] = -4 * l3;
    dn[5][1] = 4 * (l1 - l3);
    return;
  }
  static constexpr double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int a = 0; a < 4; ++a) {
    const double s = corner[a][0], t = corner[a][1];
    // One at its own corner, zero at the other nodes: for a = 0, (-1, -1) gives 0.25 * 2 * 2 * 1 =
    // 1, and mid-side (0, -1) gives a last factor of 0 + 1 - 1 = 0.
    n[a] = 0.25 * (1 + s * xi) * (1 + t * eta) * (s * xi + t * eta - 1);
    dn[a][0] = 0.25 * s * (1 + t * eta) * (2 * s * xi + t * eta);
    dn[a][1] = 0.25 * t * (1 + s * xi) * (s * xi + 2 * t * eta);
  }
  n[4] = 0.5 * (1 - xi * xi) * (1 - eta);
  dn[4][0] = -xi * (1 - eta);
  dn[4][1] = -0.5 * (1 - xi * xi);
  n[5] = 0.5 * (1 + xi) * (1 - eta * eta);
  dn[5][0] = 0.5 * (1 - eta * eta);
  dn[5][1] = -(1 + xi) * eta;
  n[6] = 0.5 * (1 - xi * xi) * (1 + eta);
  dn[6][0] = -xi * (1 + eta);
  dn[6][1] = 0.5 * (1 - xi * xi);
  n[7] = 0.5 * (1 - xi) * (1 - eta * eta);
  dn[7][0] = -0.5 * (1 - eta * eta);
  dn[7][1] = -(1 - xi) * eta;
}

std::vector<GaussGeometry> element_geometry(const Mesh& mesh, int element, bool axisymmetric) {
  const GaussRule& rule = gauss_rule(mesh.type);
  const int nn = mesh.element_nodes();
  const auto& nodes = mesh.elements[element];
  std::vector<GaussGeometry> out(rule.count);
  for (int g = 0; g < rule.count; ++g) {
    double n[kMaxElementNodes], dn[kMaxElementNodes][2];
    shape_functions(mesh.type, rule.points[g][0], rule.points[g][1], n, dn);
    double j[2][2] = {{0, 0}, {0, 0}}; // dx_i / dxi_k
    GaussGeometry& gp = out[g];
    for (int a = 0; a < nn; ++a) {
      const Point2& p = mesh.nodes[nodes[a]];
      gp.x += n[a] * p[0];
      gp.y += n[a] * p[1];
      for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) j[i][k] += p[i] * dn[a][k];
    }
    const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
    // Written as a negation so that a NaN determinant is rejected too.
    if (!(det > 0))
      throw soillab::InputError("element " + std::to_string(element + 1) +
                                " is inverted or degenerate (its Jacobian is not positive at a Gauss point)");
    // Axisymmetric volumes are per radian, as the radius comes in without 2 pi. In plane strain a
    // right triangle with unit legs has det = 1, and its three volumes of 1/6 add up to 0.5.
    gp.volume = rule.points[g][2] * det * (axisymmetric ? gp.x : 1.0);
    if (axisymmetric && !(gp.x > 0))
      throw soillab::InputError("element " + std::to_string(element + 1) + " has a Gauss point at radius " +
                                std::to_string(gp.x) + "; an axisymmetric mesh lies at x >= 0");
    for (int a = 0; a < nn; ++a) {
      // dN/dx = J^-T dN/dxi
      const double dx = (j[1][1] * dn[a][0] - j[1][0] * dn[a][1]) / det;
      const double dy = (-j[0][1] * dn[a][0] + j[0][0] * dn[a][1]) / det;
      gp.b[0][2 * a] = dx;
      gp.b[1][2 * a + 1] = dy;
      // Hoop strain is u_x / r, hence the check for a positive radius above.
      gp.b[2][2 * a] = axisymmetric ? n[a] / gp.x : 0.0;
      // Row 3 is the engineering shear strain, du_x/dy + du_y/dx, not half of it.
      gp.b[3][2 * a] = dy;
      gp.b[3][2 * a + 1] = dx;
    }
  }
  return out;
}

} // namespace soilfem
