// The parallel loop: a worker's error reaches the caller as itself, the
// lowest failing item's whatever the threads, and nested loops share the
// outermost loop's threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/parallel.h"

namespace {

using namespace soillab;

// Drives parallel_for at several thread counts and checks which error reaches the caller, that
// each item runs once, and how many items of nested loops run together. Loop bodies leave their
// traces in atomics owned by the test, which are read after parallel_for has returned or thrown.
// Short sleeps arrange the timing: one delays the lowest failure, the other makes inner items
// overlap.
constexpr std::size_t kItems = 40;
// Items that throw: the lowest takes a while first, so that with threads
// the higher ones have thrown before it does.
constexpr std::size_t kLowestFailing = 7;
const std::vector<std::size_t> kFailing = {kLowestFailing, 23, 31};
constexpr std::chrono::milliseconds kSlowFailure{30};
constexpr unsigned kThreadCounts[] = {1, 4, 15};

struct ErrorCase {
  const char* name;
  // Compared with the dynamic type of what is caught, so an error rethrown as a base class or
  // wrapped in another type fails the test.
  std::type_index type;
  std::function<void(const std::string&)> raise;
};

const std::vector<ErrorCase>& error_cases() {
  static const std::vector<ErrorCase> cases = {
      {"input", typeid(InputError), [](const std::string& m) { throw InputError(m); }},
      {"model_abort", typeid(ModelAbort), [](const std::string& m) { throw ModelAbort(m); }},
      {"runtime", typeid(std::runtime_error), [](const std::string& m) { throw std::runtime_error(m); }},
      {"logic", typeid(std::logic_error), [](const std::string& m) { throw std::logic_error(m); }},
  };
  return cases;
}

TEST(Parallel, AWorkersErrorIsTheLowestFailingItemsAtEveryThreadCount) {
  for (const ErrorCase& c : error_cases())
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
      // Atomic because items on different threads write here; sized at construction, since atomics
      // cannot be moved by a growing vector.
      std::vector<std::atomic<bool>> ended(kItems);
      bool caught = false;
      try {
        parallel_for(kItems, threads, [&](std::size_t k) {
          if (std::find(kFailing.begin(), kFailing.end(), k) != kFailing.end()) {
            // With 4 threads, 23 or 31 can throw during these 30 ms; a loop that kept the first
            // error in time would then report the wrong item.
            if (k == kLowestFailing) std::this_thread::sleep_for(kSlowFailure);
            c.raise("item " + std::to_string(k) + " failed");
          }
          // Not reached by an item that throws, so true means the item ran to its end.
          ended[k] = true;
        });
      } catch (const std::exception& e) {
        caught = true;
        EXPECT_EQ(std::type_index(typeid(e)), c.type);
        EXPECT_STREQ(e.what(), "item 7 failed");
      }
      EXPECT_TRUE(caught);
      // Items 0 to 6 must have finished despite the error. Nothing is asked of items above 7,
      // which may or may not have run.
      for (std::size_t k = 0; k < kLowestFailing; ++k) EXPECT_TRUE(ended[k]) << "item " << k;
    }
}

TEST(Parallel, EveryItemRunsOnceAndAnErrorInANestedLoopReachesTheOutermostCaller) {
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<std::atomic<int>> runs(kItems);
    parallel_for(kItems, threads, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < kItems; ++k) EXPECT_EQ(runs[k], 1) << "item " << k;
    try {
      parallel_for(8, threads, [&](std::size_t outer) {
        parallel_for(10, threads, [&](std::size_t inner) {
          // A single pair throws, so the expected message is the same at each thread count; the
          // error has to pass through both loops.
          if (outer == 2 && inner == 3) throw ModelAbort("inner 3 of outer 2");
        });
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const ModelAbort& e) {
      EXPECT_STREQ(e.what(), "inner 3 of outer 2");
    }
  }
}

// Counts the items running at once, and the most ever.
struct Concurrency {
  std::atomic<int> now{0}, most{0};
  void run(std::chrono::milliseconds how_long) {
    const int n = ++now;
    int seen = most.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with n = 3 and seen = 2,
    // if another thread has stored 4, seen becomes 4 and the loop ends without lowering it.
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
    // Keeps the item counted long enough for others to overlap with it.
    std::this_thread::sleep_for(how_long);
    --now;
  }
};

TEST(Parallel, NestedLoopsRunOnTheThreadsTheOuterItemsLeaveIdleAndNeverOnMore) {
  constexpr std::chrono::milliseconds kItemTime{2};
  struct Case {
    unsigned threads;
    std::size_t outer, inner;
  };
  for (const Case& c : {Case{1, 3, 4}, Case{4, 8, 6}, Case{8, 2, 12}, Case{15, 3, 20}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.outer) + " outer items");
    Concurrency inner;
    std::atomic<std::size_t> inner_runs{0};
    parallel_for(c.outer, c.threads, [&](std::size_t) {
      parallel_for(c.inner, c.threads, [&](std::size_t) {
        inner.run(kItemTime);
        ++inner_runs;
      });
    });
    EXPECT_EQ(inner_runs, c.outer * c.inner);
    EXPECT_LE(inner.most, static_cast<int>(c.threads));
    // More outer items than threads keep every thread busy; fewer leave
    // threads idle, which the inner items take.
    if (c.threads > c.outer) {
      // With 8 threads and 2 outer items the peak must be 3 to 8; inner loops run serially on
      // their outer item's thread would never pass 2.
      EXPECT_GT(inner.most, static_cast<int>(c.outer));
    }
  }
}

} // namespace
