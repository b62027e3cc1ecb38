#include "fem/parallel_items.h"

#include <exception>
#include <thread>
#include <vector>

namespace soilfem {

void run_items(int count, int threads, const std::function<void(int, int, int)>& body) {
  if (threads <= 1 || count < 2) {
    body(0, 0, count);
    return;
  }
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> errors(threads);
  for (int t = 1; t < threads; ++t)
    pool.emplace_back([&, t] {
      try {
        body(t, static_cast<int>(static_cast<long long>(count) * t / threads),
             static_cast<int>(static_cast<long long>(count) * (t + 1) / threads));
      } catch (...) {
        errors[t] = std::current_exception();
      }
    });
  try {
    body(0, 0, static_cast<int>(static_cast<long long>(count) / threads));
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

} // namespace soilfem
