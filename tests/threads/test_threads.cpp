// Reentrancy of the stress update: 8 threads drive different material points
// (each its own Props and arrays) through one loaded deliverable at the same
// time, and every result equals, bit for bit, the result of the same calls
// made one after another from a single thread.
//
// - All threads make their first call together, so the first-call set-up
//   (log opening, "File 1 opened", Props dump) races with itself: it must
//   run exactly once.
// - Some points write "FT1 positive !!!" from the Mohr-Coulomb return, so
//   the log's writers are called concurrently: their lines must come out
//   whole, never interleaved.
// Run under ThreadSanitizer by tests/threads/run.sh.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "host_test_support.h"

namespace soilhost {
namespace {

constexpr int kThreads = 8;
constexpr int kPointsPerThread = 24;
constexpr int kRounds = 40; // TaskStress calls per point
constexpr std::uint64_t kSeed = 8;
const std::string kWarningLine = "fm>0 or ft>0, iarea:    2   0.00000   0.00098";
constexpr int kPropsDumpLines = 17;

struct Material {
  int iModel;
  double props[6];
};
// Model 1: G, nu, Alpha, Beta, C. Model 2: G, nu, C, Phi, Psi, Tens. The
// warning material is frictionless and cohesionless, with its cut-off on the
// compressive side at X + d (X = 1e7, d = 2^-10): from the trial
// (-2X, -X, 0) the surface return (rm = (1024, 0, -1024), Hm = 1024) lands
// exactly on the hydrostatic X, where ft = d is within its tolerance
// (about X 1e-10) but above the final check's bound, so every TaskStress
// writes the final line.
const Material kMaterials[] = {
    {1, {1000, 0.25, 0.5, 0.2, 10, 0}},
    {1, {5e4, 0.3, 0.3, 0.3, 25, 0}},
    {2, {1000, 0.3, 10, 30, 0, 5}},
    {2, {2e4, 0.2, 5, 35, 10, 0}},
};
const Material kWarningMaterial = {2, {1024, 0.25, 0, 0, 0, -10000000.0009765625}};
const double kWarningTrial[6] = {-2e7, -1e7, 0, 0, 0, 0};

struct Point {
  Call call;
  bool warns = false;
};

// Seeded points: every fourth writes the warning once per TaskStress; the
// rest are random trials (half with shear), elastic and plastic alike.
std::vector<Point> make_points(const std::string& dir) {
  std::mt19937_64 engine(kSeed);
  auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
  };
  std::vector<Point> points(kThreads * kPointsPerThread);
  for (std::size_t k = 0; k < points.size(); ++k) {
    Point& p = points[k];
    Call& c = p.call;
    c.set_output_dir(dir);
    c.iElement = 2 + static_cast<int>(k); // no diagnostics point of either model
    c.iPoint = 1;
    p.warns = k % 4 == 3;
    const Material& m = p.warns ? kWarningMaterial : kMaterials[k % std::size(kMaterials)];
    c.iModel = m.iModel;
    c.iUndrained = static_cast<int>(k % 2);
    c.PwStart = uniform(-20.0, 20.0);
    for (int i = 0; i < 6; ++i) c.Props[i] = m.props[i];
    for (int i = 0; i < 6; ++i) {
      if (p.warns) {
        c.SigStart[i] = kWarningTrial[i];
      } else {
        c.SigStart[i] = i < 3 ? uniform(-400.0, 60.0) : (k % 8 < 4 ? uniform(-80.0, 80.0) : 0.0);
        c.dStrain[i] = uniform(-1e-3, 1e-3);
      }
    }
  }
  return points;
}

struct Outcome {
  double Props[10];
  double D66[36];
  double BulkWater;
  double Sig[6];
  double Pw;
  int iPlastic;
  int AbortFlag;
};

// One point as a host drives it: set-up, stiffness, then repeated stress
// updates from the same start (each must give the same answer).
Outcome drive(Call& c, UserModFunction entry, bool& repeatable) {
  c.IDTask = TaskInitState;
  c.invoke(entry);
  c.IDTask = TaskElasticStiffness;
  c.invoke(entry);
  Outcome first{};
  for (int round = 0; round < kRounds; ++round) {
    c.IDTask = TaskStress;
    c.invoke(entry);
    if (round == 0) {
      std::copy(c.Sig, c.Sig + 6, first.Sig);
      first.Pw = c.Pw;
      first.iPlastic = c.iPlastic;
    } else {
      for (int i = 0; i < 6; ++i) repeatable = repeatable && same_bits(c.Sig[i], first.Sig[i]);
      repeatable = repeatable && same_bits(c.Pw, first.Pw) && c.iPlastic == first.iPlastic;
    }
  }
  std::copy(c.Props, c.Props + 10, first.Props);
  std::copy(c.D66, c.D66 + 36, first.D66);
  first.BulkWater = c.BulkWater;
  first.AbortFlag = c.AbortFlag;
  return first;
}

bool same_outcome(const Outcome& a, const Outcome& b) {
  auto same = [](const double* x, const double* y, int n) {
    for (int i = 0; i < n; ++i)
      if (!same_bits(x[i], y[i])) return false;
    return true;
  };
  return same(a.Props, b.Props, 10) && same(a.D66, b.D66, 36) && same_bits(a.BulkWater, b.BulkWater) &&
         same(a.Sig, b.Sig, 6) && same_bits(a.Pw, b.Pw) && a.iPlastic == b.iPlastic && a.AbortFlag == b.AbortFlag;
}

class Reentrancy : public testing::TestWithParam<Deliverable> {};

TEST_P(Reentrancy, EightThreadsMatchTheSerialRunBitForBit) {
  const std::string dir = fresh_dir("threads");
  Loaded lib(GetParam());
  ASSERT_NE(lib.entry, nullptr);
  const UserModFunction entry = lib.entry;

  // Concurrent run; the very first call of the library is each thread's first.
  std::vector<Point> points = make_points(dir);
  std::vector<Outcome> concurrent(points.size());
  std::atomic<int> waiting{kThreads};
  std::atomic<int> not_repeatable{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int j = 0; j < kPointsPerThread; ++j) {
        const std::size_t k = static_cast<std::size_t>(t * kPointsPerThread + j);
        bool repeatable = true;
        concurrent[k] = drive(points[k].call, entry, repeatable);
        if (!repeatable) not_repeatable.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(not_repeatable.load(), 0);

  // Serial run of fresh copies of the same points.
  std::vector<Point> serial_points = make_points(dir);
  int warning_points = 0;
  int plastic[3] = {0, 0, 0};
  for (std::size_t k = 0; k < serial_points.size(); ++k) {
    bool repeatable = true;
    const Outcome serial = drive(serial_points[k].call, entry, repeatable);
    EXPECT_TRUE(repeatable) << "point " << k;
    EXPECT_TRUE(same_outcome(serial, concurrent[k])) << "point " << k;
    EXPECT_EQ(serial.AbortFlag, 0) << "point " << k;
    if (serial.iPlastic >= 0 && serial.iPlastic <= 2) ++plastic[serial.iPlastic];
    if (serial_points[k].warns) ++warning_points;
  }
  for (int i = 0; i < 3; ++i) EXPECT_GT(plastic[i], 0) << "no point with iPlastic " << i;

  // A TaskStiffness call at the first point flushes the log.
  Call flush;
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.Props[0] = 1000;
  flush.invoke(entry);

  const std::vector<std::string> lines = lines_of(read_file(dir + "korbex"));
  ASSERT_GE(lines.size(), static_cast<std::size_t>(1 + kPropsDumpLines + 1));
  EXPECT_EQ(lines[0], " File 1 opened");
  EXPECT_EQ(lines[1].rfind("Props ", 0), 0u) << lines[1];
  // After the set-up only whole warning lines, then the flush call's line.
  int warnings = 0, others = 0, set_up_lines = 0;
  for (std::size_t i = 1 + kPropsDumpLines; i + 1 < lines.size(); ++i) {
    if (lines[i] == kWarningLine)
      ++warnings;
    else
      ++others;
  }
  for (const std::string& line : lines) set_up_lines += line == " File 1 opened";
  EXPECT_EQ(set_up_lines, 1);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(warnings, 2 * warning_points * kRounds); // concurrent run, then serial run
  EXPECT_EQ(lines.back().rfind(" IDTask: ", 0), 0u) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Reentrancy, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
