/*
 * Flattens the edges of a named set into sorted node numbers; neighbouring edges share end nodes,
 * and unique drops only adjacent repeats, so sorting comes first.
 */
#include "mesh/mesh.h"

#include <algorithm>

namespace soilfem {

std::vector<int> Mesh::nodes_of(const std::string& set) const {
  std::vector<int> out;
  // An unknown name gives an empty list, not an error.
  const auto found = edge_sets.find(set);
  if (found == edge_sets.end()) return out;
  for (const Edge3& e : found->second) out.insert(out.end(), e.begin(), e.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

} // namespace soilfem
