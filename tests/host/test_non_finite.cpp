// A NaN or infinite strain increment, start stress or start pore pressure:
// the call still returns, bounded, with the stresses (or Pw) it computed,
// and as they are not finite it sets AbortFlag = 1, so that the host stops
// instead of carrying them on. Model 1 computes a non-finite strain as an
// elastic point, model 2 as a corner return with its warning block in the
// log; a non-finite trial stress of model 1 comes back as it is.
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

// Where each case puts its value, and whether the point is undrained.
struct NonFiniteInput {
  const char* name;
  double* (*slot)(StressCase&);
  int iUndrained;
};
const NonFiniteInput kInputs[] = {
    {"dStrain 11", [](StressCase& sc) { return &sc.d_strain[0]; }, 0},
    {"dStrain 12", [](StressCase& sc) { return &sc.d_strain[3]; }, 0},
    {"dStrain 11 undrained", [](StressCase& sc) { return &sc.d_strain[0]; }, 1},
    {"SigStart 22", [](StressCase& sc) { return &sc.sig_start[1]; }, 0},
    {"SigStart 12", [](StressCase& sc) { return &sc.sig_start[3]; }, 0},
    {"PwStart drained", [](StressCase& sc) { return &sc.pw_start; }, 0},
    {"PwStart undrained", [](StressCase& sc) { return &sc.pw_start; }, 1},
};

bool all_finite(const StressResult& r) {
  bool finite = std::isfinite(r.pw) && std::isfinite(r.bulk_water);
  for (double s : r.sig) finite = finite && std::isfinite(s);
  return finite;
}

TEST_P(NonFinite, InputGivesANonFiniteResultWithAbortFlag) {
  const std::string dir = fresh_dir("nonfinite");
  Loaded lib(GetParam());
  const StressCase models[] = {
      {"dp", 1, 0, {1000, 0.3, 0.5, 0.2, 10, 0, 0, 0, 0, 0}, {-100, -50, -30, 5, 0, 0}, 0, {}},
      {"mc", 2, 0, {1000, 0.3, 10, 30, 0, 5, 0, 0, 0, 0}, {-100, -50, -30, 5, 0, 0}, 0, {}},
  };
  for (const StressCase& model : models) {
    for (const NonFiniteInput& input : kInputs) {
      for (const NonFiniteCase& nf : kNonFinite) {
        SCOPED_TRACE(std::string(model.name) + " " + input.name + " " + nf.name);
        StressCase sc = model;
        sc.iUndrained = input.iUndrained;
        *input.slot(sc) = nf.value;
        const StressResult r = run_stress_case(lib.entry, sc, dir);
        const bool strain = input.name[0] == 'd';
        EXPECT_EQ(r.abort_flag, 1);
        EXPECT_FALSE(all_finite(r));
        if (strain) {
          for (int k = 0; k < 6; ++k) EXPECT_FALSE(std::isfinite(r.sig[k])) << k;
          if (nf.is_nan) {
            EXPECT_EQ(r.iplastic, model.iModel == 1 ? 0 : 2);
          }
        }
      }
    }
    // The same point with finite input: no AbortFlag.
    EXPECT_EQ(run_stress_case(lib.entry, model, dir).abort_flag, 0) << model.name;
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
