// The interrupt flag the long computations look at between steps.
#include <csignal>

#include <gtest/gtest.h>

#include "interrupt.h"

namespace soillab {
namespace {

// SIGTERM rather than SIGINT: a test runner may itself be watching for
// Ctrl-C. Each test runs in a process of its own, so the flag starts clear.
TEST(Interrupt, SignalSetsTheFlagAndTheStatusInsteadOfEndingTheProcess) {
  EXPECT_FALSE(stop_requested());
  EXPECT_EQ(interrupt_exit_status(), 0);
  EXPECT_STREQ(stop_signal_name(), "");
  catch_interrupts();
  std::raise(SIGTERM);
  EXPECT_TRUE(stop_requested());
  EXPECT_EQ(interrupt_exit_status(), 143);
  EXPECT_STREQ(stop_signal_name(), "SIGTERM");
}

} // namespace
} // namespace soillab
