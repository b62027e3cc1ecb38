// libFuzzer harness over the entry point: models 1 and 2, every task code
// (and codes outside 1 to 6), any Props, start stresses, strains, host D66
// and BulkWater, NaN, infinities, huge and tiny values included, and short
// sequences of calls on one material point as a host makes them. Model
// numbers other than 1 and 2 end the process by design and are left out.
//
// Input, read front to back (missing bytes read as zero):
//   model, drainage and point selectors, one byte each;
//   Props 1-10, SigStart 1-6, PwStart, dStrain 1-6: one real each;
//   D66 selector byte (odd: 36 reals follow), BulkWater: one real;
//   then up to kMaxCalls task bytes.
// A real is a tag byte and its payload: tag < 0x40 the next 8 bytes as the
// double's bits; tag < 0x80 a special value (no payload); otherwise a 16-bit
// integer times a scale picked by the tag, for values of a working size.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>

#include "UsrMod.h"
#include "usrlib.h"

namespace {

constexpr int kMaxCalls = 16;
constexpr int kAdvance = 8; // not a task: the next step starts from this one's result
constexpr int kTaskCodes[] = {1, 2, 3, 4, 5, 6, 0, 7, -1, kAdvance};
constexpr int kUndrained[] = {0, 1, 2, -1};
// (iElement, iPoint): the first point (logged by model 1 and the entry
// point), model 2's diagnostics point, and two others.
constexpr int kPoints[][2] = {{1, 1}, {87, 12}, {2, 3}, {1, 2}};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSpecials[] = {0.0,
                                -0.0,
                                kInf,
                                -kInf,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                1e300,
                                -1e300,
                                1e-300,
                                0.5,
                                0.499999,
                                0.495,
                                -1.0,
                                1.0,
                                90.0,
                                -90.0,
                                180.0};
constexpr double kScales[] = {1e-6, 1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1e4};
constexpr int kRawTagEnd = 0x40;
constexpr int kSpecialTagEnd = 0x80;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double real() {
    const std::uint8_t tag = byte();
    if (tag < kRawTagEnd) {
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    if (tag < kSpecialTagEnd) return kSpecials[tag % std::size(kSpecials)];
    const auto low = static_cast<std::uint16_t>(byte());
    const auto high = static_cast<std::uint16_t>(byte());
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    return value * kScales[tag % std::size(kScales)];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The log folder, fixed for the process; removed at exit.
std::string g_dir;
int g_dir_codes[256];
int g_dir_len = 0;
constexpr off_t kLogLimit = 16 << 20;
constexpr unsigned kLogCheckEvery = 1u << 12;

void remove_log_dir() {
  for (const char* name :
       {"korbex", "korbex1", "korbex2", "korbex3", "korbex4", "korbex5", "korbex6", "korbex7", "korbex8", "korbex9"})
    std::remove((g_dir + name).c_str());
  rmdir(g_dir.c_str());
}

// Warning lines and first-point logging add up over millions of calls:
// start a fresh log now and then so that the folder stays small.
void keep_log_small() {
  static unsigned calls = 0;
  if (++calls % kLogCheckEvery != 0) return;
  struct stat st;
  if (stat((g_dir + "korbex").c_str(), &st) == 0 && st.st_size > kLogLimit) soil::openlog(g_dir_codes, g_dir_len);
}

struct Point {
  int IDTask = 0, iModel = 1, iUndrained = 0, iStep = 1, iTer = 1, iElement = 1, iPoint = 1;
  double host_values[5] = {};
  double Props[soil::kPropsDumped] = {};
  double SigStart[6] = {}, PwStart = 0.0, StateVarStart[1] = {}, dStrain[6] = {};
  double D66[36] = {}, BulkWater = 0.0, Sig[6] = {}, Pw = 0.0, StateVar[1] = {};
  int iPlastic = 0, nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0;
  int AbortFlag = 0;

  void call() {
    User_Mod(&IDTask, &iModel, &iUndrained, &iStep, &iTer, &iElement, &iPoint, &host_values[0], &host_values[1],
             &host_values[2], &host_values[3], &host_values[4], Props, SigStart, &PwStart, StateVarStart, dStrain, D66,
             &BulkWater, Sig, &Pw, StateVar, &iPlastic, &nStat, &NonSym, &StrsDep, &TimeDep, &Tangent, g_dir_codes,
             &g_dir_len, &AbortFlag);
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/soilmodels-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  g_dir = pattern + "/";
  for (const char c : g_dir) g_dir_codes[g_dir_len++] = static_cast<unsigned char>(c);
  std::atexit(remove_log_dir);
  // The first call opens the log in that folder; every later one finds it open.
  Point first;
  first.IDTask = soil::TaskStateCount;
  first.call();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keep_log_small();
  Reader in(data, size);
  Point p;
  p.iModel = (in.byte() & 1) ? soil::kModelMC : soil::kModelDP;
  p.iUndrained = kUndrained[in.byte() % std::size(kUndrained)];
  const auto& point = kPoints[in.byte() % std::size(kPoints)];
  p.iElement = point[0];
  p.iPoint = point[1];
  for (int k = 0; k < 10; ++k) p.Props[k] = in.real();
  for (double& s : p.SigStart) s = in.real();
  p.PwStart = in.real();
  for (double& e : p.dStrain) e = in.real();
  if (in.byte() & 1)
    for (double& d : p.D66) d = in.real();
  p.BulkWater = in.real();

  int tasks[kMaxCalls];
  int n = 0;
  while (!in.empty() && n < kMaxCalls) tasks[n++] = kTaskCodes[in.byte() % std::size(kTaskCodes)];
  if (n == 0) {
    // A host's order: set-up, stiffness, stress.
    tasks[n++] = soil::TaskInitState;
    tasks[n++] = soil::TaskElasticStiffness;
    tasks[n++] = soil::TaskStress;
  }
  for (int k = 0; k < n; ++k) {
    if (tasks[k] == kAdvance) {
      std::memcpy(p.SigStart, p.Sig, sizeof p.SigStart);
      p.PwStart = p.Pw;
      continue;
    }
    p.IDTask = tasks[k];
    p.call();
    // AbortFlag is only ever raised, and only to 1.
    if (p.AbortFlag != 0 && p.AbortFlag != 1) std::abort();
  }
  return 0;
}
