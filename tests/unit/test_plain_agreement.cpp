// Agreement of both models' stress updates with the plain stress update of
// bench/plain_stress.cpp (the algorithms written out step by step: the
// elastic trial through the full matrix, the cyclic Jacobi decomposition,
// the return attempt by attempt, the back-rotation as matrix products) on a
// seeded set of 100,000 trial stresses for each of six materials. The set
// leans on what a shortcut would get wrong: pairs of principal values close
// down to the last digits, exactly equal pairs, hydrostatic and nearly
// hydrostatic stresses, magnitudes far from the materials' strengths.
//
// The library takes its principal stresses from the invariants where the
// plain update iterates, so Sig and Pw may differ from it in the last digits:
// they must agree to 1e-12 of the largest stress of the case, with the same
// iPlastic for every case (no point returned to another region), and model
// 2 must hand an elastic trial back bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "UsrMod.h"
#include "elasticity.h"
#include "host/random_rotation.h"
#include "mymod_mc.h"
#include "mymodel1.h"
#include "plain_stress.h"
#include "usrlib.h"

namespace {

constexpr double kAgreement = 1e-12; // relative to the largest stress of a case
constexpr int kCases = 100000;
constexpr std::uint64_t kSeed = 20261223;
constexpr int kComponents = 6;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [lo, hi) from the top 53 bits, the same on every platform.
  double uniform(double lo, double hi) {
    const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
  }
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

 private:
  std::mt19937_64 engine_;
};

enum class Kind { General, ClosePair, EqualPair, NearHydrostatic, Hydrostatic, Raw, Count };
constexpr const char* kKindNames[] = {"general", "close pair", "equal pair", "near hydrostatic", "hydrostatic", "raw"};

struct Case {
  Kind kind;
  double SigStart[kComponents];
  double dStrain[kComponents];
  int iUndrained;
  double PwStart;
};

Case make_case(Random& rnd) {
  Case c{};
  c.kind = static_cast<Kind>(rnd.below(static_cast<int>(Kind::Count)));
  // Mostly around the materials' strengths, sometimes far from them.
  const double scale = rnd.below(4) == 0 ? std::pow(10.0, rnd.uniform(-2.0, 5.0)) : 100.0;
  auto value = [&] { return scale * rnd.uniform(-3.0, 1.0); };
  double s[3] = {value(), value(), value()};
  switch (c.kind) {
    case Kind::General: break;
    case Kind::ClosePair: {
      // Apart by 1e-12 to 1e-1 of the stress, above or below the third.
      const double gap = std::pow(10.0, rnd.uniform(-12.0, -1.0)) * scale;
      s[1] = s[0] + (rnd.below(2) ? gap : -gap);
      break;
    }
    case Kind::EqualPair: s[1] = s[0]; break;
    case Kind::NearHydrostatic: {
      const double spread = std::pow(10.0, rnd.uniform(-8.0, -1.0)) * scale;
      for (int k = 1; k < 3; ++k) s[k] = s[0] + spread * rnd.uniform(-1.0, 1.0);
      break;
    }
    case Kind::Hydrostatic: s[1] = s[2] = s[0]; break;
    case Kind::Raw:
    case Kind::Count: break;
  }
  if (c.kind == Kind::Raw) {
    for (double& x : c.SigStart) x = value();
  } else if (c.kind == Kind::Hydrostatic && rnd.below(2)) {
    for (int i = 0; i < 3; ++i) c.SigStart[i] = s[0]; // on the axes, no shear at all
  } else {
    soilhost::randomly_rotated(rnd, s, c.SigStart);
  }
  // Half the cases reach the trial through a strain increment as well.
  if (rnd.below(2))
    for (double& e : c.dStrain) e = rnd.uniform(-1e-3, 1e-3) * scale / 100.0;
  c.iUndrained = rnd.below(4) == 0 ? 1 : 0;
  c.PwStart = rnd.uniform(-50.0, 50.0);
  return c;
}

// Parameter sets, Props 1 to 6 before TaskInitState.
struct Material {
  const char* name;
  int model;
  double props[6];
};
const Material kMaterials[] = {
    {"dp_friction", soil::kModelDP, {1000, 0.25, 0.5, 0.2, 10, 0}},
    {"dp_associated", soil::kModelDP, {5e4, 0.3, 0.3, 0.3, 25, 0}},
    {"dp_cylinder_like", soil::kModelDP, {2e3, 0.0, 0.05, 0.0, 40, 0}},
    {"mc_friction", soil::kModelMC, {1000, 0.3, 10, 30, 0, 5}},
    {"mc_dilatant", soil::kModelMC, {2e4, 0.2, 5, 35, 10, 0}},
    {"mc_apex_bounds_tension", soil::kModelMC, {1000, 0.45, 20, 20, 20, 1e300}},
};

struct Outcome {
  double Sig[kComponents];
  double Pw;
  double BulkWater;
  int iPlastic;
};

// One TaskStress through a 31-argument entry (the plain update) or a model
// routine (the library's units), with every other argument a throwaway.
// Element 2, point 3 is neither model's diagnostics point.
Outcome run(bool plain_update, const Material& mat, double* Props, const Case& c, double* D66, double BulkWater) {
  Outcome r{};
  r.BulkWater = BulkWater;
  double StateVar[1] = {0.0};
  int IDTask = soil::TaskStress, iModel = mat.model, iStep = 1, iTer = 1, iElement = 2, iPoint = 3, nStat = 0,
      NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0, AbortFlag = 0, OutputDir[1] = {0}, OutputDirLen = 0;
  if (plain_update) {
    plain::user_mod(&IDTask, &iModel, &c.iUndrained, &iStep, &iTer, &iElement, &iPoint, nullptr, nullptr, nullptr,
                    nullptr, nullptr, Props, c.SigStart, &c.PwStart, StateVar, c.dStrain, D66, &r.BulkWater, r.Sig,
                    &r.Pw, StateVar, &r.iPlastic, &nStat, &NonSym, &StrsDep, &TimeDep, &Tangent, OutputDir,
                    &OutputDirLen, &AbortFlag);
  } else {
    auto routine = mat.model == soil::kModelDP ? soil::mymodel1 : soil::mymod_mc;
    routine(IDTask, iModel, c.iUndrained, iStep, iTer, iElement, iPoint, nullptr, nullptr, nullptr, nullptr, nullptr,
            Props, c.SigStart, c.PwStart, StateVar, c.dStrain, D66, r.BulkWater, r.Sig, r.Pw, StateVar, r.iPlastic,
            nStat, NonSym, StrsDep, TimeDep, Tangent, AbortFlag);
  }
  return r;
}

double largest(const double* a, int n, double m = 0.0) {
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
  return m;
}

std::string describe(const Case& c, const Material& mat) {
  std::ostringstream os;
  os.precision(17);
  os << mat.name << " (" << kKindNames[static_cast<int>(c.kind)] << ", iUndrained " << c.iUndrained << ") SigStart =";
  for (double x : c.SigStart) os << ' ' << x;
  os << " dStrain =";
  for (double x : c.dStrain) os << ' ' << x;
  return os.str();
}

// Counts disagreements and keeps the first few for the failure message.
class Findings {
 public:
  void add(const std::string& what) {
    if (++count_ <= kShown) text_ += what + "\n";
  }
  int count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  static constexpr int kShown = 5;
  int count_ = 0;
  std::string text_;
};

// Props after the library's TaskInitState; model 1's TaskStress takes the
// host's elastic matrix and water stiffness, as its stiffness call gives them.
struct Prepared {
  double props[std::size(kMaterials)][soil::kPropsDumped] = {};
  double d66[std::size(kMaterials)][36];
  double water[std::size(kMaterials)];
  Prepared() {
    for (std::size_t m = 0; m < std::size(kMaterials); ++m) {
      std::copy(kMaterials[m].props, kMaterials[m].props + 6, props[m]);
      double StateVar[1] = {0.0}, Sig[kComponents], Pw = 0.0, BulkWater = 0.0;
      int iPlastic = 0, nStat = 0, NonSym = 0, StrsDep = 0, TimeDep = 0, Tangent = 0;
      int AbortFlag = 0;
      auto routine = kMaterials[m].model == soil::kModelDP ? soil::mymodel1 : soil::mymod_mc;
      routine(soil::TaskInitState, kMaterials[m].model, 0, 1, 1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr,
              props[m], nullptr, 0.0, StateVar, nullptr, d66[m], BulkWater, Sig, Pw, StateVar, iPlastic, nStat, NonSym,
              StrsDep, TimeDep, Tangent, AbortFlag);
      EXPECT_EQ(AbortFlag, 0) << kMaterials[m].name;
      soil::elastic_d66(props[m][0], props[m][1], d66[m]);
      water[m] = soil::water_stiffness(props[m][0], props[m][1]);
    }
  }
};

TEST(PlainAgreement, StressUpdatesOfBothModels) {
  Prepared p;
  auto& props = p.props;
  auto& d66 = p.d66;
  auto& water = p.water;

  Random rnd(kSeed);
  Findings values, regions, not_trial;
  double worst = 0.0;
  int outcomes[3] = {0, 0, 0};
  int kinds[static_cast<int>(Kind::Count)] = {};
  for (int n = 0; n < kCases; ++n) {
    const Case c = make_case(rnd);
    ++kinds[static_cast<int>(c.kind)];
    for (std::size_t m = 0; m < std::size(kMaterials); ++m) {
      const Material& mat = kMaterials[m];
      const double host_water = mat.model == soil::kModelDP ? water[m] : 0.0;
      const Outcome want = run(true, mat, props[m], c, d66[m], host_water);
      const Outcome got = run(false, mat, props[m], c, d66[m], host_water);
      // The largest stress of the case: a return can take a large trial to a
      // small result, and the result inherits the trial's rounding.
      double trial[kComponents];
      soil::elastic_trial_stress(props[m][0], props[m][1], c.SigStart, c.dStrain, trial);
      if (mat.model == soil::kModelDP) {
        for (int i = 0; i < kComponents; ++i) {
          double sum = 0.0;
          for (int j = 0; j < kComponents; ++j) sum += d66[m][j * kComponents + i] * c.dStrain[j];
          trial[i] = c.SigStart[i] + sum;
        }
      }
      const double size = largest(trial, kComponents, largest(got.Sig, kComponents, largest(want.Sig, kComponents)));
      double difference = std::fabs(got.Pw - want.Pw) + std::fabs(got.BulkWater - want.BulkWater);
      for (int i = 0; i < kComponents; ++i) difference = std::max(difference, std::fabs(got.Sig[i] - want.Sig[i]));
      const double relative = size > 0.0 ? difference / size : difference;
      if (got.iPlastic != want.iPlastic) {
        regions.add(describe(c, mat) + " | iPlastic " + std::to_string(got.iPlastic) + ", plain " +
                    std::to_string(want.iPlastic));
      } else {
        worst = std::max(worst, relative);
        if (!(relative <= kAgreement)) {
          std::ostringstream os;
          os << describe(c, mat) << " | differs by " << relative << " of the largest stress";
          values.add(os.str());
        }
      }
      if (want.iPlastic >= 0 && want.iPlastic <= 2) ++outcomes[want.iPlastic];
      // Model 2 hands an elastic trial back untouched, not rebuilt.
      if (mat.model == soil::kModelMC && got.iPlastic == 0) {
        for (int i = 0; i < kComponents; ++i)
          if (!same_bits(got.Sig[i], trial[i])) {
            not_trial.add(describe(c, mat));
            break;
          }
      }
    }
  }
  std::printf(
      "%d cases x %zu materials: largest difference %.3g of the largest stress, "
      "%d region mismatches, %d beyond %.0e\n",
      kCases, std::size(kMaterials), worst, regions.count(), values.count(), kAgreement);
  RecordProperty("largest_difference", std::to_string(worst));
  EXPECT_EQ(regions.count(), 0) << regions.text();
  EXPECT_EQ(values.count(), 0) << values.text();
  EXPECT_EQ(not_trial.count(), 0) << not_trial.text();
  // The set must exercise every outcome and every kind, or the agreement
  // says little.
  for (int k = 0; k < 3; ++k) EXPECT_GT(outcomes[k], kCases / 10) << "iPlastic " << k;
  for (int k = 0; k < static_cast<int>(Kind::Count); ++k) EXPECT_GT(kinds[k], kCases / 10) << kKindNames[k];
}

// Two principal values close together (1e-3 to 1e-9 of the stress apart)
// on a trial just past the Mohr-Coulomb surface (by 1e-3 to 1e-9): the
// return then stays in the general region with the pair in order, so the
// pair's own values and directions count, down to the digits in which the
// invariants alone cannot split them.
TEST(PlainAgreement, ClosePairsJustPastTheSurface) {
  Prepared p;
  Random rnd(kSeed + 1);
  Findings values, regions;
  double worst = 0.0;
  int general_in_order = 0, cases = 0;
  constexpr double kGaps[] = {1e-3, 1e-5, 1e-7, 1e-9};
  constexpr double kExcess[] = {1e-3, 1e-5, 1e-7, 1e-9};
  for (std::size_t m = 0; m < std::size(kMaterials); ++m) {
    const Material& mat = kMaterials[m];
    if (mat.model != soil::kModelMC) continue;
    const double sPhi = p.props[m][6], cCosPhi = p.props[m][8];
    for (const double gap : kGaps)
      for (const double excess : kExcess)
        for (const bool major_pair : {true, false})
          for (int draw = 0; draw < 50; ++draw) {
            // Compression positive: s1 on the surface over s3, then past it.
            const double s3 = rnd.uniform(0.0, 300.0);
            const double s1 = (s3 * (1.0 + sPhi) + 2.0 * cCosPhi) / (1.0 - sPhi) * (1.0 + excess);
            const double s2 = major_pair ? s1 - gap * s1 : s3 + gap * s1;
            const double s[3] = {-s1, -s2, -s3};
            Case c{};
            c.kind = Kind::ClosePair;
            soilhost::randomly_rotated(rnd, s, c.SigStart);
            const Outcome want = run(true, mat, p.props[m], c, p.d66[m], 0.0);
            const Outcome got = run(false, mat, p.props[m], c, p.d66[m], 0.0);
            ++cases;
            const double size = largest(c.SigStart, kComponents);
            double difference = 0.0;
            for (int i = 0; i < kComponents; ++i)
              difference = std::max(difference, std::fabs(got.Sig[i] - want.Sig[i]));
            if (got.iPlastic != want.iPlastic) {
              regions.add(describe(c, mat));
              continue;
            }
            worst = std::max(worst, difference / size);
            if (!(difference <= kAgreement * size)) {
              std::ostringstream os;
              os << describe(c, mat) << " | gap " << gap << ", excess " << excess << ", differs by "
                 << difference / size << " of the largest stress";
              values.add(os.str());
            }
            // Still ordered after the return: no edge evened the pair out.
            double n1[3], n2[3], n3[3], t1, t2, t3, P, Q;
            soil::prnsig(1, want.Sig, n1, n2, n3, t1, t2, t3, P, Q);
            if (t2 - t1 > 0.0 && t3 - t2 > 0.0 && got.iPlastic == 1) ++general_in_order;
          }
  }
  std::printf("%d close pairs past the surface: largest difference %.3g, %d region mismatches\n", cases, worst,
              regions.count());
  EXPECT_EQ(regions.count(), 0) << regions.text();
  EXPECT_EQ(values.count(), 0) << values.text();
  EXPECT_GT(general_in_order, cases / 4);
}

} // namespace
