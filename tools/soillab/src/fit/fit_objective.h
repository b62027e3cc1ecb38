// The fit's objective: each experiment test prepared as the fit runs it
// (its path along the data rows, the compared columns and their scales),
// and the scaled residuals of a parameter set, one per compared value.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/loading_path.h"
#include "fit/fit.h"
#include "io/measured.h"

namespace soillab {

// A test as the fit runs it: the path along its data rows, the rows of the
// run that meet them, and the columns compared there.
struct PreparedTest {
  const ExperimentTest* test = nullptr;
  LoadingPath path;
  std::vector<std::size_t> rows;  // the run's row of each data row
  std::vector<std::size_t> order; // the data rows by their run's row: a path file's steps need not rise
  std::vector<std::string> columns;
  std::vector<int> csv_index;   // a run test's columns in its CSV
  std::vector<int> state_index; // a standard test's columns among the state variables
  std::vector<const MeasuredColumn*> measured;
  std::vector<double> factor; // weight / (scale sqrt(n))
  std::vector<double> scale;
};

// Every test of the problem's experiment prepared; InputError when one
// cannot be compared (a column it lacks, a scale of zero, a step outside
// its path).
std::vector<PreparedTest> prepared_tests(const FitProblem& problem);

// The residuals of a parameter set: one per compared value, scaled.
// Evaluations may run on several threads at once.
class Objective {
 public:
  Objective(const FitProblem& problem, std::vector<PreparedTest> tests);

  int size() const { return size_; }
  long evaluations() const { return evaluations_; }
  long infeasible() const { return infeasible_; }
  std::string first_infeasible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_infeasible_;
  }
  const std::vector<PreparedTest>& tests() const { return tests_; }

  // Props with the free parameters at x.
  std::array<double, kProps> props_at(const std::vector<double>& x) const;

  // false for an infeasible point: the model refused the parameters, a test
  // could not reach its targets, or a value is not finite. detail, when
  // given, receives the measured and simulated values of every column.
  bool evaluate(const std::vector<double>& x, Eigen::VectorXd& r, std::vector<TestFit>* detail = nullptr) const;

 private:
  bool infeasible(const std::vector<double>& x, const std::string& why) const;

  const FitProblem& problem_;
  std::vector<PreparedTest> tests_;
  int size_ = 0;
  mutable std::atomic<long> evaluations_{0}, infeasible_{0};
  mutable std::mutex mutex_;
  mutable std::string first_infeasible_;
};

// FitInterrupted when an interrupt has arrived: after one, every point
// looks infeasible, and the fit ends without a report.
void stop_if_interrupted();

} // namespace soillab
