// Gmsh is one global state: every use here opens a session, works through
// it and closes it, and turns its errors into InputError.
#include "mesh/gmsh_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <gmsh.h>

#include "base/errors.h"
#include "base/numbers.h"

namespace soilfem {
namespace {

using soillab::InputError;

// Gmsh's element type codes.
constexpr int kGmshLine3 = 8;
constexpr int kGmshTri6 = 9;
// The 8-node quadrilateral without a centre node. Gmsh gives the 9-node one a different code, so
// it is refused.
constexpr int kGmshQuad8 = 16;

// Ties Gmsh's global state to a scope, so it is shut down on a throw as well as on a return.
// Copies are forbidden because each would finalize Gmsh again.
class GmshSession {
 public:
  GmshSession() {
    // No arguments are passed and the false keeps Gmsh from reading the user's configuration
    // files, so personal settings do not change the mesh.
    gmsh::initialize(0, nullptr, false);
    gmsh::option::setNumber("General.Terminal", 0);
    gmsh::option::setNumber("General.Verbosity", 0);
  }
  ~GmshSession() { gmsh::finalize(); }
  GmshSession(const GmshSession&) = delete;
  GmshSession& operator=(const GmshSession&) = delete;
};

// Called while another exception is being handled, so a failure to fetch the message is swallowed
// and a plain text takes its place.
std::string last_error() {
  std::string error;
  try {
    gmsh::logger::getLastError(error);
  } catch (...) {
  }
  return error.empty() ? "Gmsh failed" : error;
}

// The mesh in Gmsh's current model: 2-D physical groups are material
// groups, 1-D ones boundary sets; every element of a group belongs to it.
Mesh mesh_from_model(const std::string& source) {
  std::vector<std::size_t> tags;
  std::vector<double> coords, parametric;
  gmsh::model::mesh::getNodes(tags, coords, parametric, -1, -1, false, false);
  Mesh mesh;
  std::unordered_map<std::size_t, int> index;
  mesh.nodes.reserve(tags.size());
  // Gmsh's node tags need not start at 1 or run without gaps, so they are mapped to positions in
  // the array. Coordinates come in threes; z is dropped.
  for (std::size_t k = 0; k < tags.size(); ++k) {
    index.emplace(tags[k], static_cast<int>(k));
    mesh.nodes.push_back({coords[3 * k], coords[3 * k + 1]});
  }
  auto node = [&](std::size_t tag) {
    const auto found = index.find(tag);
    if (found == index.end())
      throw InputError(source + ": an element names node " + std::to_string(tag) + ", which is not in the file");
    return found->second;
  };
  gmsh::vectorpair groups;
  gmsh::model::getPhysicalGroups(groups);
  bool have_type = false;
  // Only entities in a physical group are read. Groups of points or volumes are passed over, and a
  // group without a name goes by its tag.
  for (const auto& [dim, tag] : groups) {
    std::string name;
    gmsh::model::getPhysicalName(dim, tag, name);
    if (name.empty()) name = std::to_string(tag);
    std::vector<int> entities;
    gmsh::model::getEntitiesForPhysicalGroup(dim, tag, entities);
    if (dim == 2) {
      // The group's index is its place among the 2-D groups, and the problem's materials are
      // listed in that same order.
      const int group = static_cast<int>(mesh.groups.size());
      mesh.groups.push_back(name);
      for (int entity : entities) {
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> element_tags, node_tags;
        gmsh::model::mesh::getElements(types, element_tags, node_tags, 2, entity);
        for (std::size_t t = 0; t < types.size(); ++t) {
          ElementType type;
          if (types[t] == kGmshTri6) {
            type = ElementType::Tri6;
          } else if (types[t] == kGmshQuad8) {
            type = ElementType::Quad8;
          } else {
            throw InputError(source + ": physical group '" + name + "' has elements of Gmsh type " +
                             std::to_string(types[t]) +
                             "; soilfem takes 6-node triangles (type 9) or 8-node quadrilaterals (type 16)");
          }
          // have_type is needed because mesh.type holds some value even before the first element
          // is read. The whole mesh must share one type, since the node count per element is taken
          // from it.
          if (have_type && type != mesh.type)
            throw InputError(source + ": the mesh mixes triangles and quadrilaterals; soilfem takes one kind");
          mesh.type = type;
          have_type = true;
          const int n = nodes_per_element(type);
          for (std::size_t e = 0; e < element_tags[t].size(); ++e) {
            std::array<int, kMaxElementNodes> nodes{};
            // The tags of a block's elements lie end to end: with 6 nodes each, element 2 starts
            // at position 12. Entries of the fixed-size array beyond n stay 0 and must not be read
            // as nodes.
            for (int a = 0; a < n; ++a) nodes[a] = node(node_tags[t][e * n + a]);
            mesh.elements.push_back(nodes);
            mesh.element_group.push_back(group);
          }
        }
      }
    } else if (dim == 1) {
      // Boundary sets are keyed by name, so two curve groups of one name are joined in one set. A
      // group without line elements still leaves an empty set.
      std::vector<Edge3>& edges = mesh.edge_sets[name];
      for (int entity : entities) {
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> element_tags, node_tags;
        gmsh::model::mesh::getElements(types, element_tags, node_tags, 1, entity);
        for (std::size_t t = 0; t < types.size(); ++t) {
          if (types[t] != kGmshLine3)
            throw InputError(source + ": boundary '" + name + "' has line elements of Gmsh type " +
                             std::to_string(types[t]) +
                             "; soilfem takes 3-node lines (type 8), as a second-order mesh has");
          for (std::size_t e = 0; e < element_tags[t].size(); ++e)
            edges.push_back({node(node_tags[t][3 * e]), node(node_tags[t][3 * e + 1]), node(node_tags[t][3 * e + 2])});
        }
      }
    }
  }
  if (mesh.elements.empty())
    throw InputError(source + ": no 2-D physical group with elements; name the material groups as physical surfaces");
  // Nodes no element uses (geometry points) stay: they carry no stiffness,
  // so they are dropped from the numbering here.
  std::vector<int> used(mesh.nodes.size(), -1);
  const int n = mesh.element_nodes();
  int count = 0;
  // New numbers are given in the order the elements first meet their nodes: if the first element
  // starts with old nodes 7 and 3, these become 0 and 1. A node left at -1 is used by no element.
  for (auto& e : mesh.elements)
    for (int a = 0; a < n; ++a)
      if (used[e[a]] < 0) used[e[a]] = count++;
  std::vector<Point2> nodes(count);
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k)
    if (used[k] >= 0) nodes[used[k]] = mesh.nodes[k];
  mesh.nodes = std::move(nodes);
  // From here to the end of the boundary loop the nodes are in the new order while the references
  // are still old, so elements and edges must both be translated before anything looks up a
  // coordinate.
  for (auto& e : mesh.elements)
    for (int a = 0; a < n; ++a) e[a] = used[e[a]];
  for (auto& [name, edges] : mesh.edge_sets)
    for (Edge3& e : edges)
      for (int& v : e) {
        // A boundary node outside the elements has no new number; without this test -1 would be
        // stored as an index.
        if (used[v] < 0) throw InputError(source + ": boundary '" + name + "' has a node that no element uses");
        v = used[v];
      }
  return mesh;
}

// Counter-clockwise elements in the plane (Gmsh may give either turn).
void orient(Mesh& mesh) {
  for (auto& e : mesh.elements) {
    const Point2 &a = mesh.nodes[e[0]], &b = mesh.nodes[e[1]], &c = mesh.nodes[e[2]];
    // Twice the signed area of the first three corners, negative when they run clockwise.
    // Reversing the turn keeps corner 0 and must move the mid-side nodes with their sides, or the
    // shape functions would put them on the wrong ones.
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (area >= 0) continue;
    if (mesh.type == ElementType::Tri6) {
      std::swap(e[1], e[2]); // corners 0 2 1, mid-sides 0-2, 2-1, 1-0
      std::swap(e[3], e[5]);
    } else {
      std::swap(e[1], e[3]); // corners 0 3 2 1, mid-sides 0-3, 3-2, 2-1, 1-0
      std::swap(e[4], e[7]);
      std::swap(e[5], e[6]);
    }
  }
}

// The reach of Prandtl's mechanism beyond the edge on a Tresca soil, in
// footing widths.
constexpr double kTrescaReach = 1.5;

// Target element sizes at the graded point, at the reach of the mechanism and in the far field, in
// the mesh's units of length.
struct Sizes {
  double at_point, at_reach, far;
};
Sizes sizes(Fineness f, double length, ElementType type) {
  // Quadrilaterals ask for twice the triangles' sizes because the later split halves them. A
  // medium mesh with length 2 gives 0.04, 0.24 and 0.8 for triangles, and 0.08, 0.48 and 1.6 for
  // quadrilaterals.
  if (type == ElementType::Quad8) {
    Sizes s = sizes(f, length, ElementType::Tri6);
    return {2 * s.at_point, 2 * s.at_reach, 2 * s.far};
  }
  switch (f) {
    case Fineness::Coarse: return {0.05 * length, 0.15 * length, 0.5 * length};
    case Fineness::Fine: return {0.01 * length, 0.04 * length, 0.25 * length};
    default: return {0.02 * length, 0.12 * length, 0.4 * length};
  }
}

void set_mesh_options(ElementType type) {
  // These three switch off Gmsh's other sources of element size, leaving the background field of
  // grade_towards to set it.
  gmsh::option::setNumber("Mesh.MeshSizeExtendFromBoundary", 0);
  gmsh::option::setNumber("Mesh.MeshSizeFromPoints", 0);
  gmsh::option::setNumber("Mesh.MeshSizeFromCurvature", 0);
  gmsh::option::setNumber("Mesh.ElementOrder", 2);
  // Second-order elements without interior nodes. Without this the quadrilaterals would have 9
  // nodes and mesh_from_model would refuse them.
  gmsh::option::setNumber("Mesh.SecondOrderIncomplete", 1);
  if (type == ElementType::Quad8) {
    // Triangles recombined, then every element split into quadrilaterals
    // (which halves the size: the sizes are doubled for it): an all-quad
    // mesh whatever the recombination leaves.
    gmsh::option::setNumber("Mesh.Algorithm", 6);
    gmsh::option::setNumber("Mesh.RecombineAll", 1);
    gmsh::option::setNumber("Mesh.SubdivisionAlgorithm", 1);
  } else {
    gmsh::option::setNumber("Mesh.Algorithm", 6);
  }
}

// The size field: at_point at point, growing linearly to at_reach at the
// distance reach, and on to far at three times reach. Each of the two
// thresholds is at_reach on the other's side: their product over at_reach
// is the one that applies.
void grade_towards(int point, const Sizes& s, double reach) {
  namespace field = gmsh::model::mesh::field;
  const int distance = field::add("Distance");
  field::setNumbers(distance, "PointsList", {static_cast<double>(point)});
  const int near = field::add("Threshold");
  field::setNumber(near, "InField", distance);
  field::setNumber(near, "SizeMin", s.at_point);
  field::setNumber(near, "SizeMax", s.at_reach);
  field::setNumber(near, "DistMin", 0.0);
  field::setNumber(near, "DistMax", reach);
  const int far = field::add("Threshold");
  field::setNumber(far, "InField", distance);
  field::setNumber(far, "SizeMin", s.at_reach);
  field::setNumber(far, "SizeMax", s.far);
  field::setNumber(far, "DistMin", reach);
  field::setNumber(far, "DistMax", 3.0 * reach);
  const int both = field::add("MathEval");
  // With sizes 0.04, 0.24 and 0.8 the product gives 0.04 * 0.24 / 0.24 = 0.04 at the point, 0.24 *
  // 0.24 / 0.24 = 0.24 at reach, and 0.24 * 0.8 / 0.24 = 0.8 from three times reach on.
  field::setString(
      both, "F",
      "F" + std::to_string(near) + " * F" + std::to_string(far) + " / " + soillab::format_real(s.at_reach, 17));
  field::setAsBackgroundMesh(both);
}

// mesh_from_model finds boundaries through their physical groups alone, and this name becomes the
// key of the edge set.
void name_curve(int line, const std::string& name) {
  const int group = gmsh::model::addPhysicalGroup(1, {line});
  gmsh::model::setPhysicalName(1, group, name);
}

Mesh generate(const std::string& what) {
  gmsh::model::mesh::generate(2);
  Mesh mesh = mesh_from_model(what);
  orient(mesh);
  return mesh;
}

// The session is opened before the try, so it is still alive when the handler asks Gmsh for its
// last error. An InputError already carries its own message and passes unchanged; anything else is
// reworded with what in front.
template <class Build>
Mesh with_gmsh(const std::string& what, Build build) {
  const GmshSession session;
  try {
    return build();
  } catch (const InputError&) {
    throw;
  } catch (...) {
    throw InputError(what + ": " + last_error());
  }
}

} // namespace

Fineness fineness_from(const std::string& text) {
  if (text == "coarse") return Fineness::Coarse;
  if (text == "medium") return Fineness::Medium;
  if (text == "fine") return Fineness::Fine;
  // The match is exact, so capitals and an empty text are refused too.
  throw InputError("--mesh " + soillab::printable(text) + ": choose coarse, medium or fine");
}

const char* fineness_name(Fineness f) {
  return f == Fineness::Coarse ? "coarse" : f == Fineness::Fine ? "fine" : "medium";
}

// Half of a symmetric footing: the origin is its centre on the ground surface, x runs outwards and
// the soil lies below y = 0. The surface is split at the footing's edge, which puts a node there
// and keeps loaded and free ground in separate sets.
Mesh footing_mesh(const FootingGeometry& g, ElementType type, Fineness f) {
  return with_gmsh("meshing the footing", [&] {
    gmsh::model::add("footing");
    namespace geo = gmsh::model::geo;
    const double b = 2.0 * g.half_width;
    const int centre = geo::addPoint(0, 0, 0);
    const int edge = geo::addPoint(g.half_width, 0, 0);
    const int far_top = geo::addPoint(g.wide, 0, 0);
    const int far_bottom = geo::addPoint(g.wide, -g.deep, 0);
    const int axis_bottom = geo::addPoint(0, -g.deep, 0);
    const int footing = geo::addLine(centre, edge);
    const int surface = geo::addLine(edge, far_top);
    const int side = geo::addLine(far_top, far_bottom);
    const int base = geo::addLine(far_bottom, axis_bottom);
    const int axis = geo::addLine(axis_bottom, centre);
    const int loop = geo::addCurveLoop({footing, surface, side, base, axis});
    const int soil = geo::addPlaneSurface({loop});
    // Points and lines made through geo are unknown to the model until this call, so the physical
    // groups must come after it.
    geo::synchronize();
    name_curve(footing, "footing");
    name_curve(surface, "surface");
    name_curve(side, "side");
    name_curve(base, "base");
    name_curve(axis, "axis");
    gmsh::model::setPhysicalName(2, gmsh::model::addPhysicalGroup(2, {soil}), "soil");
    set_mesh_options(type);
    // A wider mechanism (friction) is meshed alike at the edge and more
    // coarsely across its breadth, in proportion to its reach.
    Sizes s = sizes(f, b, type);
    // With a width of 2 the base reach is 3: a grade_reach of 6 doubles at_reach, while one of 3
    // or less leaves it alone. The size at the edge does not change.
    s.at_reach *= std::max(1.0, g.grade_reach / (kTrescaReach * b));
    grade_towards(edge, s, g.grade_reach);
    return generate("the footing's mesh");
  });
}

Mesh slope_mesh(const SlopeGeometry& g, ElementType type, Fineness f) {
  return with_gmsh("meshing the slope", [&] {
    gmsh::model::add("slope");
    namespace geo = gmsh::model::geo;
    // The ratio is horizontal to vertical: a height of 10, a ratio of 2 and a crest of 5 put the
    // toe at x = 25. The toe is also the end of the base, so there is no soil below or beyond it.
    const double run = g.ratio * g.height;
    const int back_bottom = geo::addPoint(0, 0, 0);
    const int toe = geo::addPoint(g.crest_length + run, 0, 0);
    const int crest_edge = geo::addPoint(g.crest_length, g.height, 0);
    const int back_top = geo::addPoint(0, g.height, 0);
    const int base = geo::addLine(back_bottom, toe);
    const int face = geo::addLine(toe, crest_edge);
    const int crest = geo::addLine(crest_edge, back_top);
    const int back = geo::addLine(back_top, back_bottom);
    const int loop = geo::addCurveLoop({base, face, crest, back});
    const int soil = geo::addPlaneSurface({loop});
    geo::synchronize();
    name_curve(base, "base");
    name_curve(face, "face");
    name_curve(crest, "crest");
    name_curve(back, "back");
    gmsh::model::setPhysicalName(2, gmsh::model::addPhysicalGroup(2, {soil}), "soil");
    set_mesh_options(type);
    // The slip surface runs through the toe and behind the crest: the whole
    // slope is graded gently from the toe.
    Sizes s = sizes(f, g.height, type);
    // A medium triangle mesh goes from 0.02, 0.12 and 0.4 of the height to 0.05, 0.12 and 0.25:
    // coarser at the toe, finer far away. The max keeps the size from shrinking on the way out to
    // reach.
    s.at_point *= 2.5;
    s.at_reach = std::max(s.at_reach, s.at_point);
    s.far = std::min(s.far, 0.25 * g.height);
    grade_towards(toe, s, 2.0 * g.height);
    return generate("the slope's mesh");
  });
}

// The file must already hold a second-order mesh with its groups, since nothing is generated here.
// Its path heads the error messages.
Mesh read_msh(const std::string& path) {
  return with_gmsh(path, [&] {
    gmsh::open(path);
    Mesh mesh = mesh_from_model(path);
    orient(mesh);
    return mesh;
  });
}

} // namespace soilfem
