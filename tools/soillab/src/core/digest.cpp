// The digest of a run, gathered one row at a time: the figures its summary,
// its closed-form checks and its plot need, so that rows need not be kept.
#include "core/digest.h"

#include <algorithm>

#include "core/closed_forms.h"

namespace soillab {

TestDigest::TestDigest(const std::vector<Row>& rows) {
  for (const Row& row : rows) add(row);
}

void TestDigest::add(const Row& row) {
  const Invariants inv = invariants(row.state.sig);
  const double axial_q = (row.state.sig[1] + row.state.sig[2]) / 2.0 - row.state.sig[0];
  if (rows_ == 0) {
    p_min_ = p_max_ = inv.p;
    axial_q_min_ = axial_q;
  } else {
    axial_q_min_ = std::min(axial_q_min_, axial_q);
    p_min_ = std::min(p_min_, inv.p);
    p_max_ = std::max(p_max_, inv.p);
    const int ip = row.state.iPlastic;
    (ip == 0 ? elastic_ : ip == 1 ? plastic_ : other_) += 1;
  }
  most_iterations_ = std::max(most_iterations_, row.iterations);
  total_iterations_ += row.iterations;
  total_stiffness_calls_ += row.stiffness_calls;
  if (peaks_.empty() || inv.q > peak_q_) {
    peak_q_ = std::max(peak_q_, inv.q);
    peaks_.push_back({inv.q, row.step, row.state.strain});
    while (peaks_.front().q < peak_q_ * (1.0 - kPlateau)) peaks_.pop_front();
  }
  if (row.stage == 1) end_of_first_stage_ = row;
  last_ = row;
  ++rows_;
}

} // namespace soillab
