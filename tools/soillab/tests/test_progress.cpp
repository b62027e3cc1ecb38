// The progress line: drawn over itself with a carriage return once the run
// is past its delay, cleared at the end, and nothing at all when not shown.
#include <sstream>

#include <gtest/gtest.h>

#include "io/progress.h"

namespace soillab {
namespace {

TEST(Progress, DrawnOverItselfAndClearedAtTheEnd) {
  std::ostringstream out;
  Progress p(out, true, 200, std::chrono::milliseconds(0));
  p.step(50, 1);
  const std::string line = "soillab: step 50 of 200 (25.0 %), stage 1, 0 s";
  EXPECT_EQ(out.str(), "\r" + line);
  p.step(60, 2); // within the redraw interval: nothing
  EXPECT_EQ(out.str(), "\r" + line);
  p.finish();
  EXPECT_EQ(out.str(), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST(Progress, NothingWhenNotShownOrBeforeTheDelay) {
  std::ostringstream hidden, early;
  {
    Progress p(hidden, false, 10, std::chrono::milliseconds(0));
    p.step(5, 1);
  }
  {
    Progress p(early, true, 10, std::chrono::hours(1));
    p.step(5, 1);
  }
  EXPECT_EQ(hidden.str(), "");
  EXPECT_EQ(early.str(), "");
}

} // namespace
} // namespace soillab
