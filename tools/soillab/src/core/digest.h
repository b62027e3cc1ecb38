// What the summary, the closed-form checks and the plot need of a run,
// gathered row by row as the steps are computed, so that a long run can be
// written out as it goes instead of being held in memory.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "core/loading_path.h"

namespace soillab {

// Relative closeness to the peak q at which the summary places the peak.
constexpr double kPlateau = 1e-6;

class TestDigest {
 public:
  TestDigest() = default;
  // The digest of a run held in memory.
  explicit TestDigest(const std::vector<Row>& rows);

  // The next row; row 0, the initial state, comes first.
  void add(const Row& row);

  std::size_t rows() const { return rows_; } // row 0 included
  const Row& last() const { return last_; }
  // The last row of stage 1 (the end of loading in the oedometer).
  const std::optional<Row>& end_of_first_stage() const { return end_of_first_stage_; }

  // The largest q of all rows, and the first row at which q comes within
  // kPlateau of it: on a perfectly plastic plateau q stays at its peak to the
  // Newton tolerance, so the peak is placed where the plateau begins.
  double peak_q() const { return peak_q_; }
  int peak_step() const { return peaks_.front().step; }
  const Vec6& peak_strain() const { return peaks_.front().strain; }

  // Steps after row 0 by iPlastic: 0, 1, and any other value (the apex, the
  // cut-off or a corner).
  int elastic() const { return elastic_; }
  int plastic() const { return plastic_; }
  int other() const { return other_; }
  // TaskStress calls: the most in one step, and over every step.
  int most_iterations() const { return most_iterations_; }
  long long total_iterations() const { return total_iterations_; }
  // TaskStiffness and TaskElasticStiffness calls of the steps, over every step.
  long long total_stiffness_calls() const { return total_stiffness_calls_; }
  // The range of p' over all rows.
  double p_min() const { return p_min_; }
  double p_max() const { return p_max_; }
  // The smallest s'a - s'r (axis 1 against the mean of the other two): the
  // q of a triaxial or oedometer CSV, negative in extension.
  double axial_q_min() const { return axial_q_min_; }

 private:
  struct Peak {
    double q = 0.0;
    int step = 0;
    Vec6 strain{};
  };
  std::size_t rows_ = 0;
  Row last_;
  std::optional<Row> end_of_first_stage_;
  double peak_q_ = 0.0;
  // The rows that may still be the first within kPlateau of the final peak:
  // each row whose q rose above every q before it, in order, less those
  // already more than kPlateau below the peak so far (the peak only grows).
  // On a plateau q seldom sets a new record, so few are kept.
  std::deque<Peak> peaks_;
  int elastic_ = 0, plastic_ = 0, other_ = 0, most_iterations_ = 0;
  long long total_iterations_ = 0, total_stiffness_calls_ = 0;
  double p_min_ = 0.0, p_max_ = 0.0;
  double axial_q_min_ = 0.0;
};

} // namespace soillab
