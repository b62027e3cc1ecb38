// The pool of column threads, and the finite-difference Jacobian whose
// columns it takes: one evaluation or two per free parameter.
#include "fit/jacobian.h"

#include <algorithm>
#include <cmath>

namespace soillab {
namespace {

// Finite differences: a step of about 1e-6 of the parameter, never below
// 1e-6 of the range between its bounds (a parameter near zero), towards the
// inside of the bounds. The simulated stresses carry the Newton tolerance,
// 1e-12, so the derivative is good to about 1e-6.
constexpr double kDifferenceStep = 1e-6;

double difference_step(const FreeParameter& p, double x) {
  return kDifferenceStep * std::max(std::fabs(x), p.hi - p.lo);
}

} // namespace

ColumnPool::ColumnPool(unsigned threads) {
  for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
}

ColumnPool::~ColumnPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ColumnPool::run(int count, const std::function<void(int)>& job) {
  Batch batch;
  batch.job = &job;
  batch.count = count;
  if (!workers_.empty() && count > 1) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(&batch);
    }
    wake_.notify_all();
  }
  for (int k = batch.next++; k < count; k = batch.next++) execute(batch, k);
  std::unique_lock<std::mutex> lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), &batch), open_.end());
  finished_.wait(lock, [&] { return batch.done == count; });
  if (batch.error) std::rethrow_exception(batch.error);
}

void ColumnPool::execute(Batch& b, int k) {
  std::exception_ptr error;
  try {
    (*b.job)(k);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (error && !b.error) b.error = error;
  if (++b.done == b.count) finished_.notify_all();
}

void ColumnPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || !open_.empty(); });
    if (closing_) return;
    Batch* b = open_.front();
    const int k = b->next++;
    if (k >= b->count) {
      // Every job of it is taken: the batch leaves the queue.
      open_.erase(open_.begin());
      continue;
    }
    lock.unlock();
    execute(*b, k);
    lock.lock();
  }
}

Eigen::MatrixXd jacobian(const Objective& objective, const std::vector<FreeParameter>& free,
                         const std::vector<double>& x, const Eigen::VectorXd& r0, bool central, ColumnPool& pool) {
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(r0.size(), static_cast<Eigen::Index>(x.size()));
  pool.run(static_cast<int>(x.size()), [&](int column) {
    const auto j = static_cast<std::size_t>(column);
    Eigen::VectorXd up, down;
    const FreeParameter& p = free[j];
    const double h = difference_step(p, x[j]);
    std::vector<double> xu = x, xd = x;
    xu[j] = std::min(x[j] + h, p.hi);
    xd[j] = std::max(x[j] - h, p.lo);
    const bool try_up = xu[j] > x[j], try_down = xd[j] < x[j];
    const bool up_ok = try_up && (central || x[j] + h <= p.hi) && objective.evaluate(xu, up);
    const bool down_ok = try_down && (central || !up_ok) && objective.evaluate(xd, down);
    if (up_ok && down_ok)
      J.col(j) = (up - down) / (xu[j] - xd[j]);
    else if (up_ok)
      J.col(j) = (up - r0) / (xu[j] - x[j]);
    else if (down_ok)
      J.col(j) = (r0 - down) / (x[j] - xd[j]);
  });
  return J;
}

} // namespace soillab
