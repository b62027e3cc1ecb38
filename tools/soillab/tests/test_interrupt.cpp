// The interrupt flag the long computations look at between steps.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/interrupt.h"
#include "base/input_file.h"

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

// A file is read in pieces, and an interrupt is heard between them: a huge
// sheet does not keep the process deaf to it.
TEST(Interrupt, ReadingAnInputStopsAtTheNextPiece) {
  std::filesystem::create_directories(SOILLAB_WORK_DIR);
  const std::string file = (std::filesystem::path(SOILLAB_WORK_DIR) / "interrupted_read.csv").string();
  std::ofstream(file) << "eps_a,q\n0,0\n";
  InputFile in(file, "cannot read '" + file + "'");
  catch_interrupts();
  std::raise(SIGTERM);
  std::string line;
  try {
    in.getline(line);
    ADD_FAILURE() << "read on after the interrupt";
  } catch (const ReadInterrupted& e) {
    EXPECT_EQ(e.what(), "interrupted (SIGTERM) while reading '" + file + "'");
  }
}

} // namespace
} // namespace soillab
