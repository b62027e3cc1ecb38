// A two-dimensional mesh of quadratic elements: nodes in the plane (x
// horizontal or the radius, y vertical, upwards), elements with their
// material group, and the named boundary node and edge sets.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace soilfem {

// 6-node triangles (corners, then the mid-side nodes of edges 0-1, 1-2,
// 2-0) or 8-node quadrilaterals (corners, then edges 0-1, 1-2, 2-3, 3-0).
enum class ElementType { Tri6, Quad8 };

inline int nodes_per_element(ElementType type) { return type == ElementType::Tri6 ? 6 : 8; }
inline const char* element_name(ElementType type) { return type == ElementType::Tri6 ? "tri6" : "quad8"; }

constexpr int kMaxElementNodes = 8;
using Point2 = std::array<double, 2>;
// A boundary edge: its end nodes, then its mid-side node.
using Edge3 = std::array<int, 3>;

struct Mesh {
  ElementType type = ElementType::Tri6;
  std::vector<Point2> nodes;
  std::vector<std::array<int, kMaxElementNodes>> elements;
  std::vector<int> element_group;                      // index into groups
  std::vector<std::string> groups;                     // the material groups' names
  std::map<std::string, std::vector<Edge3>> edge_sets; // boundary edges by name

  int element_nodes() const { return nodes_per_element(type); }
  // Every node on the edges of a named set, each once, in increasing order.
  std::vector<int> nodes_of(const std::string& set) const;
};

} // namespace soilfem
