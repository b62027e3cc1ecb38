// What the exception that ends a job means, and the status the command line
// ends with: bad input, a failure, an abort and an interrupt are soillab's
// own; anything else is a fault of soillab's and never taken for bad input.
#include <csignal>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/interrupt.h"
#include "fit/fit.h"
#include "base/input_file.h"
#include "jobs/outcome.h"

namespace soillab {
namespace {

template <class Thrown>
std::exception_ptr thrown(const Thrown& e) {
  return std::make_exception_ptr(e);
}

// An exception as a library soillab uses throws it.
std::exception_ptr thrown_by(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(Outcome, EachExceptionEndsWithItsOwnStatus) {
  struct Case {
    const char* what;
    std::exception_ptr e;
    Outcome outcome;
    int status;
  };
  const std::vector<Case> cases = {
      {"InputError", thrown(InputError("no such file")), Outcome::BadInput, 2},
      {"FitFailure", thrown(FitFailure("no start is feasible")), Outcome::Failed, 1},
      {"ModelAbort", thrown(ModelAbort("AbortFlag = 1")), Outcome::Aborted, 3},
      // Not ours: a bug, whatever the standard library calls it.
      {"logic_error", thrown(std::logic_error("no laboratory column 'x'")), Outcome::Internal, 4},
      {"out_of_range", thrown_by([] { (void)std::vector<int>().at(1); }), Outcome::Internal, 4},
      {"runtime_error", thrown(std::runtime_error("cannot fork")), Outcome::Internal, 4},
      {"json type_error", thrown_by([] { (void)nlohmann::json("text").get<int>(); }), Outcome::Internal, 4},
      {"filesystem_error", thrown_by([] { (void)std::filesystem::file_size("/no/such/file/here"); }), Outcome::Internal,
       4},
      {"not a std::exception", thrown(42), Outcome::Internal, 4},
      // The input asked for more than the machine has: bad input.
      {"bad_alloc", thrown(std::bad_alloc()), Outcome::OutOfMemory, 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.e) << c.what;
    EXPECT_EQ(outcome_of(c.e), c.outcome) << c.what;
    EXPECT_EQ(exit_status(outcome_of(c.e)), c.status) << c.what;
  }
  EXPECT_EQ(what_of(thrown(InputError("no such file"))), "no such file");
  EXPECT_EQ(what_of(thrown(42)), "an exception that is not a std::exception");
}

// The line the command line leaves after "soillab: ", one place for every command.
TEST(Outcome, EachEndingHasTheCommandLinesLine) {
  const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
      {thrown(InputError("no such file")), "no such file"},
      {thrown(FitFailure("no start is feasible")), "the fit failed: no start is feasible"},
      {thrown(FitInterrupted("interrupted (SIGINT)")),
       "the fit was interrupted (SIGINT); nothing was written, an earlier fit's files are as they were"},
      {thrown(ReadInterrupted("interrupted (SIGINT) while reading 'a.csv'")),
       "interrupted (SIGINT) while reading 'a.csv'; nothing was written"},
      {thrown(std::logic_error("no column 'x'")), "internal error: no column 'x'; please report it"},
  };
  for (const auto& [e, line] : cases) EXPECT_EQ(ending_line(e), line);
}

// Each test runs in a process of its own: the signal reaches this one only.
TEST(Outcome, AnInterruptEndsWithTheStatusOfItsSignal) {
  catch_interrupts();
  std::raise(SIGTERM);
  for (const std::exception_ptr& e : {thrown(ReadInterrupted("interrupted (SIGTERM) while reading 'a.csv'")),
                                      thrown(FitInterrupted("interrupted"))}) {
    EXPECT_EQ(outcome_of(e), Outcome::Interrupted);
    EXPECT_EQ(exit_status(outcome_of(e)), 143);
  }
}

} // namespace
} // namespace soillab
