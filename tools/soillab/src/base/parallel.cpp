// The parallel loop: the outermost loop starts a crew of threads for its
// life, and every loop nested in its items hands its own items to the
// crew's idle threads; and the kept threads that run work beside a caller.
#include "base/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/interrupt.h"

namespace soillab {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The items of one loop. All but the constants are under the crew's mutex.
struct Batch {
  const std::function<void(std::size_t)>* item = nullptr;
  std::size_t count = 0;
  std::size_t helpers_allowed = 0; // threads of the crew besides the caller
  std::size_t next = 0;
  std::size_t running = 0;
  std::size_t helpers = 0;
  std::size_t failed = kNone; // the lowest item that threw so far
  std::exception_ptr error;
};

// The threads serving one outermost loop and the loops nested in it, at
// most budget of them busy at once. A loop's caller works on its own items
// and then waits for those the crew took, so a thread waits only on items
// that are running, and nested loops cannot deadlock. Crews are kept for
// the next outermost loop (see Crews): starting threads for every loop
// would cost a short fit more than its Jacobians.
class Crew {
 public:
  Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  void set_budget(unsigned budget) {
    const std::lock_guard<std::mutex> lock(mutex_);
    budget_ = budget;
  }

  // Starts threads until there are `threads`, never more than the budget.
  void start(std::size_t threads) {
    while (threads_.size() < std::min<std::size_t>(threads, budget_)) threads_.emplace_back([this] { work(); });
  }

  void run(Batch& b, bool nested) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A nested loop is what the threads the outer items leave idle are for.
    if (b.helpers_allowed > 0) {
      start(nested ? budget_ : b.helpers_allowed);
      open_.push_back(&b);
      for (std::size_t k = 0; k < b.helpers_allowed; ++k) wake_.notify_one();
    }
    for (std::size_t k = take(b); k != kNone; k = take(b)) execute(b, k, lock);
    open_.erase(std::remove(open_.begin(), open_.end(), &b), open_.end());
    ended_.wait(lock, [&] { return b.running == 0; });
    if (b.error) std::rethrow_exception(b.error);
  }

 private:
  // Once an item has thrown, none above it starts; those below it have
  // all started already, as items start in order.
  static bool can_take(const Batch& b) { return b.next < b.count && !b.error && !stop_requested(); }

  static std::size_t take(Batch& b) {
    if (!can_take(b)) return kNone;
    ++b.running;
    return b.next++;
  }

  void execute(Batch& b, std::size_t k, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr error;
    try {
      (*b.item)(k);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && k < b.failed) {
      b.failed = k;
      b.error = error;
    }
    if (--b.running == 0) ended_.notify_all();
  }

  Batch* open_batch() {
    if (busy_ >= budget_) return nullptr;
    for (Batch* b : open_)
      if (can_take(*b) && b->helpers < b->helpers_allowed) return b;
    return nullptr;
  }

  void work();

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::vector<Batch*> open_;         // oldest first: an outer loop's items before its nested ones
  unsigned budget_ = 0;              // the threads besides the outermost caller
  unsigned busy_ = 0;                // of them running an item
  std::vector<std::thread> threads_; // kept for the process's life, as the crew is
};

// The crew whose loop this thread is inside, if any.
thread_local Crew* current_crew = nullptr;

void Crew::work() {
  current_crew = this;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Batch* b = nullptr;
    wake_.wait(lock, [&] { return (b = open_batch()) != nullptr; });
    ++b->helpers;
    ++busy_;
    execute(*b, take(*b), lock);
    --busy_;
    --b->helpers;
  }
}

// The idle crews; outermost loops on several threads at once each take one.
// A process forked from this one (whose threads did not come with it)
// keeps crews of its own.
class Crews {
 public:
  static Crew* take() {
    const std::lock_guard<std::mutex> lock(mutex());
    std::vector<Crew*>& idle = list();
    if (idle.empty()) return new Crew; // kept for the life of the process
    Crew* crew = idle.back();
    idle.pop_back();
    return crew;
  }
  static void give_back(Crew* crew) {
    const std::lock_guard<std::mutex> lock(mutex());
    list().push_back(crew);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Crew*>& list() {
    static pid_t owner = getpid();
    static std::vector<Crew*> idle;
    if (owner != getpid()) {
      owner = getpid();
      idle.clear(); // a forked child's crews have no threads
    }
    return idle;
  }
};

// Lends the thread a crew for the life of an outermost loop.
class CrewScope {
 public:
  explicit CrewScope(unsigned budget) : crew_(Crews::take()) {
    crew_->set_budget(budget);
    current_crew = crew_;
  }
  ~CrewScope() {
    current_crew = nullptr;
    crew_->set_budget(0);
    Crews::give_back(crew_);
  }
  CrewScope(const CrewScope&) = delete;
  CrewScope& operator=(const CrewScope&) = delete;
  Crew& crew() { return *crew_; }

 private:
  Crew* crew_;
};

// Threads kept for run_beside, each waiting for its next job.
class KeptThreads {
 public:
  static void run(std::function<void()> job) {
    KeptThreads& kept = instance();
    Worker* w = nullptr;
    {
      const std::lock_guard<std::mutex> lock(kept.mutex_);
      if (!kept.idle_.empty()) {
        w = kept.idle_.back();
        kept.idle_.pop_back();
      }
    }
    if (!w) {
      w = new Worker; // kept for the life of the process, as is its thread
      std::thread([w, &kept] { kept.serve(*w); }).detach();
    }
    {
      const std::lock_guard<std::mutex> lock(w->mutex);
      w->job = std::move(job);
    }
    w->wake.notify_one();
  }

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
  };

  static KeptThreads& instance() {
    static std::mutex guard;
    static KeptThreads* kept = nullptr;
    const std::lock_guard<std::mutex> lock(guard);
    if (!kept || kept->pid_ != getpid()) kept = new KeptThreads; // a forked child's kept threads are gone
    return *kept;
  }

  void serve(Worker& w) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.wake.wait(lock, [&] { return static_cast<bool>(w.job); });
        job = std::move(w.job);
        w.job = nullptr;
      }
      job();
      const std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(&w);
    }
  }

  pid_t pid_ = getpid();
  std::mutex mutex_;
  std::vector<Worker*> idle_;
};

} // namespace

unsigned thread_count(unsigned asked) { return asked ? asked : std::max(1u, std::thread::hardware_concurrency()); }

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& item) {
  if (count == 0) return;
  const unsigned n = thread_count(threads);
  Batch batch;
  batch.item = &item;
  batch.count = count;
  batch.helpers_allowed = std::min<std::size_t>(n, count) - 1;
  if (current_crew) {
    current_crew->run(batch, true);
    return;
  }
  if (n == 1) {
    // In order on the caller: the first item to throw is the lowest.
    for (std::size_t k = 0; k < count && !stop_requested(); ++k) item(k);
    return;
  }
  // A thread for each item; loops nested in them use the rest of the budget.
  CrewScope scope(n - 1);
  scope.crew().run(batch, false);
}

void run_beside(std::function<void()> job) { KeptThreads::run(std::move(job)); }

} // namespace soillab
