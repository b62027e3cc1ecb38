// The digest a streamed run keeps instead of its rows: the summary's peak,
// counts and ranges must be those of the rows it has seen.
#include <vector>

#include <gtest/gtest.h>

#include "core/closed_forms.h"
#include "core/digest.h"

namespace soillab {
namespace {

// A row whose q is the given value: uniaxial compression -q on axis 1,
// p' = q/3; the strain records the row's index.
Row row_with_q(int index, double q, int iPlastic = 0, int stage = 1) {
  Row r;
  r.step = index;
  r.stage = index == 0 ? 0 : stage;
  r.iterations = index;
  r.state.sig = {-q, 0, 0, 0, 0, 0};
  r.state.strain = {-0.001 * index, 0, 0, 0, 0, 0};
  r.state.iPlastic = iPlastic;
  return r;
}

// The summary's rule over the whole run: the first row whose q comes within
// kPlateau of the largest.
std::size_t first_near_peak(const std::vector<Row>& rows) {
  double peak = 0.0;
  for (const Row& r : rows) peak = std::max(peak, invariants(r.state.sig).q);
  std::size_t k = 0;
  while (invariants(rows[k].state.sig).q < peak * (1.0 - kPlateau)) ++k;
  return k;
}

TEST(TestDigest, PeakIsTheFirstRowNearTheFinalPeak) {
  const std::vector<std::vector<double>> runs = {
      {0, 50, 100, 150, 200},                                              // rising to the end
      {0, 100, 200, 150, 100},                                             // peak, then softening
      {0, 100, 100 * (1 - 2e-6), 100 * (1 + 1e-7), 100 * (1 - 5e-7), 100}, // noise on a plateau
      // Records that are later left more than kPlateau below the peak.
      {0, 99.9998, 99.99985, 99.9999, 100.0, 100.00005, 100.0001, 100.00009},
      {0, 0, 0}, // never any q (isotropic)
      {5, 1, 2}, // the peak in the initial state
  };
  for (std::size_t n = 0; n < runs.size(); ++n) {
    std::vector<Row> rows;
    for (std::size_t k = 0; k < runs[n].size(); ++k) rows.push_back(row_with_q(static_cast<int>(k), runs[n][k]));
    const TestDigest digest(rows);
    const std::size_t expected = first_near_peak(rows);
    EXPECT_EQ(digest.peak_step(), rows[expected].step) << "run " << n;
    EXPECT_EQ(digest.peak_strain(), rows[expected].state.strain) << "run " << n;
    EXPECT_EQ(digest.rows(), rows.size()) << "run " << n;
  }
}

TEST(TestDigest, CountsAndRangesOfTheStepsAfterTheInitialState) {
  std::vector<Row> rows = {row_with_q(0, 30), row_with_q(1, 60, 0), row_with_q(2, 90, 1), row_with_q(3, 90, 2, 2),
                           row_with_q(4, 3, 1, 2)};
  const TestDigest digest(rows);
  EXPECT_EQ(digest.elastic(), 1);
  EXPECT_EQ(digest.plastic(), 2);
  EXPECT_EQ(digest.other(), 1);
  EXPECT_EQ(digest.most_iterations(), 4);
  EXPECT_DOUBLE_EQ(digest.p_min(), 1.0);
  EXPECT_DOUBLE_EQ(digest.p_max(), 30.0);
  EXPECT_EQ(digest.last().step, 4);
  ASSERT_TRUE(digest.end_of_first_stage());
  EXPECT_EQ(digest.end_of_first_stage()->step, 2);
  EXPECT_DOUBLE_EQ(digest.peak_q(), 90.0);
  EXPECT_EQ(digest.peak_step(), 2);
}

} // namespace
} // namespace soillab
