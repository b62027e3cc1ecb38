// Meshes through Gmsh: the benchmark geometries built and meshed through its
// API, graded towards the point where the mechanism starts, and a user's own
// .msh file read with its physical names.
#pragma once

#include <string>

#include "mesh/mesh.h"

namespace soilfem {

// How fine a benchmark mesh is: the element size at the grading point
// (the footing's edge, the slope's toe) relative to the benchmark's length.
enum class Fineness { Coarse, Medium, Fine };
Fineness fineness_from(const std::string& text); // InputError naming the choices
const char* fineness_name(Fineness f);

// Half of a strip (or circular) footing's domain, the axis of symmetry at
// x = 0: the footing (half width half_width) on the surface y = 0, the domain
// width wide and depth deep. Boundary sets: footing, surface, axis, side, base.
struct FootingGeometry {
  double half_width = 0.5, wide = 5.0, deep = 5.0;
  double grade_reach = 1.5; // the elements grow from the edge's size over this distance
};
Mesh footing_mesh(const FootingGeometry& g, ElementType type, Fineness f);

// A slope of height h and horizontal run ratio*h over a firm base at the
// toe's level: the crest crest_length wide behind it. Boundary sets: base,
// back (x = 0), face, crest.
struct SlopeGeometry {
  double height = 10.0, ratio = 2.0, crest_length = 20.0;
};
Mesh slope_mesh(const SlopeGeometry& g, ElementType type, Fineness f);

// A user's mesh: a Gmsh .msh file whose 2-D physical groups are the
// material groups and whose 1-D physical groups are boundary sets.
// Throws InputError naming the file and what is wrong with it.
Mesh read_msh(const std::string& path);

} // namespace soilfem
