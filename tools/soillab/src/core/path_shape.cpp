// The shape of a path: its stages walked as moves (a strain increment or a
// stress target per component) and matched against the oedometer, the
// isotropic and the cyclic shapes.
#include "core/path_shape.h"

#include <algorithm>
#include <array>
#include <vector>

namespace soillab {

namespace {

// The path's stages as the controls of its moves, in the order they run: a
// strain as its increment over the move, a stress as its target. A table
// row's strain is a total; its increment is known where every move before
// it controlled that strain.
class PathMoves {
 public:
  explicit PathMoves(const LoadingPath& path) {
    known_.fill(true);
    walk(path.stages);
  }

  struct Move {
    StepControl control;
    std::array<bool, kComponents> known{}; // a strain increment that could be worked out
  };
  const std::vector<Move>& moves() const { return moves_; }

 private:
  void add(const StepControl& control, std::array<bool, kComponents> known) {
    for (int k = 0; k < kComponents; ++k) {
      if (control.stress[k]) {
        known_[k] = false;
      } else {
        strain_[k] += control.value[k];
      }
    }
    moves_.push_back({control, known});
  }

  void walk(const std::vector<Stage>& stages) {
    for (const Stage& s : stages) {
      if (s.repeat > 0) {
        // Twice shows whatever reversal the block holds.
        for (int k = 0; k < std::min(s.repeat, 2); ++k) walk(s.block);
      } else if (s.series) {
        const std::size_t width = s.series->components.size();
        for (std::size_t r = 0; r < s.series->stages(); ++r) {
          StepControl control = s.control;
          for (std::size_t j = 0; j < width; ++j)
            control.value[s.series->components[j]] = s.series->values[r * width + j];
          add(control, kExact);
        }
      } else if (s.table) {
        const StageTable& t = *s.table;
        for (std::size_t r = 0; r < t.rows(); ++r) {
          StepControl row;
          std::array<bool, kComponents> known = known_;
          for (int k = 0; k < kComponents; ++k) {
            if (t.column[k] < 0) continue;
            row.stress[k] = t.stress[k];
            row.value[k] = t.stress[k] ? t.at(r, k) : t.at(r, k) - strain_[k];
          }
          add(row, known);
        }
      } else {
        add(s.control, kExact);
      }
    }
  }

  // A stage's or a series' increments are given as such.
  static constexpr std::array<bool, kComponents> kExact{true, true, true, true, true, true};

  std::vector<Move> moves_;
  Vec6 strain_{};
  std::array<bool, kComponents> known_{};
};

bool oedometer_like(const std::vector<PathMoves::Move>& moves) {
  bool axial = false;
  for (const PathMoves::Move& m : moves) {
    for (int k = 0; k < kComponents; ++k)
      if (m.control.stress[k] || !m.known[k] || (k != kAxial && m.control.value[k] != 0.0)) return false;
    axial = axial || m.control.value[kAxial] != 0.0;
  }
  return axial;
}

bool isotropic_like(const std::vector<PathMoves::Move>& moves) {
  for (const PathMoves::Move& m : moves) {
    const StepControl& c = m.control;
    for (int k = 0; k < 3; ++k)
      if (c.combined(k) || c.stress[k] != c.stress[0] || c.value[k] != c.value[0] || !(c.stress[k] || m.known[k]))
        return false;
    for (int k = 3; k < kComponents; ++k)
      if (c.combined(k) || c.value[k] != 0.0) return false;
  }
  return !moves.empty();
}

// Whether the axial component turns back: a strain increment of the other
// sign, or a stress target on the other side of the one before.
bool axial_reverses(const std::vector<PathMoves::Move>& moves, double initial_stress) {
  int direction = 0;
  double target = initial_stress;
  for (const PathMoves::Move& m : moves) {
    const StepControl& c = m.control;
    double change = 0.0;
    if (c.stress[kAxial] && !c.combined(kAxial)) {
      change = c.value[kAxial] - target;
      target = c.value[kAxial];
    } else if (!c.stress[kAxial] && m.known[kAxial]) {
      change = c.value[kAxial];
    }
    const int now = (change > 0.0) - (change < 0.0);
    if (now != 0 && direction != 0 && now != direction) return true;
    if (now != 0) direction = now;
  }
  return false;
}

} // namespace

PathShape path_shape(const LoadingPath& path) {
  const PathMoves moves(path);
  if (oedometer_like(moves.moves())) return PathShape::OedometerLike;
  if (isotropic_like(moves.moves())) return PathShape::IsotropicLike;
  if (axial_reverses(moves.moves(), path.initial_sig[kAxial])) return PathShape::Cyclic;
  return PathShape::General;
}

} // namespace soillab
