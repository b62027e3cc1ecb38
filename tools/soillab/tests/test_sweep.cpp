// A sweep on threads gives the table of the serial sweep, row for row, and
// a parameter set the model refuses is a row with its reason.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parameters.h"
#include "core/standard_tests.h"
#include "fit/sweep.h"

namespace {

using namespace soillab;

TEST(Sweep, ThreadsGiveTheSerialTableAndRefusedSetsAreRows) {
  const Library library(SOILLAB_LIB_32B);
  SweepRequest request;
  request.library = &library;
  request.model = 2;
  request.base =
      assemble_parameters(library, 2, ParameterInput{{"G=1000", "nu=0.3", "C=10", "Phi=30", "Psi=5", "Tens=5"}, "", ""})
          .props;
  request.varied = {parameter_index(library, 2, "Phi"), parameter_index(library, 2, "nu")};
  for (int k = 0; k < 40; ++k) request.sets.push_back({20.0 + 0.5 * k, k % 10 == 9 ? 0.6 : 0.3});
  request.path = triaxial_path(100, 0.1, 40, false, false);
  request.log_dir = SOILLAB_WORK_DIR;
  request.threads = 1;
  const std::vector<SweepRow> serial = sweep(request);
  request.threads = 8;
  const std::vector<SweepRow> threaded = sweep(request);
  ASSERT_EQ(serial.size(), 40u);
  for (std::size_t k = 0; k < serial.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(serial[k].ok, threaded[k].ok);
    EXPECT_EQ(serial[k].reason, threaded[k].reason);
    EXPECT_TRUE(serial[k].peak_q == threaded[k].peak_q ||
                (std::isnan(serial[k].peak_q) && std::isnan(threaded[k].peak_q)));
    EXPECT_EQ(serial[k].steps_plastic, threaded[k].steps_plastic);
    const bool refused = request.sets[k][1] == 0.6;
    EXPECT_EQ(serial[k].ok, !refused);
    if (refused) {
      EXPECT_NE(serial[k].reason.find("AbortFlag"), std::string::npos) << serial[k].reason;
    }
  }
  // Failure at the closed-form deviator of drained compression.
  const double s = std::sin(30.0 * 3.14159265358979323846 / 180.0);
  EXPECT_NEAR(serial[20].peak_q, 2.0 * (10.0 * std::cos(30.0 * 3.14159265358979323846 / 180.0) + 100.0 * s) / (1.0 - s),
              1e-8);
}

// A sweep table's state variables keep apart from its own columns: end_NAME,
// prefixed again while that is taken (a varied G, ok, steps, a variable
// before it).
TEST(Sweep, StateVariablesTakeNoColumnOfTheTablesOwn) {
  const struct {
    std::vector<std::string> varied, state_names, columns;
  } cases[] = {
      {{"lambda"}, {"pc", "e"}, {"end_pc", "end_e"}},
      {{"G"}, {"G", "ok", "steps", "q_"}, {"end_G", "end_ok", "end_steps", "end_q_"}},
      {{"end_pc"}, {"pc"}, {"end_end_pc"}},
      {{}, {"G", "end_G"}, {"end_G", "end_end_G"}},
      {{}, {"q"}, {"end_end_q"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sweep_state_columns(c.varied, c.state_names), c.columns);
}

} // namespace
