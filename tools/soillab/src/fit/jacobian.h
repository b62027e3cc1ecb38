// The Jacobian of the fit's residuals by finite differences, its columns
// taken on a pool of threads that the starts leave idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <Eigen/Dense>

#include "fit/fit.h"
#include "fit/fit_objective.h"

namespace soillab {

// Threads that take the Jacobian's columns while the starts leave cores
// idle. A caller hands in a batch of jobs and works on it too, so a pool of
// no threads runs them one after the other; each job writes its own column,
// so the numbers do not depend on who ran it.
class ColumnPool {
 public:
  explicit ColumnPool(unsigned threads);
  ~ColumnPool();
  ColumnPool(const ColumnPool&) = delete;
  ColumnPool& operator=(const ColumnPool&) = delete;

  // Runs job(0) .. job(count - 1); returns when all have run, rethrowing the
  // first exception one of them threw.
  void run(int count, const std::function<void(int)>& job);

 private:
  struct Batch {
    const std::function<void(int)>* job = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    int done = 0; // under the pool's mutex, as is error
    std::exception_ptr error;
  };

  void execute(Batch& b, int k);
  void work();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<Batch*> open_;
  bool closing_ = false;
};

// The Jacobian of the residuals in the parameters' own units, by finite
// differences towards the inside of the bounds (both ways when central is
// asked and both are feasible). A parameter whose neighbours are all
// infeasible gets a zero column: the optimiser leaves it for this step.
Eigen::MatrixXd jacobian(const Objective& objective, const std::vector<FreeParameter>& free,
                         const std::vector<double>& x, const Eigen::VectorXd& r0, bool central, ColumnPool& pool);

} // namespace soillab
