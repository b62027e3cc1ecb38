// Non-finite strains are not detected: the call still returns, bounded, and
// the stresses it hands back are not finite, so they cannot pass for a
// result. Model 1 reports them as elastic, model 2 as a corner return with
// its warning block in the log.
#include <cmath>
#include <limits>

#include "host_test_support.h"
#include "stress_case.h"

namespace soilhost {
namespace {

class NonFinite : public testing::TestWithParam<Deliverable> {};

struct NonFiniteCase {
  const char* name;
  double strain;
  bool is_nan;
};
const NonFiniteCase kStrains[] = {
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
    for (const NonFiniteCase& nf : kStrains) {
      for (int component : {0, 3}) {
        SCOPED_TRACE(std::string(model.name) + " " + nf.name + " " + std::to_string(component));
        StressCase sc = model;
        sc.d_strain[component] = nf.strain;
        const StressResult r = run_stress_case(lib.entry, sc, dir);
        for (int k = 0; k < 6; ++k) EXPECT_FALSE(std::isfinite(r.sig[k])) << k;
        if (nf.is_nan) {
          EXPECT_EQ(r.iplastic, model.iModel == 1 ? 0 : 2);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, NonFinite, testing::ValuesIn(deliverables()),
                         deliverable_name);

} // namespace
} // namespace soilhost
