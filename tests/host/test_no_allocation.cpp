// The stress-update path allocates nothing: many TaskElasticStiffness and
// TaskStress calls of both models, elastic and plastic, through the loaded
// deliverable, with every heap allocation of the process counted.
//
// The counting replaces malloc and its relatives (forwarding to glibc's own
// entry points) and the global operator new in this executable. The
// deliverables link their C++ runtime statically, so their operator new is
// their own; it still ends in malloc, which resolves to the one here. The
// replacements serve the whole host-test executable and count only while a
// test asks them to. Under the sanitizers, whose runtimes own malloc, they
// are left out and the test is skipped.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "host_test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOILMODELS_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SOILMODELS_COUNT_ALLOCATIONS 0
#endif
#endif
#if !defined(SOILMODELS_COUNT_ALLOCATIONS) && defined(__GLIBC__) && !defined(_WIN32)
#define SOILMODELS_COUNT_ALLOCATIONS 1
#endif
#if !defined(SOILMODELS_COUNT_ALLOCATIONS)
#define SOILMODELS_COUNT_ALLOCATIONS 0
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
inline void note_allocation() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if SOILMODELS_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  note_allocation();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note_allocation();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
} // extern "C"

void* operator new(std::size_t size) {
  note_allocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note_allocation();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace soilhost {
namespace {

// Allocations made while one of these lives.
class Counting {
 public:
  Counting() {
    g_allocations.store(0);
    g_counting.store(true);
  }
  ~Counting() { g_counting.store(false); }
  long stop() {
    g_counting.store(false);
    return g_allocations.load();
  }
};

struct PathCase {
  const char* name;
  int iModel;
  double props[6];
  double sig_start[6]; // the trial stress: dStrain is zero
  int iplastic;
};
// Elastic, cone and apex points of model 1 (G 1000, nu 0.25, Alpha 0.5,
// Beta 0.2, C 10); elastic, surface, both edges, cut-off and corner points
// of model 2 (G 1000, nu 0.3, C 10, Phi 30, Psi 0, Tens 5), axis-aligned and
// rotated; and a model-2 point whose return writes its final line (its log
// line goes through a buffer the library owns): frictionless, cohesionless,
// the cut-off on the compressive side at X + d (X = 1e7, d = 2^-10), so the
// surface return from (-2X, -X, 0) lands exactly on the hydrostatic X with
// ft = d, within its tolerance but above the final check's bound.
const PathCase kPathCases[] = {
    {"dp_elastic", 1, {1000, 0.25, 0.5, 0.2, 10, 0}, {-100, -90, -80, 2, -1, 3}, 0},
    {"dp_cone", 1, {1000, 0.25, 0.5, 0.2, 10, 0}, {-100, -50, -30, 0, 0, 0}, 1},
    {"dp_cone_rotated", 1, {1000, 0.25, 0.5, 0.2, 10, 0}, {-100, -50, -30, 20, -10, 5}, 1},
    {"dp_apex", 1, {1000, 0.25, 0.5, 0.2, 10, 0}, {30, 30, 30, 0, 0, 0}, 2},
    {"mc_elastic", 2, {1000, 0.3, 10, 30, 0, 5}, {-100, -90, -80, 1, 2, -1}, 0},
    {"mc_surface", 2, {1000, 0.3, 10, 30, 0, 5}, {-300, -100, -50, 0, 0, 0}, 1},
    {"mc_surface_rotated", 2, {1000, 0.3, 10, 30, 0, 5}, {-300, -100, -50, 15, 25, -10}, 1},
    {"mc_edge_minor", 2, {1000, 0.3, 10, 30, 0, 5}, {-300, -60, -50, 0, 0, 0}, 1},
    {"mc_edge_major", 2, {1000, 0.3, 10, 30, 0, 5}, {-300, -290, -50, 0, 0, 0}, 1},
    {"mc_cut_off", 2, {1000, 0.3, 10, 30, 0, 5}, {50, 60, 70, 0, 0, 0}, 2},
    {"mc_corner", 2, {1000, 0.3, 10, 30, 0, 5}, {-10, 20, 30, 0, 0, 0}, 2},
    {"mc_warning", 2, {1024, 0.25, 0, 0, 0, -10000000.0009765625}, {-2e7, -1e7, 0, 0, 0, 0}, 1},
};
constexpr int kRounds = 200;

class NoAllocation : public testing::TestWithParam<Deliverable> {};

TEST_P(NoAllocation, StressUpdatesAllocateNothing) {
  if (!SOILMODELS_COUNT_ALLOCATIONS) GTEST_SKIP() << "the sanitizer runtime owns malloc here";
  const std::string dir = fresh_dir("noalloc");
  Loaded lib(GetParam());
  ASSERT_NE(lib.entry, nullptr);

  // The first call opens the log: that allocates, and shows the counting
  // sees the library's allocations at all.
  Call first;
  first.IDTask = TaskStateCount;
  first.iModel = 1;
  first.set_output_dir(dir);
  {
    Counting counting;
    first.invoke(lib.entry);
    EXPECT_GT(counting.stop(), 0) << "the log's opening went unseen";
  }

  std::vector<Call> points(std::size(kPathCases));
  for (std::size_t k = 0; k < points.size(); ++k) {
    Call& c = points[k];
    c.iModel = kPathCases[k].iModel;
    c.iElement = 2; // not a diagnostics point of either model
    c.iPoint = 3;
    for (int i = 0; i < 6; ++i) {
      c.Props[i] = kPathCases[k].props[i];
      c.SigStart[i] = kPathCases[k].sig_start[i];
    }
    c.IDTask = TaskInitState;
    c.invoke(lib.entry);
    ASSERT_EQ(c.AbortFlag, 0) << kPathCases[k].name;
  }

  long allocations = 0;
  {
    Counting counting;
    for (int round = 0; round < kRounds; ++round) {
      for (Call& c : points) {
        c.IDTask = TaskElasticStiffness;
        c.invoke(lib.entry);
        c.IDTask = TaskStress;
        c.invoke(lib.entry);
      }
    }
    allocations = counting.stop();
  }
  EXPECT_EQ(allocations, 0);

  for (std::size_t k = 0; k < points.size(); ++k)
    EXPECT_EQ(points[k].iPlastic, kPathCases[k].iplastic) << kPathCases[k].name;
  // A TaskStiffness call at the first point flushes the log.
  Call flush;
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.Props[0] = 1000;
  flush.invoke(lib.entry);
  EXPECT_NE(read_file(dir + "korbex").find("fm>0 or ft>0, iarea:    2   0.00000   0.00098\n"), std::string::npos)
      << "the warning case wrote no warning line";
}

INSTANTIATE_TEST_SUITE_P(Deliverables, NoAllocation, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
