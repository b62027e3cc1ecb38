// Non-finite strains are not detected: the call still returns, bounded, and
// the stresses it hands back are not finite, so they cannot pass for a
// result. Model 1 reports them as elastic, model 2 as a corner return with
// its warning block in the log.
//
// Non-finite parameters are: TaskInitState rejects every one of either
// model (an infinite positive Tens of model 2 aside, which the apex bounds)
// before it writes or logs anything.
#include <cmath>
#include <limits>
#include <string>

#include "host_test_support.h"
#include "stress_case.h"

namespace soilhost {
namespace {

class NonFinite : public testing::TestWithParam<Deliverable> {};

struct NonFiniteCase {
  const char* name;
  double value;
  bool is_nan;
};
const NonFiniteCase kNonFinite[] = {
    {"nan", std::numeric_limits<double>::quiet_NaN(), true},
    {"plus_infinity", std::numeric_limits<double>::infinity(), false},
    {"minus_infinity", -std::numeric_limits<double>::infinity(), false},
};

TEST_P(NonFinite, StrainGivesNonFiniteStressWithoutCrashing) {
  const std::string dir = fresh_dir("nonfinite");
  Loaded lib(GetParam());
  const StressCase models[] = {
      {"dp", 1, 0, {1000, 0.3, 0.5, 0.2, 10, 0, 0, 0, 0, 0}, {-100, -50, -30, 5, 0, 0}, 0, {}},
      {"mc", 2, 0, {1000, 0.3, 10, 30, 0, 5, 0, 0, 0, 0}, {-100, -50, -30, 5, 0, 0}, 0, {}},
  };
  for (const StressCase& model : models) {
    for (const NonFiniteCase& nf : kNonFinite) {
      for (int component : {0, 3}) {
        SCOPED_TRACE(std::string(model.name) + " " + nf.name + " " + std::to_string(component));
        StressCase sc = model;
        sc.d_strain[component] = nf.value;
        const StressResult r = run_stress_case(lib.entry, sc, dir);
        for (int k = 0; k < 6; ++k) EXPECT_FALSE(std::isfinite(r.sig[k])) << k;
        if (nf.is_nan) {
          EXPECT_EQ(r.iplastic, model.iModel == 1 ? 0 : 2);
        }
      }
    }
  }
}

struct Parameter {
  int iModel;
  int position; // Props position, counted from 1
  const char* name;
};
const Parameter kParameters[] = {
    {1, 1, "G"},  {1, 2, "nu"}, {1, 3, "Alpha"}, {1, 4, "Beta"}, {1, 5, "C"},    {2, 1, "G"},
    {2, 2, "nu"}, {2, 3, "C"},  {2, 4, "Phi"},   {2, 5, "Psi"},  {2, 6, "Tens"},
};

TEST_P(NonFinite, EveryNonFiniteParameterIsRejected) {
  const std::string dir = fresh_dir("nonfinite-props");
  Loaded lib(GetParam());
  const double valid[3][6] = {{}, {1000, 0.3, 0.5, 0.2, 10, 0}, {1000, 0.3, 10, 30, 0, 5}};
  for (const Parameter& p : kParameters) {
    for (const NonFiniteCase& nf : kNonFinite) {
      SCOPED_TRACE(std::string(p.name) + " of model " + std::to_string(p.iModel) + " " + nf.name);
      Call c;
      c.IDTask = TaskInitState;
      c.iModel = p.iModel;
      // The point each model logs its initialisation at.
      c.iElement = p.iModel == 1 ? 1 : 87;
      c.iPoint = p.iModel == 1 ? 1 : 12;
      c.set_output_dir(dir);
      for (int k = 0; k < 6; ++k) c.Props[k] = valid[p.iModel][k];
      c.Props[p.position - 1] = nf.value;
      const Call before = c;
      testing::internal::CaptureStderr();
      c.invoke(lib.entry);
      const std::string said = testing::internal::GetCapturedStderr();
      if (p.iModel == 2 && p.position == 6 && nf.value > 0) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(c.AbortFlag, 0);
        continue;
      }
      EXPECT_EQ(said, std::string(GetParam().title) + ":  Invalid value for \"" + p.name + "\" (param " +
                          std::to_string(p.position) + ")\n");
      EXPECT_EQ(c.AbortFlag, 1);
      for (int k = 0; k < 100; ++k) EXPECT_TRUE(same_bits(c.Props[k], before.Props[k])) << k + 1;
    }
  }
  // The first call's own lines, the one accepted set's entries (four reals
  // and two lines of Props), then the flush.
  Call flush;
  flush.IDTask = TaskStiffness;
  flush.iModel = 1;
  flush.invoke(lib.entry);
  EXPECT_EQ(lines_of(read_file(dir + "korbex")).size(), 1u + 17u + 6u + 1u);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, NonFinite, testing::ValuesIn(deliverables()), deliverable_name);

} // namespace
} // namespace soilhost
